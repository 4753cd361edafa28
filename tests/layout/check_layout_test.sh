#!/bin/sh
# .ci/check-layout against a scratch copy of this tree's sources and README: the copy as
# it is passes (its <vector> and <gtest/gtest.h> are system headers), and each include
# below, added to modes/cpr.cpp, passes or fails as its arrow says, in either form.
#   check_layout_test.sh SOURCE_DIR
set -u
src=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$src" && git ls-files -co --exclude-standard README.md '*.cpp' '*.h' '*.hpp' '*.cc' |
  tar -cf - -T -) | tar -xf - -C "$scratch" || exit 1
cp "$scratch/modes/cpr.cpp" "$scratch/cpr.cpp.clean"
fail=0

out=$("$src/.ci/check-layout" "$scratch" 2>&1)
if [ $? -ne 0 ]; then
  echo "FAIL: the clean copy is refused:"; echo "$out"; fail=1
fi

# expected status | line added at the top of modes/cpr.cpp (modes/ may include nothing)
while IFS='|' read -r want line; do
  { printf '%s\n' "$line"; cat "$scratch/cpr.cpp.clean"; } >"$scratch/modes/cpr.cpp"
  out=$("$src/.ci/check-layout" "$scratch" 2>&1)
  got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: with '$line' the check gave $got, not $want:"; echo "$out"; fail=1
  elif [ "$want" = 1 ] && ! printf '%s\n' "$out" | grep -q '^check-layout: modes/cpr.cpp includes "sky/sky.h"'; then
    echo "FAIL: with '$line' the check does not name the include:"; echo "$out"; fail=1
  fi
done <<'CASES'
1|#include "sky/sky.h"
1|#include <sky/sky.h>
1|  #  include   <sky/sky.h>  // a comment
1|#include"sky/sky.h"
0|#include <vector>
0|#include <gtest/gtest.h>
0|#include <skylib/sky.h>
0|#include "modes/cpr.h"
CASES

[ $fail -eq 0 ] && echo "check_layout_test: the check refuses both forms and passes the clean tree"
exit $fail
