#!/usr/bin/env bash
# The window never freezes: the report run through the report window on a million boxes
# (company 2, every warehouse), with a 10 ms timer measuring the longest gap of the window's
# event loop, up to the first page in the preview and over the whole generation, for each
# option. Target: no stall over 100 ms. Starts a private instance with the bench data (or uses
# the one in R200_BENCH_PG).
#   bench/ui-stall.sh [BUILD_DIR] [OPTIONS...]      options: 0 Analítico, 1 Sintético, 2 Seq. Abate
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
shift || true
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(1 2 0)

[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target ui_stall_bench >/dev/null

. "$here/bench/benchdb.sh"
cleanup() {
    bench_pg_stop
}
trap cleanup EXIT
bench_pg_start

echo "R200 window stalls: \"Visualiza\" on 1,000,000 boxes, company 2, every warehouse ($(grep -o 'CMAKE_BUILD_TYPE:STRING=.*' "$build/CMakeCache.txt"))"
names=(Analitico Sintetico SeqAbate)
for opcao in "${options[@]}"; do
    out=$(LANG=C QT_QPA_PLATFORM=offscreen "$build/bench/uistall/ui_stall_bench" "$opcao" 2 2>/dev/null)
    sed -n 's/^empresa /  typed: empresa /p' <<<"$out"
    sed -n 's/^stall /  stall /p' <<<"$out" | head -3
    echo "${names[$opcao]} pages=$(sed -n 's/^pages //p' <<<"$out") $(grep '^first_page_s=' <<<"$out")"
done
