// How the page takes a large folder: the fake native side streams a folder of
// camera files as "walk:chunk" events of 40, each event its own task as the
// window shell delivers them, either spread over the time the native side
// needs to list it ("streamed") or back to back with nothing between them, as
// when the library has described the folder whole ("at once"); the answer
// comes after the last chunk. Prints the time to the first rows and to the
// whole listing, the longest main-thread task meanwhile, and the frame rate of
// scrolling the List, Grid and Columns views, with how much of the view each
// frame's rows leave blank. Run with `npm run bench`.
import type { Page } from "@playwright/test";
import { test } from "../e2e/fixtures";
import { installFakeBridge } from "../src/bridge/fake";

interface Intake {
  firstRows: number;
  lastChunk: number;
  whole: number;
  longestTask: number;
  tasksOver50: number;
}

interface Scroll {
  frames: number;
  fps: number;
  worstFrame: number;
  /** Frames whose rendered rows left part of the view blank, and the most blank pixels in one frame. */
  blankFrames: number;
  mostBlank: number;
}

declare global {
  interface Window {
    __bench: { start: number; lastChunk: number; longTasks: { start: number; duration: number }[] };
  }
}

// The native side streams 100,000 Objects from the simulated device in about 0.26 s.
const nativeStreamMs = (count: number) => (count / 100_000) * 260;

async function openFolder(page: Page, count: number, mode: "streamed" | "at once"): Promise<Intake> {
  await page.addInitScript(
    ([count, mode, spread]) => {
      window.__bench = { start: 0, lastChunk: 0, longTasks: [] };
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__bench.longTasks.push({ start: entry.startTime, duration: entry.duration });
      }).observe({ type: "longtask", buffered: true });
      const fake = window.__porvaleFake;
      fake.reply("log_backlog", []);
      fake.reply("log_from_frontend", null);
      fake.reply("list_devices", [{ vendor_id: 1, product_id: 2, product: "Phone", serial: "X", location_id: 1 }]);
      fake.reply("connect_device", { manufacturer: "Google", model: "Pixel 8", serial_number: "X", device_version: "1", can_move: true });
      // A device answers a thumbnail in a few tens of milliseconds.
      const thumbnail = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
      fake.handle("thumbnail", () => new Promise((resolve) => setTimeout(() => resolve(thumbnail), 20)));
      fake.reply("list_storages", [{ id: 1, description: "Internal storage", total_capacity: 1e12, free_space: 5e11, is_writable: true }]);
      // Camera names in the order a device hands them out (not sorted), a few folders among them.
      let seed = 12345;
      const random = () => {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        return seed / 2 ** 32;
      };
      const entries = Array.from({ length: count }, (_, i) => {
        const day = String(1 + Math.floor(random() * 28)).padStart(2, "0");
        const time = String(Math.floor(random() * 1e6)).padStart(6, "0");
        const folder = i % 500 === 0;
        return {
          name: folder ? `Album ${i / 500}` : `IMG_202405${day}_${time}_${i}.jpg`,
          size: folder ? 0 : 1_000_000 + Math.floor(random() * 4_000_000),
          is_folder: folder,
          handle: 1000 + i,
          parent: 0,
        };
      });
      fake.handle("walk_streaming", (args) => {
        window.__bench.start = performance.now();
        const chunks: (typeof entries)[] = [];
        for (let i = 0; i < entries.length; i += 40) chunks.push(entries.slice(i, i + 40));
        return new Promise((resolve) => {
          chunks.forEach((chunk, index) => {
            const at = mode === "streamed" ? Math.floor((index * spread) / chunks.length) : 0;
            setTimeout(() => {
              fake.emit("walk:chunk", { tab_id: args.tabId, entries: chunk, total: entries.length, done: false });
              if (index === chunks.length - 1) {
                fake.emit("walk:chunk", { tab_id: args.tabId, entries: [], total: entries.length, done: true });
                window.__bench.lastChunk = performance.now();
                setTimeout(() => resolve({ total: entries.length, skipped: 0 }), 0);
              }
            }, at);
          });
        });
      });
    },
    [count, mode, nativeStreamMs(count)] as const,
  );
  // The page connects by itself once it sees the phone, and opens the storage.
  await page.goto("/");
  // Watches from inside the page: the first row drawn, then the whole count shown with the walk over.
  const marks = await page.evaluate(
    (count) =>
      new Promise<{ firstRows: number; whole: number }>((resolve) => {
        let firstRows = 0;
        const scan = () => [...document.querySelectorAll("button")].find((button) => button.textContent === "Scan");
        const check = () => {
          if (!firstRows && document.querySelector("[role=row][data-handle]")) firstRows = performance.now();
          const done = document.body.textContent?.includes(`${count} Objects`) && scan()?.disabled === false;
          if (firstRows && done) {
            observer.disconnect();
            resolve({ firstRows, whole: performance.now() });
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
        check();
      }),
    count,
  );
  const bench = await page.evaluate(() => window.__bench);
  // Long tasks are reported a little after they end.
  await page.waitForTimeout(200);
  const tasks = (await page.evaluate(() => window.__bench.longTasks)).filter(
    (task) => task.start + task.duration >= bench.start && task.start <= marks.whole,
  );
  return {
    firstRows: marks.firstRows - bench.start,
    lastChunk: bench.lastChunk - bench.start,
    whole: marks.whole - bench.start,
    longestTask: Math.max(0, ...tasks.map((task) => task.duration)),
    tasksOver50: tasks.filter((task) => task.duration > 50).length,
  };
}

/**
 * Scrolls a view one step a frame for `steps` frames and times the frames:
 * `step` null crosses the whole list from top to bottom (each frame shows rows
 * none of the frame before showed), a number scrolls that many pixels a frame
 * from the middle of the list, as a fast fling does. Each frame, after its
 * step, also reads how much of the view the rendered rows leave blank: that is
 * what the frame paints, so a view that keeps its frames short by rendering
 * late shows up here.
 */
async function scrollThrough(page: Page, view: View, steps: number, step: number | null): Promise<Scroll> {
  return page.evaluate(
    ([scroller, steps, step]) =>
      new Promise<Scroll>((resolve) => {
        const list = document.querySelector<HTMLElement>(scroller)!;
        const range = list.scrollHeight - list.clientHeight;
        const from = step === null ? 0 : Math.round(range / 2);
        const by = step ?? range / steps;
        list.scrollTop = from;
        const stamps: number[] = [];
        let blankFrames = 0;
        let mostBlank = 0;
        // The part of the view rows should fill: below a sticky header, above the bottom edge.
        const band = () => {
          const box = list.getBoundingClientRect();
          // The sticky header: the List's first row group, the Grid has none.
          const header = list.querySelector<HTMLElement>('[role=rowgroup]:has(> [aria-rowindex="1"])')?.getBoundingClientRect().height ?? 0;
          return { top: box.top + header, bottom: box.top + list.clientHeight };
        };
        const blank = () => {
          const rows = list.querySelectorAll<HTMLElement>("[data-handle]");
          const { top, bottom } = band();
          if (rows.length === 0) return bottom - top;
          // The rows stand in the page in the order of their slots, not on screen: the highest and lowest.
          let highest = Infinity;
          let lowest = -Infinity;
          for (const row of rows) {
            const box = row.getBoundingClientRect();
            highest = Math.min(highest, box.top);
            lowest = Math.max(lowest, box.bottom);
          }
          return Math.max(0, Math.min(highest, bottom) - top) + Math.max(0, bottom - Math.max(lowest, top));
        };
        const frame = (now: number) => {
          stamps.push(now);
          if (stamps.length > steps) {
            const gaps = stamps.slice(1).map((stamp, i) => stamp - stamps[i]);
            const total = stamps[stamps.length - 1] - stamps[0];
            resolve({ frames: gaps.length, fps: (gaps.length * 1000) / total, worstFrame: Math.max(...gaps), blankFrames, mostBlank });
            return;
          }
          list.scrollTop = Math.round(from + by * stamps.length);
          const gap = blank();
          if (gap > 1) blankFrames += 1;
          mostBlank = Math.max(mostBlank, gap);
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
    [view.scroller, steps, step] as const,
  );
}

interface View {
  name: string;
  button: string;
  scroller: string;
}

const views: View[] = [
  { name: "List", button: "List view", scroller: '[data-view="list"]' },
  { name: "Grid", button: "Grid view", scroller: '[data-view="grid"]' },
  { name: "Columns", button: "Columns view", scroller: '[data-view="columns"] [role="listbox"]' },
];

async function showView(page: Page, view: View): Promise<void> {
  await page.getByRole("button", { name: view.button, exact: true }).click();
  await page.locator(`${view.scroller} [data-handle]`).first().waitFor();
  // Lets the view's first render and its measurements settle before the frames are timed.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

const ms = (value: number) => `${value.toFixed(0)} ms`;

test("a large folder: time to the first rows and to the whole listing, the longest task, and scrolling", async ({ browser }) => {
  const results = new Map<string, Intake>();
  const scrolls: [string, Scroll][] = [];
  for (const mode of ["streamed", "at once"] as const) {
    for (const count of [20_000, 100_000]) {
      const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
      const page = await context.newPage();
      await page.addInitScript(installFakeBridge);
      const intake = await openFolder(page, count, mode);
      results.set(`${mode} ${count}`, intake);
      console.log(
        `${mode.padEnd(8)} ${String(count).padStart(6)} Objects: first rows ${ms(intake.firstRows)}, last chunk ${ms(intake.lastChunk)}, ` +
          `whole ${ms(intake.whole)} (${ms(intake.whole - intake.lastChunk)} after the last chunk), ` +
          `longest task ${ms(intake.longestTask)}, tasks over 50 ms: ${intake.tasksOver50}`,
      );
      if (mode === "streamed" && count === 100_000) {
        for (const view of views) {
          await showView(page, view);
          scrolls.push([`${view.name} view, top to bottom in 300 frames`, await scrollThrough(page, view, 300, null)]);
          scrolls.push([`${view.name} view, a fling of 256 px a frame`, await scrollThrough(page, view, 300, 256)]);
        }
      }
      await context.close();
    }
    const small = results.get(`${mode} 20000`)!;
    const large = results.get(`${mode} 100000`)!;
    console.log(`${mode.padEnd(8)} growth 100,000 / 20,000: ${(large.whole / small.whole).toFixed(2)}`);
  }
  for (const [how, scroll] of scrolls) {
    console.log(
      `scrolling 100,000 rows, ${how}: ${scroll.frames} frames at ${scroll.fps.toFixed(1)} fps, worst frame ${ms(scroll.worstFrame)}, ` +
        `frames with blank rows: ${scroll.blankFrames} (at most ${scroll.mostBlank.toFixed(0)} px)`,
    );
  }
});
