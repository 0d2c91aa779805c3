import { filesAndFolders, moveExcludes, nextSort, searchLowerCase, sortEntries, visibleEntries } from "../../src/app/entries";
import type { FileEntry } from "../../src/bridge";

let handle = 0;
const file = (name: string, size = 0): FileEntry => ({ name, size, is_folder: false, handle: ++handle, parent: 0 });
const folder = (name: string): FileEntry => ({ name, size: 0, is_folder: true, handle: ++handle, parent: 0 });
const names = (entries: FileEntry[]) => entries.map((entry) => entry.name);

it("by name: folders first, numeric order, letter case ignored and ties in listing order", () => {
  const list = [file("file10"), folder("b"), file("Readme"), file("file2"), file("readme"), folder("A")];
  expect(names(sortEntries(list, "name", "asc", {}))).toEqual(["A", "b", "file2", "file10", "Readme", "readme"]);
  expect(names(sortEntries(list, "name", "desc", {}))).toEqual(["b", "A", "Readme", "readme", "file10", "file2"]);
});

it("by size: measured folders in size order, unmeasured folders by name whatever the direction, then files", () => {
  const big = folder("big");
  const small = folder("small");
  const list = [file("f1", 5), folder("zeta"), big, folder("alpha"), small, file("f2", 50)];
  const sizes = { [big.handle]: 900, [small.handle]: 10 };
  expect(names(sortEntries(list, "size", "asc", sizes))).toEqual(["small", "big", "alpha", "zeta", "f1", "f2"]);
  expect(names(sortEntries(list, "size", "desc", sizes))).toEqual(["big", "small", "alpha", "zeta", "f2", "f1"]);
});

it("by kind: extensions, then names", () => {
  const list = [file("b.txt"), file("a.TXT"), file("c.jpg"), file("noext")];
  expect(names(sortEntries(list, "kind", "asc", {}))).toEqual(["noext", "c.jpg", "a.TXT", "b.txt"]);
});

it.each([
  ["name", "asc", "kind", "kind", "asc"],
  ["name", "asc", "size", "size", "desc"],
  ["size", "desc", "size", "size", "asc"],
  ["kind", "asc", "name", "name", "asc"],
] as const)("sorting by %s %s then clicking %s gives %s %s", (key, dir, clicked, nextKey, nextDir) => {
  expect(nextSort(key, dir, clicked)).toEqual({ key: nextKey, dir: nextDir });
});

it("hidden names and the search decide what is visible; the selection reads in words", () => {
  const list = [file(".nomedia"), file("Photo.jpg"), folder("photos"), file("x")];
  expect(names(visibleEntries(list, false, " PHO "))).toEqual(["Photo.jpg", "photos"]);
  expect(names(visibleEntries(list, true, ""))).toHaveLength(4);
  expect(filesAndFolders([file("a"), file("b"), folder("c")])).toBe("2 files and 1 folder");
  expect(filesAndFolders([folder("c")])).toBe("1 folder");
});

it("a move cannot go into the marked Objects nor into their folder on the same storage", () => {
  const mark = { storageId: 1, parentHandle: 9, from: "DCIM", items: [{ handle: 3, name: "a" }] };
  expect([...moveExcludes(mark, 1)]).toEqual([3, 9]);
  expect([...moveExcludes(mark, 2)]).toEqual([3]);
  expect([...moveExcludes(null, 1)]).toEqual([]);
});

it.each(["IMG_0001.JPG", "Report Q3 (final).PDF", "", "Straße.TXT", "ÉCOLE", "İstanbul", "ΣΟΦΙΑ.jpg", "mixed ASCII and Ä"])(
  "a search lowers %j as the locale does",
  (name) => {
    expect(searchLowerCase(name)).toBe(name.toLocaleLowerCase());
  },
);
