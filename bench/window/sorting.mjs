// Sorting and selecting the whole of the 100,000-Object folder in the window: each click's
// longest stall of the page's main thread, from the click to the frames that show it.
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { bigFolder } from "./listing.mjs";
import { longestStall, printStalls, sleep, startRecording, stopRecording } from "./page-probe.mjs";
import { report } from "./stats.mjs";

const settleMs = 1500;

// Clicks what `find` (the text of a function returning an element) finds, then records
// for `settleMs`; the longest stall after the click and what `check` (the text of an
// expression) says the page shows by then.
async function clickAndWatch(driver, label, find, check) {
  await startRecording(driver);
  const clicked = await driver.run(`const el = (${find})(); if (!el) return null; const at = performance.now(); el.click(); return at;`);
  if (clicked === null) throw new Error(`${label}: nothing to click`);
  await sleep(settleMs);
  const seen = await stopRecording(driver);
  printStalls(label, seen, clicked, clicked + settleMs);
  const shown = await driver.run(`return ${check};`);
  if (!shown) throw new Error(`${label}: the page did not show it within ${settleMs} ms`);
  return longestStall(seen.frames, clicked, clicked + settleMs);
}

const header = (name) =>
  `() => [...document.querySelectorAll('[role="columnheader"] button')].find((b) => b.textContent.trim().startsWith(${JSON.stringify(name)}))`;
const firstRow = `document.querySelector('[role="grid"] [data-handle]')?.textContent ?? ""`;
const checkbox = (label) => `() => document.querySelector('[role="columnheader"] [aria-label=${JSON.stringify(label)}]')`;

// `runs` rounds over the open folder: Name descending and back, Size, and select all and none.
export async function windowSortAndSelect({ driver, runs }) {
  await waitFor(`the folder ${bigFolder.name}`, () =>
    driver.run(
      `const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      bigFolder.name,
    ),
  );
  await waitFor("the whole listing", () =>
    driver.run(`const s = document.querySelector('[data-state="totals"]'); return !!s && s.textContent.startsWith(arguments[0]);`, `${bigFolder.count} Objects`),
  120_000);
  const figures = { descending: [], ascending: [], size: [], all: [], none: [] };
  for (let run = 0; run < runs; run += 1) {
    const before = await driver.run(`return ${firstRow};`);
    figures.descending.push(await clickAndWatch(driver, "sort by Name, descending", header("Name"), `${firstRow} !== ${JSON.stringify(before)}`));
    figures.ascending.push(await clickAndWatch(driver, "sort by Name, ascending", header("Name"), `${firstRow} === ${JSON.stringify(before)}`));
    figures.size.push(await clickAndWatch(driver, "sort by Size", header("Size"), `true`));
    figures.size.push(await clickAndWatch(driver, "sort by Name again", header("Name"), `${firstRow} === ${JSON.stringify(before)}`));
    figures.all.push(await clickAndWatch(driver, "select all", checkbox("Select all"), `!!document.querySelector('[aria-label="Deselect all"]')`));
    figures.none.push(await clickAndWatch(driver, "deselect all", checkbox("Deselect all"), `!!document.querySelector('[aria-label="Select all"]')`));
  }
  report(`sort ${bigFolder.count} by Name, descending: longest stall`, figures.descending);
  report(`sort ${bigFolder.count} by Name, ascending: longest stall`, figures.ascending);
  report(`sort ${bigFolder.count} by Size and back: longest stall`, figures.size);
  report(`select all ${bigFolder.count}: longest stall`, figures.all);
  report(`deselect all ${bigFolder.count}: longest stall`, figures.none);
  await waitFor("Up one folder", () =>
    driver.run(`const b = document.querySelector('button[aria-label="Up one folder"]'); if (!b || b.disabled) return false; b.click(); return true;`),
  );
  return figures;
}
