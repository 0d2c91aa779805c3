// What a folder view shows of a tab's listing (the visible entries in listing
// order, the same sorted, the hidden count), kept up as the listing grows: a
// listing only ever grows by appends while it streams, so each step filters
// and sorts the new entries alone and merges them into the sorted list, never
// sorting the whole folder again. A search keeps the order of the listing it
// searches, so it filters the sorted listing instead of sorting its matches,
// and a search that only grows filters the matches of the one before it.
import { addedSince } from "../lib/lineage";
import { holdsSameEntries, isSelectionOfAll } from "../lib/selection";
import { displayOrder, mergeRuns, reversedRun, sortRun, type DisplayOrder } from "./display-order";
import { isHiddenName, searchLowerCase, searchNameOf, visibleEntries } from "./entries";
import type { FolderSizes, SortDir, SortKey } from "../views/types";
import type { FileEntry } from "../bridge";

export interface ListingParams {
  showHidden: boolean;
  search: string;
  key: SortKey;
  dir: SortDir;
  folderSizes: FolderSizes;
}

export interface ListingView {
  entries: readonly FileEntry[];
  params: ListingParams;
  /** Entries shown (hidden names and the search applied), in listing order; a searched view filters them when first read. */
  visible: FileEntry[];
  /** The visible entries in display order. */
  sorted: FileEntry[];
  hidden: number;
  /** Bytes of the visible files. */
  bytes: number;
  /** The order of `sorted`, for merging what comes next. */
  order: DisplayOrder;
  /** When this view grew from another: that view's `sorted`, and what this step added to it, sorted. */
  grown: { from: readonly FileEntry[]; added: readonly FileEntry[] } | null;
  /** The same listing without the search, which this view filters; null when nothing is searched. */
  base: ListingView | null;
  /** The search as names are matched against it (trimmed, lower case); empty when nothing is searched. */
  query: string;
}

const sumBytes = (entries: readonly FileEntry[]) => entries.reduce((sum, entry) => (entry.is_folder ? sum : sum + entry.size), 0);
const countHidden = (entries: readonly FileEntry[]) => entries.reduce((n, entry) => (isHiddenName(entry.name) ? n + 1 : n), 0);

function sameOrder(a: ListingParams, b: ListingParams): boolean {
  return (
    a.showHidden === b.showHidden &&
    a.search.trim() === b.search.trim() &&
    a.key === b.key &&
    a.dir === b.dir &&
    // Measured folder sizes only move entries when sorting by size.
    (a.key !== "size" || a.folderSizes === b.folderSizes)
  );
}

/** The view of `entries`; from `previous` in time proportional to what was added when the listing only grew. */
export function deriveListing(previous: ListingView | null, entries: FileEntry[], params: ListingParams): ListingView {
  const query = searchLowerCase(params.search.trim());
  const base = deriveUnsearched(previous ? (previous.base ?? previous) : null, entries, { ...params, search: "" });
  return query === "" ? base : deriveSearched(previous, base, params, query);
}

function deriveUnsearched(previous: ListingView | null, entries: FileEntry[], params: ListingParams): ListingView {
  const added = previous && sameOrder(previous.params, params) ? addedSince(entries, previous.entries) : null;
  if (!previous || added === null) {
    // Only the order changed: the same entries are shown, in an order kept or derived from a kept one.
    const same = previous !== null && previous.entries === entries && previous.params.showHidden === params.showHidden;
    let visible: FileEntry[];
    if (same) {
      visible = previous.visible;
      // The order shown until now, which a growing listing built by merges, is one kept too.
      keepOrder(visible, previous.params, previous.sorted);
    } else {
      const filtered = visibleEntries(entries, params.showHidden, "");
      // The listing itself while nothing is filtered out, so that growing it needs no second copy.
      visible = filtered.length === entries.length ? entries : filtered;
    }
    const order = displayOrder(params.key, params.dir, params.folderSizes);
    return {
      entries,
      params,
      visible,
      sorted: sortedInOrder(visible, params, order),
      hidden: same ? previous.hidden : countHidden(entries),
      bytes: same ? previous.bytes : sumBytes(visible),
      order,
      grown: null,
      base: null,
      query: "",
    };
  }
  if (added.length === 0) return previous;
  const shown = visibleEntries(added as FileEntry[], params.showHidden, "");
  const run = sortRun(shown, previous.order);
  return {
    entries,
    params,
    visible: grown(previous, entries, added, shown),
    sorted: mergeRuns(previous.sorted, run, previous.order),
    hidden: previous.hidden + countHidden(added),
    bytes: previous.bytes + sumBytes(shown),
    order: previous.order,
    grown: { from: previous.sorted, added: run },
    base: null,
    query: "",
  };
}

/**
 * The orders each shown list was sorted in, while it stays the shown one: sorting a big folder
 * by a column again costs nothing, and the other direction of a kept order one pass instead of
 * a sort. A list that grows is a new list, so a streaming listing keeps none of them.
 */
const sortedOrders = new WeakMap<readonly FileEntry[], { params: ListingParams; sorted: FileEntry[] }[]>();

// Measured folder sizes only move entries when sorting by size.
const sameOrderOf = (a: ListingParams, b: ListingParams, dir: SortDir) =>
  a.key === b.key && b.dir === dir && (a.key !== "size" || a.folderSizes === b.folderSizes);

function keepOrder(visible: FileEntry[], params: ListingParams, sorted: FileEntry[]): void {
  const kept = sortedOrders.get(visible) ?? [];
  if (kept.some((one) => sameOrderOf(params, one.params, params.dir))) return;
  holdsSameEntries(sorted, visible);
  // Sizes measured anew make the earlier size orders useless.
  const still = kept.filter((one) => one.params.key !== "size" || one.params.folderSizes === params.folderSizes);
  still.push({ params, sorted });
  sortedOrders.set(visible, still);
}

function sortedInOrder(visible: FileEntry[], params: ListingParams, order: DisplayOrder): FileEntry[] {
  const kept = sortedOrders.get(visible) ?? [];
  const exact = kept.find((one) => sameOrderOf(params, one.params, params.dir));
  if (exact) return exact.sorted;
  const other = params.dir === "asc" ? "desc" : "asc";
  const opposite = kept.find((one) => sameOrderOf(params, one.params, other));
  const sorted = (opposite && reversedRun(opposite.sorted, order)) ?? sortRun(visible, order);
  keepOrder(visible, params, sorted);
  return sorted;
}

/** The visible entries of the searched views that were read: a search filters them only when asked. */
const visibleRead = new WeakMap<ListingView, FileEntry[]>();

/**
 * The unsearched `base` with the names that hold `query`; from `previous` when the search
 * only grew or the listing only did. Each key filters the sorted matches only, which the
 * List, the counts and the totals read; the matches in listing order (for the Columns
 * view) are filtered when first read.
 */
function deriveSearched(previous: ListingView | null, base: ListingView, params: ListingParams, query: string): ListingView {
  const matches = (entry: FileEntry) => searchNameOf(entry).includes(query);
  const searched = (visible: () => FileEntry[], sorted: FileEntry[], bytes: number, grown: ListingView["grown"]): ListingView => ({
    entries: base.entries,
    params,
    get visible() {
      let read = visibleRead.get(this);
      if (read === undefined) {
        read = visible();
        visibleRead.set(this, read);
      }
      return read;
    },
    sorted,
    hidden: base.hidden,
    bytes,
    order: base.order,
    grown,
    base,
    query,
  });
  const before = previous?.base ? previous : null;
  if (before && before.base === base && before.query === query) return before;
  // The listing grew under the same search: only what it added is searched.
  if (before && before.query === query && base.grown !== null && base.grown.from === before.base?.sorted) {
    const added = addedSince(base.entries, before.entries);
    if (added !== null) {
      const run = base.grown.added.filter(matches);
      // A view keeps no earlier view alive: it holds arrays, never the view they came from.
      const earlier = visibleRead.get(before);
      const visible = earlier
        ? () => earlier.concat(visibleEntries(added as FileEntry[], params.showHidden, "").filter(matches))
        : () => base.visible.filter(matches);
      return searched(visible, mergeRuns(before.sorted, run, base.order), before.bytes + sumBytes(run), {
        from: before.sorted,
        added: run,
      });
    }
  }
  // A longer search of the same listing matches only names the shorter one matched.
  const from = before && before.base === base && query.includes(before.query) ? before : base;
  const sorted = from.sorted.filter(matches);
  const source = from === base ? base.visible : (visibleRead.get(from) ?? base.visible);
  return searched(() => source.filter(matches), sorted, sumBytes(sorted), null);
}

const nothingSelected: FileEntry[] = [];

/**
 * The selected entries of `view` in display order; from `previous` (the
 * selected entries of an earlier view) in time proportional to what the
 * view's last step added, when the selection is the same and the view grew
 * from that one.
 */
export function selectedOf(
  view: ListingView,
  selection: ReadonlySet<number>,
  previous: { view: ListingView; selection: ReadonlySet<number>; selected: FileEntry[] } | null,
): FileEntry[] {
  if (selection.size === 0) return nothingSelected;
  if (isSelectionOfAll(selection, view.sorted)) return view.sorted;
  const picked = (entries: readonly FileEntry[]) => entries.filter((entry) => selection.has(entry.handle));
  if (previous && previous.view === view && previous.selection === selection) return previous.selected;
  if (!previous || previous.selection !== selection || view.grown === null || view.grown.from !== previous.view.sorted) {
    return picked(view.sorted);
  }
  const more = picked(view.grown.added);
  return more.length === 0 ? previous.selected : mergeRuns(previous.selected, more, view.order);
}

/** The visible entries after `added`; the listing itself, not a copy, while every entry is visible. */
function grown(previous: ListingView, entries: FileEntry[], added: readonly FileEntry[], shown: FileEntry[]): FileEntry[] {
  if (shown.length === 0) return previous.visible;
  if (previous.visible === previous.entries && shown.length === added.length) return entries;
  return previous.visible.concat(shown);
}
