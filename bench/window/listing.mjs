// The listing half of the window's benchmark: a 100,000-Object folder opened (first rows,
// the whole listing, the longest stall), searched key by key, and scrolled, beside the
// native side's own streamed walk of the same folder.
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { folderHandle, timedWalk } from "./native.mjs";
import { frameRate, longestStall, printStalls, sleep, startRecording, stopRecording } from "./page-probe.mjs";
import { cpuByProcess, cpuSince, pageFootprint } from "./processes.mjs";
import { median, report } from "./stats.mjs";

// The folder, as the device description holds it.
export const bigFolder = { parent: ["Backups"], name: "objects-100000", count: 100_000, prefix: "chat-export-" };

// Clicks the button whose whole text is `name` (a folder's name in the List view).
async function clickNamed(driver, name) {
  await waitFor(`the button ${name}`, () =>
    driver.run(
      `const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      name,
    ),
  );
}

async function backToParent(driver) {
  await waitFor("Up one folder", () =>
    driver.run(`const b = document.querySelector('button[aria-label="Up one folder"]');
                if (!b || b.disabled) return false; b.click(); return true;`),
  );
  await waitFor(`the folder ${bigFolder.name}`, () =>
    driver.run(`return [...document.querySelectorAll("button")].some((x) => x.textContent.trim() === arguments[0]);`, bigFolder.name),
  );
}

// The native side's own streamed walk of the folder, `runs` times.
export async function nativeWalks(harness, storageId, runs) {
  const handle = await folderHandle(harness, storageId, [...bigFolder.parent, bigFolder.name]);
  const walks = [];
  for (let run = 0; run < runs; run += 1) walks.push(await timedWalk(harness, storageId, handle));
  report(`native walk_streaming of ${bigFolder.count} Objects`, walks.map((walk) => walk.ms));
  return walks;
}

// Opens the folder from its parent in the window; the figures of one opening.
async function openOnce(driver, tmp) {
  await startRecording(
    driver,
    `(now) => {
      bench.marks = bench.marks ?? {};
      if (bench.marks.firstRows === undefined) {
        const row = document.querySelector('[role="grid"] [data-handle]');
        if (row && row.textContent.includes(${JSON.stringify(bigFolder.prefix)})) bench.marks.firstRows = now;
      }
      if (bench.marks.whole === undefined) {
        const status = document.querySelector('[data-state="totals"]');
        if (status && status.textContent.startsWith("${bigFolder.count} Objects")) bench.marks.whole = now;
      }
    }`,
  );
  await driver.run(`window.__bench.marks = {}; window.__bench.opened = performance.now();`);
  const cpuBefore = cpuByProcess(tmp);
  await clickNamed(driver, bigFolder.name);
  await waitFor("the whole listing", () => driver.run(`return window.__bench.marks.whole !== undefined;`), 120_000);
  const cpu = cpuSince(cpuBefore, cpuByProcess(tmp));
  await sleep(300);
  const opened = await driver.run(`return window.__bench.opened;`);
  const seen = await stopRecording(driver);
  const chunks = seen.events.filter((event) => event.name === "walk:chunk" && event.size > 0);
  const lastChunk = chunks.length > 0 ? chunks[chunks.length - 1].at : NaN;
  printStalls("listing", seen, opened, seen.marks.whole);
  return {
    footprint: pageFootprint(tmp),
    firstChunk: chunks.length > 0 ? chunks[0].at - opened : NaN,
    firstRows: seen.marks.firstRows - opened,
    lastChunk: lastChunk - opened,
    whole: seen.marks.whole - opened,
    stall: longestStall(seen.frames, opened, seen.marks.whole),
    framesBeforeLastChunk: seen.frames.filter((at) => at >= opened && at < lastChunk).length,
    pageCpu: cpu.WebKitWebProces ?? NaN,
    windowCpu: cpu["porvale-sim"] ?? NaN,
  };
}

// Types `text` into "Search this folder" one key at a time; each key's figures.
async function searchKeys(driver, text) {
  const input = await driver.ready(`//input[@aria-label="Search this folder"]`);
  await driver.s(`/element/${input}/click`, "POST", {});
  const calls = [];
  await startRecording(driver);
  const started = await driver.run(`return performance.now();`);
  for (const key of text) {
    const before = performance.now();
    await driver.s(`/element/${input}/value`, "POST", { text: key });
    calls.push(performance.now() - before);
  }
  await sleep(300);
  const seen = await stopRecording(driver);
  await driver.run(`document.querySelector('button[aria-label="Clear the search"]')?.click();`);
  return { calls, frames: seen.keys, stall: longestStall(seen.frames, started) };
}

// Frames a second over `ms` of an idle page, then while the List scrolls `step` px a frame,
// with the CPU the page's process and its main thread spend per frame scrolled (figures a
// busy machine inflates less than the frames a second).
async function scrollRates(driver, tmp, ms = 3000, step = 240) {
  await startRecording(driver);
  await sleep(ms);
  let seen = await stopRecording(driver);
  const idle = frameRate(seen.frames, seen.started, seen.started + ms);
  await driver.run(`document.querySelector('[role="grid"]').scrollTop = 0;`);
  const cpuBefore = cpuByProcess(tmp);
  const mainBefore = cpuByProcess(tmp, { mainThread: true });
  await startRecording(
    driver,
    `(now) => { const grid = document.querySelector('[role="grid"]'); if (grid) grid.scrollTop += ${step}; }`,
  );
  await sleep(ms);
  seen = await stopRecording(driver);
  const cpu = cpuSince(cpuBefore, cpuByProcess(tmp));
  const main = cpuSince(mainBefore, cpuByProcess(tmp, { mainThread: true }));
  await driver.run(`document.querySelector('[role="grid"]').scrollTop = 0;`);
  const frames = Math.max(1, seen.frames.length);
  return {
    idle,
    scrolling: frameRate(seen.frames, seen.started, seen.started + ms),
    stall: longestStall(seen.frames, seen.started, seen.started + ms),
    pageCpu: (cpu.WebKitWebProces ?? NaN) / frames,
    mainCpu: (main.WebKitWebProces ?? NaN) / frames,
  };
}

// The window's figures, `runs` openings of the folder; the window stands in its parent.
export async function windowListing(driver, runs, tmp) {
  const opens = [];
  const searches = [];
  const scrolls = [];
  for (let run = 0; run < runs; run += 1) {
    opens.push(await openOnce(driver, tmp));
    searches.push(await searchKeys(driver, "export-12"));
    scrolls.push(await scrollRates(driver, tmp));
    await backToParent(driver);
  }
  report("first walk:chunk reaches the page", opens.map((open) => open.firstChunk));
  report("first rows on screen", opens.map((open) => open.firstRows));
  report("last walk:chunk reaches the page", opens.map((open) => open.lastChunk));
  report(`whole listing ("${bigFolder.count} Objects")`, opens.map((open) => open.whole));
  report("longest stall while listing", opens.map((open) => open.stall));
  report("frames painted before the last chunk", opens.map((open) => open.framesBeforeLastChunk), (n) => `${n}`);
  report("CPU of the page's process while listing", opens.map((open) => open.pageCpu));
  report("CPU of porvale-sim while listing", opens.map((open) => open.windowCpu));
  report("the page's process after the listing: resident", opens.map((open) => open.footprint.rss), (value) => `${Math.round(value)} MB`);
  report("the page's process after the listing: mappings", opens.map((open) => open.footprint.mappings), (value) => `${value}`);
  report("one read of its /proc/PID/smaps (WebKit's memory check)", opens.map((open) => open.footprint.smapsMs));
  report("search key, WebDriver call (median of keys)", searches.map((search) => median(search.calls)));
  report("search key, WebDriver call (slowest key)", searches.map((search) => Math.max(...search.calls)));
  report("search key, input to next frame (slowest)", searches.map((search) => Math.max(...search.frames)));
  report("longest stall while searching", searches.map((search) => search.stall));
  const fps = (value) => `${value.toFixed(1)} fps`;
  report("idle page, frames a second", scrolls.map((scroll) => scroll.idle), fps);
  report("scrolling the rows, frames a second", scrolls.map((scroll) => scroll.scrolling), fps);
  report("longest stall while scrolling", scrolls.map((scroll) => scroll.stall));
  const perFrame = (value) => `${value.toFixed(1)} ms`;
  report("CPU of the page's process per frame scrolled", scrolls.map((scroll) => scroll.pageCpu), perFrame);
  report("CPU of the page's main thread per frame scrolled", scrolls.map((scroll) => scroll.mainCpu), perFrame);
  return { opens, searches, scrolls };
}
