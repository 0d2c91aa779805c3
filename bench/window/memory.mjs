// What the window's own process (porvale-sim) keeps: its resident memory after one and
// after ten openings of the 100,000-Object folder (each in a second tab, waited for until
// "100000 Objects", then closed) and after one and after three 20,000-file folder
// downloads. Whatever the window hands the page and does not let go shows here as growth
// that follows the bytes delivered.
import { readdirSync, readFileSync } from "node:fs";
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { bigFolder } from "./listing.mjs";
import { sleep } from "./page-probe.mjs";
import { report } from "./stats.mjs";
import { folderDownload, watchReplies } from "./transfers.mjs";

const openings = 10;
const downloads = 3;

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

// `runs` times: ten openings, then three downloads; the window stands in Backups and is left there.
export async function windowMemory(context) {
  const { driver, runs, dirs } = context;
  await watchReplies(driver);
  const resident = () => residentOf(dirs.tmp, "porvale-sim");
  const figures = { start: [], open: [], openTen: [], runOne: [], runThree: [] };
  for (let run = 0; run < runs; run += 1) {
    figures.start.push(resident());
    const afterOpen = [];
    for (let n = 0; n < openings; n += 1) {
      await openAndClose(driver);
      await sleep(500);
      afterOpen.push(resident());
    }
    figures.open.push(afterOpen[0]);
    figures.openTen.push(afterOpen[openings - 1]);
    console.log(`  porvale-sim after each opening, run ${run + 1}: ${afterOpen.map(mb).join(", ")}`);
    const afterRun = [];
    for (let n = 0; n < downloads; n += 1) {
      await folderDownload(context, 20_000);
      await sleep(500);
      afterRun.push(resident());
    }
    figures.runOne.push(afterRun[0]);
    figures.runThree.push(afterRun[downloads - 1]);
    console.log(`  porvale-sim after each 20,000-file download, run ${run + 1}: ${afterRun.map(mb).join(", ")}`);
  }
  report("porvale-sim resident before the openings", figures.start, mb);
  report(`porvale-sim after 1 opening of ${bigFolder.count}`, figures.open, mb);
  report(`porvale-sim after ${openings} openings`, figures.openTen, mb);
  report(`  ${openings} openings / 1 (within 5 %)`, figures.openTen.map((v, i) => (v / figures.open[i] - 1) * 100), percent);
  report("porvale-sim after 1 download of 20,000 files", figures.runOne, mb);
  report(`porvale-sim after ${downloads} downloads of 20,000 files`, figures.runThree, mb);
  report(`  ${downloads} downloads / 1 (within 5 %)`, figures.runThree.map((v, i) => (v / figures.runOne[i] - 1) * 100), percent);
  return figures;
}
