#!/usr/bin/env bash
# The text a reader sees, for a table of filter sets: renders each through r200-report and
# keeps `pdftotext -layout` with the print date and time masked and runs of blanks squeezed
# (the printed time's width moves the columns pdftotext guesses), one file per set, so that
# two builds (or two servers) can be compared with `diff -r`.
#   scripts/report-text.sh BIN_DIR OUT_DIR      (with an instance's env sourced; the demo
#                                                plant gives the filters something to show)
# Before and after a change to the run:  report-text.sh old/bin /tmp/a; report-text.sh new/bin /tmp/b; diff -r /tmp/a /tmp/b
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
: "${R200_SERVER_NAME:?source an instance env first (scripts/pg.sh start DIR demo)}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
settings="$work/settings"
( umask 077; printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n' \
    "$R200_SERVER_NAME" "$R200_APP_USER" "$R200_APP_PASSWORD" > "$settings" )

# name | options
sets=(
    "demo|--empresa 1 --opcao analitico --agrupar-enderecadas --dias-estoque 0,60"
    "analitico-todas|--empresa 0 --almoxarifado 0 --opcao analitico"
    "analitico-origem|--empresa 1 --opcao analitico --listar-sif origem --linha 10"
    "sintetico|--empresa 1 --opcao sintetico"
    "seq-abate|--empresa 1 --opcao seq-abate --listar-sif origem"
    "sif-mix|--empresa 1 --opcao analitico --sif 1234,4471 --mix 0 --sem-miudos"
    "datas|--empresa 1 --opcao sintetico --data-producao 01/10/2026,30/11/2026 --listar-bloqueadas --somente-disponiveis"
)
for entry in "${sets[@]}"; do
    name=${entry%%|*}
    read -r -a options <<<"${entry#*|}"
    QT_QPA_PLATFORM=offscreen "$bin/r200-report" --settings "$settings" --pdf "$work/$name.pdf" "${options[@]}" \
        >/dev/null 2>"$work/$name.err" || { echo "report-text: $name failed: $(cat "$work/$name.err")" >&2; exit 1; }
    pdftotext -layout "$work/$name.pdf" - \
        | sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}(:[0-9]{2})?#DD/MM/YYYY HH:MM#g; s/ +/ /g' > "$out/$name.txt"
    echo "$name: $(grep -c . "$out/$name.txt") lines"
done
