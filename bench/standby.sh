#!/usr/bin/env bash
# Clerks at shift change: N r200-report runs of "Analítico" at once (N = 1, 2, 4), each to a
# PDF of its own, against the primary alone and split between the primary and its hot
# standby (every other clerk on the standby); prints runs per minute. One run is one
# warehouse's product line of the 1,000,000-box plant (about 800 pages). Starts a private
# primary with a standby and the bench data (or uses R200_BENCH_PG, which must have been
# started with --standby).
#   bench/standby.sh [BUILD_DIR]      (a build dir that is already configured is used as it is)
# R200_STANDBY_CLERKS="1 2 4" and R200_STANDBY_ROUNDS=2 (runs per clerk) change the load.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target r200-report >/dev/null

. "$here/bench/benchdb.sh"
work=$(mktemp -d /tmp/r200-bench-standby.XXXXXX)
cleanup() {
    bench_pg_stop
    rm -rf "$work"
}
trap cleanup EXIT
bench_pg_start --standby
[ -n "${R200_STANDBY_PGPORT:-}" ] || { echo "standby.sh: $pgdir has no standby (start it with --standby)" >&2; exit 1; }

settings() { # file server-name
    ( umask 077; printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\n' "$2" "$R200_APP_USER" "$R200_APP_PASSWORD" > "$1" )
}
settings "$work/primary" "$R200_SERVER_NAME"
settings "$work/standby" "$R200_STANDBY_SERVER_NAME"
filters=(--opcao analitico --empresa 2 --almoxarifado 202 --linha 10)
rounds=${R200_STANDBY_ROUNDS:-2}

clerk() { # settings-file tag: its runs, one after another
    local r
    for r in $(seq 1 "$rounds"); do
        LANG=pt_BR.UTF-8 QT_QPA_PLATFORM=offscreen "$build/bin/r200-report" --settings "$1" --pdf "$work/$2-$r.pdf" \
            "${filters[@]}" >/dev/null 2>"$work/$2-$r.err" || { echo "standby.sh: a run failed:" >&2; cat "$work/$2-$r.err" >&2; return 1; }
    done
}

runs_per_minute() { # clerks split
    local n=$1 split=$2 i pids=() t0 t1 failed=0
    t0=$(date +%s.%N)
    for i in $(seq 1 "$n"); do
        if [ "$split" = yes ] && [ $((i % 2)) -eq 0 ]; then clerk "$work/standby" "s$n-$i" & else clerk "$work/primary" "p$n-$i" & fi
        pids+=($!)
    done
    for i in "${pids[@]}"; do wait "$i" || failed=1; done
    [ "$failed" -eq 0 ] || exit 1
    t1=$(date +%s.%N)
    awk -v n="$n" -v r="$rounds" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", n * r * 60 / (b - a) }'
}

pages=$(LANG=pt_BR.UTF-8 QT_QPA_PLATFORM=offscreen "$build/bin/r200-report" --settings "$work/primary" --pdf "$work/probe.pdf" \
            "${filters[@]}" >/dev/null 2>&1 && pdfinfo "$work/probe.pdf" | sed -n 's/^Pages: *//p')
echo "R200 clerks at once: r200-report ${filters[*]} ($pages pages), $rounds runs per clerk, $(nproc) cores"
printf '%-8s %22s %26s\n' clerks "primary alone" "primary + standby"
read -r -a counts <<<"${R200_STANDBY_CLERKS:-1 2 4}"
for n in "${counts[@]}"; do
    alone=$(runs_per_minute "$n" no)
    split=$(runs_per_minute "$n" yes)
    printf '%-8s %16s run/min %20s run/min\n' "$n" "$alone" "$split"
done
echo "Both servers run on this one machine here, so the split shows the cost of a standby's"
echo "replay and what the servers share, not the capacity a standby on a machine of its own adds."
