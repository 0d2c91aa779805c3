// The real window on a phone with a 100,000-Object folder (bench/window/big-folders.json):
// the page paints while the folder's 2,500 chunks stream in, shows the first rows before
// the last chunk has come, and ends with every Object listed.
//   PORVALE_SIM=<build>/app/porvale-sim node --test big-folder.test.mjs
import assert from "node:assert/strict";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { Driver, clickNamed, waitFor } from "./webdriver.mjs";
import { simProgram, windowRun } from "./window-run.mjs";

const program = simProgram();
const device = join(dirname(fileURLToPath(import.meta.url)), "../../bench/window/big-folders.json");
const folder = { name: "objects-100000", count: 100_000, prefix: "chat-export-" };

const { dirs, remove } = windowRun("porvale-window-big-");

describe("a 100,000-Object folder in the real window", () => {
  let d;
  before(async () => {
    d = await Driver.start({
      binary: program,
      args: ["--automation", "--device", device],
      env: { ...process.env, HOME: dirs.home, TMPDIR: dirs.tmp, XDG_STATE_HOME: dirs.state },
    });
  });
  after(async () => {
    await d?.quit();
    remove();
  });

  it("streams in with frames painted before its last chunk has come", async () => {
    await waitFor("the page", () => d.run(`return document.readyState === "complete" && !!window.__porvale_emit;`));
    await clickNamed(d, "Backups");
    await waitFor(`the folder ${folder.name}`, () =>
      d.run(`return [...document.querySelectorAll("button")].some((x) => x.textContent.trim() === arguments[0]);`, folder.name),
    );
    // Every frame, whether the folder's rows are drawn, and each chunk's arrival.
    await d.run(`
      const seen = (window.__seen = { frames: [], chunks: [], whole: false });
      const emit = window.__porvale_emit;
      window.__porvale_emit = function (name, payload) {
        if (name === "walk:chunk" && payload.entries.length > 0) seen.chunks.push(performance.now());
        return emit.apply(this, arguments);
      };
      const tick = () => {
        const row = document.querySelector('[role="grid"] [data-handle]');
        seen.frames.push({ at: performance.now(), rows: !!row && row.textContent.includes(${JSON.stringify(folder.prefix)}) });
        const totals = document.querySelector('[data-state="totals"]');
        seen.whole = !!totals && totals.textContent.startsWith("${folder.count} Objects");
        if (!seen.whole) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    `);
    await clickNamed(d, folder.name);
    await waitFor("every Object listed", () => d.run(`return window.__seen.whole;`), 180_000);
    const { frames, chunks } = await d.run(`return window.__seen;`);
    assert.equal(chunks.length, folder.count / 40, "every chunk came once");
    const [first, last] = [chunks[0], chunks[chunks.length - 1]];
    const streaming = frames.filter((frame) => frame.at > first && frame.at < last);
    console.log(`${chunks.length} chunks over ${Math.round(last - first)} ms, ${streaming.length} frames in between`);
    assert.ok(streaming.length >= 5, `the page painted while the chunks streamed (${streaming.length} frames)`);
    assert.ok(streaming.some((frame) => frame.rows), "the folder's first rows were on screen before its last chunk came");
  });
});
