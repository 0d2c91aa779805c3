// What a folder view shows of a tab's listing (the visible entries in listing
// order, the same sorted, the hidden count), kept up as the listing grows: a
// listing only ever grows by appends while it streams, so each step filters
// and sorts the new entries alone and merges them into the sorted list, never
// sorting the whole folder again.
import { entryOrder, isHiddenName, sortEntries, visibleEntries } from "./entries";
import type { FolderSizes, SortDir, SortKey } from "./records";
import type { FileEntry } from "../types";

/** Arrays of one lineage are each a prefix of the next, so the newer holds the older plus what follows. */
interface Lineage {
  /** The length of the longest array of the lineage; appending to a shorter one starts a lineage of its own. */
  tip: number;
}

const lineageOf = new WeakMap<readonly FileEntry[], Lineage>();

/** `base` followed by `added`, remembered as grown from `base`; `base` itself when nothing is added. */
export function appendEntries(base: FileEntry[], added: readonly FileEntry[]): FileEntry[] {
  if (added.length === 0) return base;
  let lineage = lineageOf.get(base);
  if (!lineage || lineage.tip !== base.length) {
    lineage = { tip: base.length };
    lineageOf.set(base, lineage);
  }
  const next = base.concat(added);
  lineage.tip = next.length;
  lineageOf.set(next, lineage);
  return next;
}

/** The entries `later` holds after those of `earlier`, or null when `later` was not grown from `earlier`. */
export function addedSince(later: readonly FileEntry[], earlier: readonly FileEntry[]): readonly FileEntry[] | null {
  if (later === earlier) return [];
  const lineage = lineageOf.get(later);
  if (!lineage || lineageOf.get(earlier) !== lineage || earlier.length > later.length) return null;
  return later.slice(earlier.length);
}

/**
 * `sorted` with `added` (sorted by the same order) merged in. Entries of
 * `sorted` came earlier in the listing, so each stays before the added ones it
 * ties with. Costs a binary search per added entry and one copy.
 */
export function mergeSorted(
  sorted: readonly FileEntry[],
  added: readonly FileEntry[],
  order: (a: FileEntry, b: FileEntry) => number,
): FileEntry[] {
  if (added.length === 0) return sorted as FileEntry[];
  if (sorted.length === 0) return added as FileEntry[];
  const out: FileEntry[] = new Array(sorted.length + added.length);
  let taken = 0;
  let at = 0;
  // A batch large beside the list is cheaper to merge side by side than to search for.
  if (added.length * Math.log2(sorted.length) > sorted.length + added.length) {
    for (const entry of added) {
      while (taken < sorted.length && order(sorted[taken], entry) <= 0) out[at++] = sorted[taken++];
      out[at++] = entry;
    }
    while (taken < sorted.length) out[at++] = sorted[taken++];
    return out;
  }
  for (const entry of added) {
    let low = taken;
    let high = sorted.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (order(sorted[middle], entry) <= 0) low = middle + 1;
      else high = middle;
    }
    while (taken < low) out[at++] = sorted[taken++];
    out[at++] = entry;
  }
  while (taken < sorted.length) out[at++] = sorted[taken++];
  return out;
}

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
  /** Entries shown (hidden names and the search applied), in listing order. */
  visible: FileEntry[];
  /** The visible entries in display order. */
  sorted: FileEntry[];
  hidden: number;
  /** Bytes of the visible files. */
  bytes: number;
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
  const added = previous && sameOrder(previous.params, params) ? addedSince(entries, previous.entries) : null;
  if (!previous || added === null) {
    const visible = visibleEntries(entries, params.showHidden, params.search);
    return {
      entries,
      params,
      visible,
      sorted: sortEntries(visible, params.key, params.dir, params.folderSizes),
      hidden: countHidden(entries),
      bytes: sumBytes(visible),
    };
  }
  if (added.length === 0) return previous;
  const shown = visibleEntries(added as FileEntry[], params.showHidden, params.search);
  return {
    entries,
    params,
    visible: shown.length === 0 ? previous.visible : previous.visible.concat(shown),
    sorted: mergeSorted(previous.sorted, sortEntries(shown, params.key, params.dir, params.folderSizes), entryOrder(params.key, params.dir, params.folderSizes)),
    hidden: previous.hidden + countHidden(added),
    bytes: previous.bytes + sumBytes(shown),
  };
}
