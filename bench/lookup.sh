#!/usr/bin/env bash
# Box-label pick list on a million boxes: time to the first rows in the lookup dialog at a
# first and at a second opening (the cursor's session kept), time to read every row, and the
# ratio against the same rows read by libpq in one statement. Starts a private instance with the bench data (or uses the one in
# R200_BENCH_PG if given), builds the benchmark and prints the figures.
#   bench/lookup.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target lookup_bench >/dev/null

. "$here/bench/benchdb.sh"
trap bench_pg_stop EXIT
bench_pg_start
QT_QPA_PLATFORM=offscreen LANG=pt_BR.UTF-8 "$build/bench/lookup/lookup_bench"
