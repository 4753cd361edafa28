#!/usr/bin/env bash
# The batch decoder's speed and memory: a file of FRAMES frames from the built-in
# receiver's simulation (bench/batch_frames: recorder lines "<seconds> *HEX;", a few
# hundred aircraft) decoded on one core, as CSV, JSON lines, the aircraft list, and from
# gzip and zstd; then --jobs N over N files against the same files one after the other.
# Prints the figures; nothing is asserted.
#   bench/batch_decode.sh [DECODER [GENERATOR [FRAMES [MAXJOBS]]]]
#   (default build-bench/modes-decode build-bench/bench/batch_frames 10000000 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
decoder=$(realpath "${1:-$root/build-bench/modes-decode}")
generator=$(realpath "${2:-$root/build-bench/bench/batch_frames}")
frames=${3:-10000000}
maxjobs=${4:-8}
work=$(mktemp -d "${TMPDIR:-/tmp}/modes-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"  # the jobs' temporary files

# One core for the single-file runs: the last one, where other work is least likely.
core=$(( $(nproc) - 1 ))

"$generator" "$frames" >"$work/big.txt"
bytes=$(stat -c %s "$work/big.txt")

# Best of three: wall seconds, user, system, peak RSS (KiB) of the fastest run.
measure() {
  local best="" t0 t1 wall
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null
    t1=$(date +%s%N)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [ -z "$best" ] || awk -v w="$wall" -v b="${best%% *}" 'BEGIN { exit !(w < b) }'; then
      best="$wall $(cat "$work/time")"
    fi
  done
  echo "$best"
}

row() {  # name wall user sys rss_kib frames
  awk -v n="$1" -v w="$2" -v u="$3" -v s="$4" -v r="$5" -v f="$6" 'BEGIN {
    printf "| %-34s | %7.3f | %6.2f | %5.2f | %8.2f | %9.1f |\n", n, w, u, s, f / w / 1e6, r / 1024 }'
}

echo "frames: $frames, file: $bytes bytes ($(awk -v b="$bytes" -v f="$frames" 'BEGIN { printf "%.1f", b / f }') a line), core $core"
echo
echo "| run (one core) | wall s | user s | sys s | M frames/s | peak RSS MiB |"
echo "|---|---|---|---|---|---|"
read -r w u s r < <(measure taskset -c "$core" cat "$work/big.txt")
row "cat (reading the file)" "$w" "$u" "$s" "$r" "$frames"
read -r w u s r < <(measure taskset -c "$core" "$decoder" --format csv "$work/big.txt")
row "--format csv" "$w" "$u" "$s" "$r" "$frames"
read -r w u s r < <(measure taskset -c "$core" "$decoder" --format jsonl "$work/big.txt")
row "--format jsonl" "$w" "$u" "$s" "$r" "$frames"
read -r w u s r < <(measure taskset -c "$core" "$decoder" --aircraft "$work/big.txt")
row "--aircraft (no per-frame output)" "$w" "$u" "$s" "$r" "$frames"
read -r w u s r < <(measure taskset -c "$core" "$decoder" --fix --receiver 43.6,1.4 "$work/big.txt")
row "--fix --receiver" "$w" "$u" "$s" "$r" "$frames"
if command -v gzip >/dev/null; then
  gzip -1 -c "$work/big.txt" >"$work/big.txt.gz"
  read -r w u s r < <(measure taskset -c "$core" "$decoder" "$work/big.txt.gz")
  row "gzip -1 input, csv" "$w" "$u" "$s" "$r" "$frames"
  rm -f "$work/big.txt.gz"
fi
if command -v zstd >/dev/null; then
  zstd -q -3 -c "$work/big.txt" >"$work/big.txt.zst"
  read -r w u s r < <(measure taskset -c "$core" "$decoder" "$work/big.txt.zst")
  row "zstd -3 input, csv" "$w" "$u" "$s" "$r" "$frames"
  rm -f "$work/big.txt.zst"
fi
rm -f "$work/big.txt"

# --jobs N over N files, each a different sky (seed), against --jobs 1 over the same.
per_file=$(( frames / maxjobs ))
for i in $(seq 1 "$maxjobs"); do "$generator" "$per_file" --seed "$i" >"$work/part$i.txt"; done
echo
echo "--jobs N over N files of $per_file frames each, CSV to /dev/null:"
echo
echo "| N | --jobs 1 wall s | --jobs N wall s | gain | peak RSS MiB |"
echo "|---|---|---|---|---|"
n=2
while [ "$n" -le "$maxjobs" ]; do
  files=()
  for i in $(seq 1 "$n"); do files+=("$work/part$i.txt"); done
  read -r w1 _ _ _ < <(measure "$decoder" --jobs 1 "${files[@]}")
  read -r wn _ _ rn < <(measure "$decoder" --jobs "$n" "${files[@]}")
  awk -v n="$n" -v a="$w1" -v b="$wn" -v r="$rn" 'BEGIN {
    printf "| %d | %.3f | %.3f | %.2f (%.2f N) | %.1f |\n", n, a, b, a / b, a / b / n, r / 1024 }'
  n=$(( n * 2 ))
done
