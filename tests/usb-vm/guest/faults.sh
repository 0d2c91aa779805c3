#!/bin/sh
# The engine on LibmtpPort when the device fails under it: unplugged in the middle of a
# download, the responder killed in the middle of an upload, the interface held by
# another process. The responder is brought back between the cases.
mkdir -p /var/lib/umtp
dd if=/dev/urandom of=/var/lib/umtp/unplug.bin bs=1M count=72 status=none
/opt/usb-vm/gadget-up.sh || exit 1
rc=0
echo "== unplug in the middle of a download (uptime $(cut -d" " -f1 /proc/uptime) s)"
/share/bin/usbvm_engine_faults unplug-download || rc=1
/opt/usb-vm/responder-restart.sh || exit 1

echo "== responder killed in the middle of an upload (a safe replace) (uptime $(cut -d" " -f1 /proc/uptime) s)"
/share/bin/usbvm_engine_faults kill-upload interrupted.bin || rc=1
/opt/usb-vm/responder-restart.sh || exit 1
echo "# responder storage: $(ls -l /var/lib/umtp | tr '\n' ' ')"
/share/bin/usbvm_engine_faults after-kill interrupted.bin || rc=1

echo "== responder killed in the middle of an upload to a free name (uptime $(cut -d" " -f1 /proc/uptime) s)"
/share/bin/usbvm_engine_faults kill-plain cut-short.bin || rc=1
/opt/usb-vm/responder-restart.sh || exit 1
echo "# responder storage: $(ls -l /var/lib/umtp | tr '\n' ' ')"
/share/bin/usbvm_engine_faults after-plain cut-short.bin || rc=1

echo "== interface held by another process (uptime $(cut -d" " -f1 /proc/uptime) s)"
# The output file exists before the holder starts (a background job opens its redirection
# only when it runs), and the wait ends early when the holder has exited without claiming.
: > /tmp/holder.out
/share/bin/usbvm_usb_holder >> /tmp/holder.out 2>&1 &
holder=$!
i=0
while ! grep -q claimed /tmp/holder.out && kill -0 "$holder" 2>/dev/null && [ $i -lt 300 ]; do
  sleep 0.1; i=$((i+1))
done
grep -q claimed /tmp/holder.out || { cat /tmp/holder.out; rc=1; }
/share/bin/usbvm_engine_faults held || rc=1
kill "$holder" 2>/dev/null
cp /tmp/umtprd.log /share/out/faults.umtprd.log 2>/dev/null
exit $rc
