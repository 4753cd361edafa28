#!/bin/sh
# DuckDB reads modes-decode's CSV and JSON lines: tests/batch/duckdb_check.mjs does the
# reading. Node and @duckdb/node-api (npm ci at the top) must be there: without them the
# test is skipped (77) on a developer's machine and fails under CI=true.
#   duckdb_check.sh MODES_DECODE DATA_DIR
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
missing=""
command -v node >/dev/null 2>&1 || missing="node"
[ -z "$missing" ] && [ ! -d "$root/node_modules/@duckdb/node-api" ] &&
  missing="@duckdb/node-api (run npm ci at the top)"
if [ -n "$missing" ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "duckdb_check: $missing is missing, and CI=true: failing" >&2
    exit 1
  fi
  echo "duckdb_check: $missing is missing: skipped" >&2
  exit 77
fi
exec node "$here/duckdb_check.mjs" "$@"
