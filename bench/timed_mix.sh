#!/usr/bin/env bash
# A real-mix timed frame file: the frames of the shared corpus's plain files (real
# recordings, every file's frames in turn, over and over) as recorder lines
# "<seconds since 1970>.<6 digits> *HEX;", re-timed from 1700000000 by steps of 1 to
# 199 microseconds (a fixed pseudo-random sequence), so every fraction digit pattern comes.
#   bench/timed_mix.sh FRAMES [CORPUS_DIR]   (to standard output)
set -euo pipefail
frames=${1:?frames}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${2:-$root/../shared/corpus}
[ -d "$corpus" ] || corpus=/work/shared/corpus
files=$(ls "$corpus"/real-*.txt | grep -v -- '-ts\.txt$')
# shellcheck disable=SC2086
grep -h '^\*' $files | awk -v n="$frames" '
  { f[k++] = $1 }
  END {
    s = 1700000000; us = 0; x = 12345
    for (i = 0; i < n; ++i) {
      x = (x * 69069 + 1) % 4294967296
      us += 1 + int(x / 65536) % 199
      if (us >= 1000000) { s += int(us / 1000000); us %= 1000000 }
      printf "%d.%06d %s\n", s, us, f[i % k]
    }
  }'
