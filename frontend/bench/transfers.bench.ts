// How the page keeps pace with a transfer of many files: the fake native side
// copies a folder of small files, reporting each one as "transfer:file" (each
// event its own task, as the window shell delivers them), spread over the time
// the native side needs for them, and answers after the last one. Prints, for a
// folder download and a folder upload of 5,000 and 20,000 files, the time from
// the native reply to the page showing the run finished, the whole run, and the
// longest main-thread task; then a download of a 5,000-file selection (the
// page drives it file by file, each reply a task of its own about 1 ms after
// the call) beside the folder download of the same files; and a run in a page
// that has already recorded 20,000 files beside one in a fresh page. The real
// window's figures are bench/window's. Run with `npm run bench`.
import type { Browser, Page } from "@playwright/test";
import { test } from "../e2e/fixtures";
import { installFakeBridge } from "../src/bridge/fake";

declare global {
  interface Window {
    __transferBench: { reply: number; start: number; longTasks: { start: number; duration: number }[] };
  }
}

// The native side copies 5,000 files of 2 KB from the simulated device in about 4.7 s.
const nativeMsPerFile = 4.7 / 5;
// A run that has not finished by then is reported as such (with the files recorded so far).
const giveUpMs = Number(process.env.PORVALE_BENCH_GIVE_UP_MS ?? 120_000);

interface RunFigures {
  finished: boolean;
  recorded: number;
  /** from the start of the command (the folder run) or of the first file (a selection) */
  whole: number;
  /** from the native reply to the finished run on screen */
  afterReply: number;
  longestTask: number;
}

async function preparePage(browser: Browser, files: number): Promise<{ page: Page; close: () => Promise<void> }> {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  await page.addInitScript(installFakeBridge);
  await page.addInitScript(
    ([files, msPerFile]) => {
      window.__transferBench = { reply: 0, start: 0, longTasks: [] };
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__transferBench.longTasks.push({ start: entry.startTime, duration: entry.duration });
      }).observe({ type: "longtask", buffered: true });
      const fake = window.__porvaleFake;
      fake.reply("log_backlog", []);
      // The native side echoes each page line back as "log:line", as the window does.
      fake.handle("log_from_frontend", (args) => {
        for (const line of args.lines) setTimeout(() => fake.emit("log:line", `INFO ui: ${String(line.message)}`), 0);
        return null;
      });
      fake.reply("list_devices", [{ vendor_id: 1, product_id: 2, product: "Phone", serial: "X", location_id: 1 }]);
      fake.reply("connect_device", { manufacturer: "Google", model: "Pixel 8", serial_number: "X", device_version: "1", can_move: true });
      fake.reply("list_storages", [{ id: 1, description: "Internal storage", total_capacity: 1e12, free_space: 5e11, is_writable: true }]);
      fake.reply("reveal_in_finder", null);
      const folderHandle = 500;
      const names = Array.from({ length: files }, (_, i) => `file-${String(i).padStart(5, "0")}.bin`);
      const entries = (parent: number | null) =>
        parent === folderHandle
          ? names.map((name, i) => ({ name, size: 2048, is_folder: false, handle: 1000 + i, parent: folderHandle }))
          : [{ name: "many-files", size: 0, is_folder: true, handle: folderHandle, parent: 0 }];
      fake.handle("walk_streaming", (args) => {
        const listed = entries((args.parentHandle as number | null) ?? null);
        for (let i = 0; i < listed.length; i += 40) {
          fake.emit("walk:chunk", { tab_id: args.tabId, entries: listed.slice(i, i + 40), total: listed.length, done: false });
        }
        fake.emit("walk:chunk", { tab_id: args.tabId, entries: [], total: listed.length, done: true });
        return { total: listed.length, skipped: 0 };
      });
      // A folder run: one "transfer:file" per file, each its own task, at the native side's pace; the reply after the last.
      const folderRun = (first: number, root: string, count: number) => {
        window.__transferBench.start = performance.now();
        // The native side answers after its last file whether or not the page has kept up.
        window.__transferBench.reply = window.__transferBench.start + count * msPerFile;
        return new Promise((resolve) => {
          for (let i = 0; i < count; i += 1) {
            setTimeout(() => {
              fake.emit("transfer:file", { transfer_id: first + i, name: names[i], bytes: 2048, local_path: `${root}/${names[i]}` });
              if (i === count - 1) {
                setTimeout(() => {
                  resolve({ files: count, skipped: 0, next_transfer_id: first + count, root_path: root });
                }, 0);
              }
            }, Math.floor(i * msPerFile));
          }
        });
      };
      fake.handle("download_folder", (args) => {
        const run = args.args as { transfer_id: number; local_dir: string; name: string };
        return folderRun(run.transfer_id, `${run.local_dir}/${run.name}`, files);
      });
      fake.handle("upload_folder", (args) => {
        const run = args.args as { transfer_id: number; local_dir: string };
        return folderRun(run.transfer_id, run.local_dir, files);
      });
      fake.handle("local_dirs", (args) => (args.paths as string[]).map(() => true));
      // A reply that comes after about `ms` in a task of its own, as a native reply does. The timer is
      // set from a message task: one set from the chain of replies would be held to 4 ms by the
      // browser's nesting rule.
      const channel = new MessageChannel();
      const waiting: { ms: number; answer: () => void }[] = [];
      channel.port1.onmessage = () => {
        const next = waiting.shift();
        if (next) setTimeout(next.answer, Math.max(1, Math.round(next.ms)));
      };
      const after = (ms: number, answer: () => void) => {
        waiting.push({ ms, answer });
        channel.port2.postMessage(null);
      };
      // One file of a selection: its progress, then the reply, as the native side answers a small file.
      fake.handle("download", (args) => {
        const run = args.args as { transfer_id: number; local_path: string };
        if (!window.__transferBench.start) window.__transferBench.start = performance.now();
        return new Promise((resolve) => {
          after(msPerFile, () => {
            const name = run.local_path.slice(run.local_path.lastIndexOf("/") + 1);
            fake.emit("transfer:progress", { transfer_id: run.transfer_id, filename: name, bytes_transferred: 2048, total_bytes: 2048, speed_bps: 2e6, elapsed_ms: 1 });
            window.__transferBench.reply = performance.now();
            resolve({ bytes: 2048, local_path: run.local_path });
          });
        });
      });
    },
    [files, nativeMsPerFile] as const,
  );
  await page.goto("/");
  await page.locator('[data-handle="500"]').waitFor();
  return { page, close: () => context.close() };
}

/** The id of the newest record, which the panel lists first (0 when there is none). */
const newestRecord = (page: Page) =>
  page.evaluate(() => Number(document.querySelector("[data-slot=transfer-list] [data-record]")?.getAttribute("data-record") ?? 0));

/** Waits inside the page until the panel sums up a run of `files` files recorded after record `since`, or gives up. */
async function finishedRun(page: Page, files: number, since: number): Promise<RunFigures> {
  const marks = await page.evaluate(
    ([files, since, giveUpMs]) =>
      new Promise<{ finished: boolean; at: number }>((resolve) => {
        const check = () => {
          const summary = document.querySelector("[data-slot=run-summary]")?.textContent ?? "";
          const newest = Number(document.querySelector("[data-slot=transfer-list] [data-record]")?.getAttribute("data-record") ?? 0);
          if (summary.startsWith(`${files} files`) && newest >= since + files) {
            observer.disconnect();
            clearTimeout(timer);
            resolve({ finished: true, at: performance.now() });
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        const timer = setTimeout(() => {
          observer.disconnect();
          resolve({ finished: false, at: performance.now() });
        }, giveUpMs);
        check();
      }),
    [files, since, giveUpMs] as const,
  );
  const bench = await page.evaluate(() => window.__transferBench);
  await page.waitForTimeout(200);
  const tasks = (await page.evaluate(() => window.__transferBench.longTasks)).filter(
    (task) => task.start + task.duration >= bench.start && task.start <= marks.at,
  );
  const recorded = (await newestRecord(page)) - since;
  return {
    finished: marks.finished,
    recorded,
    whole: marks.at - bench.start,
    afterReply: bench.reply ? marks.at - bench.reply : Number.NaN,
    longestTask: Math.max(0, ...tasks.map((task) => task.duration)),
  };
}

/** Forgets the last run's marks; the newest record before the next run. */
async function resetBench(page: Page): Promise<number> {
  await page.evaluate(() => {
    window.__transferBench.start = 0;
    window.__transferBench.reply = 0;
    window.__transferBench.longTasks = [];
  });
  return newestRecord(page);
}

async function folderDownload(page: Page, files: number): Promise<RunFigures> {
  const since = await resetBench(page);
  await page.evaluate(() => window.__porvaleFake.answerDialog("open", "/home/u/Downloads"));
  await page.getByRole("checkbox", { name: "Select many-files" }).click();
  await page.getByRole("button", { name: "Download", exact: true }).click();
  return finishedRun(page, files, since);
}

async function folderUpload(page: Page, files: number): Promise<RunFigures> {
  const since = await resetBench(page);
  await page.evaluate(() => window.__porvaleFake.drop(["/home/u/Pictures/many-files"]));
  return finishedRun(page, files, since);
}

async function selectionDownload(page: Page, files: number): Promise<RunFigures> {
  const since = await resetBench(page);
  await page.locator('[data-handle="500"]').dblclick();
  await page.locator('[data-handle="1000"]').waitFor();
  await page.getByRole("checkbox", { name: "Select all" }).click();
  await page.evaluate(() => window.__porvaleFake.answerDialog("open", "/home/u/Downloads"));
  await page.getByRole("button", { name: "Download", exact: true }).click();
  return finishedRun(page, files, since);
}

const ms = (value: number) => (Number.isFinite(value) ? `${value.toFixed(0)} ms` : "–");

function show(what: string, run: RunFigures): void {
  const state = run.finished ? "finished" : `NOT finished after ${ms(giveUpMs)} (${run.recorded} recorded)`;
  console.log(
    `${what.padEnd(44)} ${state}: whole ${ms(run.whole)}, reply to finished ${ms(run.afterReply)}, longest task ${ms(run.longestTask)}`,
  );
}

async function fresh(browser: Browser, files: number, run: (page: Page, files: number) => Promise<RunFigures>): Promise<RunFigures> {
  const { page, close } = await preparePage(browser, files);
  try {
    return await run(page, files);
  } finally {
    await close();
  }
}

test("a transfer of many files: the native reply to the finished run, growth, a selection, and records already listed", async ({ browser }) => {
  const results = new Map<string, RunFigures>();
  for (const files of [5_000, 20_000]) {
    for (const [name, run] of [
      ["folder download", folderDownload],
      ["folder upload", folderUpload],
    ] as const) {
      const figures = await fresh(browser, files, run);
      results.set(`${name} ${files}`, figures);
      show(`${name} of ${files} files`, figures);
    }
  }
  for (const name of ["folder download", "folder upload"]) {
    const small = results.get(`${name} 5000`)!;
    const large = results.get(`${name} 20000`)!;
    console.log(`${name} growth 20,000 / 5,000: ${(large.whole / small.whole).toFixed(2)} (at most 4.5)`);
  }

  const selection = await fresh(browser, 5_000, selectionDownload);
  show("selection download of 5000 files", selection);
  // What the fake native side alone takes for the selection's 5,000 replies, one after the other.
  const alone = await fresh(browser, 5_000, async (page) => {
    const ms = await page.evaluate(async () => {
      const native = (window as unknown as { webkit: { messageHandlers: { porvale: { postMessage: (message: unknown) => Promise<unknown> } } } }).webkit;
      const started = performance.now();
      for (let i = 0; i < 5_000; i += 1) {
        await native.messageHandlers.porvale.postMessage({ kind: "invoke", cmd: "download", args: { args: { transfer_id: i, local_path: `/home/u/Downloads/${i}` } } });
      }
      return performance.now() - started;
    });
    return { finished: true, recorded: 0, whole: ms, afterReply: Number.NaN, longestTask: 0 };
  });
  console.log(`the fake native side alone answers the 5,000 downloads in ${ms(alone.whole)}`);
  const folder = results.get("folder download 5000")!;
  console.log(`selection / folder download of the same 5,000 files: ${(selection.whole / folder.whole).toFixed(2)} (at most 2)`);

  // One page load: 20,000 files recorded first, then a run of 5,000.
  const { page, close } = await preparePage(browser, 20_000);
  try {
    show("folder download of 20000 files (first)", await folderDownload(page, 20_000));
    const later = await folderUpload(page, 20_000);
    show("folder upload of 20000 files after 20000 listed", later);
    const upload = results.get("folder upload 20000")!;
    console.log(`a run after 20,000 records / the same run in a fresh page: ${(later.whole / upload.whole).toFixed(2)} (about 1)`);
  } finally {
    await close();
  }
});
