import { nextBatch, WalkIntake } from "../../src/app/walk-intake";
import type { FileEntry } from "../../src/bridge";

const entry = (handle: number): FileEntry => ({ name: `f${handle}`, size: 1, is_folder: false, handle, parent: 0 });
const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => entry(from + i));
const handles = (entries: readonly FileEntry[]) => entries.map((e) => e.handle);

/**
 * An intake whose frames run only when the test says, recording every batch it hands on;
 * the flush of a walk's first chunk goes with the frames unless `firstApart`.
 */
function harness(perFrame = 8000, firstApart = false) {
  const frames: (() => void)[] = [];
  const firsts: (() => void)[] = [];
  const applied: Map<string, number[]>[] = [];
  const intake = new WalkIntake(
    (batches) => applied.push(new Map([...batches].map(([tab, batch]) => [tab, handles(batch)]))),
    (flush) => frames.push(flush),
    { batch: perFrame, least: perFrame, most: perFrame },
    (flush) => (firstApart ? firsts : frames).push(flush),
  );
  const runFrame = () => frames.splice(0).forEach((flush) => flush());
  const runFirst = () => firsts.splice(0).forEach((flush) => flush());
  const shown = (tab: string) => applied.flatMap((batch) => batch.get(tab) ?? []);
  return { intake, frames, firsts, applied, runFrame, runFirst, shown };
}

it("a walk's first chunk, and those that came with it, are handed on without waiting for a frame; the next ones wait for frames", () => {
  const h = harness(8000, true);
  h.intake.begin("a");
  for (let i = 0; i < 3; i += 1) h.intake.offer("a", range(i * 40, 40));
  expect([h.firsts.length, h.frames.length]).toEqual([1, 0]);
  h.runFirst();
  expect(h.applied).toHaveLength(1);
  expect(h.shown("a")).toEqual(handles(range(0, 120)));
  h.intake.offer("a", range(120, 40));
  expect([h.firsts.length, h.frames.length]).toEqual([0, 1]);
  h.runFrame();
  expect(h.shown("a")).toEqual(handles(range(0, 160)));
  // The tab's next walk shows its first rows as soon.
  h.intake.begin("a");
  h.intake.offer("a", range(500, 40));
  expect([h.firsts.length, h.frames.length]).toEqual([1, 0]);
  h.runFirst();
  expect(h.applied.at(-1)?.get("a")).toEqual(handles(range(500, 40)));
});

it("chunks that arrive together reach the tabs in one batch per frame, in arrival order", () => {
  const h = harness();
  h.intake.begin("a");
  h.intake.begin("b");
  for (let i = 0; i < 5; i += 1) h.intake.offer("a", range(i * 40, 40));
  h.intake.offer("b", range(1000, 3));
  expect(h.applied).toEqual([]);
  expect(h.frames).toHaveLength(1);
  h.runFrame();
  expect(h.applied).toHaveLength(1);
  expect(h.shown("a")).toEqual(handles(range(0, 200)));
  expect(h.shown("b")).toEqual([1000, 1001, 1002]);
  expect(h.frames).toHaveLength(0);
});

it.each([
  ["the same chunk twice in one frame", [[0, 40], [0, 40]]],
  ["a chunk again a frame later", [[0, 40], "frame", [0, 40]]],
  ["a chunk that overlaps the one before", [[0, 40], [20, 40]]],
] as const)("%s adds each Object once", (_label, steps) => {
  const h = harness();
  h.intake.begin("a");
  for (const step of steps) {
    if (step === "frame") h.runFrame();
    else h.intake.offer("a", range(step[0], step[1]));
  }
  h.runFrame();
  const shown = h.shown("a");
  expect(new Set(shown).size).toBe(shown.length);
  expect(shown).toEqual(handles(range(0, Math.max(...steps.flatMap((s) => (s === "frame" ? [] : [s[0] + s[1]]))))));
});

it("a whole folder at once is handed on over several frames of at most the budget, and the walk settles after the last", () => {
  const h = harness(100);
  h.intake.begin("a");
  for (let i = 0; i < 25; i += 1) h.intake.offer("a", range(i * 40, 40));
  const settled: number[] = [];
  h.intake.whenDrained("a", () => settled.push(h.shown("a").length));
  expect(h.applied).toEqual([]);
  let frames = 0;
  while (h.frames.length > 0) {
    h.runFrame();
    frames += 1;
  }
  expect(frames).toBe(10);
  expect(h.applied.every((batch) => (batch.get("a") ?? []).length <= 100)).toBe(true);
  expect(h.shown("a")).toEqual(handles(range(0, 1000)));
  expect(settled).toEqual([1000]);
});

it("an answer with one batch or less queued hands it on at once and settles at once", () => {
  const h = harness(100);
  h.intake.begin("a");
  h.intake.offer("a", range(0, 40));
  const settled: number[] = [];
  h.intake.whenDrained("a", () => settled.push(h.shown("a").length));
  expect(settled).toEqual([40]);
  // The frame asked for earlier finds nothing left to hand on.
  h.runFrame();
  expect(h.applied).toHaveLength(1);
});

it("chunks that arrive after the answer are still shown", () => {
  const h = harness();
  h.intake.begin("a");
  const settled: string[] = [];
  h.intake.whenDrained("a", () => settled.push("idle"));
  expect(settled).toEqual(["idle"]);
  expect(h.intake.offer("a", range(0, 40))).toBe(true);
  h.intake.offer("a", range(0, 40));
  h.runFrame();
  expect(h.shown("a")).toEqual(handles(range(0, 40)));
});

it("a refresh mid-stream drops what the earlier walk left queued and takes the new walk's Objects, even the same handles", () => {
  const h = harness(40);
  h.intake.begin("a");
  for (let i = 0; i < 3; i += 1) h.intake.offer("a", range(i * 40, 40));
  const settled: string[] = [];
  h.intake.whenDrained("a", () => settled.push("old walk"));
  h.runFrame();
  h.intake.begin("a");
  h.intake.offer("a", range(0, 10));
  while (h.frames.length > 0) h.runFrame();
  expect(h.applied.map((batch) => batch.get("a"))).toEqual([handles(range(0, 40)), handles(range(0, 10))]);
  expect(settled).toEqual([]);
});

it("a stopped walk takes nothing more and never settles", () => {
  const h = harness(40);
  h.intake.begin("a");
  h.intake.begin("b");
  h.intake.offer("a", range(0, 80));
  h.intake.offer("b", range(500, 2));
  const settled: string[] = [];
  h.intake.whenDrained("a", () => settled.push("a"));
  h.intake.stop("a");
  expect(h.intake.offer("a", range(200, 5))).toBe(false);
  while (h.frames.length > 0) h.runFrame();
  expect(h.shown("a")).toEqual([]);
  expect(h.shown("b")).toEqual([500, 501]);
  expect(settled).toEqual([]);
  h.intake.stopAll();
  expect(h.intake.offer("b", range(600, 1))).toBe(false);
});

const pacing = { batch: 1000, least: 100, most: 10_000, budgetMs: 20, now: () => 0, prepare: () => {} };

it.each([
  ["a full batch in half the budget doubles", 1000, 1000, 10, 2000],
  ["a full batch in the budget stays", 1000, 1000, 20, 1000],
  ["a full batch a quarter over the budget shrinks to what fits", 1000, 1000, 25, 800],
  ["a frame ten times over the budget halves the size, no more", 1000, 1000, 200, 500],
  ["a frame that took no time at all doubles", 1000, 1000, 0, 2000],
  ["a batch cut short by an empty queue and within the budget says nothing", 1000, 40, 5, 1000],
  ["a batch cut short and over the budget shrinks, by half at most", 1000, 400, 40, 500],
  ["the size never falls below the least", 150, 150, 1000, 100],
  ["nor grows past the most", 8000, 8000, 1, 10_000],
] as const)("%s", (_label, size, handed, spent, expected) => {
  expect(nextBatch(pacing, size, handed, spent)).toBe(expected);
});

/**
 * An intake whose apply advances a fake clock by what the cost model says a
 * batch takes, so batch sizes follow the "time" applying took.
 */
function timedHarness(cost: (entries: number, frame: number) => number, budgetMs = 20) {
  let clock = 0;
  let frame = 0;
  const frames: (() => void)[] = [];
  const spent: number[] = [];
  const applied: number[][] = [];
  const prepared: number[] = [];
  const intake = new WalkIntake(
    (batches) => {
      const batch = batches.get("a") ?? [];
      applied.push(handles(batch));
      const took = cost(batch.length, frame);
      spent.push(took);
      clock += took;
    },
    (flush) => frames.push(flush),
    { ...pacing, budgetMs, now: () => clock, prepare: (entries) => prepared.push(...handles(entries)) },
    (flush) => frames.push(flush),
  );
  const drain = () => {
    while (frames.length > 0) {
      frame += 1;
      frames.splice(0).forEach((flush) => flush());
    }
  };
  return { intake, applied, spent, prepared, drain };
}

const models = [
  ["cheap", (entries: number) => entries * 0.001],
  ["a fixed cost and a cost per entry", (entries: number) => 6 + entries * 0.01],
  ["erratic: every third frame ten times slower", (entries: number, frame: number) => (2 + entries * 0.01) * (frame % 3 === 0 ? 10 : 1)],
] as const;

it.each(models)("applied at the pace of %s, a whole folder at once is shown whole, each Object once, in arrival order", (_label, cost) => {
  const h = timedHarness(cost);
  h.intake.begin("a");
  for (let i = 0; i < 250; i += 1) h.intake.offer("a", range(i * 40, 40));
  // A doubled chunk and an overlapping one add nothing.
  h.intake.offer("a", range(4000, 40));
  h.intake.offer("a", range(9980, 40));
  h.drain();
  expect(h.applied.flat()).toEqual(handles(range(0, 10_020)));
  expect(h.prepared).toEqual(handles(range(0, 10_020)));
});

it("with a fixed cost and a cost per entry the batches settle where a frame takes the budget", () => {
  const h = timedHarness((entries) => 6 + entries * 0.01);
  h.intake.begin("a");
  for (let i = 0; i < 1000; i += 1) h.intake.offer("a", range(i * 40, 40));
  h.drain();
  // Budget 20 = 6 + 0.01 × 1400: past the first few frames, every full frame takes close to the budget and none much over.
  const settled = h.spent.slice(4, -1);
  expect(settled.length).toBeGreaterThan(10);
  for (const took of settled) {
    expect(took).toBeGreaterThan(18.5);
    expect(took).toBeLessThanOrEqual(21);
  }
});

it("the time of a walk's first batch, mostly its first rows drawn, does not size the batches after it", () => {
  // The first batch takes 25 budgets; the rest next to nothing.
  const h = timedHarness((entries, frame) => (frame === 1 ? 500 : entries * 0.001));
  h.intake.begin("a");
  for (let i = 0; i < 100; i += 1) h.intake.offer("a", range(i * 40, 40));
  h.drain();
  expect(h.applied.map((batch) => batch.length)).toEqual([1000, 1000, 2000]);
});
