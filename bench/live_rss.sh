#!/usr/bin/env bash
# Memory and processor use of a live run: the real program in live mode (choice 4) on
# the built-in receiver for SECONDS, then a key ends the mode and the input ends the
# program. Prints the peak RSS and the CPU time over the wall time; nothing is asserted.
#   bench/live_rss.sh [PROGRAM [SECONDS]]   (default build-bench/modes-console, 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build-bench/modes-console}")
seconds=${2:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/modes-live-XXXXXX")
trap 'rm -rf "$work"' EXIT

cd "$work"
{ printf '4\n'; sleep "$seconds"; printf 'x\n'; } |
  /usr/bin/time -f '%e %U %S %M' -o time "$program" --com1 demo --com2 none >out 2>err
read -r wall user sys rss <time
frames=$(grep -c '^\*' File.log || true)
awk -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v f="$frames" -v b="$(stat -c %s File.log)" 'BEGIN {
  printf "live run: %.1f s, %d bytes (%d frames) received into File.log\n", w, b, f
  printf "peak RSS %d KiB; CPU %.2f s user + %.2f s system = %.1f %% of one core\n", r, u, s, (w > 0 ? 100 * (u + s) / w : 0)
}'
