#!/usr/bin/env bash
# Extraction mode (choice 3) end to end through the real program on a file of a million
# frames (samples/traffic.txt repeated), beside grep -c over the same file: the floor for
# merely reading it. Prints the figures; nothing is asserted.
#   bench/extraction.sh [PROGRAM [FRAMES]]   (default build-bench/modes-console, 1000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build-bench/modes-console}")
frames=${2:-1000000}
work=$(mktemp -d "${TMPDIR:-/tmp}/modes-extraction-XXXXXX")
trap 'rm -rf "$work"' EXIT

awk -v n="$frames" '/^\*/ { line[k++] = $0 } END { for (i = 0; i < n; i++) print line[i % k] }' \
  "$root/samples/traffic.txt" >"$work/big.txt"
bytes=$(stat -c %s "$work/big.txt")
long=$(grep -c '^\*.\{28\};$' "$work/big.txt" || true)

# Best of three runs: wall seconds (clock), user and system seconds and peak RSS (KiB,
# from /usr/bin/time) of the fastest.
measure() {
  local best="" t0 t1 wall
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null
    t1=$(date +%s%N)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    if [ -z "$best" ] || awk -v w="$wall" -v b="${best%% *}" 'BEGIN { exit !(w < b) }'; then
      best="$wall $(cat "$work/time")"
    fi
  done
  echo "$best"
}

read -r g_wall g_user g_sys g_rss < <(cd "$work" && measure grep -c '\*' big.txt)
read -r x_wall x_user x_sys x_rss < <(cd "$work" && \
  measure sh -c "printf '3\nbig.txt\n200\n' | '$program' --com1 none --com2 none")
copied=$(wc -l <"$work/File.log")
[ "$copied" -eq "$long" ] || echo "warning: File.log holds $copied lines, expected $long" >&2

awk -v f="$frames" -v b="$bytes" -v long="$long" \
    -v gw="$g_wall" -v gu="$g_user" -v gs="$g_sys" \
    -v xw="$x_wall" -v xu="$x_user" -v xs="$x_sys" -v xr="$x_rss" '
function rate(n, s) { return s > 0 ? n / s : 0 }
BEGIN {
  mb = b / 1e6
  printf "file: %d frames (%d of 112 bits), %.1f MB\n", f, long, mb
  printf "%-22s %8s %8s %8s %10s %12s\n", "", "wall s", "user s", "sys s", "MB/s", "frames/s"
  printf "%-22s %8.3f %8.2f %8.2f %10.1f %12.0f\n", "grep -c (floor)", gw, gu, gs, rate(mb, gw), rate(f, gw)
  printf "%-22s %8.3f %8.2f %8.2f %10.1f %12.0f\n", "extraction (choice 3)", xw, xu, xs, rate(mb, xw), rate(f, xw)
  printf "extraction takes %.1f times as long as grep; its peak RSS %d KiB\n", rate(xw, gw), xr
}'
