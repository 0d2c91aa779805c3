// The transfer half of the window's benchmark: a 5,000-file and a 20,000-file folder
// downloaded and uploaded in the window, and a 5,000-file selection downloaded (the page
// drives it file by file), beside the native side's own transfer of the same folders. For
// each: the whole run, the time from the native reply reaching the page to the page
// showing the run finished, and the longest stall. The records of one page load add up
// over the runs, so the later runs show whether a run after many records is as fast.
import { appendFileSync, mkdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { folderHandle } from "./native.mjs";
import { longestStall, printStalls, sleep, startRecording, stopRecording } from "./page-probe.mjs";
import { pageFootprint } from "./processes.mjs";
import { report } from "./stats.mjs";

// The folders, as the device description holds them (below Backups), and their files' size.
const sizes = [5_000, 20_000];
export const deviceFolder = (count) => `files-${count}`;
const fileBytes = 2048;

export function control(context, line) {
  appendFileSync(context.controlFile, `${JSON.stringify(line)}\n`);
}

// Local folders of `count` files of 2 KB, for the uploads.
function localFolders(root) {
  const made = {};
  for (const count of sizes) {
    const dir = join(root, `upload-${count}`);
    mkdirSync(dir, { recursive: true });
    const bytes = Buffer.alloc(fileBytes, 7);
    for (let i = 0; i < count; i += 1) writeFileSync(join(dir, `photo-${String(i).padStart(5, "0")}.jpg`), bytes);
    made[count] = dir;
  }
  return made;
}

export function emptied(dir) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

// Marks, inside the page, when the reply of `command` reaches it.
export async function watchReplies(driver) {
  await driver.run(`
    const handler = window.webkit.messageHandlers.porvale;
    if (handler.__benchWrapped) return;
    // The engine hands out a new handler object once nothing holds the last one (after a
    // garbage collection), which would drop the wrapping: the page holds this one.
    window.__benchHandler = handler;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (message) => {
      const reply = post(message);
      const name = message && message.cmd;
      (window.__benchSent ??= {})[name] = (window.__benchSent[name] ?? 0) + 1;
      const note = () => { (window.__bench.replies ??= {})[name] = performance.now(); };
      reply.then(note, note);
      return reply;
    };
    handler.__benchWrapped = true;
  `);
}

export async function clickButton(driver, what, script) {
  await waitFor(what, () => driver.run(`const b = (${script})(); if (!b || b.disabled) return false; b.click(); return true;`));
}

export const byText = (text) => `() => [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === ${JSON.stringify(text)})`;
const byPrefix = (text) => `() => [...document.querySelectorAll("button")].find((x) => x.textContent.trim().startsWith(${JSON.stringify(text)}))`;
export const byLabel = (label) => `() => document.querySelector('button[aria-label=${JSON.stringify(label)}]')`;

const newestRecord = `const row = document.querySelector("[data-slot=transfer-list] [data-record]"); return row ? Number(row.dataset.record) : 0;`;

// One run in the window: `start` sets it going; done when the panel sums up `files` files
// and lists the run's last record (a summary left from an earlier run of as many files is not it).
export async function windowRun(driver, files, command, start, timeoutMs = 900_000) {
  await driver.run(`window.__bench.replies = {};`);
  const since = await driver.run(newestRecord);
  await startRecording(
    driver,
    `(now) => {
      bench.marks = bench.marks ?? {};
      const summary = document.querySelector("[data-slot=run-summary]");
      const newest = Number(document.querySelector("[data-slot=transfer-list] [data-record]")?.dataset.record ?? 0);
      if (bench.marks.finished === undefined && summary && summary.textContent.startsWith("${files} files") && newest >= ${since + files})
        bench.marks.finished = now;
    }`,
  );
  await driver.run(`window.__bench.marks = {}; window.__bench.begun = performance.now();`);
  await start();
  await waitFor(`the run of ${files} files to finish`, () => driver.run(`return window.__bench.marks.finished !== undefined;`), timeoutMs);
  await sleep(300);
  const begun = await driver.run(`return window.__bench.begun;`);
  const replies = await driver.run(`return window.__bench.replies;`);
  const records = await driver.run(newestRecord);
  const seen = await stopRecording(driver);
  const finished = seen.marks.finished;
  const reply = replies[command];
  // From the first report of the transfer on: the native dialog before it is not the page's.
  const moving = seen.events.find((event) => event.name.startsWith("transfer:"))?.at ?? begun;
  printStalls(`${command} of ${files}`, seen, begun, finished);
  return {
    whole: finished - begun,
    afterReply: Number.isFinite(reply) ? finished - reply : NaN,
    stall: longestStall(seen.frames, moving, finished),
    dialogStall: longestStall(seen.frames, begun, moving),
    records,
  };
}

export async function folderDownload(context, count) {
  const { driver } = context;
  const out = emptied(join(context.dirs.root, "out"));
  return windowRun(driver, count, "download_folder", async () => {
    await clickButton(driver, `Select ${deviceFolder(count)}`, byLabel(`Select ${deviceFolder(count)}`));
    control(context, { answer: out });
    await clickButton(driver, "Download", byText("Download"));
  });
}

async function folderUpload(context, count, local) {
  const { driver } = context;
  return windowRun(driver, count, "upload_folder", async () => {
    control(context, { answer: [local] });
    // The header's "Upload to {folder}…".
    await clickButton(driver, "Upload", byPrefix("Upload to "));
  });
}

export async function selectionDownload(context, count) {
  const { driver } = context;
  const out = emptied(join(context.dirs.root, "out"));
  await clickButton(driver, `the folder ${deviceFolder(count)}`, byText(deviceFolder(count)));
  await waitFor("the whole folder", () =>
    driver.run(`const s = document.querySelector('[data-state="totals"]'); return !!s && s.textContent.startsWith("${count} Objects");`),
  );
  const run = await windowRun(driver, count, "download", async () => {
    await clickButton(driver, "Select all", byLabel("Select all"));
    control(context, { answer: out });
    await clickButton(driver, "Download", byText("Download"));
  });
  await clickButton(driver, "Up one folder", byLabel("Up one folder"));
  await waitFor(`the folder ${deviceFolder(count)}`, () => driver.run(`return !!(${byText(deviceFolder(count))})();`));
  return run;
}

// The page's round trip of one command that does nothing ("cancel_transfer" with no transfer
// running), in ms: what each file of a run driven file by file pays at the least, beside its
// own "download".
async function commandRoundTrip(driver, calls = 2000) {
  return driver.run(`
    const handler = window.webkit.messageHandlers.porvale;
    const started = performance.now();
    return (async () => {
      for (let i = 0; i < arguments[0]; i += 1) await handler.postMessage({ kind: "invoke", cmd: "cancel_transfer", args: {} });
      return (performance.now() - started) / arguments[0];
    })();`, calls);
}

// The native side's own folder transfers, over the harness.
async function nativeTransfers(context, local) {
  const { harness, storageId, runs, dirs } = context;
  for (const count of sizes) {
    const handle = await folderHandle(harness, storageId, ["Backups", deviceFolder(count)]);
    const downloads = [];
    for (let run = 0; run < runs; run += 1) {
      const out = emptied(join(dirs.root, "native-out"));
      const started = performance.now();
      await harness.call("download_folder", {
        args: { storage_id: storageId, object_handle: handle, name: deviceFolder(count), local_dir: out, transfer_id: 1, verify_checksum: false, include_hidden: false },
      });
      downloads.push(performance.now() - started);
    }
    report(`native download_folder of ${count} files`, downloads);
    const into = await folderHandle(harness, storageId, ["Documents"]);
    const uploads = [];
    for (let run = 0; run < runs; run += 1) {
      const started = performance.now();
      await harness.call("upload_folder", {
        args: { storage_id: storageId, local_dir: local[count], parent_handle: into, transfer_id: 1, verify_checksum: false, include_hidden: false, collision: "Rename" },
      });
      uploads.push(performance.now() - started);
    }
    report(`native upload_folder of ${count} files`, uploads);
  }
}

// The window's figures; the window stands in Backups and is left there.
export async function windowTransfers(context) {
  const local = localFolders(join(context.dirs.root, "local"));
  await nativeTransfers(context, local);
  const { driver, runs } = context;
  await watchReplies(driver);
  const results = { download: {}, upload: {}, selection: [], roundTrip: [], footprint: [] };
  for (const count of sizes) {
    results.download[count] = [];
    results.upload[count] = [];
  }
  // PORVALE_BENCH_TRANSFERS=selection: only the 5,000-file folder download and the selection, which it is held against.
  const selectionOnly = process.env.PORVALE_BENCH_TRANSFERS === "selection";
  for (let run = 0; run < runs; run += 1) {
    for (const count of selectionOnly ? sizes.slice(0, 1) : sizes) results.download[count].push(await folderDownload(context, count));
    for (const count of selectionOnly ? [] : sizes) {
      // Each run uploads under a name of its own, so no folder of that name is there yet.
      const named = join(context.dirs.root, "local", `upload-${count}-run${run + 1}`);
      renameSync(local[count], named);
      local[count] = named;
      results.upload[count].push(await folderUpload(context, count, named));
    }
    results.roundTrip.push(await commandRoundTrip(driver));
    results.selection.push(await selectionDownload(context, sizes[0]));
    results.footprint.push(pageFootprint(context.dirs.tmp));
  }
  const count = (value) => `${value}`;
  for (const [what, byCount] of selectionOnly ? [] : [["download", results.download], ["upload", results.upload]]) {
    for (const size of sizes) {
      const figures = byCount[size];
      report(`window folder ${what} of ${size}: whole run`, figures.map((run) => run.whole));
      report(`window folder ${what} of ${size}: reply to finished run`, figures.map((run) => run.afterReply));
      report(`window folder ${what} of ${size}: longest stall`, figures.map((run) => run.stall));
      report(`window folder ${what} of ${size}: longest stall up to its first report`, figures.map((run) => run.dialogStall));
      report(`window folder ${what} of ${size}: records listed after it`, figures.map((run) => run.records), count);
    }
    const growth = byCount[sizes[1]].map((run, i) => run.whole / byCount[sizes[0]][i].whole);
    report(`window folder ${what}: 20,000 / 5,000 (at most 4.5)`, growth, (value) => value.toFixed(2));
  }
  report(`window selection download of ${sizes[0]}: whole run`, results.selection.map((run) => run.whole));
  report(`window selection download of ${sizes[0]}: longest stall`, results.selection.map((run) => run.stall));
  report(`window selection download of ${sizes[0]}: longest stall up to its first report`, results.selection.map((run) => run.dialogStall));
  report("the page's process after each run: resident", results.footprint.map((f) => f.rss), (value) => `${Math.round(value)} MB`);
  report("the page's process after each run: mappings", results.footprint.map((f) => f.mappings), (value) => `${value}`);
  report("one read of its /proc/PID/smaps (WebKit's memory check)", results.footprint.map((f) => f.smapsMs));
  report("a command's round trip in the window, doing nothing", results.roundTrip, (value) => `${value.toFixed(2)} ms`);
  const ratio = results.selection.map((run, i) => run.whole / results.download[sizes[0]][i].whole);
  report(`window selection / folder download of ${sizes[0]} (at most 2)`, ratio, (value) => value.toFixed(2));
  const first = results.download[sizes[0]][0].whole;
  const later = results.download[sizes[0]].slice(1).map((run) => run.whole / first);
  if (later.length > 0) report(`window folder download of ${sizes[0]}, later runs / first (about 1)`, later, (value) => value.toFixed(2));
  return results;
}
