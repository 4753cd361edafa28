#!/usr/bin/env bash
# Extraction mode (choice 3) end to end through the real program on a file of ten million
# frames (samples/traffic.txt repeated, already in the page cache), beside the line
#   LC_ALL=C grep -E '^\*[0-9A-Fa-f]{28};' file > out
# which reads the same file and writes its 112-bit frames out, as choice 3 copies them to
# File.log. Standard output of both to /dev/null; best of five runs each, side by side.
# Prints the figures; nothing is asserted.
#   bench/extraction.sh [PROGRAM [FRAMES]]   (default build-bench/modes-console, 10000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build-bench/modes-console}")
frames=${2:-10000000}
runs=5
work=$(mktemp -d "${TMPDIR:-/tmp}/modes-extraction-XXXXXX")
trap 'rm -rf "$work"' EXIT

awk -v n="$frames" '/^\*/ { line[k++] = $0 } END { for (i = 0; i < n; i++) print line[i % k] }' \
  "$root/samples/traffic.txt" >"$work/big.txt"
bytes=$(stat -c %s "$work/big.txt")
cat "$work/big.txt" >/dev/null  # into the page cache

# Wall seconds (clock), user and system seconds and peak RSS (KiB, /usr/bin/time) of one
# run of the command in $work.
one_run() {
  local t0 t1
  t0=$(date +%s%N)
  (cd "$work" && /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null)
  t1=$(date +%s%N)
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') $(cat "$work/time")"
}

g_best="" x_best=""
better() { [ -z "$2" ] || awk -v w="${1%% *}" -v b="${2%% *}" 'BEGIN { exit !(w < b) }'; }
# Alternately, so that both see the same machine.
for _ in $(seq "$runs"); do
  g=$(one_run sh -c "LC_ALL=C grep -E '^\\*[0-9A-Fa-f]{28};' big.txt >out")
  better "$g" "$g_best" && g_best=$g
  x=$(one_run sh -c "printf '3\nbig.txt\n200\n' | '$program' --com1 none --com2 none")
  better "$x" "$x_best" && x_best=$x
done
read -r g_wall g_user g_sys g_rss <<<"$g_best"
read -r x_wall x_user x_sys x_rss <<<"$x_best"
long=$(wc -l <"$work/out")
copied=$(wc -l <"$work/File.log")
[ "$copied" -eq "$long" ] || echo "warning: File.log holds $copied lines, grep found $long" >&2
cmp -s "$work/out" "$work/File.log" || echo "note: File.log and grep's lines differ in text (case)" >&2

awk -v f="$frames" -v b="$bytes" -v long="$long" -v runs="$runs" \
    -v gw="$g_wall" -v gu="$g_user" -v gs="$g_sys" \
    -v xw="$x_wall" -v xu="$x_user" -v xs="$x_sys" -v xr="$x_rss" '
function rate(n, s) { return s > 0 ? n / s : 0 }
BEGIN {
  mb = b / 1e6
  printf "file: %d frames (%d of 112 bits), %.1f MB; best of %d runs each\n", f, long, mb, runs
  printf "%-24s %8s %8s %8s %10s %12s\n", "", "wall s", "user s", "sys s", "MB/s", "frames/s"
  printf "%-24s %8.3f %8.2f %8.2f %10.1f %12.0f\n", "grep -E ... > out", gw, gu, gs, rate(mb, gw), rate(f, gw)
  printf "%-24s %8.3f %8.2f %8.2f %10.1f %12.0f\n", "extraction (choice 3)", xw, xu, xs, rate(mb, xw), rate(f, xw)
  printf "extraction takes %.2f times as long as the grep line; its peak RSS %d KiB\n", rate(xw, gw), xr
}'
