#!/bin/sh
# Brings the responder back after it was killed or the gadget was unbound: unbinds the
# gadget if it is still bound, starts umtprd again when it is not running, rebinds the
# gadget and waits until the host side has enumerated it.
g=/sys/kernel/config/usb_gadget/g1
[ -n "$(cat $g/UDC)" ] && echo "" > $g/UDC
i=0; while lsusb -d 1d6b:0100 >/dev/null 2>&1 && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done
if ! kill -0 "$(cat /run/umtprd.pid 2>/dev/null)" 2>/dev/null; then
  umtprd -conf /opt/usb-vm/umtprd.conf >> /tmp/umtprd.log 2>&1 &
  echo $! > /run/umtprd.pid
  i=0; while [ ! -e /dev/ffs-mtp/ep3 ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
fi
sleep 0.2
echo dummy_udc.0 > $g/UDC || { echo "responder-restart: the gadget did not bind"; exit 1; }
i=0; while ! lsusb -d 1d6b:0100 >/dev/null 2>&1 && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
lsusb -d 1d6b:0100 >/dev/null 2>&1 || { echo "responder-restart: the device did not enumerate"; exit 1; }
sleep 0.5
echo "responder-restart: device ready"
