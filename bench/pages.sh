#!/usr/bin/env bash
# Prints the page checker's figures (bench/pagecheck) over every page of the report-text sets
# (scripts/report-text.sh) and of an "Analítico" run with 400 SIF numbers: rows orphaned from
# their heading, headings alone at a page foot, rows parted from their box list, pages of totals
# alone, overprinted words, words of a summary row past their column and text outside the paper.
# Every figure should be 0; the exit status is 1 when one is not. -v lists where each one is.
# Usage: bench/pages.sh [-v] [build folder (build-asan)]   (with the demo plant's env sourced:
#        scripts/pg.sh start DIR demo; . DIR/env). R200_REPORT=FILE checks the pages of another
#        r200-report (an earlier build's) with this build's checker.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
verbose=()
if [ "${1:-}" = -v ]; then verbose=(-v); shift; fi
build=${1:-$root/build-asan}
: "${R200_SERVER_NAME:?source an instance env first (scripts/pg.sh start DIR demo)}"
cmake --build "$build" -j2 --target r200-report page_check >/dev/null
report=${R200_REPORT:-$build/bin/r200-report}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
settings="$work/settings"
( umask 077; printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n' \
    "$R200_SERVER_NAME" "$R200_APP_USER" "$R200_APP_PASSWORD" > "$settings" )

# The sets of scripts/report-text.sh, then the long SIF list: the demo's two SIF numbers among
# 398 others.
sifs="1234,4471,$(seq -s, 5001 5398)"
sets=(
    "demo|--empresa 1 --opcao analitico --agrupar-enderecadas --dias-estoque 0,60"
    "analitico-todas|--empresa 0 --almoxarifado 0 --opcao analitico"
    "analitico-origem|--empresa 1 --opcao analitico --listar-sif origem --linha 10"
    "sintetico|--empresa 1 --opcao sintetico"
    "seq-abate|--empresa 1 --opcao seq-abate --listar-sif origem"
    "sif-mix|--empresa 1 --opcao analitico --sif 1234,4471 --mix 0 --sem-miudos"
    "datas|--empresa 1 --opcao sintetico --data-producao 01/10/2026,30/11/2026 --listar-bloqueadas --somente-disponiveis"
    "sif-400|--empresa 1 --opcao analitico --sif $sifs"
)
pdfs=()
for entry in "${sets[@]}"; do
    name=${entry%%|*}
    read -r -a options <<<"${entry#*|}"
    QT_QPA_PLATFORM=offscreen "$report" --settings "$settings" --pdf "$work/$name.pdf" "${options[@]}" \
        >/dev/null 2>"$work/$name.err" || { echo "pages: $name failed: $(cat "$work/$name.err")" >&2; exit 1; }
    pdfs+=("$work/$name.pdf")
done
"$build/bench/pagecheck/page_check" "${verbose[@]}" "${pdfs[@]}"
