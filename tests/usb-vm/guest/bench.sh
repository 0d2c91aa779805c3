#!/bin/sh
# The benchmark (not part of the suite): the engine's 100 MiB upload and download through
# LibmtpPort beside mtp-sendfile and mtp-getfile of the same file, BENCH_ROUNDS rounds (5),
# each program's whole run timed (start, open, transfer, close). The rounds alternate which
# side goes first, every download writes a fresh file, and each ratio is printed per round
# and then as the median with its spread (lowest and highest).
. /opt/usb-vm/bench-lib.sh
bench_start
rounds=${BENCH_ROUNDS:-5}
rc=0
# A round in which a step failed is reported and left out of the figures.
engine_pair() {
  eu=$(timed $B upload /tmp/bench/big.dat) || ok=0
  rm -f /tmp/bench/e.dat
  ed=$(timed $B download big.dat /tmp/bench/e.dat) || ok=0
  same /tmp/bench/e.dat "$src" || { echo "engine copy differs"; ok=0; }
  quiet $B delete big.dat || rc=1
}
tool_pair() {
  tu=$(timed mtp-sendfile /tmp/bench/big.dat /) || ok=0
  id=$(idof big.dat) || ok=0; rm -f /tmp/bench/t.dat
  td=$(timed mtp-getfile "$id" /tmp/bench/t.dat) || ok=0
  same /tmp/bench/t.dat "$src" || { echo "mtp-getfile copy differs"; ok=0; }
  quiet $B delete big.dat || rc=1
}
round=1
while [ $round -le $rounds ]; do
  ok=1
  if [ $((round % 2)) -eq 1 ]; then engine_pair; tool_pair; first=engine; else tool_pair; engine_pair; first=tools; fi
  echo "round $round ($first first): upload engine ${eu} s, mtp-sendfile ${tu} s, ratio $(ratio $eu $tu);" \
       "download engine ${ed} s, mtp-getfile ${td} s, ratio $(ratio $ed $td)"
  if [ $ok -eq 0 ]; then echo "round $round: a step failed, not counted"; rc=1; round=$((round + 1)); continue; fi
  keep "$(ratio $eu $tu)" /tmp/bench/up.ratios; keep "$(ratio $ed $td)" /tmp/bench/down.ratios
  keep $eu /tmp/bench/eu; keep $tu /tmp/bench/tu; keep $ed /tmp/bench/ed; keep $td /tmp/bench/td
  round=$((round + 1))
done
echo "engine upload s:   $(stats /tmp/bench/eu)"
echo "mtp-sendfile s:    $(stats /tmp/bench/tu)"
echo "engine download s: $(stats /tmp/bench/ed)"
echo "mtp-getfile s:     $(stats /tmp/bench/td)"
echo "engine/mtp-sendfile over the rounds counted: $(stats /tmp/bench/up.ratios)"
echo "engine/mtp-getfile over the rounds counted:  $(stats /tmp/bench/down.ratios)"
exit $rc
