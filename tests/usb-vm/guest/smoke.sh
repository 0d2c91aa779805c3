#!/bin/sh
# Checks the guest itself: the device comes up and mtp-detect sees it.
/opt/usb-vm/gadget-up.sh || exit 1
mtp-detect 2>&1 | grep -E 'Manufacturer|Model|serial|Serial' | head
mtp-detect >/dev/null 2>&1
