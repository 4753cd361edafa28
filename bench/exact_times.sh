#!/usr/bin/env bash
# Every recorder's time comes back exactly: FRAMES re-timed real lines (bench/timed_mix.sh)
# through the decoder as CSV and JSON lines, each record's time compared, as text, with
# the time on its input line. Prints the counts; exits 1 on any difference.
#   bench/exact_times.sh [DECODER [FRAMES]]   (default build/modes-decode 1000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
decoder=$(realpath "${1:-$root/build/modes-decode}")
frames=${2:-1000000}
work=$(mktemp -d "${TMPDIR:-/tmp}/modes-times-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$root/bench/timed_mix.sh" "$frames" >"$work/in.txt"
"$decoder" --format csv "$work/in.txt" >"$work/out.csv"
"$decoder" --format jsonl "$work/in.txt" >"$work/out.jsonl"
# CSV: the columns named time and line. JSON: "time":...[,"clock":N],"line":N.
awk -F, 'NR == FNR { t[FNR] = $1; next }
         FNR == 1 { for (i = 1; i <= NF; ++i) c[$i] = i; next }
         { ++records; if ($c["time"] != t[$c["line"]]) ++wrong }
         END { printf "csv: %d records, %d with a time unlike their line'"'"'s\n", records, wrong
               exit wrong > 0 || records == 0 }' FS=' ' "$work/in.txt" FS=, "$work/out.csv"
awk 'NR == FNR { t[FNR] = $1; next }
     { match($0, /^\{"time":[^,]*,"line":[0-9]*/); split(substr($0, 9, RLENGTH - 8), a, /,"line":/)
       ++records; if (a[1] != t[a[2]]) ++wrong }
     END { printf "jsonl: %d records, %d with a time unlike their line'"'"'s\n", records, wrong
           exit wrong > 0 || records == 0 }' "$work/in.txt" "$work/out.jsonl"
