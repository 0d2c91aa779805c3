#!/usr/bin/env bash
# The real window's benchmark under a virtual display (see window-bench.mjs).
#   bench/window/run.sh BUILD [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD [RUNS]}" && pwd)
root=$(cd "$here/../.." && pwd)
# The Node the page's tools run on, when the page's packages bring one.
if [ -x "$root/frontend/node_modules/.bin/node" ]; then
  PATH=$(dirname "$(readlink -f "$root/frontend/node_modules/.bin/node")"):$PATH
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- node "$here/window-bench.mjs" "$build" "${2:-3}"
