#!/bin/sh
# Builds the report-engine benchmark (release build, own build folder) and prints its figures:
# the full shape (20,000 master rows) with the PDF, set against the rate at which one core
# compresses one of Qt's PDF pages at zlib level 6 (pdf_vs_deflate_bound, measured in the same
# run), a run of about 1,000 pages, then 200,000 master rows (about 32,000 pages) with the PDF:
# peak memory stays flat as the report grows, since finished pages wait in a temporary file and
# the PDF is written as it goes. R200_BENCH_LARGE_PDF=0 lays that one out only.
# Usage: bench/engine.sh [build folder (build-bench)]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DR200_SANITIZE=OFF >/dev/null
cmake --build "$build" -j2 --target engine_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen LANG=pt_BR.UTF-8
echo "== 20,000 master rows, layout and PDF"
"$build/bench/engine/engine_bench" 20000 "$out/report.pdf"
echo "== about 1,000 pages, layout only"
"$build/bench/engine/engine_bench" 6200
if [ "${R200_BENCH_LARGE_PDF:-1}" = 1 ]; then
    echo "== 200,000 master rows, layout and PDF"
    "$build/bench/engine/engine_bench" 200000 "$out/large.pdf"
else
    echo "== 200,000 master rows, layout only"
    "$build/bench/engine/engine_bench" 200000
fi
