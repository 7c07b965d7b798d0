#!/usr/bin/env bash
# The report's rows as spreadsheets on a million boxes: the all-companies "Analítico" (every
# box of the plant, each listed under its row) through r200-report, written as the PDF alone
# (the floor: the same run, its rows laid out as pages), as XLSX alone, as CSV alone, and as all
# three from one reading of the rows. Each is timed from start to exit, with its peak resident
# memory. Starts a private instance with the bench data (or uses the one in R200_BENCH_PG).
#   bench/sheets.sh [BUILD_DIR]
# The last lines, one per output:
#   OUTPUT s=… peak_mb=… size_mb=… ratio_to_pdf=…
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target r200-report >/dev/null

. "$here/bench/benchdb.sh"
work=$(mktemp -d /tmp/r200-bench-sheets.XXXXXX)
cleanup() {
    bench_pg_stop
    rm -rf "$work"
}
trap cleanup EXIT
bench_pg_start
( umask 077; printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n' \
    "$R200_SERVER_NAME" "$R200_APP_USER" "$R200_APP_PASSWORD" > "$work/settings" )

filters=(--empresa 0 --almoxarifado 0 --opcao analitico)
echo "R200 spreadsheet benchmark: 1,000,000 boxes; filters ${filters[*]}"

# run NAME OUTPUT-OPTIONS...: prints "s peak_mb" of one r200-report run.
run() {
    local name=$1; shift
    LANG=C QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%e %M' -o "$work/$name.time" \
        "$build/bin/r200-report" --settings "$work/settings" "$@" "${filters[@]}" >"$work/$name.out" 2>"$work/$name.err" \
        || { echo "sheets: $name failed: $(cat "$work/$name.err")" >&2; exit 1; }
    awk '{ printf "%.2f %.1f", $1, $2 / 1024 }' "$work/$name.time"
}
size_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }

read -r pdf_s pdf_mb <<<"$(run pdf --pdf "$work/r.pdf")"
read -r xlsx_s xlsx_mb <<<"$(run xlsx --xlsx "$work/r.xlsx")"
read -r csv_s csv_mb <<<"$(run csv --csv "$work/r.csv")"
read -r all_s all_mb <<<"$(run all --pdf "$work/a.pdf" --xlsx "$work/a.xlsx" --csv "$work/a.csv")"
grep -h 'go on in' "$work/xlsx.out" || true
echo "PDF: $(pdfinfo "$work/r.pdf" | sed -n 's/^Pages: *//p') pages"
ratio() { awk -v a="$1" -v b="$pdf_s" 'BEGIN { printf "%.2f", a / b }'; }
echo "pdf s=$pdf_s peak_mb=$pdf_mb size_mb=$(size_mb "$work/r.pdf") ratio_to_pdf=1.00"
echo "xlsx s=$xlsx_s peak_mb=$xlsx_mb size_mb=$(size_mb "$work/r.xlsx") ratio_to_pdf=$(ratio "$xlsx_s")"
echo "csv s=$csv_s peak_mb=$csv_mb size_mb=$(size_mb "$work/r.csv") ratio_to_pdf=$(ratio "$csv_s")"
echo "pdf+xlsx+csv s=$all_s peak_mb=$all_mb ratio_to_pdf=$(ratio "$all_s")"
