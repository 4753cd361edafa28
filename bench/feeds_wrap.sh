#!/bin/sh
# live_load --binary bench/feeds_wrap.sh: the load run with every feed and the page open.
# Starts bench's feeds_load on the ports, then runs modes-console with the feeds and the
# arguments live_load gives (the same process, so live_load measures it as usual).
#   FEEDS_STALLED=1      also one SBS client that never reads
#   FEEDS_REPORT=PATH    where feeds_load writes what its clients got (default
#                        build-bench/feeds_load.txt)
#   FEEDS_PORT=N         first of the four ports used (default 39400)
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${FEEDS_BUILD:-$here/build-bench}
port=${FEEDS_PORT:-39400}
raw=$port sbs=$((port + 1)) beast=$((port + 2)) http=$((port + 3))
stalled=
[ "${FEEDS_STALLED:-0}" = 1 ] && stalled=--stalled
"$bench/bench/feeds_load" --raw $raw --sbs $sbs --beast $beast --http $http $stalled \
  > "${FEEDS_REPORT:-$bench/feeds_load.txt}" 2>&1 </dev/null &
exec "$bench/modes-console" --raw-out $raw --sbs-out $sbs --beast-out $beast --http $http "$@"
