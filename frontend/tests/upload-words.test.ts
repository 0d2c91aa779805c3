import { uploadFailureWords } from "../src/transfers/upload-words";

describe("an upload's failure in words for the user", () => {
  const cases: [string, string, Parameters<typeof uploadFailureWords>[1], string][] = [
    [
      "full storage, name and size known",
      "MTP upload error: storage full (phase: create-object phase, parent: 23307, storage: 65537)",
      { name: "movie.mp4", bytes: 3 * 1024 * 1024 },
      "The Device's storage is full: there was no room for movie.mp4 (3.0 MB).",
    ],
    [
      "full storage at the root, nothing known of the file",
      "MTP upload error: storage full (phase: data phase, parent: storage root, storage: 131073)",
      {},
      "The Device's storage is full: there was no room for the file.",
    ],
    [
      "the free-space check's figures",
      "Invalid path: storage has 1024 bytes free, need 4096 for notes.txt",
      {},
      "The Device's storage is full: there was no room for notes.txt (4.0 KB); 1.0 KB is free.",
    ],
    [
      "another library text, with parentheses of its own",
      "MTP upload error: stale object handle (device re-keyed it; re-list and retry) (phase: create-object phase, parent: 9, storage: 65537)",
      { name: "a.txt" },
      "The Device did not take a.txt: stale object handle (device re-keyed it; re-list and retry).",
    ],
    [
      "a send cut short under the final name, what to do kept",
      "MTP upload error: device disconnected (phase: data phase, parent: 1, storage: 65537). The Upload was cut short and may have left part of up.bin on the Device: check it there, or delete it and upload it again.",
      { name: "up.bin" },
      "The Device did not take up.bin: device disconnected. The Upload was cut short and may have left part of up.bin on the Device: check it there, or delete it and upload it again.",
    ],
    ["a text without internals", "a.txt already exists in this folder", { name: "a.txt" }, "a.txt already exists in this folder"],
    [
      "the replace's own text",
      "MTP upload error: replace could not name the new copy a.txt: busy; the original was restored",
      {},
      "MTP upload error: replace could not name the new copy a.txt: busy; the original was restored",
    ],
  ];
  it.each(cases)("%s", (_, text, facts, words) => {
    expect(uploadFailureWords(text, facts)).toBe(words);
  });
});
