// Sorting and merging entries in display order with loops of our own, whose
// comparisons read each entry's sort key (kept on the entry) and compare keys
// as plain strings or numbers, which the engine inlines, instead of calling the
// full comparison for each pair (which costs several times more). The full
// comparison decides only where a key is missing.
import { entryOrder, kindNameKeyOf, nameKeyOf, sizeOf } from "./entries";
import type { FolderSizes, SortDir, SortKey } from "../views/types";
import type { FileEntry } from "../bridge";

type Key = string | number | null;

export interface DisplayOrder {
  /** 1 ascending, -1 descending. */
  readonly sign: number;
  /** What the entry compares by against others of its kind (folder or file); null asks `compare`. */
  readonly keyOf: (entry: FileEntry) => Key;
  /** The full comparison (folders first), for entries whose key is null. */
  readonly compare: (a: FileEntry, b: FileEntry) => number;
  /** Whether the full comparison of the other direction is this one's, turned around. */
  readonly symmetric: boolean;
}

export function displayOrder(key: SortKey, dir: SortDir, folderSizes: FolderSizes): DisplayOrder {
  const compare = entryOrder(key, dir, folderSizes);
  const sign = dir === "asc" ? 1 : -1;
  if (key === "name") return { sign, compare, keyOf: nameKeyOf, symmetric: true };
  if (key === "kind") return { sign, compare, keyOf: kindNameKeyOf, symmetric: true };
  // Folders not measured sort after the measured ones whatever the direction: the full comparison knows how.
  return { sign, compare, keyOf: (entry) => sizeOf(entry, folderSizes), symmetric: false };
}

/** Negative when `a` (with key `ka`) comes before `b` (with key `kb`); 0 when they tie. */
function orderOf(order: DisplayOrder, a: FileEntry, ka: Key, b: FileEntry, kb: Key): number {
  if (a.is_folder !== b.is_folder) return a.is_folder ? -1 : 1;
  if (ka === null || kb === null) return order.compare(a, b);
  return ka < kb ? -order.sign : ka > kb ? order.sign : 0;
}

/** The entries in display order; entries that tie keep their order. */
export function sortRun(entries: readonly FileEntry[], order: DisplayOrder): FileEntry[] {
  const count = entries.length;
  let from = entries.slice();
  let fromKeys = from.map(order.keyOf);
  let to = from.slice();
  let toKeys = fromKeys.slice();
  // Bottom-up merge sort: stable, and every comparison inline.
  for (let width = 1; width < count; width *= 2) {
    for (let low = 0; low < count; low += 2 * width) {
      const middle = Math.min(low + width, count);
      const high = Math.min(low + 2 * width, count);
      let i = low;
      let j = middle;
      let at = low;
      while (i < middle && j < high) {
        // On a tie the left one, which came first, goes first.
        if (orderOf(order, from[j], fromKeys[j], from[i], fromKeys[i]) < 0) {
          to[at] = from[j];
          toKeys[at++] = fromKeys[j++];
        } else {
          to[at] = from[i];
          toKeys[at++] = fromKeys[i++];
        }
      }
      while (i < middle) {
        to[at] = from[i];
        toKeys[at++] = fromKeys[i++];
      }
      while (j < high) {
        to[at] = from[j];
        toKeys[at++] = fromKeys[j++];
      }
    }
    [from, to] = [to, from];
    [fromKeys, toKeys] = [toKeys, fromKeys];
  }
  return from;
}

/**
 * `sorted` with `added` (sorted in the same order) merged in. Entries of
 * `sorted` came earlier in the listing, so each stays before the added ones it
 * ties with. Each added entry finds its place by a search that gallops from
 * the place of the one before, so a batch costs comparisons in proportion to
 * its own size (times a logarithm), and one copy of the list.
 */
export function mergeRuns(sorted: readonly FileEntry[], added: readonly FileEntry[], order: DisplayOrder): FileEntry[] {
  if (added.length === 0) return sorted as FileEntry[];
  if (sorted.length === 0) return added as FileEntry[];
  const count = sorted.length;
  const keyOf = order.keyOf;
  const out: FileEntry[] = new Array(count + added.length);
  let taken = 0;
  let at = 0;
  for (let index = 0; index < added.length; index += 1) {
    const entry = added[index];
    const key = keyOf(entry);
    // The first place from `taken` whose entry comes after this one: gallop, then halve.
    let low = taken;
    let high = taken;
    let step = 1;
    while (high < count && orderOf(order, sorted[high], keyOf(sorted[high]), entry, key) <= 0) {
      low = high + 1;
      high = taken + step;
      step *= 2;
    }
    if (high > count) high = count;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (orderOf(order, sorted[middle], keyOf(sorted[middle]), entry, key) <= 0) low = middle + 1;
      else high = middle;
    }
    while (taken < low) out[at++] = sorted[taken++];
    out[at++] = entry;
  }
  while (taken < count) out[at++] = sorted[taken++];
  return out;
}

/**
 * `sorted` (in the direction opposite to `order`'s) in `order`, as `sortRun` would give it,
 * in one pass: folders still first, each kind's entries reversed, and entries that tie back
 * in the order they had. Null when an entry has no key and the full comparison is not the
 * same both ways (folders not measured come last in either direction).
 */
export function reversedRun(sorted: readonly FileEntry[], order: DisplayOrder): FileEntry[] | null {
  const count = sorted.length;
  const keys = new Array<Key>(count);
  for (let index = 0; index < count; index += 1) {
    const key = order.keyOf(sorted[index]);
    if (key === null && !order.symmetric) return null;
    keys[index] = key;
  }
  const tie = (a: number, b: number) => {
    const ka = keys[a];
    const kb = keys[b];
    return ka !== null && kb !== null ? ka === kb : order.compare(sorted[a], sorted[b]) === 0;
  };
  const out: FileEntry[] = new Array(count);
  let at = 0;
  let kindStart = 0;
  while (kindStart < count) {
    // One kind: the folders, then the files.
    let kindEnd = kindStart;
    while (kindEnd < count && sorted[kindEnd].is_folder === sorted[kindStart].is_folder) kindEnd += 1;
    // From its last run of equal keys to its first, each run in its own order.
    let runEnd = kindEnd;
    while (runEnd > kindStart) {
      let runStart = runEnd - 1;
      while (runStart > kindStart && tie(runStart - 1, runEnd - 1)) runStart -= 1;
      for (let index = runStart; index < runEnd; index += 1) out[at++] = sorted[index];
      runEnd = runStart;
    }
    kindStart = kindEnd;
  }
  return out;
}
