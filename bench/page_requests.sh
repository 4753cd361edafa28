#!/usr/bin/env bash
# The map page's server under curl: three documents on one kept-alive connection (the
# first request against the two after it), then N requests of each kind, one curl each
# way: kept alive, a new connection each (Connection: close), and kept alive with the
# document's ETag sent back (304, no body). Prints each figure; asserts nothing.
#   bench/page_requests.sh build/modes-console [N]
set -euo pipefail
program=$(realpath "${1:?usage: bench/page_requests.sh PROGRAM [N]}")
n=${2:-2000}
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
(cd "$dir" && exec "$program" --live --http 0 </dev/null >/dev/null 2>"$dir/err") &
pid=$!
for _ in $(seq 100); do
  grep -q 'map page on' "$dir/err" 2>/dev/null && break
  sleep 0.1
done
base=$(grep -o 'http://[0-9.:]*' "$dir/err" | head -1)
echo "server: $base ($program)"

echo "three documents on one connection, seconds from the start of each transfer:"
for round in 1 2 3; do
  curl -s -o /dev/null -o /dev/null -o /dev/null -w '%{time_total} ' \
    "$base/" "$base/data/aircraft.json" "$base/data/receiver.json"
  echo
done

# curl's own wall time over n transfers of one URL (the query string is ignored).
rate() {
  local what=$1
  shift
  local start end
  start=$(date +%s.%N)
  curl -s -o /dev/null "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v n="$n" -v s="$start" -v e="$end" -v w="$what" \
    'BEGIN { printf "%-46s %8.0f requests/s (%.3f s for %d)\n", w, n / (e - s), e - s, n }'
}
urls() { echo "$base$1?[1-$n]"; }
rate "aircraft.json, kept alive" "$(urls /data/aircraft.json)"
rate "aircraft.json, a new connection each" -H 'Connection: close' "$(urls /data/aircraft.json)"
rate "leaflet.js gzip, kept alive" --compressed "$(urls /leaflet.js)"
tag=$(curl -s --compressed -D - -o /dev/null "$base/leaflet.js" | tr -d '\r' |
  awk -F': ' 'tolower($1) == "etag" { print $2 }')
rate "leaflet.js gzip, kept alive, If-None-Match (304)" --compressed -H "If-None-Match: $tag" \
  "$(urls /leaflet.js)"
bytes=$(curl -s --compressed -o /dev/null -w '%{size_download}' "$base/leaflet.js")
echo "leaflet.js gzip: $bytes bytes of body per 200, none per 304 (ETag $tag)"
