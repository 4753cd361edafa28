#!/usr/bin/env bash
# Two builds of modes-decode on every frame file of tests/data and the shared corpus, as
# CSV and JSON lines, per message and per aircraft, and with --fix --stats: which outputs
# differ, and in how many lines. A `clock` column the older build lacks is left out of
# the newer one's output first, so only changed values count.
#   bench/compare_outputs.sh OLD_DECODER NEW_DECODER [CORPUS_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
corpus=${3:-$root/../shared/corpus}
[ -d "$corpus" ] || corpus=/work/shared/corpus
work=$(mktemp -d "${TMPDIR:-/tmp}/modes-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
drop_clock() {  # format file
  if [ "$1" = csv ] && head -1 "$2" | grep -q '^time,clock,'; then
    cut -d, -f2 --complement "$2"
  else
    sed 's/"clock":[0-9]*,//' "$2"
  fi
}
same=0 differ=0
for f in "$root"/tests/data/*.txt "$corpus"/*.txt; do
  for run in "csv:--format csv" "jsonl:--format jsonl" "csv:--aircraft --format csv" \
             "jsonl:--aircraft --format jsonl" "csv:--fix --stats --format csv"; do
    format=${run%%:*} args=${run#*:}
    # shellcheck disable=SC2086
    "$old" $args "$f" >"$work/old" 2>"$work/old.err" || true
    # shellcheck disable=SC2086
    "$new" $args "$f" >"$work/new" 2>"$work/new.err" || true
    if head -1 "$work/old" | grep -q '^time,line,\|^{"time"\|^{"line"'; then
      drop_clock "$format" "$work/new" >"$work/new.kept"
    else
      cp "$work/new" "$work/new.kept"
    fi
    if cmp -s "$work/old" "$work/new.kept" && cmp -s "$work/old.err" "$work/new.err"; then
      same=$((same + 1))
    else
      differ=$((differ + 1))
      lines=$(diff "$work/old" "$work/new.kept" | grep -c '^>' || true)
      echo "differs: $(basename "$f") $args: $lines lines"
    fi
  done
done
echo "$same outputs identical, $differ differ"
