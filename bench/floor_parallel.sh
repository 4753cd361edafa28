#!/usr/bin/env bash
# The floor program once on each of the given cores, all at once, on the same file: how
# far the machine itself carries eight readers side by side. Exits when the last ends.
#   bench/floor_parallel.sh FLOOR FILE CORES   (CORES as taskset takes them: 0-7, 0,2,4)
set -euo pipefail
floor=$1 file=$2 cores=$3
pids=()
for c in $(echo "$cores" | tr ',' ' '); do
  if [[ $c == *-* ]]; then
    for k in $(seq "${c%-*}" "${c#*-}"); do
      taskset -c "$k" "$floor" "$file" >/dev/null &
      pids+=($!)
    done
  else
    taskset -c "$c" "$floor" "$file" >/dev/null &
    pids+=($!)
  fi
done
for p in "${pids[@]}"; do wait "$p"; done
