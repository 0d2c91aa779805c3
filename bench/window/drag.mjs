// Files dragged from the desktop onto the window, as a user drags them from a file manager:
// the build's drag source (bench/window/drag-source) offers the listed paths as
// text/uri-list, and xdotool moves the pointer on the virtual display from it onto the window.
import { execFileSync, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { sleep } from "./page-probe.mjs";

// Where the source's window is (file_drag_source.cpp), and a spot over the page's rows.
const sourceSpot = { x: 1140, y: 860 };
export const overPage = { x: 500, y: 420 };

const xdo = (...args) => execFileSync("xdotool", args.map(String));

// Moves the pointer by a pixel to and fro about `spot` every `everyMs` for `ms`, in one
// xdotool run: each move reaches the window under the pointer as one motion.
export function wiggle(spot, ms, everyMs = 16) {
  const steps = [];
  for (let n = 0; n < Math.max(1, Math.round(ms / everyMs)); n += 1) steps.push("mousemove", spot.x + (n % 2), spot.y, "sleep", everyMs / 1000);
  xdo(...steps);
}

// A drag of `paths` under way from the source: `over()` brings it over the page, `drop()`
// lets go there, `cancel()` takes it back to the source and lets go (no drop).
export async function startDrag(build, root, paths, name) {
  const list = join(root, `${name}.list`);
  writeFileSync(list, `${paths.join("\n")}\n`);
  const source = spawn(join(build, "bench/file-drag-source"), [list], { stdio: ["ignore", "pipe", "inherit"] });
  const said = [];
  let rest = "";
  source.stdout.on("data", (chunk) => {
    rest += chunk;
    const lines = rest.split("\n");
    rest = lines.pop();
    said.push(...lines);
  });
  const heard = (line) => said.includes(line);
  await waitFor("the drag source's window", () => heard("ready"));
  xdo("mousemove", sourceSpot.x, sourceSpot.y, "mousedown", 1);
  let nudge = 0;
  await waitFor("the drag to begin", () => {
    nudge = (nudge + 4) % 40;
    xdo("mousemove", sourceSpot.x + 8 + nudge, sourceSpot.y + 4);
    return heard("begin");
  });
  const end = async (spot) => {
    xdo("mousemove", spot.x, spot.y);
    await sleep(100);
    xdo("mouseup", 1);
    await waitFor("the drag to end", () => heard("end"), 120_000);
    source.kill();
  };
  return {
    said,
    // Over the page until it shows its overlay (the enter with the paths has reached it).
    async over(driver) {
      await waitFor("the drop overlay", () => {
        wiggle(overPage, 50);
        return driver.run(`return !!document.querySelector('[data-slot="drop-overlay"]');`);
      }, 120_000);
    },
    drop: () => end(overPage),
    cancel: () => end(sourceSpot),
  };
}
