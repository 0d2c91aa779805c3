#!/bin/sh
# The whole guest suite in one boot: each part runs in a fresh responder storage and the
# suite fails when any part fails. Each part's output also goes to /share/out/PART.log.
rc=0
for part in engine faults harness nomtp; do
  [ -x "/opt/usb-vm/$part.sh" ] || continue
  g=/sys/kernel/config/usb_gadget/g1
  [ -e $g/UDC ] && [ -n "$(cat $g/UDC)" ] && echo "" > $g/UDC
  # The next part starts its own responder: this one has to be gone first.
  pid=$(cat /run/umtprd.pid 2>/dev/null)
  if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
    # An ended one nobody has reaped yet counts as gone.
    i=0; while [ -e "/proc/$pid" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null && [ $i -lt 300 ]; do
      sleep 0.1; i=$((i+1))
    done
  fi
  rm -rf /var/lib/umtp /tmp/usbvm && mkdir -p /var/lib/umtp
  a=$(cut -d' ' -f1 /proc/uptime)
  "/opt/usb-vm/$part.sh" > "/share/out/$part.log" 2>&1
  prc=$?
  b=$(cut -d' ' -f1 /proc/uptime)
  cp /tmp/umtprd.log "/share/out/$part.umtprd.log" 2>/dev/null
  sed "s/^/[$part] /" "/share/out/$part.log"
  echo "== $part: exit $prc in $(awk "BEGIN{printf \"%.1f\", $b-$a}") s"
  [ $prc -eq 0 ] || rc=1
done
exit $rc
