#!/usr/bin/env bash
# The command lines of r200-report and r200-host as a user types them: help and version on
# standard output, refusals with exit status 2 and a reason, options in any order.
#   host_command_line.sh BIN_DIR     (with the test instance's env exported)
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

settings="$work/settings"
( umask 077; printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n' \
    "$R200_SERVER_NAME" "$R200_APP_USER" "$R200_APP_PASSWORD" > "$settings" )

# expect STATUS OUTPUT-PATTERN COMMAND...: the exit status and a line of its output.
expect() {
    local status=$1 pattern=$2; shift 2
    local out rc
    out=$("$@" 2>&1 </dev/null); rc=$?
    [ "$rc" = "$status" ] || { fail "$* exited $rc, not $status: $out"; return; }
    grep -qE -- "$pattern" <<<"$out" || fail "$* printed no line matching '$pattern': $out"
}

expect 0 '^usage: r200-report' "$bin/r200-report" --help
expect 0 '^usage: r200-host' "$bin/r200-host" --help
[ -z "$("$bin/r200-report" --help 2>&1 >/dev/null)" ] || fail "r200-report --help writes to standard error"
pdf="$work/r.pdf"
expect 2 'dias-estoque takes a whole number' "$bin/r200-report" --settings "$settings" --pdf "$pdf" --dias-estoque abc,1
expect 2 'dias-estoque takes a whole number' "$bin/r200-report" --settings "$settings" --pdf "$pdf" --dias-estoque 0,99999999999
expect 2 'empresa takes a whole number' "$bin/r200-report" --settings "$settings" --pdf "$pdf" --empresa 99999999999
expect 2 'camara takes a whole number' "$bin/r200-report" --settings "$settings" --pdf "$pdf" --camara 1x
expect 2 'not a regular file' "$bin/r200-report" --settings "$work" --pdf "$pdf"
expect 2 'not a regular file' "$bin/r200-host" --settings "$work"
expect 2 'Dias Estoque Final não pode ser menor' "$bin/r200-report" --settings "$settings" --pdf "$pdf" --dias-estoque 10,5
expect 2 'Produto não localizado' "$bin/r200-report" --settings "$settings" --pdf "$pdf" --produto 999999

# The company's default warehouse applies only when no warehouse is given, whatever the order.
warehouse() {
    rm -f "$pdf"
    "$bin/r200-report" --settings "$settings" --pdf "$pdf" "$@" >/dev/null 2>&1 || { echo "run failed"; return; }
    pdftotext -layout "$pdf" - | grep -o 'Almoxarifado: [^ ]* - [^ ]*' | head -1
}
all=$(warehouse --almoxarifado 0 --empresa 1)
[ "$all" = "$(warehouse --empresa 1 --almoxarifado 0)" ] || fail "--almoxarifado 0 --empresa 1 and the other order differ"
[ "$all" = "Almoxarifado: 0 - <Todos>" ] || fail "an explicit warehouse 0 printed '$all'"
[ "$(warehouse --empresa 1)" = "Almoxarifado: 101 - Estoque" ] || fail "company 1 alone printed '$(warehouse --empresa 1)'"

# A login that names no real locale (C.UTF-8, POSIX) reads weights in the report's own
# notation: a decimal comma, never "101.170" for a hundred and one kilograms.
for lang in C.UTF-8 POSIX; do
    rm -f "$pdf"
    LANG=$lang LC_ALL= "$bin/r200-report" --settings "$settings" --pdf "$pdf" --empresa 1 --opcao sintetico >/dev/null 2>&1 \
        || fail "LANG=$lang: the run failed"
    pdftotext -layout "$pdf" - | grep -qE '[0-9],[0-9]{3}( |$)' || fail "LANG=$lang: no weight with a decimal comma"
    ! pdftotext -layout "$pdf" - | grep -qE '[0-9]+\.[0-9]{3}( |$)' || fail "LANG=$lang: a weight with a decimal point"
done

# A saved report opens in the preview without a connection; a file that is not one is refused.
archive="$work/r.raf"
"$bin/r200-report" --settings "$settings" --archive "$archive" --empresa 1 >/dev/null 2>&1 || fail "could not write $archive"
out=$(QT_QPA_PLATFORM=offscreen timeout 5 "$bin/r200-host" --open "$archive" 2>&1 </dev/null); rc=$?
[ "$rc" = 124 ] && ! grep -q "^r200-host:" <<<"$out" || fail "r200-host --open did not keep the preview open (status $rc): $out"
printf 'não é um relatório' > "$work/texto.raf"
expect 1 '^r200-host: opening the file: ' "$bin/r200-host" --open "$work/texto.raf"
expect 2 'takes no connection options' "$bin/r200-host" --open "$archive" --empresa 1

if [ "$failures" -eq 0 ]; then echo "command lines as expected"; else exit 1; fi
