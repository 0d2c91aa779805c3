// The page's folders import one way: no two folders of src/ import each other, directly or
// round a longer loop, and the low folders never reach up into the page's composition.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";
import { fileURLToPath } from "node:url";

const src = join(dirname(fileURLToPath(import.meta.url)), "..", "src");

// Relative imports and re-exports, static and dynamic.
const IMPORT = /\bfrom\s*["'](\.{1,2}\/[^"']*)["']|\bimport\s*\(?\s*["'](\.{1,2}\/[^"']*)["']/g;

interface Arrow {
  from: string;
  to: string;
  file: string;
}

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

/** The folder an import lands in: the folder itself for a folder's index, else the file's. */
function folderOf(path: string): string {
  let isFolder = false;
  try {
    isFolder = statSync(path).isDirectory();
  } catch {
    // a file named without its suffix
  }
  return relative(src, isFolder ? path : dirname(path)) || ".";
}

function arrows(): Arrow[] {
  const found: Arrow[] = [];
  for (const path of sources(src)) {
    const from = folderOf(path);
    for (const match of readFileSync(path, "utf8").matchAll(IMPORT)) {
      const to = folderOf(normalize(join(dirname(path), match[1] ?? match[2])));
      if (to !== from) found.push({ from, to, file: relative(src, path) });
    }
  }
  return found;
}

/** Each arrow whose target reaches back to its source, as "file: from -> to". */
function loops(all: Arrow[]): string[] {
  const next = new Map<string, Set<string>>();
  for (const { from, to } of all) next.set(from, (next.get(from) ?? new Set()).add(to));
  const reaches = (start: string, goal: string) => {
    const seen = new Set<string>();
    const todo = [start];
    while (todo.length > 0) {
      for (const folder of next.get(todo.pop()!) ?? []) {
        if (folder === goal) return true;
        if (seen.has(folder)) continue;
        seen.add(folder);
        todo.push(folder);
      }
    }
    return false;
  };
  return all.filter(({ from, to }) => reaches(to, from)).map(({ from, to, file }) => `${file}: ${from} -> ${to}`);
}

describe("the page's import arrows", () => {
  it("finds a loop of two folders and of three, and none in arrows that run one way", () => {
    const arrow = (from: string, to: string) => ({ from, to, file: `${from}/x.ts` });
    expect(loops([arrow("transfers", "app"), arrow("app", "transfers"), arrow("app", "lib")])).toEqual([
      "transfers/x.ts: transfers -> app",
      "app/x.ts: app -> transfers",
    ]);
    expect(loops([arrow("hooks", "log"), arrow("log", "components"), arrow("components", "hooks")])).toHaveLength(3);
    expect(loops([arrow("app", "transfers"), arrow("transfers", "lib"), arrow("app", "lib")])).toEqual([]);
  });

  it("reads the imports of the page's sources", () => {
    const seen = arrows();
    expect(seen).toContainEqual({ from: "app", to: "transfers", file: "app/SessionProvider.tsx" });
    expect(seen).toContainEqual({ from: "components/ui", to: "hooks", file: "components/ui/ContextMenu.tsx" });
  });

  it("has no two folders that import each other", () => {
    expect(loops(arrows())).toEqual([]);
  });

  it.each(["lib", "hooks", "bridge", "components"])("keeps %s from importing the page's composition", (low) => {
    const up = arrows().filter(({ from, to }) => from.split("/")[0] === low && (to === "." || to.split("/")[0] === "app"));
    expect(up).toEqual([]);
  });
});
