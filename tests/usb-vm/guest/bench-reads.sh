#!/bin/sh
# Where a download's time goes (not part of the suite): one 100 MiB Object put there by
# mtp-sendfile, then read BENCH_ROUNDS times (3) by each reader in turn, the order rotated
# every round: mtp-getfile, the engine's download, the port's whole read, and its 8 MiB
# partial reads without the engine, each window written from libmtp's buffer ("w8") or
# copied into one buffer of ours first ("w8c"), and the engine and the windows again with
# malloc told to keep freed memory ("t"). Prints each reader's whole-run median and spread,
# its ratio to mtp-getfile, and for the benchmark program the user time of its runs.
. /opt/usb-vm/bench-lib.sh
bench_start
rounds=${BENCH_ROUNDS:-3}
quiet mtp-sendfile /tmp/bench/big.dat / || exit 1
id=$(idof big.dat)
rc=0
# "t" readers: malloc keeps freed memory for the next window (no fresh pages per window).
tunables=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456
all="getfile engine stream w8 w8c w8t enginet"
readers=$all
run_reader() {
  rm -f /tmp/bench/out.dat
  case $1 in
    getfile) t=$(timed mtp-getfile "$id" /tmp/bench/out.dat) ;;
    engine) t=$(timed $B download big.dat /tmp/bench/out.dat) ;;
    stream) t=$(timed $B port-stream big.dat /tmp/bench/out.dat) ;;
    w*t) t=$(timed env GLIBC_TUNABLES=$tunables $B port-windows big.dat /tmp/bench/out.dat "$(echo $1 | tr -dc 0-9)") ;;
    enginet) t=$(timed env GLIBC_TUNABLES=$tunables $B download big.dat /tmp/bench/out.dat) ;;
    w*c) t=$(timed $B port-windows big.dat /tmp/bench/out.dat "$(echo $1 | tr -dc 0-9)" copied) ;;
    w*) t=$(timed $B port-windows big.dat /tmp/bench/out.dat "${1#w}") ;;
  esac || rc=1
  same /tmp/bench/out.dat "$src" || { echo "$1: the copy differs"; rc=1; }
  keep "$t" "/tmp/bench/r.$1"
  # The benchmark program's own account of its run: the CPU time in user space.
  u=$(sed -n 's/.*; \([0-9.]*\) s user.*/\1/p' /tmp/bench/last.txt)
  [ -n "$u" ] && keep "$u" "/tmp/bench/u.$1"
}
round=1
while [ $round -le $rounds ]; do
  line=""
  for r in $readers; do run_reader "$r"; line="$line $r $t"; done
  echo "round $round:$line"
  readers="$(echo $readers | cut -d' ' -f2-) $(echo $readers | cut -d' ' -f1)"
  round=$((round + 1))
done
g=$(sort -n /tmp/bench/r.getfile | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}')
for r in $all; do
  m=$(sort -n "/tmp/bench/r.$r" | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}')
  echo "$r: $(stats "/tmp/bench/r.$r") s, median / mtp-getfile $(ratio $m $g)"
  [ -f "/tmp/bench/u.$r" ] && echo "  user time: $(stats "/tmp/bench/u.$r") s"
done
exit $rc
