// Files dropped onto the window from the desktop: 5,000 and 20,000 loose files (the files,
// not their folder) dropped into an empty folder, beside the same files' folder dropped
// whole into another, in the same run; and a drag of 20,000 files hovering over the page
// beside an idle page, the pointer moving over it with no drag, the page's overlay shown with
// no drag, and a drag of one folder (frames a second, longest stall, and what the motions
// sent the page).
// PORVALE_BENCH_DROPS=5000 drops only the 5,000 files (the loose 20,000 take long while each
// file's upload costs more the more the folder holds).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { startDrag, wiggle, overPage } from "./drag.mjs";
import { folderHandle } from "./native.mjs";
import { frameRate, longestStall, printStalls, sleep, startRecording, stopRecording } from "./page-probe.mjs";
import { report } from "./stats.mjs";
import { byLabel, byText, clickButton, watchReplies, windowRun } from "./transfers.mjs";

const sizes = (process.env.PORVALE_BENCH_DROPS ?? "5000,20000").split(",").map(Number);
const hoverMs = 5000;

// `count` local files of 2 KB in a folder of their own; their paths.
function localFiles(root, count) {
  const dir = join(root, `dropped-${count}`);
  mkdirSync(dir, { recursive: true });
  const bytes = Buffer.alloc(2048, 9);
  const files = [];
  for (let i = 0; i < count; i += 1) {
    const file = join(dir, `photo-${String(i).padStart(5, "0")}.jpg`);
    writeFileSync(file, bytes);
    files.push(file);
  }
  return { dir, files };
}

const openFolder = (driver, name) => clickButton(driver, `the folder ${name}`, byText(name));

// A new empty folder `name` in Backups, opened in the window.
async function freshFolder(context, name) {
  const { driver, harness, storageId } = context;
  const backups = await folderHandle(harness, storageId, ["Backups"]);
  const made = await driver.run(
    `return window.webkit.messageHandlers.porvale
       .postMessage({ kind: "invoke", cmd: "create_folder", args: { storageId: arguments[0], parentHandle: arguments[1], name: arguments[2] } })
       .then((answer) => ("error" in answer ? String(answer.error) : "made"));`,
    storageId,
    backups,
    name,
  );
  if (made !== "made") throw new Error(`create_folder ${name}: ${made}`);
  // Backups walked again, so that it lists the new folder.
  await clickButton(driver, "Up one folder", byLabel("Up one folder"));
  await openFolder(driver, "Backups");
  await openFolder(driver, name);
  await waitFor(`the folder ${name} open`, () =>
    driver.run(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim().startsWith(arguments[0]));`, `Upload to ${name}`),
  );
}

async function backToBackups(driver) {
  await clickButton(driver, "Up one folder", byLabel("Up one folder"));
  await waitFor("Backups", () => driver.run(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "objects-100000");`));
}

// One drop of `paths` into a new folder `name`; the run's figures.
async function dropRun(context, name, paths, files, command) {
  const { driver, build, dirs } = context;
  await freshFolder(context, name);
  const drag = await startDrag(build, dirs.root, paths, name);
  await drag.over(driver);
  const run = await windowRun(driver, files, command, () => drag.drop(), 3_600_000);
  await backToBackups(driver);
  return run;
}

// Counts, inside the page, the drag events and the paths they carry.
async function countDragEvents(driver) {
  await driver.run(`
    if (window.__dragCount) return;
    window.__dragCount = {};
    const emit = window.__porvale_emit;
    window.__porvale_emit = function (name, payload) {
      if (name.startsWith("drop:")) {
        const seen = (window.__dragCount[name] ??= { events: 0, paths: 0 });
        seen.events += 1;
        seen.paths += Array.isArray(payload?.paths) ? payload.paths.length : 0;
      }
      return emit.apply(this, arguments);
    };`);
}

// Frames over `hoverMs` while `during` runs (it blocks as long as it moves the pointer).
async function frames(driver, label, during) {
  await driver.run(`window.__dragCount = Object.create(null);`);
  await startRecording(driver);
  const started = await driver.run(`return performance.now();`);
  await during();
  const seen = await stopRecording(driver);
  const end = started + hoverMs;
  printStalls(label, seen, started, end);
  const counts = await driver.run(`return window.__dragCount;`);
  return { fps: frameRate(seen.frames, started, end), stall: longestStall(seen.frames, started, end), over: counts["drop:over"] ?? { events: 0, paths: 0 } };
}

async function hovering(context, paths, name) {
  const { driver, build, dirs } = context;
  const drag = await startDrag(build, dirs.root, paths, name);
  await drag.over(driver);
  const seen = await frames(driver, `hovering ${name}`, async () => wiggle(overPage, hoverMs));
  await drag.cancel();
  await waitFor("the overlay gone", () => driver.run(`return !document.querySelector('[data-slot="drop-overlay"]');`));
  return seen;
}

// The page's overlay alone, shown as an enter would show it, with no drag under way: what
// the overlay costs the page apart from the drag.
async function overlayAlone(driver) {
  await driver.run(`window.__porvale_emit("drop:enter", { paths: [], position: { x: 0, y: 0 } });`);
  await waitFor("the drop overlay", () => driver.run(`return !!document.querySelector('[data-slot="drop-overlay"]');`));
  const seen = await frames(driver, "overlay alone", () => sleep(hoverMs));
  await driver.run(`window.__porvale_emit("drop:leave", { paths: [], position: { x: 0, y: 0 } });`);
  await waitFor("the overlay gone", () => driver.run(`return !document.querySelector('[data-slot="drop-overlay"]');`));
  return seen;
}

// The window stands in Backups and is left there.
export async function windowDrops(context) {
  const { driver, runs, dirs } = context;
  await watchReplies(driver);
  await countDragEvents(driver);
  const local = Object.fromEntries(sizes.map((count) => [count, localFiles(join(dirs.root, "drops"), count)]));
  const figures = { loose: {}, whole: {}, idle: [], moving: [], overlay: [], many: [], one: [] };
  for (const count of sizes) {
    figures.loose[count] = [];
    figures.whole[count] = [];
  }
  for (let run = 1; run <= runs; run += 1) {
    for (const count of sizes) {
      figures.whole[count].push(await dropRun(context, `whole-${count}-run${run}`, [local[count].dir], count, "upload_folder"));
      figures.loose[count].push(await dropRun(context, `loose-${count}-run${run}`, local[count].files, count, "upload"));
    }
    figures.idle.push(await frames(driver, "idle page", () => sleep(hoverMs)));
    figures.moving.push(await frames(driver, "pointer moving, no drag", async () => wiggle(overPage, hoverMs)));
    figures.overlay.push(await overlayAlone(driver));
    const many = local[sizes[sizes.length - 1]];
    figures.many.push(await hovering(context, many.files, `drag-${many.files.length}-run${run}`));
    figures.one.push(await hovering(context, [many.dir], `drag-folder-run${run}`));
  }
  for (const count of sizes) {
    report(`${count} loose files dropped: whole run`, figures.loose[count].map((r) => r.whole));
    report(`their folder dropped whole: whole run`, figures.whole[count].map((r) => r.whole));
    report(`  loose / folder of ${count}`, figures.loose[count].map((r, i) => r.whole / figures.whole[count][i].whole), (v) => v.toFixed(2));
    report(`  longest stall, loose ${count}`, figures.loose[count].map((r) => r.stall));
  }
  if (sizes.length > 1) {
    const [small, big] = [sizes[0], sizes[sizes.length - 1]];
    report(`loose ${big} / loose ${small} (at most 4.5)`, figures.loose[big].map((r, i) => r.whole / figures.loose[small][i].whole), (v) => v.toFixed(2));
  }
  const fps = (value) => `${value.toFixed(1)} fps`;
  const many = sizes[sizes.length - 1];
  for (const [label, seen] of [["idle page", figures.idle], ["pointer moving over the page, no drag", figures.moving], ["drop overlay shown, no drag", figures.overlay], [`drag of ${many} files hovering`, figures.many], ["drag of one folder hovering", figures.one]]) {
    report(`${label}: frames a second`, seen.map((s) => s.fps), fps);
    report(`${label}: longest stall`, seen.map((s) => s.stall));
  }
  report(`drag of ${many} files: "drop:over" events in ${hoverMs / 1000} s`, figures.many.map((s) => s.over.events), (v) => `${v}`);
  report(`drag of ${many} files: paths they carried`, figures.many.map((s) => s.over.paths), (v) => `${v}`);
  return figures;
}
