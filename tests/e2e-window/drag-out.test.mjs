// Dragging Objects out of the real window into an X direct-save drop target of our own,
// with the pointer driven by xdotool on the virtual display: one file, two files, a
// folder, a drop on nothing and a drop whose destination is not on this computer. The
// bytes that land in the target's folder are checked against the files uploaded first.
// Every wait is on a condition (a line of the target, a file on disk, a text on the page).
//   PORVALE_SIM=<build>/app/porvale-sim PORVALE_XDS_TARGET=<build>/tests/xds-drop-target node --test drag-out.test.mjs
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { after, before, describe } from "node:test";
import { Driver, buildingSteps, button, literal, waitFor } from "./webdriver.mjs";
import { simProgram, windowRun } from "./window-run.mjs";

const program = simProgram();
const targetProgram = process.env.PORVALE_XDS_TARGET;
assert.ok(targetProgram && existsSync(targetProgram), "PORVALE_XDS_TARGET must name the built xds-drop-target");

const { dirs, controlFile, remove } = windowRun("porvale-drag-out-", ["local", "drop"]);
const control = (line) => writeFileSync(controlFile, `${JSON.stringify(line)}\n`, { flag: "a" });

// Where the target's windows and an empty spot of the screen are (xds_drop_target.cpp).
const spots = { local: { x: 1140, y: 140 }, remote: { x: 1140, y: 400 }, nothing: { x: 1140, y: 850 } };

const xdo = (...args) => execFileSync("xdotool", args.map(String));
const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

// Every file below `dir` as relative path -> SHA-256 (scratch names would show here too).
function tree(dir) {
  const out = {};
  const walk = (at) => {
    for (const name of readdirSync(at)) {
      const path = join(at, name);
      if (statSync(path).isDirectory()) walk(path);
      else out[relative(dir, path)] = sha256(path);
    }
  };
  walk(dir);
  return out;
}
const sameTree = (a, b) => JSON.stringify(Object.entries(a).sort()) === JSON.stringify(Object.entries(b).sort());

// The local files uploaded to the phone, then dragged back out.
const sources = {
  "drag-one.bin": randomBytes(200_000),
  "drag-pair-a.bin": randomBytes(70_000),
  "drag-pair-b.bin": randomBytes(1),
  "drag-trip/notes.txt": Buffer.from("a folder dragged out keeps what it holds\n"),
  "drag-trip/sub/deep.bin": randomBytes(130_000),
};
for (const [path, bytes] of Object.entries(sources)) {
  mkdirSync(join(dirs.local, path, ".."), { recursive: true });
  writeFileSync(join(dirs.local, path), bytes);
}
const digest = (bytes) => createHash("sha256").update(bytes).digest("hex");
const expectedFrom = (names, rename = (p) => p) =>
  Object.fromEntries(
    Object.entries(sources)
      .filter(([path]) => names.some((n) => path === n || path.startsWith(`${n}/`)))
      .map(([path, bytes]) => [rename(path), digest(bytes)]),
  );

let d;
let target;
const said = [];
let heard = 0;

// Waits for the target's next line matching `pattern`; the lines before it are consumed.
const hear = (pattern) =>
  waitFor(`the drop target to say ${pattern}`, () => {
    for (let i = heard; i < said.length; ++i) {
      if (pattern.test(said[i])) {
        heard = i + 1;
        return said[i];
      }
    }
    return null;
  });

const row = (name) => `//*[@role="row"][@data-handle][.//*[normalize-space(text())=${literal(name)}]]`;
const cell = (name) => `${row(name)}/*[@role="gridcell"][2]`;
const shown = (text) => waitFor(`"${text}" on the page`, async () => (await d.text()).includes(text));
let offset; // screen position of the page's (0, 0)

async function screenPoint(xpath) {
  const id = await d.ready(xpath);
  const rect = await d.s(`/element/${id}/rect`);
  // On the icon at the start of the name cell: a folder's name is a button of its own.
  return { x: Math.round(offset.x + rect.x + 14), y: Math.round(offset.y + rect.y + rect.height / 2) };
}

// Selects exactly `names` with the rows' check boxes (a click on a folder's row while
// something is selected would move the selection into it).
// First a real click on a file's row: the view saw no release at the end of the last
// drag (the drag had the pointer), and a press and release put it right.
async function select(names) {
  const plain = await screenPoint(cell("drag-one.bin"));
  xdo("mousemove", plain.x, plain.y, "click", 1);
  await d.ready(`${row("drag-one.bin")}[@data-selected]`);
  const boxes = `//*[@role="row"][@data-handle][@data-selected]//button[starts-with(@aria-label, "Select ")]`;
  for (const id of await d.findAll(boxes)) await d.clickElement(id);
  await waitFor("nothing selected", async () => (await d.findAll(`//*[@role="row"][@data-handle][@data-selected]`)).length === 0);
  for (const name of names) await d.click(button(`Select ${name}`));
  await waitFor(`${names.join(", ")} selected`, async () => {
    const rows = await d.findAll(`//*[@role="row"][@data-handle][@data-selected]`);
    if (rows.length !== names.length) return false;
    for (const name of names) if (!(await d.find(`${row(name)}[@data-selected]`))) return false;
    return true;
  });
}

// Presses on `name`'s row, drags it over the target window `over` until the target sees
// the drag, then lets go there, or over the empty spot when `release` is "nothing".
async function drag(name, over, release = over) {
  const from = await screenPoint(cell(name));
  xdo("mousemove", from.x, from.y, "mousedown", 1, "mousemove", from.x + 12, from.y + 4);
  // The drag begins once the page has seen the press travel; each poll moves the
  // pointer by a pixel so the drag, once begun, reports a position to the target.
  let nudge = 0;
  const wiggle = (spot) => () => {
    nudge ^= 1;
    xdo("mousemove", spot.x + nudge, spot.y);
  };
  const enter = wiggle(spots[over]);
  await waitFor(`the drag to reach the ${over} target`, () => {
    enter();
    return said.slice(heard).some((line) => line === `enter ${over}`);
  });
  await hear(new RegExp(`^enter ${over}$`));
  // A further position reaching the target means the source has the target's answer to
  // the first (it accepts a copy): only then does letting go drop rather than cancel.
  await waitFor(`the drag to move over the ${over} target`, () => {
    enter();
    return said.slice(heard).some((line) => line === `motion ${over}`);
  });
  await hear(new RegExp(`^motion ${over}$`));
  if (release === "nothing") {
    const away = wiggle(spots.nothing);
    await waitFor("the drag to leave the target", () => {
      away();
      return said.slice(heard).some((line) => line === `leave ${over}`);
    });
    await hear(new RegExp(`^leave ${over}$`));
  }
  xdo("mouseup", 1);
}

const noFailureShown = async () => {
  const text = await d.text();
  assert.ok(!text.includes("Drag failed") && !text.includes("Could not start the drag"), text);
};

let landed = {};
async function landsAs(expected) {
  landed = { ...landed, ...expected };
  await waitFor(`${Object.keys(landed).join(", ")} in the drop folder`, () => sameTree(tree(dirs.drop), landed));
}

const step = buildingSteps(async (name, error) => {
  error.message += `\nthe drop target said:\n${said.join("\n")}\npage:\n${await d.text().catch(() => "")}`;
});

describe("dragging out of the window into an X direct-save target", { timeout: 600_000 }, () => {
  before(async () => {
    target = spawn(targetProgram, [dirs.drop], { stdio: ["ignore", "pipe", "inherit"] });
    let rest = "";
    target.stdout.on("data", (chunk) => {
      const lines = (rest + chunk).split("\n");
      rest = lines.pop();
      said.push(...lines);
    });
    d = await Driver.startSim(program, dirs, controlFile);
    await hear(/^ready local$/);
    await hear(/^ready remote$/);
  });

  after(async () => {
    if (d) await d.quit();
    target?.kill("SIGTERM");
    remove();
  });

  step("uploads the files and the folder to drag back out", async () => {
    await shown("Connected");
    await d.ready(row("DCIM"));
    // The storage's listing may still be settling: a double click that lands on a row
    // being replaced opens nothing, so it is given again until the folder shows.
    await waitFor("the Download folder", async () => {
      if ((await d.text()).includes("invoice-2024-11.pdf")) return true;
      await d.doubleClick(cell("Download"));
      return false;
    });
    control({ answer: ["drag-one.bin", "drag-pair-a.bin", "drag-pair-b.bin", "drag-trip"].map((n) => join(dirs.local, n)) });
    await d.click(button("Upload to Download…"));
    for (const name of ["drag-one.bin", "drag-pair-a.bin", "drag-pair-b.bin", "drag-trip"]) await d.ready(row(name));
    // Where the page lies on the screen: the pointer as the page sees it.
    await d.s("/execute/sync", "POST", {
      script:
        "window.__pointer = null; document.addEventListener('mousemove', (e) => { window.__pointer = {x: e.screenX - e.clientX, y: e.screenY - e.clientY}; }, true);",
      args: [],
    });
    let nudge = 0;
    offset = await waitFor("the page to see the pointer", async () => {
      nudge ^= 1;
      xdo("mousemove", 500 + nudge, 300);
      return d.s("/execute/sync", "POST", { script: "return window.__pointer;", args: [] });
    });
  });

  // In order: the drops on nothing and on another host come before a last drop to this
  // computer. Writes run one after another, so once the last one is on disk anything the
  // two before it had written would be too, and the folder's exact contents tell.
  const drops = [
    { name: "one file lands with its bytes", drag: ["drag-one.bin"], over: "local", reply: "S", lands: expectedFrom(["drag-one.bin"]) },
    {
      // The target is told the first name; the second lands beside it under its own.
      name: "two selected files land side by side",
      drag: ["drag-pair-a.bin", "drag-pair-b.bin"],
      over: "local",
      reply: "S",
      lands: expectedFrom(["drag-pair-a.bin", "drag-pair-b.bin"]),
    },
    { name: "a folder lands with everything below it", drag: ["drag-trip"], over: "local", reply: "S", lands: expectedFrom(["drag-trip"]) },
    { name: "a drag let go over nothing writes nothing", drag: ["drag-one.bin"], over: "local", release: "nothing" },
    { name: "a destination on another host is refused and writes nothing", drag: ["drag-pair-b.bin"], over: "remote", reply: "F" },
    {
      name: "after both, the next drop lands (the folder's name is taken: it gets a number) and nothing else arrived",
      drag: ["drag-trip"],
      over: "local",
      reply: "S",
      lands: expectedFrom(["drag-trip"], (p) => p.replace(/^drag-trip/, "drag-trip 2")),
    },
  ];
  for (const drop of drops) {
    step(drop.name, async () => {
      await select(drop.drag);
      await drag(drop.drag[0], drop.over, drop.release);
      if (drop.reply) {
        await hear(new RegExp(`^drop ${drop.over} ${drop.drag[0].replaceAll(".", "\\.")}$`));
        await hear(new RegExp(`^reply ${drop.over} ${drop.reply}$`));
      }
      if (drop.lands) await landsAs(drop.lands);
      assert.ok(!said.slice(heard).some((line) => /^(drop|reply) /.test(line)), said.join("\n"));
      await noFailureShown();
    });
  }
});
