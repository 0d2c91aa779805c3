#!/bin/sh
# Runs the real-responder suite: builds (or reuses) the guest in BUILD/usb-vm, copies the
# host-built test programs into the share folder BUILD/usb-vm-share, boots the guest and
# runs guest/TEST.sh there (default: suite, every part). Exits with the guest's status and
# prints the wall time. Needs root or sudo without a password (the guest build) and a
# configured build folder.
# Usage: run-suite.sh BUILD [TEST]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-suite.sh BUILD [TEST]}" && pwd)
test_name=${2:-suite}
start=$(date +%s)

"$here/build-guest.sh" "$build/usb-vm"
cmake --build "$build" --target usbvm_programs porvale-harness > "$build/usb-vm-programs.log" 2>&1 \
  || { tail -30 "$build/usb-vm-programs.log"; exit 1; }

share=$build/usb-vm-share
rm -rf "$share" && mkdir -p "$share/bin" "$share/out"
for f in tests/usb-vm/usbvm_engine_check tests/usb-vm/usbvm_engine_faults tests/usb-vm/usbvm_no_mtp_check tests/usb-vm/usbvm_usb_holder \
         tests/usb-vm/usbvm_harness_check tests/usb-vm/usbvm_transfer_bench app/porvale-harness; do
  [ -f "$build/$f" ] && cp "$build/$f" "$share/bin/"
done

rc=0
"$here/boot.sh" "$build/usb-vm" "$share" "$test_name" || rc=$?
cat "$share/out/$test_name.log" 2>/dev/null || true
echo "usb-vm: $test_name exit $rc, wall time $(( $(date +%s) - start )) s"
exit $rc
