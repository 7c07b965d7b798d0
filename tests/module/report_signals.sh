#!/usr/bin/env bash
# r200-report asked to stop (SIGTERM, SIGINT, SIGHUP) at any point of a run ends it as a cancel
# does: exit status 128 + the signal, the files it would have replaced byte for byte as they
# were, and nothing else in their folder. A run killed outright (SIGKILL) leaves its work
# files; the next run for the same files removes them.
#   report_signals.sh BIN_DIR     (with the test instance's env exported)
set -u
set -m # background runs get SIGINT as a foreground command would, not ignoring it
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

settings="$work/settings"
( umask 077; printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n' \
    "$R200_SERVER_NAME" "$R200_APP_USER" "$R200_APP_PASSWORD" > "$settings" )
out="$work/out"
mkdir "$out"
targets="r.csv r.pdf r.raf r.xlsx"
run=("$bin/r200-report" --settings "$settings" --pdf "$out/r.pdf" --archive "$out/r.raf" --xlsx "$out/r.xlsx"
     --csv "$out/r.csv" --opcao analitico)

old_files() { for t in $targets; do printf 'o %s anterior\n' "$t" >"$out/$t"; done; }
all_old() { for t in $targets; do [ "$(cat "$out/$t")" = "o $t anterior" ] || return 1; done; }
# A run replaces its files one after another in this order, each whole: a run stopped on the
# way has replaced the first ones, and every one after them is as it was.
replaced_in_order() {
    local old_seen=false t
    for t in r.pdf r.raf r.xlsx r.csv; do
        if [ "$(cat "$out/$t")" = "o $t anterior" ]; then old_seen=true; elif $old_seen; then return 1; fi
    done
}
none_old() { for t in $targets; do [ "$(cat "$out/$t")" != "o $t anterior" ] || return 1; done; }
folder() { ls -A "$out" | sort | tr '\n' ' '; }
now_ms() { date +%s%3N; }
pause_ms() { sleep "$(awk -v ms="$1" 'BEGIN { printf "%.3f", ms / 1000 }')"; }

# A whole run, timed: the signals go at points spread over one.
old_files
started=$(now_ms)
"${run[@]}" >"$work/log" 2>&1 || { cat "$work/log"; fail "a whole run failed"; }
whole_ms=$(( $(now_ms) - started ))
none_old || fail "a whole run left an old file"

interrupted=0
for sig in TERM INT HUP; do
    number=$(kill -l "$sig")
    for percent in 5 15 30 45 60 75; do
        old_files
        "${run[@]}" >"$work/log" 2>&1 &
        pid=$!
        pause_ms $(( whole_ms * percent / 100 ))
        kill -s "$sig" "$pid"
        wait "$pid"
        rc=$?
        if [ "$rc" = $((128 + number)) ]; then
            interrupted=$((interrupted + 1))
            replaced_in_order || fail "SIG$sig at $percent %: a file was replaced after one that the interrupted run kept"
            # Before its handler is set a run dies of the signal, with nothing to say.
            [ ! -s "$work/log" ] || grep -q "Interrompido pelo sinal SIG$sig" "$work/log" \
                || fail "SIG$sig at $percent %: no word of the signal: $(cat "$work/log")"
        elif [ "$rc" = 0 ]; then
            none_old || fail "SIG$sig at $percent %: the run said it wrote its files, yet one is old"
        else
            fail "SIG$sig at $percent %: exit status $rc: $(cat "$work/log")"
        fi
        [ "$(folder)" = "$targets " ] || fail "SIG$sig at $percent %: the folder holds $(folder)"
    done
done
[ "$interrupted" -ge 9 ] || fail "only $interrupted of 18 runs were interrupted: the signals came too late"

# Killed outright, a run leaves its work files; the next good run takes them away.
left=0
for percent in 20 50 80; do
    old_files
    "${run[@]}" >"$work/log" 2>&1 &
    pid=$!
    pause_ms $(( whole_ms * percent / 100 ))
    kill -KILL "$pid"
    wait "$pid"
    [ "$(folder)" = "$targets " ] || left=$((left + 1))
    "${run[@]}" >"$work/log" 2>&1 || fail "the run after SIGKILL at $percent % failed: $(cat "$work/log")"
    none_old || fail "the run after SIGKILL at $percent % left an old file"
    [ "$(folder)" = "$targets " ] || fail "after SIGKILL at $percent % and a good run the folder holds $(folder)"
done
[ "$left" -ge 1 ] || fail "no SIGKILL left a work file behind: the test showed nothing"

if [ "$failures" -eq 0 ]; then echo "$interrupted runs interrupted, $left killed runs swept"; else exit 1; fi
