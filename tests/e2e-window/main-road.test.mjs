// The real window on the simulated phone, driven through WebKit's WebDriver: the main road
// from the phone appearing to a reconnect after the cable was pulled in a download. The
// native dialogs, the menu bar and the cable are reached through porvale-sim's test
// control file; everything else is pressed and read in the page as a user would.
//   PORVALE_SIM=<build>/app/porvale-sim PORVALE_E2E_ARTIFACTS=<dir> node --test main-road.test.mjs
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { Driver, buildingSteps, button, keys, literal, waitFor } from "./webdriver.mjs";
import { artifactsFolder, simProgram, windowRun } from "./window-run.mjs";

const program = simProgram();
const artifacts = artifactsFolder();
const { dirs, controlFile, end, control, outLines } = windowRun("porvale-window-", ["local", "out"]);

let d;
let seen = 0; // lines of the control's output already consumed

// The next output line (after those consumed) that `match` accepts; the lines before it are consumed.
const nextOut = (what, match) =>
  waitFor(what, () => {
    const lines = outLines();
    for (let i = seen; i < lines.length; ++i) {
      if (match(lines[i])) {
        seen = i + 1;
        return lines[i];
      }
    }
    return null;
  });
const shown = (text) => waitFor(`"${text}" on the page`, async () => (await d.text()).includes(text));
const gone = (text) => waitFor(`"${text}" to leave the page`, async () => !(await d.text()).includes(text));
const row = (name) => `//*[@role="row"][@data-handle][.//*[normalize-space(text())=${literal(name)}]]`;
const shot = async (name) => writeFileSync(join(artifacts, `${name}.png`), await d.screenshot());
const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
// Files in the download folder; scratch names would show up here too.
const outFiles = () => readdirSync(dirs.out).sort();

async function openFolder(name, expectInside) {
  // The name's cell: WebKit gives no box for a table row itself.
  await d.doubleClick(`${row(name)}/*[@role="gridcell"][2]`);
  await shown(expectInside);
}

// A row's own buttons show while the pointer is over the row (they are see-through until
// then, as WebDriver's "displayed" reads them); the click takes the pointer there.
async function rowAction(name, action) {
  const target = `${row(name)}${button(`${action} ${name}`)}`;
  const id = await waitFor(target, async () => {
    const found = await d.find(target);
    return found && (await d.s(`/element/${found}/enabled`)) ? found : null;
  });
  await d.clickElement(id);
}

async function download(name, localName) {
  control({ answer: join(dirs.out, localName) });
  await rowAction(name, "Download");
  return nextOut(`the save panel for ${name}`, (line) => line.dialog === "save");
}

const step = buildingSteps((name) => shot(`failed-${name.split(" ").slice(0, 4).join("-")}`).catch(() => {}));

describe("the window on the simulated phone", { timeout: 600_000 }, () => {
  before(async () => {
    d = await Driver.startSim(program, dirs, controlFile);
  });

  after(async () => {
    if (d) await d.quit();
    await end();
  });

  step("shows the phone when it appears, connected, with its first storage open", async () => {
    await shown("Pixel Sample");
    await shown("Connected");
    await d.ready(row("DCIM"));
    await shot("01-connected");
  });

  step("opens the other storage from the sidebar and comes back", async () => {
    const storage = (name) => `//nav//button[.//*[normalize-space(text())=${literal(name)}]]`;
    await d.click(storage("SD card"));
    await waitFor("the SD card's tab", async () => (await d.text()).match(/SD card/g)?.length >= 2);
    await d.click(storage("Internal shared storage"));
    await d.ready(row("Download"));
    await shot("02-storage");
  });

  step("opens a folder with the keyboard alone, and goes back up", async () => {
    const focusedIs = (selector) => d.run("return document.activeElement.matches(arguments[0]);", selector);
    await d.press([keys.control, "f"]);
    await waitFor("the search box to take the focus", () => focusedIs('input[aria-label="Search this folder"]'));
    for (let presses = 0; presses < 10 && !(await focusedIs('[aria-label="Columns view"]')); presses += 1) await d.press(keys.tab);
    // One Tab from the view switch is the view itself.
    await d.press(keys.tab);
    assert.equal(await focusedIs("[data-view=list]"), true);
    const selectedName = () => d.run('return document.querySelector("[data-view=list] [role=row][data-selected] [role=gridcell]:nth-child(2)")?.innerText.trim() ?? null;');
    await d.press(keys.home);
    for (let presses = 0; presses < 20 && (await selectedName()) !== "Download"; presses += 1) await d.press(keys.down);
    assert.equal(await selectedName(), "Download");
    await d.press(keys.enter);
    await shown("invoice-2024-11.pdf");
    await shot("03-keyboard-folder");
    await d.press([keys.control, keys.up]);
    await d.ready(row("DCIM"));
  });

  step("Escape in the search gives the keys back to the view, on the entry it had", async () => {
    const viewFocused = () => d.run("return document.activeElement.matches('[data-view=list]');");
    const selectedName = () => d.run('return document.querySelector("[data-view=list] [role=row][data-selected] [role=gridcell]:nth-child(2)")?.innerText.trim() ?? null;');
    await waitFor("the focus on the view", viewFocused);
    await d.press(keys.home);
    const first = await waitFor("the first row selected", selectedName);
    await d.press([keys.control, "f"], ..."o".split(""), keys.escape);
    await waitFor("the focus back on the view", viewFocused);
    await d.press(keys.down);
    await waitFor("the arrow to select the next row", async () => {
      const now = await selectedName();
      return now !== null && now !== first;
    });
  });

  step("browses into a folder", async () => {
    await openFolder("Download", "invoice-2024-11.pdf");
    await d.ready(row("boarding-pass.pdf"));
    await shot("03-folder");
  });

  step("downloads a file with its checksum verified, under its final name only", async () => {
    control({ menu: "verify_checksum" });
    await nextOut("the menu item", (line) => line.ack === "menu");
    await download("invoice-2024-11.pdf", "invoice.pdf");
    await shown("Complete · checksum verified");
    await waitFor("the file on disk", () => existsSync(join(dirs.out, "invoice.pdf")) && statSync(join(dirs.out, "invoice.pdf")).size === 96412);
    assert.deepEqual(outFiles(), ["invoice.pdf"]);
    await shot("04-download-verified");
  });

  step("uploads a file picked in the open panel, and the same bytes come back", async () => {
    const local = join(dirs.local, "field-notes.txt");
    writeFileSync(local, randomBytes(300_000));
    control({ answer: [local] });
    await d.click(button("Upload to Download…"));
    const picker = await nextOut("the open panel", (line) => line.dialog === "open");
    assert.equal(picker.options.multiple, true);
    await d.ready(row("field-notes.txt"));
    await download("field-notes.txt", "field-notes-back.txt");
    await waitFor("the copy on disk", () => existsSync(join(dirs.out, "field-notes-back.txt")) && statSync(join(dirs.out, "field-notes-back.txt")).size === 300_000);
    assert.equal(sha256(join(dirs.out, "field-notes-back.txt")), sha256(local));
  });

  step("renames the uploaded file", async () => {
    await rowAction("field-notes.txt", "Rename");
    await d.type(`//input[@aria-label="New name"]`, "field-notes-2024.txt\uE007");
    await d.ready(row("field-notes-2024.txt"));
    assert.equal(await d.find(row("field-notes.txt")), null);
  });

  step("deletes it after asking", async () => {
    control({ answer: true });
    await rowAction("field-notes-2024.txt", "Delete");
    const ask = await nextOut("the question", (line) => line.dialog === "ask");
    assert.match(ask.options.message, /field-notes-2024\.txt/);
    await waitFor("the row to go", async () => (await d.find(row("field-notes-2024.txt"))) === null);
  });

  step("creates, renames and deletes a folder with the keyboard alone, the focus back on the view each time", async () => {
    // The page focus, and the row the view names to assistive technology as its focused one.
    const focus = () =>
      d.run(`const active = document.activeElement;
        const id = active.getAttribute("aria-activedescendant");
        const entry = id ? document.getElementById(id) : null;
        return { view: active.getAttribute("data-view"), row: entry?.querySelector("[role=gridcell]:nth-child(2)")?.innerText.trim() ?? null, selected: entry?.getAttribute("aria-selected") ?? null };`);
    // After an operation the listing is read again with nothing selected; an arrow selects.
    const onRow = (name, selected = false) => waitFor(`the focus on the view, on ${name}`, async () => {
      const now = await focus();
      return now.view === "list" && now.row === name && now.selected === String(selected);
    });
    const reached = (selector, text) =>
      d.run("const a = document.activeElement; return a.matches(arguments[0]) && (!arguments[1] || a.innerText.trim() === arguments[1]);", selector, text ?? null);
    const tabTo = async (chord, selector, text) => {
      for (let presses = 0; presses < 40; presses += 1) {
        if (await reached(selector, text)) return;
        await d.press(chord);
      }
      assert.fail(`the keyboard never reached ${selector} ${text ?? ""}`);
    };
    // The delete before left the focus on the view.
    await waitFor("the focus on the view", async () => (await focus()).view === "list");
    await tabTo([keys.shift, keys.tab], "button", "New folder");
    await d.press(keys.enter);
    await waitFor("the new folder's name field", () => reached('input[aria-label="New folder name"]'));
    await d.press(..."Trips".split(""), keys.enter);
    await onRow("Trips");
    await tabTo(keys.tab, '[aria-label="Rename Trips"]');
    await d.press(keys.enter);
    await waitFor("the name field", () => reached('input[aria-label="New name"]'));
    await d.press([keys.control, "a"], ..."Trips 2".split(""), keys.enter);
    await onRow("Trips 2");
    control({ answer: true });
    await tabTo(keys.tab, '[aria-label="Delete Trips 2"]');
    await d.press(keys.enter);
    await nextOut("the question", (line) => line.dialog === "ask");
    await waitFor("the folder to go", async () => (await d.find(row("Trips 2"))) === null);
    await onRow("boarding-pass.pdf");
    await d.press(keys.down);
    await onRow("invoice-2024-11.pdf", true);
  });

  step("a cable pulled during a download leaves nothing on disk and the phone gone", async () => {
    // Hold the reads of the file, so the cable is pulled while the download runs.
    for (const op of ["read_partial", "read_whole"])
      control({ sim: "fault", fault: { fault: "hang", op, object: "/Internal shared storage/Download/recipes.zip" } });
    await nextOut("the faults", (line) => line.ack === "sim");
    await download("recipes.zip", "recipes.zip");
    await d.ready(button("Stop transfer"));
    await shot("05-download-running");
    // The keys are in the view when the cable goes (a press on a row gives it the focus).
    await d.click(`${row("boarding-pass.pdf")}/*[@role="gridcell"][2]`);
    await waitFor("the focus on the view", () => d.run("return document.activeElement.matches('[data-view=list]');"));
    control({ sim: "unplug" });
    await shown("Download failed: MTP error: device disconnected");
    await shown("No Device");
    await gone("Stop transfer");
    await d.ready(`//*[normalize-space(text())="recipes.zip"]/following-sibling::*[normalize-space(.)="Failed"]`);
    assert.deepEqual(outFiles(), ["field-notes-back.txt", "invoice.pdf"]);
    await shot("06-unplugged");
  });

  step("the phone comes back when plugged in again and reconnects to the folder it showed", async () => {
    control({ sim: "clear_faults" });
    control({ sim: "plug" });
    await shown("Connected");
    await d.ready(row("invoice-2024-11.pdf"));
    // The view had the keys when the cable went, and has them again: an arrow selects.
    await waitFor("the focus back on the view", () => d.run("return document.activeElement.matches('[data-view=list]');"));
    await d.press(keys.down);
    await waitFor("the arrow to select a row", () => d.run('return document.querySelector("[data-view=list] [role=row][data-selected]") !== null;'));
    await shot("07-reconnected");
  });
});
