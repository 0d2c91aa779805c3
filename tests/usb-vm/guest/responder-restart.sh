#!/bin/sh
# Brings the responder back after it was killed or the gadget was unbound, the way a
# phone's MTP service starts afresh on a new connection: unbinds the gadget if it is still
# bound, stops umtprd if it still runs (after a disconnect in the middle of a data phase it
# may not answer the next OpenSession), starts a new one, rebinds the gadget and waits
# until the host side has enumerated it. A bind that comes too early is tried again.
g=/sys/kernel/config/usb_gadget/g1
enumerated() { lsusb -d 1d6b:0100 >/dev/null 2>&1; }
attempt=0
while [ $attempt -lt 5 ]; do
  attempt=$((attempt+1))
  [ -n "$(cat $g/UDC)" ] && echo "" > $g/UDC 2>/dev/null
  i=0; while enumerated && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
  pid=$(cat /run/umtprd.pid 2>/dev/null)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    i=0; while kill -0 "$pid" 2>/dev/null && [ $i -lt 30 ]; do sleep 0.1; i=$((i+1)); done
    kill -9 "$pid" 2>/dev/null
  fi
  i=0; while [ -e /dev/ffs-mtp/ep3 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
  umtprd -conf /opt/usb-vm/umtprd.conf >> /tmp/umtprd.log 2>&1 &
  echo $! > /run/umtprd.pid
  i=0; while [ ! -e /dev/ffs-mtp/ep3 ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done
  sleep 0.5
  echo dummy_udc.0 > $g/UDC 2>/dev/null
  i=0; while ! enumerated && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
  if enumerated; then
    sleep 0.5
    echo "responder-restart: device ready (attempt $attempt)"
    exit 0
  fi
done
echo "responder-restart: the device did not enumerate; UDC '$(cat $g/UDC)'"
ls /dev/ffs-mtp; tail -20 /tmp/umtprd.log
exit 1
