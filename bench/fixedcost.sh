#!/usr/bin/env bash
# The fixed cost of a report run on a small selection (one warehouse: company 3's only
# warehouse of the million-box plant, "Analítico" to PDF): the time from the process's start
# to the run's statement, and from the last page laid out to the end of the module, as
# report_bench measures them. Three runs; prints the median of each part and the machine's
# load. Starts a private instance with the bench data (or uses the one in R200_BENCH_PG).
#   bench/fixedcost.sh [BUILD_DIR]
# The last line:
#   FIXED start_to_statement_s=… end_after_rows_s=… fixed_cost_s=… load=…
set -euo pipefail
export R200_BENCH_SERVER_CPU=${R200_BENCH_SERVER_CPU-0}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target report_bench >/dev/null

. "$here/bench/benchdb.sh"
work=$(mktemp -d /tmp/r200-bench-fixed.XXXXXX)
cleanup() {
    bench_pg_stop
    rm -rf "$work"
}
trap cleanup EXIT
bench_pg_start

starts=() ends=() fixed=()
for run in 1 2 3; do
    out=$(LANG=C QT_QPA_PLATFORM=offscreen "$build/bench/report/report_bench" 0 "$work/run.pdf" "$work/run" \
          --empresa 3 2>/dev/null)
    starts+=("$(sed -n 's/^start to statement \(.*\) s$/\1/p' <<<"$out")")
    ends+=("$(sed -n 's/^end after rows \(.*\) s$/\1/p' <<<"$out")")
    fixed+=("$(sed -n 's/^fixed cost \(.*\) s$/\1/p' <<<"$out")")
    echo "run $run: start to statement ${starts[-1]} s, end after rows ${ends[-1]} s, $(pdfinfo "$work/run.pdf" | sed -n 's/^Pages: *//p') pages"
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
echo "FIXED start_to_statement_s=$(median "${starts[@]}") end_after_rows_s=$(median "${ends[@]}") fixed_cost_s=$(median "${fixed[@]}") load=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' ,)"
