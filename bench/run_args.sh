# Sourced by the scripts that time modes-decode on a core and on a set of cores: their
# arguments [DECODER [FRAMES [ROUNDS [CORE [JOBCORES]]]]] into decoder, frames, rounds,
# core (default the last) and jobcores (default 0-7), the latter's cores one by one in
# cores, and a work folder (also TMPDIR) removed on exit. Before sourcing: root, and
# frames_default, rounds_default, work_name.
decoder=$(realpath "${1:-$root/build-bench/modes-decode}")
frames=${2:-$frames_default}
rounds=${3:-$rounds_default}
core=${4:-$(($(nproc) - 1))}
jobcores=${5:-0-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/$work_name-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
cores=()
for c in $(echo "$jobcores" | tr ',' ' '); do
  if [[ $c == *-* ]]; then cores+=($(seq "${c%-*}" "${c#*-}")); else cores+=("$c"); fi
done
