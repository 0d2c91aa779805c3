// The views beside the List in the window's benchmark: the Grid and the Transfers tab
// (20,000 records) scrolled beside the List over the same 100,000-Object folder in the same
// run, and a 5,000-file selection downloaded with the log panel open beside the same run
// with it closed. The ratios within one run are the fairer figures on a busy machine.
//   PORVALE_BENCH_PARTS=views bench/window/run.sh BUILD [RUNS]
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { bigFolder } from "./listing.mjs";
import { frameRate, longestStall, sleep, startRecording, stopRecording } from "./page-probe.mjs";
import { cpuByProcess, cpuSince } from "./processes.mjs";
import { report } from "./stats.mjs";
import { folderDownload, selectionDownload, watchReplies } from "./transfers.mjs";

const scrollers = {
  List: '[data-view="list"]',
  Grid: '[data-view="grid"]',
  Transfers: "[data-slot=transfers-table] .overflow-auto",
};
const records = 20_000;

async function click(driver, what, script) {
  await waitFor(what, () => driver.run(`const b = (${script})(); if (!b || b.disabled) return false; b.click(); return true;`));
}
const byText = (text) => `() => [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === ${JSON.stringify(text)})`;
const byLabel = (label) => `() => document.querySelector('button[aria-label=${JSON.stringify(label)}]')`;
const byTitle = (title) => `() => document.querySelector('button[title=${JSON.stringify(title)}]')`;
const tabNamed = (name) => `() => [...document.querySelectorAll('[role="tab"]')].find((x) => x.textContent.trim().startsWith(${JSON.stringify(name)}))`;

// "thumbnail" commands the page sent so far (counted by watchReplies).
const thumbnailsSent = (driver) => driver.run(`return window.__benchSent?.thumbnail ?? 0;`);

// Frames a second, "thumbnail" commands a frame and the CPU of the page's main thread per
// frame while `selector` scrolls `step` px a frame for `ms`.
async function scrollRate(driver, tmp, selector, ms = 3000, step = 240) {
  await waitFor(selector, () => driver.run(`return !!document.querySelector(arguments[0]);`, selector));
  await driver.run(`document.querySelector(arguments[0]).scrollTop = 0;`, selector);
  await sleep(300);
  const sentBefore = await thumbnailsSent(driver);
  const mainBefore = cpuByProcess(tmp, { mainThread: true });
  await startRecording(driver, `(now) => { const s = document.querySelector(${JSON.stringify(selector)}); if (s) s.scrollTop += ${step}; }`);
  await sleep(ms);
  const seen = await stopRecording(driver);
  const main = cpuSince(mainBefore, cpuByProcess(tmp, { mainThread: true }));
  const sent = (await thumbnailsSent(driver)) - sentBefore;
  await driver.run(`document.querySelector(arguments[0]).scrollTop = 0;`, selector);
  return {
    fps: frameRate(seen.frames, seen.started, seen.started + ms),
    // A view that drew no frame at all stalled the whole time.
    stall: Math.max(longestStall(seen.frames, seen.started, seen.started + ms), seen.started + ms - Math.max(seen.started, ...seen.frames.filter((at) => at <= seen.started + ms))),
    mainMs: (main.WebKitWebProces ?? NaN) / Math.max(1, seen.frames.length),
    thumbnails: sent / Math.max(1, seen.frames.length),
  };
}

async function showView(driver, mode) {
  await click(driver, `${mode} view`, byLabel(`${mode} view`));
  await waitFor(`the ${mode} view`, () => driver.run(`return !!document.querySelector(arguments[0]);`, scrollers[mode]));
}

async function scrolling(context) {
  const { driver, runs, dirs } = context;
  // The records first: a folder download of 20,000 files makes one each.
  await watchReplies(driver);
  await folderDownload(context, records);
  await click(driver, `the folder ${bigFolder.name}`, byText(bigFolder.name));
  await waitFor("the whole listing", () =>
    driver.run(`const s = document.querySelector('[data-state="totals"]'); return !!s && s.textContent.startsWith("${bigFolder.count} Objects");`), 120_000);
  const figures = { List: [], Grid: [], Transfers: [] };
  for (let run = 0; run < runs; run += 1) {
    await showView(driver, "List");
    figures.List.push(await scrollRate(driver, dirs.tmp, scrollers.List));
    await showView(driver, "Grid");
    figures.Grid.push(await scrollRate(driver, dirs.tmp, scrollers.Grid));
    await showView(driver, "List");
    await click(driver, "Completed", byTitle("Show completed transfers in a new tab"));
    figures.Transfers.push(await scrollRate(driver, dirs.tmp, scrollers.Transfers));
    await click(driver, "Close the Transfers tab", `() => document.querySelector('[role="tab"][aria-selected="true"] + button')`);
    await click(driver, `the tab ${bigFolder.name}`, tabNamed(bigFolder.name));
  }
  const fps = (value) => `${value.toFixed(1)} fps`;
  const perFrame = (value) => `${value.toFixed(1)} ms`;
  const ratio = (value) => value.toFixed(2);
  for (const view of ["List", "Grid", "Transfers"]) {
    const label = view === "Transfers" ? `the Transfers tab (${records} records)` : `the ${view} (${bigFolder.count} Objects)`;
    report(`scrolling ${label}, frames a second`, figures[view].map((f) => f.fps), fps);
    report(`scrolling ${label}, main thread per frame`, figures[view].map((f) => f.mainMs), perFrame);
    report(`scrolling ${label}, longest stall`, figures[view].map((f) => f.stall));
  }
  // Only the first scroll over a folder asks for most of its tiles: a failed thumbnail is not asked again.
  report("scrolling the Grid, thumbnail commands a frame", figures.Grid.map((f) => f.thumbnails), ratio);
  for (const view of ["Grid", "Transfers"]) {
    report(`${view} / List frames a second (at least 0.9)`, figures[view].map((f, i) => f.fps / figures.List[i].fps), ratio);
    report(`${view} / List main thread per frame (at most 1.3)`, figures[view].map((f, i) => f.mainMs / figures.List[i].mainMs), ratio);
  }
  await click(driver, "Up one folder", byLabel("Up one folder"));
  await waitFor(`the folder ${bigFolder.name}`, () => driver.run(`return !!(${byText(bigFolder.name)})();`));
  return figures;
}

async function setLogOpen(driver, open) {
  const shown = () => driver.run(`return !!document.querySelector('section[aria-label="Log"]');`);
  if ((await shown()) !== open) await driver.run(`window.__porvale_emit("log:show", null);`);
  await waitFor(open ? "the log panel" : "the log panel to close", async () => (await shown()) === open);
}

async function logPanel(context) {
  const { driver, runs } = context;
  await watchReplies(driver);
  const figures = { closed: [], open: [] };
  for (let run = 0; run < runs; run += 1) {
    // Alternating which comes first, so records adding up weigh on both alike.
    for (const open of run % 2 === 0 ? [false, true] : [true, false]) {
      await setLogOpen(driver, open);
      figures[open ? "open" : "closed"].push(await selectionDownload(context, 5_000));
    }
  }
  await setLogOpen(driver, false);
  for (const state of ["closed", "open"]) {
    report(`selection download of 5000, log panel ${state}: whole run`, figures[state].map((f) => f.whole));
    report(`selection download of 5000, log panel ${state}: longest stall`, figures[state].map((f) => f.stall));
  }
  report("log panel open / closed, whole run (at most 1.2)", figures.open.map((f, i) => f.whole / figures.closed[i].whole), (v) => v.toFixed(2));
  return figures;
}

// PORVALE_BENCH_VIEWS=scroll or =log runs only that half.
export async function windowViews(context) {
  const only = process.env.PORVALE_BENCH_VIEWS;
  const results = {};
  if (!only || only === "scroll") results.scrolling = await scrolling(context);
  if (!only || only === "log") results.log = await logPanel(context);
  return results;
}
