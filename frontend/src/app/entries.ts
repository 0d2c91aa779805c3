// What the folder views show of a listing: hidden names, the search, the display
// order, the selection in words and the handles a move cannot go into.
import { fileExtension, filterBySearch } from "../lib/format";
import type { FileEntry } from "../bridge";
import { compareNames, compareTexts, sortKeyOf } from "./name-order";
import type { MoveMark } from "./records";
import type { FolderSizes, SortDir, SortKey } from "../views/types";

export const isHiddenName = (name: string) => name.startsWith(".");

export function hiddenCount(entries: FileEntry[]): number {
  return entries.filter((entry) => isHiddenName(entry.name)).length;
}

export function visibleEntries(entries: FileEntry[], showHidden: boolean, searchText: string): FileEntry[] {
  const shown = showHidden ? entries : entries.filter((entry) => !isHiddenName(entry.name));
  return filterBySearch(shown, searchText);
}

// Sort keys are kept on the entries themselves (a listing's entries never change),
// so a sort or a merge reads each name's key once, not once a comparison.
const nameKey = Symbol("name sort key");
const searchKey = Symbol("name as searched");
const kindKey = Symbol("kind sort key");
const kindNameKey = Symbol("kind and name sort key");
type Slot = typeof nameKey | typeof kindKey | typeof kindNameKey;
type Keyed = FileEntry & {
  [nameKey]?: string | null;
  [kindKey]?: string | null;
  [kindNameKey]?: string | null;
  [searchKey]?: string;
};

// Below every character a key is made of, so a kind followed by it sorts before any longer kind.
const joiner = "\u0000";

// Each reader loads one fixed property, so the sort and merge loops take it in
// whole; only the first reading of an entry's key goes on to compute it.

// The locale's lower case costs the engine a call into its Unicode library per name, many
// times the plain one; where the locale lowers the ASCII letters as the plain one does (not
// Turkish or Azeri, whose capital I lowers to a dotless i), an ASCII name takes the plain one.
const plainAsciiLowering = "ABCDEFGHIJKLMNOPQRSTUVWXYZ".toLocaleLowerCase() === "abcdefghijklmnopqrstuvwxyz";
const ascii = /^[\x00-\x7f]*$/;

/** The name in lower case as a search compares it: the locale's lower case. */
export function searchLowerCase(text: string): string {
  return plainAsciiLowering && ascii.test(text) ? text.toLowerCase() : text.toLocaleLowerCase();
}

/** The entry's name as a search matches it (lower case), read once: a search key runs over every name of the folder. */
export function searchNameOf(entry: FileEntry): string {
  const name = (entry as Keyed)[searchKey];
  if (name !== undefined) return name;
  const lowered = searchLowerCase(entry.name);
  if (Object.isExtensible(entry)) Object.defineProperty(entry, searchKey, { value: lowered, writable: true, enumerable: false });
  return lowered;
}

/** The entry's name key (null when its name needs the collator), read once. */
export function nameKeyOf(entry: FileEntry): string | null {
  const key = (entry as Keyed)[nameKey];
  return key === undefined ? fillKey(entry, nameKey) : key;
}

function kindKeyOf(entry: FileEntry): string | null {
  const key = (entry as Keyed)[kindKey];
  return key === undefined ? fillKey(entry, kindKey) : key;
}

/** The entry's extension key and name key in one, comparing as the kind and then the name do (null when either needs the collator), read once. */
export function kindNameKeyOf(entry: FileEntry): string | null {
  const key = (entry as Keyed)[kindNameKey];
  return key === undefined ? fillKey(entry, kindNameKey) : key;
}

function fillKey(entry: Keyed, slot: Slot): string | null {
  let key: string | null;
  if (slot === nameKey) key = sortKeyOf(entry.name);
  else if (slot === kindKey) key = sortKeyOf(fileExtension(entry.name), false);
  else {
    const kind = kindKeyOf(entry);
    const name = kind === null ? null : nameKeyOf(entry);
    key = kind === null || name === null ? null : kind + joiner + name;
  }
  // Not enumerable: copies, comparisons and JSON never see it.
  if (Object.isExtensible(entry)) Object.defineProperty(entry, slot, { value: key, writable: true, enumerable: false });
  return key;
}

const byKeys = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function byName(a: FileEntry, b: FileEntry): number {
  const ka = nameKeyOf(a);
  const kb = nameKeyOf(b);
  return ka !== null && kb !== null ? byKeys(ka, kb) : compareNames(a.name, b.name);
}

function byKind(a: FileEntry, b: FileEntry): number {
  const ka = kindKeyOf(a);
  const kb = kindKeyOf(b);
  return ka !== null && kb !== null ? byKeys(ka, kb) : compareTexts(fileExtension(a.name), fileExtension(b.name));
}

/** The size an entry sorts by: a file's own, a folder's measured one, null for a folder not measured. */
export function sizeOf(entry: FileEntry, folderSizes: FolderSizes): number | null {
  if (!entry.is_folder) return entry.size;
  const measured = folderSizes[entry.handle];
  return typeof measured === "number" ? measured : null;
}

/** Folders first; then by the key in the direction (0 for entries that sort alike). */
export function entryOrder(key: SortKey, dir: SortDir, folderSizes: FolderSizes): (a: FileEntry, b: FileEntry) => number {
  const sign = dir === "asc" ? 1 : -1;
  return (a, b) => {
    if (a.is_folder !== b.is_folder) return a.is_folder ? -1 : 1;
    if (key === "name") return sign * byName(a, b);
    if (key === "kind") {
      const kinds = byKind(a, b);
      return sign * (kinds !== 0 ? kinds : byName(a, b));
    }
    const sa = sizeOf(a, folderSizes);
    const sb = sizeOf(b, folderSizes);
    if (sa === null && sb === null) return byName(a, b);
    if (sa === null) return 1;
    if (sb === null) return -1;
    return sign * (sa - sb);
  };
}

/** Folders first; then by the key in the direction; equal entries keep their listing order. */
export function sortEntries(entries: FileEntry[], key: SortKey, dir: SortDir, folderSizes: FolderSizes): FileEntry[] {
  // Array.prototype.sort is stable, so ties keep the listing order.
  return [...entries].sort(entryOrder(key, dir, folderSizes));
}

export function nextSort(key: SortKey, dir: SortDir, clicked: SortKey): { key: SortKey; dir: SortDir } {
  if (clicked !== key) return { key: clicked, dir: clicked === "size" ? "desc" : "asc" };
  return { key, dir: dir === "asc" ? "desc" : "asc" };
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** "2 files and 1 folder"; parts with 0 are left out. */
export function filesAndFolders(entries: FileEntry[]): string {
  const folders = entries.filter((entry) => entry.is_folder).length;
  const files = entries.length - folders;
  const parts: string[] = [];
  if (files > 0) parts.push(counted(files, "file", "files"));
  if (folders > 0) parts.push(counted(folders, "folder", "folders"));
  return parts.join(" and ");
}

export const objectCount = (n: number) => counted(n, "Object", "Objects");

export function totalBytes(entries: FileEntry[]): number {
  return entries.reduce((sum, entry) => (entry.is_folder ? sum : sum + entry.size), 0);
}

/** Handles that cannot take the marked Objects: the Objects themselves and the folder they come from. */
export function moveExcludes(mark: MoveMark | null, activeStorageId: number | null): Set<number> {
  const excludes = new Set<number>();
  if (!mark) return excludes;
  for (const item of mark.items) excludes.add(item.handle);
  if (mark.storageId === activeStorageId && mark.parentHandle !== null) excludes.add(mark.parentHandle);
  return excludes;
}
