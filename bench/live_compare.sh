#!/usr/bin/env bash
# Live mode side by side: the load program (bench/live_load) drives two builds of the
# program in turn, run after run, so both see the same host. One line a run.
#   bench/live_compare.sh BEFORE AFTER [SECONDS [BUSY]]
#     BEFORE, AFTER  the two modes-console binaries (any path)
#     SECONDS        length of each full-rate run (default 60; idle runs take 10)
#     BUSY           spinning processes of the busy-host runs (default: the cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
load=${LIVE_LOAD:-$root/build-bench/bench/live_load}
before=$1
after=$2
seconds=${3:-60}
busy=${4:-$(nproc)}

run() {  # label binary args...
  local label=$1 bin=$2
  shift 2
  local out
  out=$("$load" --binary "$bin" "$@" 2>&1 || true)
  local rate lost cpu rss main machine
  rate=$(sed -n 's/^bytes sent .*(\([0-9]*\) bytes\/s.*/\1/p' <<<"$out")
  lost=$(sed -n 's/^bytes lost *\([0-9]*\).*/\1/p' <<<"$out")
  cpu=$(sed -n 's/^processor use *\([0-9.]*\)%.*/\1/p' <<<"$out")
  rss=$(sed -n 's/^peak RSS *\([0-9]*\) KiB.*/\1/p' <<<"$out")
  # Thread lines: "thread NAME  X% of one core, W wake-ups/s ..."; the main thread is
  # the first, the machine thread the second (unnamed before the change).
  main=$(grep '^thread' <<<"$out" | sed -n '1s/.*core, \([0-9.]*\) wake-ups.*/\1/p')
  machine=$(grep '^thread' <<<"$out" | sed -n '2s/.*core, \([0-9.]*\) wake-ups.*/\1/p')
  printf '%-34s %-7s %8s B/s  lost %-7s cpu %5s%%  wake/s main %7s machine %8s  RSS %s KiB  (load %s)\n' \
    "$*" "$label" "${rate:--}" "${lost:--}" "${cpu:--}" "${main:--}" "${machine:--}" "${rss:--}" \
    "$(cut -d' ' -f1 /proc/loadavg)"
}

for args in "--uart1 16550a" "--uart1 16450" "--uart1 8250" \
            "--uart1 16550a --busy $busy" "--uart1 8250 --busy $busy"; do
  # shellcheck disable=SC2086
  run before "$before" --seconds "$seconds" $args
  # shellcheck disable=SC2086
  run after "$after" --seconds "$seconds" $args
done
run before "$before" --idle --seconds 10
run after "$after" --idle --seconds 10
