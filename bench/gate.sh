#!/usr/bin/env bash
# What the role-password gate costs the report: the statements the report sends for each
# option (company 2 of a million boxes, about 100,000 boxes), sent by psql in a session of a
# login user enabled with the role password, once with the gate as shipped and once with it
# taken out (row policies off, the stock view's halves no security barriers); best of three runs each, the two states taking turns so that
# a change of the machine's load falls on both alike. Then how long wrong guesses elsewhere
# hold a right enabling up: the time of a right enabling alone, and while N sessions of both
# login users guess wrong without pause (R200_GATE_GUESSERS, 8 by default). Starts a private
# instance with the bench data (or uses R200_BENCH_PG), and puts the gate back before it ends.
#   bench/gate.sh [BUILD_DIR]      (a build dir that is already configured is used as it is)
# R200_GATE_OPTIONS="1 2" measures only those options (0 Analítico, 1 Sintético, 2 by sequence);
# R200_GATE_ROUNDS=5 takes the best of five instead of three; R200_GATE_CPU=N runs the measured
# server processes on core N (0 by default).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target report_bench >/dev/null

. "$here/bench/benchdb.sh"
work=$(mktemp -d /tmp/r200-bench-gate.XXXXXX)
restore=""
guessers=()
cleanup() {
    if [ ${#guessers[@]} -gt 0 ]; then kill "${guessers[@]}" 2>/dev/null || true; wait 2>/dev/null || true; fi
    if [ -n "$restore" ]; then admin_psql -f "$restore" >/dev/null || echo "gate.sh: could not put the gate back" >&2; fi
    bench_pg_stop
    rm -rf "$work"
}
trap cleanup EXIT
bench_pg_start

admin_psql() {
    PGPASSWORD=$R200_ADMIN_PASSWORD psql -X -q -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" -d r200 -v ON_ERROR_STOP=1 "$@"
}

# One run in an enabled session of the login user: prints its wall seconds and the CPU
# seconds its server process spent (read from /proc at the session's end: the instance is
# on this machine), which a busy machine disturbs far less than the wall time.
app_time() { # script
    local t0 t1 cpu
    t0=$(date +%s.%N)
    cpu=$({ echo '\getenv role_pw R200_ROLE_PASSWORD'
            echo 'SET ROLE veska_user;'
            echo "SELECT veska.habilita_role(:'role_pw') \\g /dev/null"
            echo 'SELECT veska.set_nls_parameters() \g /dev/null'
            echo 'SELECT pg_backend_pid() AS backend \gset'
            echo '\setenv R200_BACKEND :backend'
            echo "\\! taskset -pc $gate_cpu \$R200_BACKEND >/dev/null"
            cat "$1"
            echo "\\! awk -v hz=$(getconf CLK_TCK) '{ printf \"%.2f\\n\", (\$14 + \$15) / hz }' /proc/\$R200_BACKEND/stat"; } \
            | PGPASSWORD=$R200_APP_PASSWORD psql -X -q -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_APP_USER" -d r200 \
                  -v ON_ERROR_STOP=1 | tail -1)
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" -v c="$cpu" 'BEGIN { printf "%.3f %.2f", b - a, c }'
}

# Both states run their server process on the same core: on a virtual machine one core may run
# much slower than the other (seen here: 1.7 times), which would otherwise decide the figure.
gate_cpu=${R200_GATE_CPU:-0}

least() { awk -v a="${1:-$2}" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }

declare -A on off on_cpu off_cpu
measure() { # option on|off: keeps the least wall and CPU time of the state
    local w c
    read -r w c <<<"$(app_time "$work/floor$1.same")"
    if [ "$2" = on ]; then
        on[$1]=$(least "${on[$1]:-}" "$w"); on_cpu[$1]=$(least "${on_cpu[$1]:-}" "$c")
    else
        off[$1]=$(least "${off[$1]:-}" "$w"); off_cpu[$1]=$(least "${off_cpu[$1]:-}" "$c")
    fi
}

read -r -a options <<<"${R200_GATE_OPTIONS:-0 1 2}"
names=("Analítico" "Sintético" "Sintético por Seq. Abate")
for opcao in "${options[@]}"; do
    LANG=C QT_QPA_PLATFORM=offscreen "$build/bench/report/report_bench" "$opcao" "$work/r$opcao.pdf" "$work/floor$opcao" \
        --empresa 2 --almoxarifado 0 >/dev/null 2>&1
done

# The gate taken out and put back: the way back is written first, so that it is put back
# whatever happens.
restore=$work/restore.sql
admin_psql -At -c "SELECT format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY;', c.oid::regclass)
                     FROM pg_class c WHERE c.relrowsecurity AND c.relnamespace::regnamespace::text LIKE 'veska\_%'" > "$restore"
echo "ALTER VIEW veska.v_posicao_etiqueta_entrada SET (security_barrier = true);
      ALTER VIEW veska.v_posicao_etiqueta_saida SET (security_barrier = true);" >> "$restore"
admin_psql -At -c "SELECT format('ALTER TABLE %s DISABLE ROW LEVEL SECURITY;', c.oid::regclass)
                     FROM pg_class c WHERE c.relrowsecurity AND c.relnamespace::regnamespace::text LIKE 'veska\_%'" > "$work/off.sql"
echo "ALTER VIEW veska.v_posicao_etiqueta_entrada SET (security_barrier = false);
      ALTER VIEW veska.v_posicao_etiqueta_saida SET (security_barrier = false);" >> "$work/off.sql"
for round in $(seq 1 "${R200_GATE_ROUNDS:-3}"); do
    for opcao in "${options[@]}"; do measure "$opcao" on; done
    admin_psql -f "$work/off.sql" >/dev/null
    for opcao in "${options[@]}"; do measure "$opcao" off; done
    admin_psql -f "$restore" >/dev/null
done
restore=""

echo "R200 role-password gate: the report's statements for company 2 of 1,000,000 boxes, psql, best of ${R200_GATE_ROUNDS:-3}"
pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", (a - b) / b * 100 }'; }
printf '%-26s %10s %9s %9s %9s   %9s %9s %9s\n' option statements "wall on" "wall off" overhead "cpu on" "cpu off" overhead
for opcao in "${options[@]}"; do
    n=$(grep -c ';$' "$work/floor$opcao.same" || true)
    printf '%-26s %10s %8.3fs %8.3fs %9s   %8.2fs %8.2fs %9s\n' "${names[$opcao]}" "$n" "${on[$opcao]}" "${off[$opcao]}" \
        "$(pct "${on[$opcao]}" "${off[$opcao]}")" "${on_cpu[$opcao]}" "${off_cpu[$opcao]}" "$(pct "${on_cpu[$opcao]}" "${off_cpu[$opcao]}")"
done
echo "wall: psql's whole session; cpu: the server process's CPU time in it (resolution 0.01 s)"

# A right enabling, timed by the server's session: milliseconds of the call alone.
enable_ms() {
    { echo '\getenv role_pw R200_ROLE_PASSWORD'
      echo 'SET ROLE veska_user;'
      echo '\timing on'
      echo "SELECT veska.habilita_role(:'role_pw') \\g /dev/null"; } \
        | PGPASSWORD=$R200_APP_PASSWORD psql -X -q -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_APP_USER" -d r200 \
              -v ON_ERROR_STOP=1 | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p'
}
# Median and greatest of ten enablings, one after the other.
enablings() {
    local i
    for i in $(seq 1 10); do enable_ms; done | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f %.1f", (v[5] + v[6]) / 2, v[NR] }'
}
# One session guessing wrong ten times without pause (ten seconds), as the given login user.
guess_wrong() { # user password
    { echo 'SET ROLE veska_user;'; for _ in $(seq 1 10); do echo "SELECT veska.habilita_role('errada');"; done; } \
        | PGPASSWORD=$2 psql -X -q -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$1" -d r200 >/dev/null 2>&1
}

n_guessers=${R200_GATE_GUESSERS:-8}
read -r alone_median alone_max <<<"$(enablings)"
for k in $(seq 1 "$n_guessers"); do
    if [ $((k % 2)) -eq 0 ]; then guess_wrong "$R200_APP_USER" "$R200_APP_PASSWORD" &
    else guess_wrong "$R200_APP2_USER" "$R200_APP2_PASSWORD" & fi
    guessers+=($!)
done
sleep 2 # every guesser connected and in its first delay
read -r busy_median busy_max <<<"$(enablings)"
wait "${guessers[@]}" 2>/dev/null || true
guessers=()

echo
echo "Right enablings (ten, one after the other), alone and while $n_guessers sessions of both login users guess wrong:"
printf '%-44s %10s %10s\n' "" median greatest
printf '%-44s %8.1fms %8.1fms\n' "alone" "$alone_median" "$alone_max"
printf '%-44s %8.1fms %8.1fms\n' "with $n_guessers sessions guessing wrong" "$busy_median" "$busy_max"
awk -v a="$alone_median" -v b="$busy_median" -v m="$busy_max" \
    'BEGIN { printf "held up by %.1f ms (median), the slowest took %.1f ms (limit 200 ms)\n", b - a, m }'
