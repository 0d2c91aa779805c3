#!/bin/sh
# The engine on LibmtpPort against umtprd: the paths that work.
/opt/usb-vm/gadget-up.sh || exit 1
/share/bin/usbvm_engine_check
rc=$?
cp /tmp/umtprd.log /share/out/engine.umtprd.log 2>/dev/null
exit $rc
