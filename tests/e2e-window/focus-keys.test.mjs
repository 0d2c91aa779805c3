// The keyboard kept in the real window: out of the search (Escape in the box after a result
// chosen with the keys, the bar's Clear the search after a search that matched nothing) the
// view's current entry stays current and in sight in the List, Grid and Columns views, in a
// 40-Object folder and a 100,000-Object one (opened once for its three cases); and Eject pressed
// from the keyboard leaves the focus on the screen that follows.
//   PORVALE_SIM=<build>/app/porvale-sim node --test focus-keys.test.mjs
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe } from "node:test";
import { Driver, buildingSteps, clickNamed, keepingCases, button, keys, waitFor } from "./webdriver.mjs";
import { artifactsFolder, simProgram, windowRun } from "./window-run.mjs";

const program = simProgram();
const artifacts = artifactsFolder();
const device = join(dirname(fileURLToPath(import.meta.url)), "focus-keys.json");
const { dirs, controlFile, end } = windowRun("porvale-focus-keys-");

const pad = (value, digits) => String(value).padStart(digits, "0");
// As focus-keys.json generates them, each with a search that matches a few entries far down.
const folders = [
  { name: "files-40", names: Array.from({ length: 40 }, (_, i) => `photo-${pad(i + 1, 2)}.jpg`), search: "3" },
  { name: "objects-100000", names: Array.from({ length: 100_000 }, (_, i) => `chat-export-${pad(i, 5)}.json`), search: "chat-export-0999" },
];

let d;
const shot = async (name) => writeFileSync(join(artifacts, `${name}.png`), await d.screenshot());
const keepShot = (name) => shot(`failed-focus-${name.split(" ").slice(0, 6).join("-")}`).catch(() => {});
const step = buildingSteps(keepShot);
const kase = keepingCases(keepShot);

// The element that scrolls a view's entries: the List or Grid itself, the last column's body.
const scrollerOf = {
  List: "[data-view=list]",
  Grid: "[data-view=grid]",
  Columns: "[data-view=columns] section:last-child [role=listbox]",
};
const holderOf = { List: "list", Grid: "grid", Columns: "option" };

// Where the page focus is, the current entry's name (as the view names it to assistive
// technology, or the focused row), whether it is drawn wholly inside its view (below the List's
// header), the search box's text and its count of matches.
const state = (view) =>
  d.run(
    `const scroller = document.querySelector(arguments[0]);
     const active = document.activeElement;
     const id = active && active.getAttribute("aria-activedescendant");
     const entry = id ? document.getElementById(id) : active && active.closest("[data-handle]");
     const header = scroller && scroller.querySelector("[role=row]:has([role=columnheader])");
     const view = scroller && scroller.getBoundingClientRect();
     const top = header ? header.getBoundingClientRect().bottom : view && view.top;
     const box = entry && entry.getBoundingClientRect();
     const search = document.querySelector('input[aria-label="Search this folder"]');
     return {
       on: !active || active === document.body ? "body" : active.getAttribute("data-view") ?? active.getAttribute("role") ?? active.tagName,
       name: entry && scroller && scroller.contains(entry) ? (entry.textContent.match(/^.*?\\.(jpg|json)/) ?? [null])[0] : null,
       inSight: !!box && box.top >= top - 0.5 && box.bottom <= view.bottom + 0.5,
       search: search ? search.value : null,
       matches: document.querySelector('[data-testid="search-matches"]')?.textContent ?? null,
       columns: Number(document.querySelector("[data-view=grid]")?.getAttribute("data-columns") ?? 1),
     };`,
    scrollerOf[view],
  );
const until = (what, view, test) =>
  waitFor(what, async () => {
    const now = await state(view);
    return test(now) ? now : null;
  }, 30_000).catch(async (error) => {
    throw new Error(`${error.message}; last ${JSON.stringify(await state(view))}`);
  });
const current = (view, name) =>
  until(`${name} current and in sight in the ${view} view`, view, (now) => now.on === holderOf[view] && now.name === name && now.inSight);

// Tab until the page focus is on an element matching the selector.
async function tabTo(selector) {
  for (let presses = 0; presses < 40; presses += 1) {
    await d.press(keys.tab);
    if (await d.run("return !!document.activeElement && document.activeElement.matches(arguments[0]);", selector)) return;
  }
  throw new Error(`Tab never reached ${selector}`);
}

async function openFolder(folder) {
  await d.click(button("List view"));
  await clickNamed(d, "Backups");
  await clickNamed(d, folder.name);
  await waitFor(`${folder.name} listed`, () =>
    d.run(`return (document.querySelector('[data-state="totals"]')?.textContent ?? "").startsWith(arguments[0]);`, `${folder.names.length} Objects`),
  180_000);
}

async function outOfTheSearch(view, folder) {
  const results = folder.names.filter((name) => name.includes(folder.search));
  const last = folder.names[folder.names.length - 1];
  await d.click(button(`${view} view`));
  await until(`the focus in the ${view} view`, view, (now) => now.on === holderOf[view] || (view === "Columns" && now.on === "listbox"));

  // A result chosen with the keys, then Escape in the search box.
  await d.press([keys.control, "f"]);
  await d.press(...[...folder.search]);
  await until("the search's matches", view, (now) => now.matches === String(results.length));
  await tabTo(view === "Columns" ? `${scrollerOf.Columns} [role=option]` : scrollerOf[view]);
  await d.press(keys.end);
  await current(view, results[results.length - 1]);
  await d.press([keys.control, "f"]);
  await d.press(keys.escape);
  await until("the search empty", view, (now) => now.search === "");
  await current(view, results[results.length - 1]);

  // An entry three rows from the end, then the bar's Clear the search after a search that matched nothing.
  await d.press(keys.end);
  const atEnd = await current(view, last);
  await d.press(keys.up, keys.up, keys.up);
  const chosen = folder.names[folder.names.length - 1 - 3 * (view === "Grid" ? atEnd.columns : 1)];
  await current(view, chosen);
  await d.press([keys.control, "f"]);
  await d.press(..."nothing like it");
  await until("no match", view, (now) => now.matches === "0");
  await d.press(keys.tab);
  assert.equal(await d.run(`return document.activeElement.getAttribute("aria-label");`), "Clear the search");
  await d.press(keys.enter);
  await until("the search empty", view, (now) => now.search === "");
  await current(view, chosen);
  // The keys go on from it.
  await d.press(view === "Grid" ? keys.left : keys.up);
  await current(view, folder.names[folder.names.indexOf(chosen) - 1]);
}

describe("the keyboard kept in the window", { timeout: 900_000 }, () => {
  before(async () => {
    d = await Driver.startSim(program, dirs, controlFile, ["--device", device]);
  });

  after(async () => {
    if (d) await d.quit();
    await end();
  });

  step("shows the phone's storage", async () => {
    await waitFor("the storage's folders", async () => (await d.text()).includes("Backups"));
  });

  for (const folder of folders) {
    step(`opens ${folder.name}`, () => openFolder(folder));
    for (const view of ["List", "Grid", "Columns"])
      kase(`in ${folder.name} the ${view} view's current entry stays in sight out of a search, matched or not`, () =>
        outOfTheSearch(view, folder),
      );
  }

  kase("Eject pressed from the keyboard leaves the focus on the screen that follows", async () => {
    await d.run(`[...document.querySelectorAll("button")].find((x) => x.textContent.trim() === "Eject").focus();`);
    await d.press(keys.enter);
    await waitFor("the ejected screen holding the focus", () =>
      d.run(`const screen = document.activeElement?.closest("main [data-slot=empty-state]");
             return screen?.querySelector("p")?.textContent === "Device ejected";`),
    30_000).catch(async (error) => {
      throw new Error(`${error.message}; the focus is on ${await d.run("return document.activeElement?.outerHTML.slice(0, 120) ?? null;")}`);
    });
  });
});
