#!/bin/sh
# porvale-harness on LibmtpPort against umtprd; the responder's storage starts with seed.bin (72 MiB).
mkdir -p /var/lib/umtp
dd if=/dev/urandom of=/var/lib/umtp/seed.bin bs=1M count=72 status=none
/opt/usb-vm/gadget-up.sh || exit 1
TMPDIR=/tmp /share/bin/usbvm_harness_check /share/bin/porvale-harness
