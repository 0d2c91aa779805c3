import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "@playwright/test";

// The production page as this suite's server built it (dist/), read as files: no text in it
// names the Mac, its file manager or its keys. Code names such as moveEntryToMac have no word
// boundary before "Mac" and do not count.
const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");

const macWords: [string, RegExp][] = [
  ["Mac", /\bMac\b/],
  ["macOS", /\bmacOS\b/i],
  ["Finder", /\bFinder\b/],
  ["the Command key", /⌘|\\u2318|\bCmd\b/],
  ["the Option key", /⌥|\\u2325/i],
  ["a macOS transfer tool", /Android File Transfer/],
];

function builtTexts(): { name: string; text: string }[] {
  const assets = readdirSync(join(dist, "assets")).filter((name) => name.endsWith(".js"));
  return [
    { name: "index.html", text: readFileSync(join(dist, "index.html"), "utf8") },
    ...assets.map((name) => ({ name: `assets/${name}`, text: readFileSync(join(dist, "assets", name), "utf8") })),
  ];
}

test("the built page is the whole page, with its Linux words", () => {
  const all = builtTexts()
    .map((file) => file.text)
    .join("\n");
  // Guards the checks below against an empty or partial build.
  for (const text of ["Search this folder", "the file manager", "gio mount -u"]) expect(all.includes(text), text).toBe(true);
});

for (const [label, pattern] of macWords) {
  test(`no text of the built page names ${label}`, () => {
    const found = builtTexts().flatMap(({ name, text }) => {
      const at = text.search(pattern);
      return at < 0 ? [] : [`${name}: …${text.slice(Math.max(0, at - 40), at + 40)}…`];
    });
    expect(found).toEqual([]);
  });
}
