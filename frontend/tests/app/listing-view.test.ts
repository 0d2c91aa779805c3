import { vi } from "vitest";
import * as displayOrderModule from "../../src/app/display-order";
import { displayOrder, mergeRuns, sortRun } from "../../src/app/display-order";

// Sorting is counted, so a test can tell a view that sorted again from one that filtered.
vi.mock("../../src/app/display-order", async (original) => {
  const actual = await original<typeof import("../../src/app/display-order")>();
  return { ...actual, sortRun: vi.fn(actual.sortRun) };
});
// Names matched by a search are counted, so a test can tell how many a key looks at.
vi.mock("../../src/app/entries", async (original) => {
  const actual = await original<typeof import("../../src/app/entries")>();
  return { ...actual, searchNameOf: vi.fn(actual.searchNameOf) };
});
import * as entriesModule from "../../src/app/entries";
import { sortEntries, visibleEntries } from "../../src/app/entries";
import { deriveListing, selectedOf, type ListingParams, type ListingView } from "../../src/app/listing-view";
import { addedSince, appendEntries } from "../../src/lib/lineage";
import { applySelection, isSelectionOfAll, selectionOfAll, selectsAll } from "../../src/lib/selection";
import type { FileEntry } from "../../src/bridge";

let nextHandle = 0;
const file = (name: string, size = 0): FileEntry => ({ name, size, is_folder: false, handle: ++nextHandle, parent: 0 });
const folder = (name: string): FileEntry => ({ name, size: 0, is_folder: true, handle: ++nextHandle, parent: 0 });
const names = (entries: readonly FileEntry[]) => entries.map((entry) => entry.name);
const byName = displayOrder("name", "asc", {});
const run = (entries: FileEntry[]) => sortRun(entries, byName);

it.each([
  ["into an empty list", [], ["b", "c"], ["b", "c"]],
  ["before, between and after", ["b", "d"], ["a", "c", "e"], ["a", "b", "c", "d", "e"]],
  ["all after", ["a", "b"], ["c", "d"], ["a", "b", "c", "d"]],
] as const)("merging a sorted batch %s", (_label, sorted, added, expected) => {
  expect(names(mergeRuns(run(sorted.map((n) => file(n))), run(added.map((n) => file(n))), byName))).toEqual(expected);
});

it("in a merge, ties keep the listing order: entries already there first, then the added ones in their order", () => {
  const earlier = [file("x"), file("x")];
  const later = [file("x"), file("x")];
  const merged = mergeRuns(run(earlier), run(later), byName);
  expect(merged.map((e) => e.handle)).toEqual([...earlier, ...later].map((e) => e.handle));
});

it("a listing grown by appends tells what was added since any earlier step; another listing, or a branch, does not", () => {
  const start: FileEntry[] = [];
  const one = appendEntries(start, [file("a")]);
  const two = appendEntries(one, [file("b"), file("c")]);
  expect(names(addedSince(two, start) ?? [])).toEqual(["a", "b", "c"]);
  expect(names(addedSince(two, one) ?? [])).toEqual(["b", "c"]);
  expect(addedSince(two, two)).toEqual([]);
  expect(addedSince(one, two)).toBeNull();
  expect(addedSince(two, [])).toBeNull();
  // A second append to `one` is not a continuation of `two`.
  const branch = appendEntries(one, [file("z"), file("y"), file("w")]);
  expect(addedSince(branch, two)).toBeNull();
  expect(appendEntries(two, [])).toBe(two);
});

// A folder with ties, folders, hidden names and numbers, in a shuffled listing order.
function folderOf(count: number, seed: number): FileEntry[] {
  let state = seed;
  const random = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 2 ** 32;
  };
  const stems = ["IMG_", "img_", "Photo ", ".thumb", "DSC", "é", "report"];
  return Array.from({ length: count }, () => {
    const name = `${stems[Math.floor(random() * stems.length)]}${Math.floor(random() * 30)}.${random() < 0.5 ? "jpg" : "PNG"}`;
    return random() < 0.1 ? folder(name) : file(name, Math.floor(random() * 5));
  });
}

const params = (over: Partial<ListingParams> = {}): ListingParams => ({
  showHidden: false,
  search: "",
  key: "name",
  dir: "asc",
  folderSizes: {},
  ...over,
});

it.each([
  ["name ascending", params()],
  ["name descending, hidden names shown", params({ dir: "desc", showHidden: true })],
  ["kind", params({ key: "kind" })],
  ["size descending", params({ key: "size", dir: "desc" })],
  ["a search", params({ search: " img " })],
] as const)("a listing built chunk by chunk shows what sorting the whole gives, by %s", (_label, p) => {
  const all = folderOf(600, 7);
  let entries: FileEntry[] = [];
  let view = deriveListing(null, entries, p);
  for (let at = 0; at < all.length; at += 37) {
    entries = appendEntries(entries, all.slice(at, at + 37));
    view = deriveListing(view, entries, p);
  }
  const visible = visibleEntries(all, p.showHidden, p.search);
  expect(view.visible).toEqual(visible);
  expect(view.sorted.map((e) => e.handle)).toEqual(sortEntries(visible, p.key, p.dir, p.folderSizes).map((e) => e.handle));
  expect(view.hidden).toBe(all.filter((e) => e.name.startsWith(".")).length);
});

it.each([
  ["in one batch", [1200]],
  ["in batches of one to seven", [1, 2, 3, 4, 5, 6, 7]],
  ["in batches whose size swings as a timed intake's does", [500, 1000, 250, 31, 2000, 3, 125]],
] as const)("a folder shown %s ends in the view that sorting it whole gives, whatever the order", (_label, sizes) => {
  const all = folderOf(1200, 11);
  // Some folders measured, the rest not: those sort after the measured ones.
  const measured = Object.fromEntries(all.filter((e) => e.is_folder && e.handle % 2 === 0).map((e) => [e.handle, e.handle % 7]));
  for (const p of [params(), params({ key: "kind", dir: "desc" }), params({ key: "size", showHidden: true, folderSizes: measured })]) {
    let entries: FileEntry[] = [];
    let view = deriveListing(null, entries, p);
    for (let at = 0, step = 0; at < all.length; step += 1) {
      const size = sizes[step % sizes.length];
      entries = appendEntries(entries, all.slice(at, at + size));
      view = deriveListing(view, entries, p);
      at += size;
    }
    const visible = visibleEntries(all, p.showHidden, p.search);
    expect(view.sorted.map((e) => e.handle)).toEqual(sortEntries(visible, p.key, p.dir, p.folderSizes).map((e) => e.handle));
    expect(view.visible).toEqual(visible);
    const whole = deriveListing(null, all, p);
    expect([view.hidden, view.bytes]).toEqual([whole.hidden, whole.bytes]);
  }
});

it.each([
  ["typed a key at a time", ["I", "IM", "IMG", "IMG_", "IMG_2"]],
  ["typed, then keys taken back and another typed", ["p", "ph", "pho", "ph", "p", "pn"]],
  ["replaced by one it does not contain, then cleared, then typed again", ["img", "report", "", " é ", "é"]],
] as const)("a search %s shows at each key what searching the whole listing gives", (_label, keys) => {
  const all = folderOf(900, 5);
  for (const base of [params(), params({ key: "kind", dir: "desc", showHidden: true })]) {
    // The listing streams in under the first key, then the search changes key by key.
    let entries: FileEntry[] = [];
    let view = deriveListing(null, entries, { ...base, search: keys[0] });
    for (let at = 0; at < all.length; at += 40) {
      entries = appendEntries(entries, all.slice(at, at + 40));
      view = deriveListing(view, entries, { ...base, search: keys[0] });
    }
    for (const search of keys) {
      const p = { ...base, search };
      view = deriveListing(view, entries, p);
      const visible = visibleEntries(all, p.showHidden, search);
      expect(view.visible).toEqual(visible);
      expect(view.sorted.map((e) => e.handle)).toEqual(sortEntries(visible, p.key, p.dir, p.folderSizes).map((e) => e.handle));
      expect([view.hidden, view.bytes]).toEqual([deriveListing(null, all, p).hidden, deriveListing(null, all, p).bytes]);
    }
  }
});

it("a key of a search filters the sorted listing without sorting again", () => {
  const all = folderOf(500, 3);
  const entries = appendEntries([], all);
  const unsearched = deriveListing(null, entries, params());
  vi.mocked(displayOrderModule.sortRun).mockClear();
  const searched = deriveListing(unsearched, entries, params({ search: "img" }));
  const narrower = deriveListing(searched, entries, params({ search: "img_1" }));
  const wider = deriveListing(narrower, entries, params({ search: "." }));
  expect(displayOrderModule.sortRun).not.toHaveBeenCalled();
  expect(narrower.sorted.length).toBeGreaterThan(0);
  expect(narrower.sorted.every((e) => e.name.toLowerCase().includes("img_1"))).toBe(true);
  expect(wider.sorted.length).toBeGreaterThan(searched.sorted.length);
  // Clearing it gives back the unsearched view itself.
  expect(deriveListing(wider, entries, params())).toBe(unsearched);
});

it("a key of a search looks at each name it may match once; the matches in listing order are filtered only when read", () => {
  const all = folderOf(2000, 9);
  const entries = appendEntries([], all);
  let view = deriveListing(null, entries, params());
  for (const search of ["i", "im", "img", "img_2"]) {
    vi.mocked(entriesModule.searchNameOf).mockClear();
    const candidates = view.sorted.length;
    view = deriveListing(view, entries, params({ search }));
    expect(vi.mocked(entriesModule.searchNameOf).mock.calls.length).toBe(candidates);
  }
  expect(view.visible).toEqual(visibleEntries(all, false, "img_2"));
});

it("a listing streamed under a search, its listing order read at some steps only, shows at each read what searching it whole gives", () => {
  const all = folderOf(1500, 4);
  const p = params({ search: "img" });
  let entries: FileEntry[] = [];
  let view = deriveListing(null, entries, p);
  for (let at = 0, step = 0; at < all.length; at += 40, step += 1) {
    entries = appendEntries(entries, all.slice(at, at + 40));
    view = deriveListing(view, entries, p);
    if (step % 5 < 2) expect(view.visible).toEqual(visibleEntries(entries, false, "img"));
    expect(view.bytes).toBe(deriveListing(null, entries, p).bytes);
  }
  expect(view.visible).toEqual(visibleEntries(all, false, "img"));
});

it("a step that adds only hidden names keeps the sorted list as it was, without sorting it again", () => {
  let entries = appendEntries([], [file("b"), file("a")]);
  const before = deriveListing(null, entries, params());
  entries = appendEntries(entries, [file(".hidden")]);
  const after = deriveListing(before, entries, params());
  expect(after.sorted).toBe(before.sorted);
  expect(after.hidden).toBe(1);
});

it.each([
  ["a listing replaced by a refresh", () => ({ entries: appendEntries([], [file("new")]), p: params() }), ["new"]],
  ["another sort", (entries: FileEntry[]) => ({ entries, p: params({ dir: "desc" }) }), ["b", "a"]],
  ["another search", (entries: FileEntry[]) => ({ entries, p: params({ search: "b" }) }), ["b"]],
] as const)("%s is shown from scratch", (_label, change, expected) => {
  const entries = appendEntries([], [file("b"), file("a")]);
  const before = deriveListing(null, entries, params());
  const next = change(entries);
  expect(names(deriveListing(before, next.entries, next.p).sorted)).toEqual(expected);
});

it("measured folder sizes reorder the view only when it sorts by size", () => {
  const big = folder("big");
  const small = folder("small");
  const entries = appendEntries([], [big, small]);
  const bySize = deriveListing(null, entries, params({ key: "size", dir: "desc" }));
  expect(names(deriveListing(bySize, entries, params({ key: "size", dir: "desc", folderSizes: { [small.handle]: 9 } })).sorted)).toEqual([
    "small",
    "big",
  ]);
  const byName = deriveListing(null, entries, params());
  expect(deriveListing(byName, entries, params({ folderSizes: { [small.handle]: 9 } }))).toBe(byName);
});

type Carried = { view: ListingView; selection: ReadonlySet<number>; selected: FileEntry[] } | null;

it.each([
  ["name ascending", params()],
  ["kind descending", params({ key: "kind", dir: "desc" })],
  ["size, hidden names shown", params({ key: "size", showHidden: true })],
] as const)("the selection of a growing listing, by %s, is what filtering the sorted view gives at every step", (_label, p) => {
  const all = folderOf(900, 5);
  // Selected: every third Object, including ones that have not arrived yet, and a handle that never comes.
  const selection = new Set([...all.filter((_, i) => i % 3 === 0).map((e) => e.handle), -1]);
  let entries: FileEntry[] = [];
  let view = deriveListing(null, entries, p);
  let carried: Carried = null;
  for (let at = 0; at < all.length; at += 61) {
    entries = appendEntries(entries, all.slice(at, at + 61));
    view = deriveListing(view, entries, p);
    const selected = selectedOf(view, selection, carried);
    expect(selected.map((e) => e.handle)).toEqual(view.sorted.filter((e) => selection.has(e.handle)).map((e) => e.handle));
    carried = { view, selection, selected };
  }
});

it.each([
  ["another selection", (view: ListingView, _entries: FileEntry[]) => ({ view, selection: new Set([2]) })],
  ["a listing replaced by a refresh", (_view: ListingView, entries: FileEntry[]) => ({ view: deriveListing(null, entries, params()), selection: null })],
  ["another sort", (view: ListingView, entries: FileEntry[]) => ({ view: deriveListing(view, entries, params({ dir: "desc" })), selection: null })],
] as const)("after %s the selected entries are read from the view again", (_label, change) => {
  const [a, b, c] = [file("a"), file("b"), file("c")];
  const entries = appendEntries([], [c, a, b]);
  const view = deriveListing(null, entries, params());
  const selection = new Set([a.handle, c.handle]);
  const carried = { view, selection, selected: selectedOf(view, selection, null) };
  const next = change(view, entries);
  const nextSelection = next.selection ?? selection;
  expect(selectedOf(next.view, nextSelection, carried).map((e) => e.handle)).toEqual(
    next.view.sorted.filter((e) => nextSelection.has(e.handle)).map((e) => e.handle),
  );
});

it("a step that brings nothing selected keeps the selected entries as they were, and no selection is one shared empty list", () => {
  let entries = appendEntries([], [file("a"), file("b")]);
  let view = deriveListing(null, entries, params());
  const selection = new Set([entries[0].handle]);
  const selected = selectedOf(view, selection, null);
  entries = appendEntries(entries, [file("c")]);
  const next = deriveListing(view, entries, params());
  expect(selectedOf(next, selection, { view, selection, selected })).toBe(selected);
  view = next;
  expect(selectedOf(view, new Set(), null)).toBe(selectedOf(next, new Set(), null));
});

it("sorting one listing by column after column shows at each step what sorting it whole gives, and sorts it whole once per order it cannot derive", () => {
  const all = folderOf(1500, 13);
  // Some folders measured, the rest not: a size order with unmeasured folders cannot be turned around.
  const measured = Object.fromEntries(all.filter((e) => e.is_folder && e.handle % 2 === 0).map((e) => [e.handle, e.handle % 7]));
  let entries: FileEntry[] = [];
  let view = deriveListing(null, entries, params());
  for (let at = 0; at < all.length; at += 97) {
    entries = appendEntries(entries, all.slice(at, at + 97));
    view = deriveListing(view, entries, params());
  }
  const steps: [Partial<ListingParams>, number][] = [
    [{ dir: "desc" }, 0], // turned around from the order the listing was built in
    [{}, 0], // kept
    [{ key: "size", dir: "desc" }, 1],
    [{ key: "size", dir: "asc" }, 1], // folders not measured come last both ways: sorted whole
    [{ key: "size", dir: "desc", folderSizes: measured }, 1],
    [{ key: "size", dir: "asc", folderSizes: measured }, 1],
    [{ key: "kind" }, 1],
    [{ key: "kind", dir: "desc" }, 0],
    [{ dir: "desc" }, 0],
    [{ key: "kind", dir: "desc" }, 0],
    [{ key: "size", dir: "desc", folderSizes: measured, showHidden: true }, 1], // other entries shown
  ];
  for (const [over, sorts] of steps) {
    const p = params(over);
    vi.mocked(sortRun).mockClear();
    view = deriveListing(view, entries, p);
    const visible = visibleEntries(all, p.showHidden, "");
    expect(view.sorted.map((e) => e.handle), JSON.stringify(over)).toEqual(sortEntries(visible, p.key, p.dir, p.folderSizes).map((e) => e.handle));
    expect(vi.mocked(sortRun).mock.calls.filter(([sorted]) => sorted.length === visible.length), JSON.stringify(over)).toHaveLength(sorts);
    expect([view.hidden, view.bytes]).toEqual([deriveListing(null, all, p).hidden, deriveListing(null, all, p).bytes]);
  }
  // Files only: every size is known, so the other direction is the kept one turned around.
  const files = appendEntries([], all.filter((e) => !e.is_folder));
  const none = {};
  const bySize = deriveListing(null, files, params({ key: "size", dir: "desc", folderSizes: none }));
  vi.mocked(sortRun).mockClear();
  const turned = deriveListing(bySize, files, params({ key: "size", dir: "asc", folderSizes: none }));
  expect(vi.mocked(sortRun)).not.toHaveBeenCalled();
  expect(turned.sorted.map((e) => e.handle)).toEqual(sortEntries(turned.visible, "size", "asc", {}).map((e) => e.handle));
});

it("a selection of the whole folder stays the whole folder through sorts, without reading it; an entry added later is not in it", () => {
  const all = folderOf(400, 3);
  let entries = appendEntries([], all);
  let view = deriveListing(null, entries, params());
  const selection = selectionOfAll(view.sorted);
  expect(selectsAll(selection, view.sorted)).toBe(true);
  for (const p of [params({ dir: "desc" }), params({ key: "size" }), params()]) {
    view = deriveListing(view, entries, p);
    expect(isSelectionOfAll(selection, view.sorted)).toBe(true);
    expect(selectedOf(view, selection, null)).toBe(view.sorted);
  }
  // The same handles chosen one by one select all too, read entry by entry.
  const byHand = applySelection(new Set(), view.sorted.map((e) => e.handle), "add");
  expect([isSelectionOfAll(byHand, view.sorted), selectsAll(byHand, view.sorted)]).toEqual([false, true]);
  const late = file("late.jpg");
  entries = appendEntries(entries, [late]);
  view = deriveListing(view, entries, params());
  expect([isSelectionOfAll(selection, view.sorted), selectsAll(selection, view.sorted)]).toEqual([false, false]);
  expect(selectedOf(view, selection, null).map((e) => e.handle)).toEqual(view.sorted.filter((e) => e !== late).map((e) => e.handle));
  // A search shows a part of the folder: all of it selected, all of the part is.
  const searched = deriveListing(view, entries, params({ search: "img" }));
  expect(selectsAll(selection, searched.sorted)).toBe(true);
  expect(selectsAll(selection, [])).toBe(false);
});
