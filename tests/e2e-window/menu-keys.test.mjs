// The Object menu from the keyboard in the real window: Shift+F10 (through WebDriver) and the
// Menu key (a key press on the virtual display, through xdotool, as a keyboard sends it) in the
// List, Grid and Columns views open the current entry's menu there; the menu holds the keys
// (ArrowDown, Enter, Escape) and gives them back to the view, on its entry. The menu belongs to
// the session it was opened in: it goes when the simulated phone is unplugged, the page focus
// stays on the page, it does not come back with the next session, and a delete question the
// user answers Yes only after the unplug deletes nothing and reports no failure.
//   PORVALE_SIM=<build>/app/porvale-sim node --test menu-keys.test.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { Driver, buildingSteps, keepingCases, button, keys, waitFor } from "./webdriver.mjs";
import { artifactsFolder, simProgram, windowRun } from "./window-run.mjs";

const program = simProgram();
const artifacts = artifactsFolder();
const { dirs, controlFile, end, control, outLines } = windowRun("porvale-menu-keys-");

let d;
// The Yes/No questions the page has asked so far.
const asked = () => outLines().filter((line) => line.dialog === "ask");
const shot = async (name) => writeFileSync(join(artifacts, `${name}.png`), await d.screenshot());
const keepShot = (name) => shot(`failed-menu-${name.split(" ").slice(0, 6).join("-")}`).catch(() => {});
const step = buildingSteps(keepShot);
const kase = keepingCases(keepShot);

const F10 = "\uE03A";
const menuKeys = {
  "Shift+F10": () => d.press([keys.shift, F10]),
  // WebDriver has no code for the Menu key: the display's keyboard presses it, into the window under the pointer.
  "the Menu key": () => execFileSync("xdotool", ["key", "Menu"]),
};

// Where the page focus is: in the menu (on which item), or in a view (and on which entry, as the
// view names it to assistive technology or as the focused row is), and what is selected.
const state = () =>
  d.run(`const active = document.activeElement;
    const menu = document.querySelector("[role=menu]");
    const id = active.getAttribute("aria-activedescendant");
    const entry = id ? document.getElementById(id) : active.closest("[data-handle]");
    const name = (element) => element ? (element.querySelector("[title]")?.getAttribute("title") ?? element.textContent.trim()) : null;
    const box = (element) => { const r = element.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    return {
      menu: menu !== null,
      item: menu && menu.contains(active) ? (active.getAttribute("role") === "menuitem" ? active.textContent : "menu") : null,
      menuBox: menu ? box(menu) : null,
      view: active.closest("[data-view]")?.getAttribute("data-view") ?? null,
      entry: entry ? name(entry) : null,
      selected: [...document.querySelectorAll('[data-handle][aria-selected="true"]')].map(name),
      selectedBox: [...document.querySelectorAll('[data-handle][aria-selected="true"]')].map(box)[0] ?? null,
      tabs: document.querySelectorAll("[role=tab]").length,
      onBody: active === null || active === document.body,
      text: document.body.innerText,
    };`);
const until = (what, test, timeoutMs = 20_000) =>
  waitFor(what, async () => {
    const now = await state();
    return test(now) ? now : null;
  }, timeoutMs);

/** The first entry of the open folder selected and its menu opened with Shift+F10; gives the entry's name. */
async function openFirstEntrysMenu() {
  await d.press(keys.escape);
  await d.click(button("List view"));
  await until("the focus in the List view", (now) => now.view === "list");
  await d.press(keys.home);
  const first = await until("the first entry selected", (now) => now.selected.length === 1);
  await menuKeys["Shift+F10"]();
  await until("the menu open, with the focus on its first item", (now) => now.menu && now.item === "Open");
  return first.selected[0];
}

const unplug = () => {
  control({ sim: "unplug" });
  return until("the tab to need reopening", (now) => now.text.includes("This tab needs reopening"));
};

const plugBack = () => {
  control({ sim: "plug" });
  return until("the folder listed again", (now) => now.text.includes("Connected") && !now.text.includes("This tab needs reopening") && now.selected.length === 0, 60_000);
};

describe("the Object menu from the keyboard in the window", { timeout: 600_000 }, () => {
  before(async () => {
    d = await Driver.startSim(program, dirs, controlFile);
  });

  after(async () => {
    if (d) await d.quit();
    await end();
  });

  step("shows the phone's first storage", async () => {
    await waitFor("the storage's folders", async () => (await d.text()).includes("Documents"));
    // The Menu key goes to the window under the pointer: the pointer rests on the window's header.
    execFileSync("xdotool", ["mousemove", "400", "20"]);
  });

  for (const view of ["List", "Grid", "Columns"])
    for (const [keyName, pressMenuKey] of Object.entries(menuKeys))
      kase(`${keyName} in the ${view} view opens the entry's menu there, which takes ArrowDown, Escape and Enter`, async () => {
        const holder = view === "Columns" ? "columns" : view.toLowerCase();
        // Whatever an earlier case left open closes, and a tab it opened goes.
        await d.press(keys.escape);
        for (let tabs = (await state()).tabs; tabs > 1; tabs -= 1) await d.press([keys.control, "w"]);
        await d.click(button(`${view} view`));
        await until(`the focus in the ${view} view`, (now) => now.view === holder);
        await d.press(keys.home);
        const first = await until("the first entry selected", (now) => now.selected.length === 1 && now.entry === now.selected[0]);

        await pressMenuKey();
        const opened = await until("the menu open, with the focus on its first item", (now) => now.menu && now.item === "Open");
        // At the entry (the one selected): its left part, just below it.
        const at = opened.selectedBox;
        assert.deepEqual(opened.selected, first.selected);
        assert.ok(opened.menuBox.left >= at.left - 1 && opened.menuBox.left < at.right, JSON.stringify(opened));
        assert.ok(opened.menuBox.top >= at.top && opened.menuBox.top <= at.bottom + 1, JSON.stringify(opened));
        await d.press(keys.down);
        const moved = await until("ArrowDown on the next item", (now) => now.item === "Open in a new tab");
        assert.deepEqual(moved.selected, first.selected, "the arrow stayed in the menu");

        await d.press(keys.escape);
        await until("the menu closed, the focus back on its entry", (now) => !now.menu && now.view === holder && now.entry === first.entry);
        await d.press(keys.down);
        const next = await until("ArrowDown to move the view", (now) => now.selected.length === 1 && now.selected[0] !== first.entry);

        await pressMenuKey();
        await until("the next entry's menu", (now) => now.item === "Open");
        await d.press(keys.down, keys.enter);
        await until(`${next.selected[0]} open in a new tab`, (now) => !now.menu && now.tabs === next.tabs + 1);
        await d.press([keys.control, "w"]);
        await until("the new tab closed", (now) => now.tabs === next.tabs);
      });

  kase("a menu open when the phone is unplugged goes, the focus stays on the page, and it does not come back", async () => {
    await openFirstEntrysMenu();
    await unplug();
    const now = await until("the menu gone", (s) => !s.menu);
    assert.equal(now.onBody, false, "the page focus fell to the document");
    await shot("menu-unplugged");
    // The keys that would have chosen its item ask nothing.
    await d.press(keys.enter);
    await plugBack();
    assert.equal((await state()).menu, false);
    assert.deepEqual(asked(), []);
  });

  kase("Yes to a delete question, given after the phone was unplugged, deletes nothing and reports nothing", async () => {
    const name = await openFirstEntrysMenu();
    // Delete, the last item; nothing answers the question yet.
    await d.press(keys.up, keys.enter);
    await waitFor("the delete question", () => asked().length === 1);
    assert.ok(asked()[0].options.message.includes(name), asked()[0].options.message);
    await unplug();
    control({ answer: true });
    await plugBack();
    const now = await until(`${name} listed again`, (s) => s.text.includes(name));
    assert.ok(!now.text.includes("Delete failed"), now.text);
  });
});
