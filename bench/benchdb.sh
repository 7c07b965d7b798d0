# Sourced by the benchmark scripts (after setting `here`): the million-box instance they run
# against, either the one given as R200_BENCH_PG=DIR or one started here and removed at the end.

# bench_pg_start [pg.sh start options...]: sets pgdir and sources its env.
bench_pg_start() {
    pgdir=${R200_BENCH_PG:-}
    if [ -z "$pgdir" ]; then
        pgdir=$(mktemp -d /tmp/r200-bench-pg.XXXXXX)
        "$here/scripts/pg.sh" start "$pgdir" bench "$@" >/dev/null
    fi
    # shellcheck disable=SC1091
    . "$pgdir/env"
}

# bench_pg_stop: stops and removes the instance bench_pg_start started (never a given one).
bench_pg_stop() {
    if [ -z "${R200_BENCH_PG:-}" ] && [ -n "${pgdir:-}" ]; then
        "$here/scripts/pg.sh" stop "$pgdir" >/dev/null || true
        rm -rf "$pgdir"
    fi
}
