// The real window's benchmark (not a test): porvale-sim on a device with big folders,
// driven through WebKitWebDriver, beside porvale-harness on the same device in the same
// run. Prints each figure's median and every run's. Run through run.sh:
//   bench/window/run.sh BUILD [RUNS]
// Each part is a function of the context below; a part of its own (the transfers) goes
// into `parts` the same way.
import { existsSync, mkdtempSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, waitFor } from "../../tests/e2e-window/webdriver.mjs";
import { nativeWalks, windowListing, bigFolder } from "./listing.mjs";
import { Harness } from "./native.mjs";
import { installProbe } from "./page-probe.mjs";
import { windowSortAndSelect } from "./sorting.mjs";
import { windowTransfers } from "./transfers.mjs";
import { windowViews } from "./views.mjs";
import { windowMemory } from "./memory.mjs";
import { windowDrops } from "./drops.mjs";
import { windowRecords } from "./records.mjs";

const here = new URL(".", import.meta.url).pathname;
const fixture = join(here, "big-folders.json");
const build = process.argv[2];
const runs = Number(process.argv[3] ?? 3);
if (!build) {
  console.error("usage: node window-bench.mjs BUILD [RUNS]");
  process.exit(2);
}
const storageId = 65537;

function folders() {
  const root = mkdtempSync(join(tmpdir(), "porvale-bench-"));
  const dirs = { root, home: join(root, "home"), tmp: join(root, "tmp"), state: join(root, "state") };
  for (const dir of [dirs.home, dirs.tmp, dirs.state]) mkdirSync(dir, { recursive: true });
  // The native dialogs of the window are answered through porvale-sim's test control file.
  dirs.control = join(root, "control");
  writeFileSync(dirs.control, "");
  return dirs;
}

async function startWindow(dirs) {
  const driver = await Driver.startSim(join(build, "app/porvale-sim"), dirs, dirs.control, ["--device", fixture]);
  await waitFor("the page", () => driver.run(`return document.readyState === "complete" && !!window.__porvale_emit;`));
  await installProbe(driver);
  // The first storage opens on its own once the device is connected.
  await waitFor(`the folder ${bigFolder.parent[0]}`, () =>
    driver.run(`const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0]);
                if (!b || b.disabled) return false; b.click(); return true;`, bigFolder.parent[0]),
  );
  await waitFor(`the folder ${bigFolder.name}`, () =>
    driver.run(`return [...document.querySelectorAll("button")].some((x) => x.textContent.trim() === arguments[0]);`, bigFolder.name),
  );
  return driver;
}

// The parts, in order; each gets the context and prints its figures.
// PORVALE_BENCH_PARTS (for example "listing" or "transfers") runs only the parts named.
const parts = [
  ["listing", async ({ harness }) => nativeWalks(harness, storageId, runs)],
  ["listing", async ({ driver, dirs }) => windowListing(driver, runs, dirs.tmp)],
  ["sorting", windowSortAndSelect],
  ["transfers", windowTransfers],
  ["views", windowViews],
  ["memory", windowMemory],
  ["drops", windowDrops],
  ["records", windowRecords],
].filter(([name]) => !process.env.PORVALE_BENCH_PARTS || process.env.PORVALE_BENCH_PARTS.split(",").includes(name));

// A software rasterizer (llvmpipe) compiles the GL shaders of each kind of layer the web
// process first draws, 100-400 ms on its compositor thread, which holds the page's frames
// back; Mesa keeps them in the user's cache folder, so a user pays that once per machine.
// The benchmark's home is new each time, so it keeps that cache in the build tree instead:
// runs after the first see the window as a user's later launches do.
// PORVALE_BENCH_COLD_SHADERS=1 starts without it.
function shaderCache(root) {
  if (process.env.PORVALE_BENCH_COLD_SHADERS) return { dir: join(root, "mesa-shaders"), state: "cold (PORVALE_BENCH_COLD_SHADERS)" };
  const dir = join(build, "bench-window-cache", "mesa-shaders");
  const warm = existsSync(dir) && readdirSync(dir).length > 0;
  mkdirSync(dir, { recursive: true });
  return { dir, state: warm ? `kept from earlier runs in ${dir}` : `cold, kept from now on in ${dir}` };
}

const dirs = folders();
const shaders = shaderCache(dirs.root);
process.env.MESA_SHADER_CACHE_DIR = shaders.dir;
console.log(`porvale window benchmark: ${runs} runs, ${cpus().length} cores, load ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
console.log(`GL shader cache: ${shaders.state}`);
const harness = await Harness.start(join(build, "app/porvale-harness"), fixture, { ...process.env, HOME: dirs.home, TMPDIR: dirs.tmp });
await harness.call("connect_device");
let driver;
try {
  driver = await startWindow(dirs);
  // `folders` and `startWindow` open a window of its own, for a part that needs a fresh page.
  const context = { build, fixture, runs, storageId, dirs, controlFile: dirs.control, harness, driver, folders, startWindow };
  for (const [, part] of parts) await part(context);
} finally {
  await driver?.quit();
  await harness.quit();
  rmSync(dirs.root, { recursive: true, force: true });
  console.log(`load at the end ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
}
