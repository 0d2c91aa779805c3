// What the native processes keep: porvale-sim's (the window's own process) resident memory
// after one and after ten openings of the 100,000-Object folder (each in a second tab,
// waited for until "100000 Objects", then closed) and after each of nine 20,000-file folder
// downloads in the window, and porvale-harness's (on the same device) after each of nine
// downloads of its own. Whatever either keeps for good shows here as growth that follows the
// files delivered: a run is held against its own first download, and each run after the
// first starts from where the last one left off.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { bigFolder } from "./listing.mjs";
import { sleep } from "./page-probe.mjs";
import { report } from "./stats.mjs";
import { folderHandle } from "./native.mjs";
import { deviceFolder, emptied, folderDownload, watchReplies } from "./transfers.mjs";

const openings = 10;
const downloads = 9;

// The resident memory in MB of the process named `name` started with `tmp` as TMPDIR.
export function residentOf(tmp, name) {
  const mark = `TMPDIR=${tmp}\0`;
  for (const pid of readdirSync("/proc").filter((entry) => /^\d+$/.test(entry))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== name) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").includes(mark)) continue;
      return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? NaN) / 1024;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return NaN;
}

// Opens the folder in a new tab from its parent's row, waits for the whole of it, closes the tab.
async function openAndClose(driver) {
  await waitFor("Open in a new tab", () =>
    driver.run(
      `const row = [...document.querySelectorAll('[role="row"][data-handle]')].find((r) => r.textContent.includes(arguments[0]));
       if (!row) return false;
       const box = row.getBoundingClientRect();
       row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: box.x + 40, clientY: box.y + box.height / 2 }));
       const item = [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent.trim() === "Open in a new tab");
       if (!item) return false;
       item.click();
       return true;`,
      bigFolder.name,
    ),
  );
  await waitFor(`"${bigFolder.count} Objects"`, () =>
    driver.run(`const s = document.querySelector('[data-state="totals"]'); return !!s && s.textContent.startsWith("${bigFolder.count} Objects");`),
    120_000,
  );
  await waitFor("the tab closed", () =>
    driver.run(
      `const b = document.querySelector('button[aria-label=${JSON.stringify(`Close ${bigFolder.name}`)}]');
       if (b) { b.click(); return false; }
       return true;`,
    ),
  );
}

const mb = (value) => (Number.isFinite(value) ? `${Math.round(value)} MB` : "n/a");
const percent = (value) => (Number.isFinite(value) ? `${value >= 0 ? "+" : ""}${value.toFixed(1)} %` : "n/a");

// The harness's own download of the 20,000-file folder.
async function harnessDownload(context, handle) {
  const { harness, storageId, dirs } = context;
  await harness.call("download_folder", {
    args: { storage_id: storageId, object_handle: handle, name: deviceFolder(20_000), local_dir: emptied(join(dirs.root, "native-out")), transfer_id: 1, verify_checksum: false, include_hidden: false },
  });
}

// The resident memory after each of `downloads` runs of `download`.
async function afterEach(label, resident, download) {
  const after = [];
  for (let n = 0; n < downloads; n += 1) {
    await download();
    await sleep(500);
    after.push(resident());
  }
  console.log(`  ${label}: ${after.map(mb).join(", ")}`);
  return after;
}

function reportDownloads(name, runs) {
  const first = runs.map((after) => after[0]);
  const last = runs.map((after) => after[downloads - 1]);
  report(`${name} after 1 download of 20,000 files`, first, mb);
  report(`${name} after ${downloads} downloads of 20,000 files`, last, mb);
  report(`  ${downloads} downloads / 1 (within 5 %)`, last.map((v, i) => (v / first[i] - 1) * 100), percent);
}

// `runs` times: ten openings, nine downloads in the window, nine in the harness; the window
// stands in Backups and is left there.
export async function windowMemory(context) {
  const { driver, runs, dirs, harness, storageId } = context;
  await watchReplies(driver);
  const windowResident = () => residentOf(dirs.tmp, "porvale-sim");
  const harnessResident = () => residentOf(dirs.tmp, "porvale-harness");
  const folder = await folderHandle(harness, storageId, ["Backups", deviceFolder(20_000)]);
  const figures = { start: [], open: [], openTen: [], window: [], harness: [] };
  for (let run = 0; run < runs; run += 1) {
    figures.start.push(windowResident());
    const afterOpen = [];
    for (let n = 0; n < openings; n += 1) {
      await openAndClose(driver);
      await sleep(500);
      afterOpen.push(windowResident());
    }
    figures.open.push(afterOpen[0]);
    figures.openTen.push(afterOpen[openings - 1]);
    console.log(`  porvale-sim after each opening, run ${run + 1}: ${afterOpen.map(mb).join(", ")}`);
    figures.window.push(await afterEach(`porvale-sim after each 20,000-file download, run ${run + 1}`, windowResident, () => folderDownload(context, 20_000)));
    figures.harness.push(await afterEach(`porvale-harness after each 20,000-file download, run ${run + 1}`, harnessResident, () => harnessDownload(context, folder)));
  }
  report("porvale-sim resident before the openings", figures.start, mb);
  report(`porvale-sim after 1 opening of ${bigFolder.count}`, figures.open, mb);
  report(`porvale-sim after ${openings} openings`, figures.openTen, mb);
  report(`  ${openings} openings / 1 (within 5 %)`, figures.openTen.map((v, i) => (v / figures.open[i] - 1) * 100), percent);
  reportDownloads("porvale-sim", figures.window);
  reportDownloads("porvale-harness", figures.harness);
  return figures;
}
