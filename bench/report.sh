#!/usr/bin/env bash
# The report on a million boxes: for each of the three options, the run of the report window
# from the filters to the whole PDF, with filters that select about 100,000 boxes (company 2,
# every warehouse), and beside it the floor: psql fetching the same summary rows and boxes
# into /dev/null in the fewest statements (the run's one statement). Starts a private
# instance with the bench data (or uses the one in R200_BENCH_PG).
#   bench/report.sh [BUILD_DIR]
# The last lines, one per option:
#   OPTION first_page_s=… whole_s=… floor_s=… ratio=… statements=… peak_mb=…
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target report_bench >/dev/null

. "$here/bench/benchdb.sh"
work=$(mktemp -d /tmp/r200-bench-report.XXXXXX)
cleanup() {
    bench_pg_stop
    rm -rf "$work"
}
trap cleanup EXIT
bench_pg_start

psql_time() { # script -> seconds
    local t0 t1
    t0=$(date +%s.%N)
    PGPASSWORD=$R200_ADMIN_PASSWORD psql -X -q -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" -d r200 \
        -v ON_ERROR_STOP=1 -f "$1" >/dev/null
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}

filters=(--empresa 2 --almoxarifado 0)
boxes=$(PGPASSWORD=$R200_ADMIN_PASSWORD psql -X -qAt -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" -d r200 -c \
  "SELECT count(*) FROM veska_pcp.lote_entrada le JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado)
    WHERE a.codigo_empresa = 2 AND le.cancelado = 0 AND le.expedido = 0 AND le.bloqueado = 0")
echo "R200 report benchmark: 1,000,000 boxes; filters ${filters[*]} select $boxes boxes in stock"
echo "floor: psql fetching the same summary rows and boxes into /dev/null in one statement; ratio = whole / floor"
names=(Analitico Sintetico SeqAbate)
lines=()
for opcao in 0 1 2; do
    out=$(LANG=C QT_QPA_PLATFORM=offscreen "$build/bench/report/report_bench" "$opcao" "$work/r$opcao.pdf" "$work/floor$opcao" "${filters[@]}" 2>/dev/null)
    first=$(sed -n 's/^first page \(.*\) s$/\1/p' <<<"$out")
    whole=$(sed -n 's/^whole pdf \(.*\) s$/\1/p' <<<"$out")
    stmts=$(sed -n 's/^statements sent \([0-9]*\),.*$/\1/p' <<<"$out")
    peak=$(sed -n 's/^peak memory \(.*\) MB$/\1/p' <<<"$out")
    pages=$(pdfinfo "$work/r$opcao.pdf" | sed -n 's/^Pages: *//p')
    floor=$(psql_time "$work/floor$opcao.same")
    ratio=$(awk -v w="$whole" -v f="$floor" 'BEGIN { printf "%.2f", w / f }')
    echo "${names[$opcao]}: $pages pages"
    lines+=("${names[$opcao]} first_page_s=$first whole_s=$whole floor_s=$floor ratio=$ratio statements=$stmts peak_mb=$peak")
done
printf '%s\n' "${lines[@]}"
