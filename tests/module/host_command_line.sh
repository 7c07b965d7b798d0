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

# Without a display the host stops at once and says why, instead of opening its window where
# nobody sees it; a platform the caller names is taken as given.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$bin/r200-host" --settings "$settings" 2>&1 </dev/null)
rc=$?
[ "$rc" = 2 ] && grep -q '^r200-host: não há tela' <<<"$out" || fail "r200-host without a display: status $rc: $out"

# The run's messages are the window's: what happened and what to do, the server's own words
# after "Mensagem do banco de dados:"; values the server cannot hold are refused as checks.
# Each row: exit status, then patterns that must each match a line, then the command line.
printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=not-the-password\r\n' "$R200_SERVER_NAME" "$R200_APP_USER" >"$work/wrong-login"
printf 'SERVER NAME=host=127.0.0.1 port=1 dbname=r200 connect_timeout=5\r\nUSER NAME=x\r\nPASSWORD=y\r\n' >"$work/refused"
printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n' \
    "$R200_SERVER_NAME" "${R200_NOCOMPANY_USER:?restart the instance with scripts/pg.sh}" "$R200_NOCOMPANY_PASSWORD" >"$work/no-company"
printf 'role_password=not-the-role-password\n' >"$work/r200.conf"
# expect_lines STATUS PATTERN... -- COMMAND...: the exit status and a line for each pattern.
expect_lines() {
    local status=$1 patterns=() out rc pattern
    shift
    while [ "$1" != -- ]; do patterns+=("$1"); shift; done
    shift
    out=$("$@" 2>&1 </dev/null); rc=$?
    [ "$rc" = "$status" ] || { fail "$* exited $rc, not $status: $out"; return; }
    for pattern in "${patterns[@]}"; do
        grep -qE -- "$pattern" <<<"$out" || fail "$* printed no line matching '$pattern': $out"
    done
}
report=("$bin/r200-report" --pdf "$pdf")
expect_lines 1 'não aceitou o usuário ou a senha' '^Mensagem do banco de dados: .*password authentication failed' -- \
    "${report[@]}" --settings "$work/wrong-login"
expect_lines 1 'Não foi possível conectar ao banco de dados' '^Mensagem do banco de dados: .*(refused|recusada)' -- \
    "${report[@]}" --settings "$work/refused"
expect_lines 1 'definida na variável de ambiente R200_ROLE_PASSWORD não foi aceita' '^Mensagem do banco de dados: Senha da role' -- \
    env R200_ROLE_PASSWORD=not-the-role-password "${report[@]}" --settings "$settings"
expect_lines 1 "definida em role_password= do arquivo $work/r200.conf não foi aceita" -- \
    env -u R200_ROLE_PASSWORD R200_SETTINGS_FILE="$work/r200.conf" "${report[@]}" --settings "$settings"
expect_lines 0 'report written' -- env R200_SETTINGS_FILE="$work" "${report[@]}" --settings "$settings" # a folder: unreadable
expect_lines 2 'O usuário r200_nocompany não tem empresa liberada' -- "${report[@]}" --settings "$work/no-company"
expect_lines 2 'A Data Base deve estar entre 01/01/0001 e 31/12/9999' -- "${report[@]}" --settings "$settings" --data-base 01/01/-4713
expect_lines 2 'A Data Abate Inicial deve estar entre' -- "${report[@]}" --settings "$settings" --data-abate 01/01/-0001,01/01/2020
expect_lines 2 'Os Dias Estoque devem estar entre -[0-9]+ e [0-9]+' -- "${report[@]}" --settings "$settings" --dias-estoque 0,2147483647
expect_lines 2 'Os Dias Estoque devem estar entre' -- "${report[@]}" --settings "$settings" --dias-estoque -2147483647,0

# A full disk names the file asked for and the cause, never the hidden work file, and leaves
# nothing behind. A small file system of its own needs the right to mount one.
full="$work/full"
mkdir "$full"
if mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
    trap 'umount "$full"; rm -rf "$work"' EXIT
    head -c 60000 /dev/zero >"$full/fill"
    for kind in pdf archive xlsx csv; do
        expect_lines 1 "$full/r\.$kind: Não há espaço disponível no dispositivo" -- \
            "$bin/r200-report" --settings "$settings" "--$kind" "$full/r.$kind" --opcao analitico
    done
    [ "$(ls -A "$full")" = fill ] || fail "a full disk kept files: $(ls -A "$full")"
else
    echo "full disk: not checked here (no right to mount a file system)"
fi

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
# "All companies" is every warehouse of every company, as without --empresa.
[ "$(warehouse --empresa 0)" = "Almoxarifado: 0 - <Todos>" ] || fail "company 0 alone printed '$(warehouse --empresa 0)'"
boxes() { "$bin/r200-report" --settings "$settings" --csv "$work/all.csv" --opcao analitico "$@" >/dev/null 2>&1 && wc -l <"$work/all.csv"; }
[ "$(boxes --empresa 0)" = "$(boxes)" ] || fail "--empresa 0 listed $(boxes --empresa 0) lines, without --empresa $(boxes)"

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
