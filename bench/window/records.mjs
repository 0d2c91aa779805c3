// What the page's transfer records cost the web process: each run opens a window of its
// own, downloads the 20,000-file folder five times, then clicks Clear finished and downloads
// it once more. The web process's resident memory after each download gives the KB a record
// costs (after five against after one, over the 80,000 records between them) and what
// Clear finished gives back: the download after it is held against the first one of the same
// window, which is a fresh window that made one run.
import { rmSync } from "node:fs";
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { residentOf } from "./memory.mjs";
import { sleep } from "./page-probe.mjs";
import { median, report } from "./stats.mjs";
import { byText, clickButton, folderDownload, watchReplies } from "./transfers.mjs";

const files = 20_000;
const downloads = 5;

const mb = (value) => (Number.isFinite(value) ? `${Math.round(value)} MB` : "n/a");
const kb = (value) => (Number.isFinite(value) ? `${value.toFixed(2)} KB` : "n/a");
const percent = (value) => (Number.isFinite(value) ? `${value >= 0 ? "+" : ""}${value.toFixed(1)} %` : "n/a");

// The engine collects only as the page allocates, and hands memory back lazily, so the
// figure is read after a pause, as the middle of three readings a second apart (garbage
// made to call a collection would only grow the heap further). The benchmark's own frame
// and event notes go first.
async function settledResident(driver, tmp) {
  await driver.run(`const bench = window.__bench; bench.frames = []; bench.events = []; bench.beats = []; bench.keys = [];`);
  await sleep(5_000);
  const readings = [];
  for (let reading = 0; reading < 3; reading += 1) {
    readings.push(residentOf(tmp, "WebKitWebProces"));
    await sleep(1_000);
  }
  return median(readings);
}

// What the page holds, apart from garbage the engine has not yet collected: the window is
// asked to collect, as Clear finished asks it, and the figure read as above. The raw
// figure beside it says what a user sees in between. Null when no collection ran (a window
// that loaded no module into its web process says why in its log).
async function collectedResident(driver, tmp) {
  const answer = await driver.run(
    `return window.webkit.messageHandlers.porvale.postMessage({ kind: "invoke", cmd: "release_memory", args: {} });`,
  );
  if (answer?.value?.collected !== true) return null;
  return settledResident(driver, tmp);
}

async function clearFinished(driver) {
  await clickButton(driver, "Clear finished", byText("Clear finished"));
  await waitFor("the records cleared", () => driver.run(`return !document.querySelector("[data-slot=transfer-list] [data-record]");`));
}

// One window's figures: the web process after each download, after Clear finished and after one more.
async function oneWindow(context, run) {
  const dirs = context.folders();
  const driver = await context.startWindow(dirs);
  try {
    const inWindow = { ...context, driver, dirs, controlFile: dirs.control };
    await watchReplies(driver);
    const before = await settledResident(driver, dirs.tmp);
    const after = [];
    const held = [];
    for (let n = 0; n < downloads; n += 1) {
      await folderDownload(inWindow, files);
      after.push(await settledResident(driver, dirs.tmp));
      // Only after the first and the last; the runs after the first start from a collected heap.
      if (n === 0 || n === downloads - 1) held.push(await collectedResident(driver, dirs.tmp));
    }
    await clearFinished(driver);
    const cleared = await settledResident(driver, dirs.tmp);
    await folderDownload(inWindow, files);
    const again = await settledResident(driver, dirs.tmp);
    console.log(
      `  web process, run ${run + 1}: ${mb(before)} before, after each download ${after.map(mb).join(", ")}; ` +
        `${mb(cleared)} after Clear finished, ${mb(again)} after one more`,
    );
    const collected = held.every((value) => value !== null);
    if (collected) {
      console.log(`  web process collected, run ${run + 1}: ${held.map(mb).join(" after 1, ")} after ${downloads}`);
    } else {
      console.log(`  web process, run ${run + 1}: the window ran no collection when asked, so no collected figures`);
    }
    return { before, after, held: collected ? held : null, cleared, again };
  } finally {
    await driver.quit();
    rmSync(dirs.root, { recursive: true, force: true });
  }
}

export async function windowRecords(context) {
  const windows = [];
  for (let run = 0; run < context.runs; run += 1) windows.push(await oneWindow(context, run));
  const records = (downloads - 1) * files;
  report("web process before any download", windows.map((w) => w.before), mb);
  report(`web process after 1 download of ${files}`, windows.map((w) => w.after[0]), mb);
  report(`web process after ${downloads} downloads of ${files}`, windows.map((w) => w.after[downloads - 1]), mb);
  report(
    `  a record, ${downloads} downloads against 1 (at most 0.5)`,
    windows.map((w) => ((w.after[downloads - 1] - w.after[0]) * 1024) / records),
    kb,
  );
  // Only the windows that collected when asked.
  const held = windows.filter((w) => w.held !== null).map((w) => w.held);
  if (held.length > 0) {
    report(`web process collected after 1 download`, held.map((h) => h[0]), mb);
    report(`web process collected after ${downloads} downloads`, held.map((h) => h[1]), mb);
    report(
      `  a record held, collected, ${downloads} downloads against 1 (at most 0.5)`,
      held.map((h) => ((h[1] - h[0]) * 1024) / records),
      kb,
    );
  } else {
    console.log("web process collected: no window ran a collection when asked (see the window's log)");
  }
  report("web process after Clear finished", windows.map((w) => w.cleared), mb);
  report("web process after one more download", windows.map((w) => w.again), mb);
  report("  against the first download (within 15 %)", windows.map((w) => (w.again / w.after[0] - 1) * 100), percent);
  return windows;
}
