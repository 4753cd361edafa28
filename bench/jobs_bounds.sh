#!/usr/bin/env bash
# --jobs 8 over eight copies of one real-mix file (bench/timed_mix.sh) against what the
# same cores give without it: eight separate processes of one file each, one a core (the
# best any design inside one process can do), and the floor (bench/floor.c) once and
# eight times at once. Each to /dev/null and, for ours, to a regular file (eight files
# for the separate processes). Best of ROUNDS, the load average printed each round;
# nothing is asserted.
#   bench/jobs_bounds.sh [DECODER [FRAMES [ROUNDS [CORE [JOBCORES]]]]]
#   (default build-bench/modes-decode 10000000 5, the last core, cores 0-7)
# BEFORE=OTHER_DECODER also runs that one's --jobs 8 in the same rounds, beside ours.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames_default=10000000 rounds_default=5 work_name=modes-jobs
source "$root/bench/run_args.sh"
[ "${#cores[@]}" -eq 8 ] || { echo "eight cores wanted, not $jobcores" >&2; exit 2; }

cc -O2 -o "$work/floor" "$root/bench/floor.c"
"$root/bench/timed_mix.sh" "$frames" >"$work/mix.txt"
for i in 1 2 3 4 5 6 7 8; do ln -s "$work/mix.txt" "$work/job$i.txt"; done

# Eight processes, one a core: "$@" with each file, to /dev/null or to a file each.
apart() {  # to_files cmd...
  local to=$1 k=0 pids=()
  shift
  for c in "${cores[@]}"; do
    k=$((k + 1))
    local dest=/dev/null
    [ "$to" = files ] && dest="$work/apart$k.out"
    taskset -c "$c" "$@" "$work/job$k.txt" >"$dest" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
}

# ... to eight files, then those joined into one: the user's way to one file without --jobs.
apart_joined() {
  apart files "$@"
  cat "$work"/apart?.out >"$work/joined.out"
}

declare -A best
time_of() {  # name cmd... (standard output as the command sets it)
  local t0 t1 w
  t0=$(date +%s%N)
  "${@:2}"
  t1=$(date +%s%N)
  w=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  if [ -z "${best[$1]:-}" ] || awk -v w="$w" -v b="${best[$1]}" 'BEGIN { exit !(w < b) }'; then
    best[$1]=$w
  fi
  rm -f "$work"/*.out
}
to_null() { "$@" >/dev/null; }
to_file() { "$@" >"$work/jobs.out"; }
for r in $(seq "$rounds"); do
  echo "round $r: load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  time_of floor to_null taskset -c "$core" "$work/floor" "$work/mix.txt"
  time_of one to_null taskset -c "$core" "$decoder" --format csv "$work/mix.txt"
  time_of jobs8 to_null taskset -c "$jobcores" "$decoder" --format csv --jobs 8 "$work"/job?.txt
  time_of apart8 apart null "$decoder" --format csv
  time_of floor8 apart null "$work/floor"
  time_of jobs8_file to_file taskset -c "$jobcores" "$decoder" --format csv --jobs 8 "$work"/job?.txt
  time_of apart8_file apart files "$decoder" --format csv
  time_of apart8_joined apart_joined "$decoder" --format csv
  if [ -n "${BEFORE:-}" ]; then
    time_of before8 to_null taskset -c "$jobcores" "$BEFORE" --format csv --jobs 8 "$work"/job?.txt
    time_of before8_file to_file taskset -c "$jobcores" "$BEFORE" --format csv --jobs 8 "$work"/job?.txt
  fi
done

x() { awk -v a="$1" -v b="$2" 'BEGIN { printf "×%.2f", 8 * a / b }'; }
r() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "frames: $frames a file ($(stat -c %s "$work/mix.txt") bytes), one file on core $core," \
  "eight on $jobcores; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| run | wall s | of one on core $core × 8 | ours against it |"
echo "|---|---|---|---|"
echo "| the floor, one file | ${best[floor]} | | |"
echo "| the floor, 8 processes | ${best[floor8]} | $(x "${best[floor]}" "${best[floor8]}") | |"
echo "| csv, one file | ${best[one]} | | |"
echo "| csv, 8 processes to /dev/null | ${best[apart8]} | $(x "${best[one]}" "${best[apart8]}") | |"
echo "| csv \`--jobs 8\` to /dev/null | ${best[jobs8]} | $(x "${best[one]}" "${best[jobs8]}") |" \
  "$(r "${best[apart8]}" "${best[jobs8]}") of 8 processes |"
echo "| csv, 8 processes to 8 files | ${best[apart8_file]} | $(x "${best[one]}" "${best[apart8_file]}") | |"
echo "| csv, 8 processes to 8 files, then \`cat\` into one | ${best[apart8_joined]} | $(x "${best[one]}" "${best[apart8_joined]}") | |"
echo "| csv \`--jobs 8\` to a file | ${best[jobs8_file]} | $(x "${best[one]}" "${best[jobs8_file]}") |" \
  "$(r "${best[apart8_file]}" "${best[jobs8_file]}") of 8 processes to 8 files |"
if [ -n "${BEFORE:-}" ]; then
  echo "| $BEFORE \`--jobs 8\` to /dev/null | ${best[before8]} | $(x "${best[one]}" "${best[before8]}") |" \
    "$(r "${best[apart8]}" "${best[before8]}") of 8 processes |"
  echo "| $BEFORE \`--jobs 8\` to a file | ${best[before8_file]} | $(x "${best[one]}" "${best[before8_file]}") |" \
    "$(r "${best[apart8_file]}" "${best[before8_file]}") of 8 processes to 8 files |"
fi
