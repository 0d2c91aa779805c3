// Writes into OUT the page's package.json and lock file without the packages NAME... (and
// what only they bring), or with --only with those alone, at the versions the lock file
// holds, for `npm ci` there: e.g. without the test tools for the program's build, or the
// locked Node alone.
// Usage: node page_packages.mjs FRONTEND OUT [--only] NAME...
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [frontend, out, ...args] = process.argv.slice(2);
const only = args[0] === "--only";
const names = new Set(only ? args.slice(1) : args);
const wanted = (name) => names.has(name) === only;
const manifest = JSON.parse(readFileSync(join(frontend, "package.json"), "utf8"));
const lock = JSON.parse(readFileSync(join(frontend, "package-lock.json"), "utf8"));
const groups = ["dependencies", "optionalDependencies", "devDependencies"];

const pick = (deps) => Object.fromEntries(Object.entries(deps).filter(([name]) => wanted(name)));
for (const group of groups) {
  if (manifest[group]) manifest[group] = pick(manifest[group]);
  if (lock.packages[""][group]) lock.packages[""][group] = pick(lock.packages[""][group]);
}

// The lock entry `name` resolves to from the entry at `from`, the way Node looks it up:
// from/node_modules/name, then the same beside each folder above it.
function resolve(from, name) {
  for (let at = from; ; at = at.slice(0, Math.max(at.lastIndexOf("/node_modules/"), 0))) {
    const path = (at ? `${at}/` : "") + `node_modules/${name}`;
    if (lock.packages[path]) return path;
    if (!at) return null;
  }
}

// Every entry reachable from the root: dependencies, optional ones and required peers.
const kept = new Set([""]);
const work = [""];
while (work.length) {
  const at = work.pop();
  const entry = lock.packages[at];
  const optionalPeers = Object.entries(entry.peerDependenciesMeta ?? {}).filter(([, m]) => m.optional).map(([n]) => n);
  const deps = [
    ...groups.flatMap((group) => Object.keys(entry[group] ?? {})),
    ...Object.keys(entry.peerDependencies ?? {}).filter((name) => !optionalPeers.includes(name)),
  ];
  for (const name of deps) {
    const path = resolve(at, name);
    if (path && !kept.has(path)) {
      kept.add(path);
      work.push(path);
    }
  }
}
const entries = Object.keys(lock.packages).length - 1;
lock.packages = Object.fromEntries(Object.entries(lock.packages).filter(([path]) => kept.has(path)));

writeFileSync(join(out, "package.json"), JSON.stringify(manifest, null, 2) + "\n");
writeFileSync(join(out, "package-lock.json"), JSON.stringify(lock, null, 2) + "\n");
console.log(`page packages: ${kept.size - 1} of the lock file's ${entries}`);
