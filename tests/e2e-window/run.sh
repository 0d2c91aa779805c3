#!/usr/bin/env bash
# The real window's WebDriver suites: porvale-sim under a virtual display, driven by
# WebKitWebDriver (and, for dragging out, xdotool on the display with the build's X
# direct-save drop target). Screenshots of the main screens go to BUILD/e2e-window/.
#   tests/e2e-window/run.sh BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD}" && pwd)
export PORVALE_SIM="$build/app/porvale-sim"
export PORVALE_XDS_TARGET="$build/tests/xds-drop-target"
export PORVALE_E2E_ARTIFACTS="$build/e2e-window"
rm -rf "$PORVALE_E2E_ARTIFACTS"
mkdir -p "$PORVALE_E2E_ARTIFACTS"
# A session bus of its own, so WebKit's processes find one on a bare machine.
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- node --test --test-concurrency=1 "$here/main-road.test.mjs" "$here/drag-out.test.mjs" "$here/big-folder.test.mjs" "$here/menu-keys.test.mjs" "$here/focus-keys.test.mjs"
