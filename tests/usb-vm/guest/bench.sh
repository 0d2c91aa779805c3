#!/bin/sh
# The benchmark (not part of the suite): the engine's 100 MiB upload and download through
# LibmtpPort beside mtp-sendfile and mtp-getfile of the same file, two rounds, each
# program's whole run timed (start, open, transfer, close). Prints the ratios.
/opt/usb-vm/gadget-up.sh || exit 1
B=/share/bin/usbvm_transfer_bench
up() { cut -d' ' -f1 /proc/uptime; }
dt() { awk "BEGIN{printf \"%.2f\", $2-$1}"; }
idof() { mtp-files 2>/dev/null | awk -v n="$1" '/File ID:/{id=$3} $1=="Filename:" && $2==n {print id; exit}'; }
mkdir -p /tmp/bench
dd if=/dev/urandom of=/tmp/bench/big.dat bs=1M count=100 status=none
src=$(sha256sum /tmp/bench/big.dat | cut -d' ' -f1)
rc=0
for round in 1 2; do
  a=$(up); $B upload /tmp/bench/big.dat || rc=1; b=$(up); eu=$(dt $a $b)
  rm -f /tmp/bench/e.dat
  a=$(up); $B download big.dat /tmp/bench/e.dat || rc=1; b=$(up); ed=$(dt $a $b)
  [ "$(sha256sum /tmp/bench/e.dat | cut -d' ' -f1)" = "$src" ] || { echo "engine copy differs"; rc=1; }
  $B delete big.dat || rc=1
  a=$(up); mtp-sendfile /tmp/bench/big.dat / > /tmp/bench/send.txt 2>&1 || rc=1; b=$(up); tu=$(dt $a $b)
  id=$(idof big.dat); rm -f /tmp/bench/t.dat
  a=$(up); mtp-getfile "$id" /tmp/bench/t.dat > /tmp/bench/get.txt 2>&1 || rc=1; b=$(up); td=$(dt $a $b)
  [ "$(sha256sum /tmp/bench/t.dat | cut -d' ' -f1)" = "$src" ] || { echo "mtp-getfile copy differs"; rc=1; }
  rm -f /var/lib/umtp/big.dat
  echo "round $round: upload engine ${eu} s, mtp-sendfile ${tu} s, ratio $(awk "BEGIN{printf \"%.3f\", $eu/$tu}");" \
       "download engine ${ed} s, mtp-getfile ${td} s, ratio $(awk "BEGIN{printf \"%.3f\", $ed/$td}")"
  echo "round $round: rates MiB/s: engine up $(awk "BEGIN{printf \"%.1f\", 100/$eu}"), sendfile $(awk "BEGIN{printf \"%.1f\", 100/$tu}"), engine down $(awk "BEGIN{printf \"%.1f\", 100/$ed}"), getfile $(awk "BEGIN{printf \"%.1f\", 100/$td}")"
done
exit $rc
