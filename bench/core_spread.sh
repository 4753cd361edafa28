#!/usr/bin/env bash
# How evenly the cores carry eight like programs at once: each of a register-only loop
# (bench/register_loop.c), the floor (bench/floor.c) and modes-decode --format csv alone
# on CORE, then once on each of JOBCORES at the same time, and --jobs 8 over eight copies
# of the file; every run's seconds, core by core, each round (nothing is asserted). A
# --jobs 8 over eight equal files ends with its slowest core, so the spread of the
# eight-at-once rows is what it can reach.
#   bench/core_spread.sh [DECODER [FRAMES [ROUNDS [CORE [JOBCORES]]]]]
#   (default build-bench/modes-decode 2500000 5, the last core, cores 0-7)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames_default=2500000 rounds_default=5 work_name=modes-spread
source "$root/bench/run_args.sh"

cc -O2 -o "$work/floor" "$root/bench/floor.c"
cc -O2 -o "$work/register_loop" "$root/bench/register_loop.c"
"$root/bench/timed_mix.sh" "$frames" >"$work/mix.txt"
for i in 1 2 3 4 5 6 7 8; do ln -s "$work/mix.txt" "$work/job$i.txt"; done

ms() {  # milliseconds of "$@", its output dropped
  local t0
  t0=$(date +%s%N)
  "$@" >/dev/null
  echo $((($(date +%s%N) - t0) / 1000000))
}
# "$@" alone on $core, then once on each of the cores at once: alone | each core's | slowest/alone
spread() {
  local name=$1 alone slow=0 line=""
  shift
  alone=$(ms taskset -c "$core" "$@")
  for c in "${cores[@]}"; do ms taskset -c "$c" "$@" >"$work/ms.$c" & done
  wait
  for c in "${cores[@]}"; do
    local t
    t=$(cat "$work/ms.$c")
    line+=" $c:$t"
    [ "$t" -gt "$slow" ] && slow=$t
  done
  echo "$name | alone $alone |$line | slowest ×$(awk -v a="$alone" -v s="$slow" 'BEGIN { printf "%.2f", s / a }') of alone"
}
for r in $(seq "$rounds"); do
  echo "round $r: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  spread register_loop "$work/register_loop"
  spread floor "$work/floor" "$work/mix.txt"
  spread csv "$decoder" --format csv "$work/mix.txt"
  alone=$(ms taskset -c "$core" "$decoder" --format csv "$work/mix.txt")
  jobs=$(ms taskset -c "$jobcores" "$decoder" --format csv --jobs 8 "$work"/job?.txt)
  echo "csv --jobs 8 | alone $alone | $jobs | ×$(awk -v a="$alone" -v j="$jobs" 'BEGIN { printf "%.2f", 8 * a / j }') of one file's rate"
done
