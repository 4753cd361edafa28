#!/usr/bin/env bash
# modes-decode against the floor (bench/floor.c: read, find line ends, hex to bytes,
# CRC-24, count; plain C at -O2) on one real-mix timed file (bench/timed_mix.sh), each
# run of ours beside a run of the floor in the same round so the machine's load falls on
# both alike. Prints rates and ratios (best of ROUNDS); nothing is asserted.
#   bench/targets.sh [DECODER [FRAMES [ROUNDS [CORE [JOBCORES]]]]]
#   (default build-bench/modes-decode 10000000 3, the last core, cores 0-7 for --jobs 8)
#   COPIES=1: the eight files copies, not eight names of one (see below)
# --jobs 8 is also set beside --jobs 1 over the same files on the same cores, and the
# floor beside eight floors at once on those cores (bench/floor_parallel.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
decoder=$(realpath "${1:-$root/build-bench/modes-decode}")
frames=${2:-10000000}
rounds=${3:-3}
core=${4:-$(( $(nproc) - 1 ))}
jobcores=${5:-0-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/modes-targets-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

cc -O2 -o "$work/floor" "$root/bench/floor.c"
"$root/bench/timed_mix.sh" "$frames" >"$work/mix.txt"
zstd -q -3 -c "$work/mix.txt" >"$work/mix.txt.zst"
gzip -6 -c "$work/mix.txt" >"$work/mix.txt.gz"
# The eight files of --jobs: the one file under eight names, or (COPIES=1) eight copies of
# it, 3.9 GB, so the readers do not share the page cache's pages.
for i in 1 2 3 4 5 6 7 8; do
  if [ -n "${COPIES:-}" ]; then cp "$work/mix.txt" "$work/job$i.txt"; else ln -s "$work/mix.txt" "$work/job$i.txt"; fi
done

# One run: wall seconds and peak RSS (KiB).
run() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null
  t1=$(date +%s%N)
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') $(cat "$work/rss")"
}
declare -A best rss
keep() {  # name wall rss
  if [ -z "${best[$1]:-}" ] || awk -v w="$2" -v b="${best[$1]}" 'BEGIN { exit !(w < b) }'; then
    best[$1]=$2
    rss[$1]=$3
  fi
}
one="taskset -c $core"
for _ in $(seq "$rounds"); do
  read -r w r < <(run $one "$work/floor" "$work/mix.txt"); keep floor "$w" "$r"
  read -r w r < <(run $one "$decoder" --format csv "$work/mix.txt"); keep csv "$w" "$r"
  read -r w r < <(run $one "$work/floor" "$work/mix.txt"); keep floor "$w" "$r"
  read -r w r < <(run $one "$decoder" --aircraft "$work/mix.txt"); keep aircraft "$w" "$r"
  read -r w r < <(run $one "$decoder" --format jsonl "$work/mix.txt"); keep jsonl "$w" "$r"
  read -r w r < <(run $one zstd -q -dc "$work/mix.txt.zst"); keep zstd_dc "$w" "$r"
  read -r w r < <(run $one "$decoder" --format csv "$work/mix.txt.zst"); keep csv_zst "$w" "$r"
  read -r w r < <(run $one gzip -dc "$work/mix.txt.gz"); keep gzip_dc "$w" "$r"
  read -r w r < <(run $one "$decoder" --format csv "$work/mix.txt.gz"); keep csv_gz "$w" "$r"
  read -r w r < <(run taskset -c "$jobcores" "$decoder" --format csv --jobs 8 "$work"/job?.txt)
  keep jobs8 "$w" "$r"
  # The same eight files one after the other on the same cores, and the floor eight
  # times at once, one a core: what those cores give, and what the machine gives.
  read -r w r < <(run taskset -c "$jobcores" "$decoder" --format csv --jobs 1 "$work"/job?.txt)
  keep jobs1 "$w" "$r"
  read -r w r < <(run "$root/bench/floor_parallel.sh" "$work/floor" "$work/job%.txt" "$jobcores")
  keep floor8 "$w" "$r"
done

rate() { awk -v f="$frames" -v w="$1" 'BEGIN { printf "%.2f", f / w / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "frames: $frames ($(stat -c %s "$work/mix.txt") bytes), core $core, --jobs on $jobcores;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| run | wall s | M frames/s | of the floor | peak RSS MiB |"
echo "|---|---|---|---|---|"
for k in floor csv jsonl aircraft; do
  echo "| $k | ${best[$k]} | $(rate "${best[$k]}") | $(ratio "${best[floor]}" "${best[$k]}") |" \
    "$(awk -v r="${rss[$k]}" 'BEGIN { printf "%.1f", r / 1024 }') |"
done
for z in zst:zstd_dc gz:gzip_dc; do
  s=${z%%:*} d=${z##*:}
  bound=$(awk -v a="${best[$d]}" -v b="${best[csv]}" 'BEGIN { printf "%.3f", a + b }')
  echo "| csv from .$s | ${best[csv_$s]} | $(rate "${best[csv_$s]}") | ×$(ratio "${best[csv_$s]}" "$bound") of ($d ${best[$d]} s + csv) |" \
    "$(awk -v r="${rss[csv_$s]}" 'BEGIN { printf "%.1f", r / 1024 }') |"
done
echo "| --jobs 8, 8 files | ${best[jobs8]} | $(rate "$(awk -v w="${best[jobs8]}" 'BEGIN { print w / 8 }')") |" \
  "×$(awk -v a="${best[csv]}" -v b="${best[jobs8]}" 'BEGIN { printf "%.2f", 8 * a / b }') of one file's rate;" \
  "×$(ratio "${best[jobs1]}" "${best[jobs8]}") of --jobs 1 on the same cores (${best[jobs1]} s) |" \
  "$(awk -v r="${rss[jobs8]}" 'BEGIN { printf "%.1f", r / 1024 }') |"
echo "| the floor 8 times at once, one a core | ${best[floor8]} | $(rate "$(awk -v w="${best[floor8]}" 'BEGIN { print w / 8 }')") |" \
  "×$(awk -v a="${best[floor]}" -v b="${best[floor8]}" 'BEGIN { printf "%.2f", 8 * a / b }') of one floor's rate | |"
