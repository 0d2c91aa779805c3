# Sourced by the benchmark scripts: the device and the source file, timing a whole program run, comparing copies, ratios,
# and the median with its spread of a file of numbers.
B=/share/bin/usbvm_transfer_bench
# Brings the device up and writes the 100 MiB source /tmp/bench/big.dat, its hash in $src.
bench_start() {
  /opt/usb-vm/gadget-up.sh || exit 1
  mkdir -p /tmp/bench
  dd if=/dev/urandom of=/tmp/bench/big.dat bs=1M count=100 status=none
  src=$(sha256sum /tmp/bench/big.dat | cut -d' ' -f1)
}
up() { cut -d' ' -f1 /proc/uptime; }
# Runs the command quietly and prints the wall time in seconds of its run that succeeded:
# up to three tries, since umtprd at times fails to answer an open that comes right after
# a session closed ("Unable to read device information"). Fails when every try did.
timed() {
  for try in 1 2 3; do
    a=$(up); "$@" > /tmp/bench/last.txt 2>&1; r=$?; b=$(up)
    [ $r -eq 0 ] && break
    { echo "try $try of $*:"; cat /tmp/bench/last.txt; } >&2
    sleep 1
  done
  awk "BEGIN{printf \"%.2f\", $b-$a}"; return $r
}
# The same tries for a step that is not timed.
quiet() { timed "$@" > /dev/null; }
same() { [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }
ratio() { awk "BEGIN{printf \"%.3f\", $1/$2}"; }
# Appends a number as a line of the file.
keep() { echo "$1" >> "$2"; }
# The id of the root's Object of that name, asked up to three times (the same failing open).
idof() {
  for try in 1 2 3; do
    found=$(mtp-files 2>/dev/null | awk -v n="$1" '/File ID:/{id=$3} $1=="Filename:" && $2==n {print id; exit}')
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 1
  done
  return 1
}
# "median M (lowest L, highest H, spread S %)" of the numbers in the file, one a line.
stats() {
  sort -n "$1" | awk '{v[NR]=$1} END{
    if (NR == 0) { print "no figures"; exit }
    m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
    printf "median %.3f (lowest %.3f, highest %.3f, spread %.1f %%)", m, v[1], v[NR], 100*(v[NR]-v[1])/m }'
}
