#!/usr/bin/env bash
# The real window's benchmark under a virtual display (see window-bench.mjs).
#   bench/window/run.sh BUILD [RUNS]
set -euo pipefail
usage="usage: bench/window/run.sh BUILD [RUNS]   (BUILD: a build folder holding app/porvale-sim; RUNS: openings of the big folder, 3)"
refuse() {
  printf 'bench/window/run.sh: %s\n%s\n' "$1" "$usage" >&2
  exit 2
}
if [ $# -eq 1 ] && [ "$1" = --help ]; then echo "$usage"; exit 0; fi
[ $# -ge 1 ] || refuse "the build folder is missing"
[[ $1 != -* ]] || refuse "$(printf 'unknown argument %q' "$1")"
[ $# -le 2 ] || refuse "$(printf 'too many arguments, not %q' "$3")"
[ -x "$1/app/porvale-sim" ] || refuse "$(printf 'no app/porvale-sim in %q: a build folder after cmake --build' "$1")"
runs=${2:-3}
[[ $runs =~ ^[1-9][0-9]{0,3}$ ]] || refuse "$(printf 'RUNS is a whole number from 1 to 9999, not %q' "$runs")"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
root=$(cd "$here/../.." && pwd)
# The Node the page's tools run on, when the page's packages bring one.
if [ -x "$root/frontend/node_modules/.bin/node" ]; then
  PATH=$(dirname "$(readlink -f "$root/frontend/node_modules/.bin/node")"):$PATH
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- node "$here/window-bench.mjs" "$build" "$runs"
