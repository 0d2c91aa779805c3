#!/usr/bin/env bash
# Build step: writes the acknowledgements document (Markdown) that lists every outside
# package the program is built from, with its licence text:
#   - the Debian packages of every shared library the program loads (found with ldd on
#     the given binaries: the program and WebKit's helper processes), plus the
#     header-only packages it compiles in, each with /usr/share/doc/<package>/copyright;
#   - the npm packages bundled into the page (the runtime dependencies of the page and
#     theirs, and Tailwind CSS, whose base styles are in the style sheet), each with its
#     licence file.
# Usage: acknowledgements.sh <out.md> <name> <version> <frontend-dir|-> <binary>... [-- <debian-package>...]
set -euo pipefail
out=$1 name=$2 version=$3 frontend=$4
shift 4
binaries=() extra=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; extra=("$@"); break; fi
  binaries+=("$1"); shift
done

tmp=$(mktemp)
trap 'rm -f "$tmp" "$tmp.libs" "$tmp.pkgs"' EXIT

# Shared libraries, resolved to real paths, then to their Debian packages in one query.
: > "$tmp.libs"
for b in "${binaries[@]}"; do
  [ -e "$b" ] || continue
  ldd "$b" | awk '/=> \// { print $3 } /^\t\// { print $1 }' >> "$tmp.libs"
done
mapfile -t libs < <(sort -u "$tmp.libs" | while read -r l; do readlink -f "$l"; echo "$l"; done | sort -u)
: > "$tmp.pkgs"
if [ ${#libs[@]} -gt 0 ]; then
  # Paths under /lib may be registered under /usr/lib (and the other way round).
  alt=()
  for l in "${libs[@]}"; do
    alt+=("$l")
    case "$l" in /usr/lib/*) alt+=("${l#/usr}") ;; /lib/*) alt+=("/usr$l") ;; esac
  done
  dpkg-query -S "${alt[@]}" 2>/dev/null | sed -n 's/^\([^:]*\):[^:]*: .*$/\1/p' | tr ', ' '\n\n' | sed '/^$/d' >> "$tmp.pkgs" || true
fi
printf '%s\n' "${extra[@]}" >> "$tmp.pkgs"
mapfile -t packages < <(sed '/^$/d' "$tmp.pkgs" | sort -u)

{
  echo "# $name Acknowledgements"
  echo
  echo "$name $version is built from the outside packages below. Each is listed with its"
  echo "version and the licence under which it is distributed."
  echo
  echo "## Native side (Debian packages)"
  echo
  for p in "${packages[@]}"; do
    v=$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || true)
    [ -n "$v" ] || continue
    echo "### $p $v"
    echo
    copyright=/usr/share/doc/${p%%:*}/copyright
    if [ -r "$copyright" ]; then
      echo '```'
      sed 's/```/` ` `/g' "$copyright"
      echo '```'
    else
      echo "(No copyright file is installed for this package.)"
    fi
    echo
  done
  if [ "$frontend" != "-" ] && [ -f "$frontend/package.json" ] && [ -d "$frontend/node_modules" ]; then
    echo "## Page (npm packages)"
    echo
    node - "$frontend" <<'JS'
const fs = require("fs");
const path = require("path");
const root = process.argv[2];
const top = JSON.parse(fs.readFileSync(path.join(root, "package.json"), "utf8"));
// The bundle holds the runtime dependencies and what they pull in, and Tailwind CSS's
// base styles.
const queue = [...Object.keys(top.dependencies || {}), "tailwindcss"];
const seen = new Map();
function locate(name, from) {
  for (let dir = from; ; dir = path.dirname(dir)) {
    const p = path.join(dir, "node_modules", name, "package.json");
    if (fs.existsSync(p)) return p;
    if (dir === path.dirname(dir) || dir === path.dirname(root)) return null;
  }
}
const work = queue.map((n) => [n, root]);
while (work.length) {
  const [name, from] = work.shift();
  const pj = locate(name, from);
  if (!pj || seen.has(pj)) continue;
  const meta = JSON.parse(fs.readFileSync(pj, "utf8"));
  seen.set(pj, meta);
  for (const dep of Object.keys(meta.dependencies || {})) work.push([dep, path.dirname(pj)]);
}
const entries = [...seen.entries()].sort((a, b) => a[1].name.localeCompare(b[1].name));
for (const [pj, meta] of entries) {
  const dir = path.dirname(pj);
  const licence = typeof meta.license === "string" ? meta.license : (meta.license && meta.license.type) || "see below";
  console.log(`### ${meta.name} ${meta.version} (${licence})\n`);
  const file = fs.readdirSync(dir).find((f) => /^(licen[cs]e|copying|notice)(\..*)?$/i.test(f));
  if (file) {
    console.log("```");
    console.log(fs.readFileSync(path.join(dir, file), "utf8").replace(/```/g, "` ` `").trimEnd());
    console.log("```\n");
  } else {
    console.log(`(The package ships no licence file; its package description names the licence ${licence}.)\n`);
  }
}
JS
  fi
} > "$tmp"
mv "$tmp" "$out"
trap - EXIT
rm -f "$tmp.libs" "$tmp.pkgs"
