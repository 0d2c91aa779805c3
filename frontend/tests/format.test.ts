import {
  cutInMiddle,
  fileExtension,
  filterBySearch,
  formatBytes,
  formatDuration,
  formatSpeed,
  nameMatches,
  percentOf,
  sanitizeFilename,
  secondsLeft,
} from "../src/lib/format";
import type { FileEntry } from "../src/bridge";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [Number.POSITIVE_INFINITY, "0 B"],
    [0.5, "0.5 B"],
    [1, "1.0 B"],
    [1000, "1000.0 B"],
    [1023, "1023.0 B"],
    [1024, "1.0 KB"],
    [1280, "1.3 KB"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
    [3 * 1024 ** 3, "3.0 GB"],
    [1024 ** 4, "1.0 TB"],
    [1024 ** 5, "1024.0 TB"],
  ])("%s gives %s", (input, expected) => {
    expect(formatBytes(input)).toBe(expected);
  });

  // The unit is the one the rounded figure fits: a value that rounds up to 1024 of a unit
  // reads as 1.0 of the next ("1.0 MB is free", not "1024.0 KB is free"). Below each edge
  // is the largest value that still rounds to 1023.9 of its unit.
  it.each([
    [1023.94, "1023.9 B"],
    [1023.95, "1.0 KB"],
    [1048524, "1023.9 KB"],
    [1048525, "1.0 MB"],
    [1048575, "1.0 MB"],
    [1073689395, "1023.9 MB"],
    [1073689396, "1.0 GB"],
    [1024 ** 3 - 1, "1.0 GB"],
    [1099457940684, "1023.9 GB"],
    [1099457940685, "1.0 TB"],
    [1024 ** 4 - 1, "1.0 TB"],
    // Past TB there is no unit to move to.
    [1024 ** 5 - 1, "1024.0 TB"],
    [2 * 1024 ** 5, "2048.0 TB"],
  ])("at a unit's rounding edge %s gives %s", (input, expected) => {
    expect(formatBytes(input)).toBe(expected);
  });
});

describe("formatSpeed", () => {
  it.each([
    [0, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
    [-1, ""],
    [0.5, "0.5 B/s"],
    [2097152, "2.0 MB/s"],
  ])("%s gives %j", (input, expected) => {
    expect(formatSpeed(input)).toBe(expected);
  });
});

describe("percentOf", () => {
  it.each([
    [5, 0, 100],
    [5, Number.NaN, 100],
    [150, 100, 100],
    [-1, 100, 0],
    [50, 200, 25],
  ])("(%s, %s) gives %s", (done, total, expected) => {
    expect(percentOf(done, total)).toBe(expected);
  });
  it("does not round", () => {
    expect(percentOf(1, 3)).toBeCloseTo(33.333333, 5);
  });
});

describe("secondsLeft", () => {
  it.each([
    [100, 100, 10, null],
    [0, 100, 0, null],
    [0, 0, 10, null],
    [0, 100, 30, 4],
    [99, 100, 1000, 1],
  ])("(%s, %s, %s) gives %s", (done, total, speed, expected) => {
    expect(secondsLeft(done, total, speed)).toBe(expected);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0s"],
    [-1, "0s"],
    [Number.NaN, "0s"],
    [0.4, "0s"],
    [0.5, "1s"],
    [42, "42s"],
    [59.5, "1m 0s"],
    [185, "3m 5s"],
    [3600, "1h 0m"],
    [3725, "1h 2m"],
  ])("%s gives %s", (input, expected) => {
    expect(formatDuration(input)).toBe(expected);
  });
});

describe("sanitizeFilename", () => {
  it.each([
    ["a/b:c", "a_b_c"],
    ["", "_"],
    [".", "_"],
    ["...", "___"],
    [".hidden", ".hidden"],
    ["?", "_"],
    ['\\/:*?"<>|', "_________"],
    [" spaced . ", " spaced . "],
  ])("%j gives %j", (input, expected) => {
    expect(sanitizeFilename(input)).toBe(expected);
  });
});

describe("fileExtension", () => {
  it.each([
    ["README", ""],
    [".bashrc", ""],
    ["trailing.", ""],
    ["Photo.JPG", "jpg"],
    ["archive.tar.gz", "gz"],
  ])("%j gives %j", (input, expected) => {
    expect(fileExtension(input)).toBe(expected);
  });
});

describe("search", () => {
  const entry = (name: string, handle: number): FileEntry => ({ name, size: 1, is_folder: false, handle, parent: 0 });
  const entries = [entry("IMG_1.JPG", 1), entry("notes.txt", 2), entry("holiday.jpg", 3), entry("Jpgs", 4)];

  it("an empty query matches every name", () => {
    expect(nameMatches("anything", "")).toBe(true);
  });

  it("blanks only give the same list back", () => {
    expect(filterBySearch(entries, "   ")).toBe(entries);
  });

  it("matches without regard to case, keeping the order", () => {
    expect(filterBySearch(entries, "  JPG ").map((e) => e.handle)).toEqual([1, 3, 4]);
  });
});

describe("cutInMiddle", () => {
  it.each([
    ["short enough", "Device: DCIM", 22, "Device: DCIM"],
    ["exactly the limit", "/home/u/Pictures/2024", 21, "/home/u/Pictures/2024"],
    ["a long path keeps its start and its last name", "/home/u/Pictures/Holidays/Lisbon", 22, "/home/u/Pic…ays/Lisbon"],
    ["an odd room gives the start the extra character", "abcdefghij", 6, "abc…ij"],
    ["characters outside the basic plane count as one", "\u{1F600}\u{1F600}\u{1F600}\u{1F600}\u{1F600}", 4, "\u{1F600}\u{1F600}…\u{1F600}"],
    ["no room", "abc", 0, ""],
    ["room for the mark alone", "abc", 1, "…"],
  ])("%s", (_label, text, max, cut) => {
    expect(cutInMiddle(text, max)).toBe(cut);
    expect(Array.from(cutInMiddle(text, max)).length).toBeLessThanOrEqual(Math.max(max, 0));
  });
});
