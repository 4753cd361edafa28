#!/usr/bin/env bash
# The floor program once on each of the given cores, all at once, on the same file: how
# far the machine itself carries eight readers side by side. Exits when the last ends.
#   bench/floor_parallel.sh FLOOR FILE CORES   (CORES as taskset takes them: 0-7, 0,2,4)
# A % in FILE stands for 1 on the first core, 2 on the second, ...: a file each.
set -euo pipefail
floor=$1 file=$2 cores=$3
pids=() n=0
for c in $(echo "$cores" | tr ',' ' '); do
  if [[ $c == *-* ]]; then list=$(seq "${c%-*}" "${c#*-}"); else list=$c; fi
  for k in $list; do
    n=$((n + 1))
    taskset -c "$k" "$floor" "${file//%/$n}" >/dev/null &
    pids+=($!)
  done
done
for p in "${pids[@]}"; do wait "$p"; done
