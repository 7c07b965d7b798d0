#!/usr/bin/env bash
# The report on a million boxes against a fair floor: for each option, the run of the report
# window from the filters to the whole PDF, with filters that select about 100,000 boxes
# (company 2, every warehouse; "Analítico" also for all companies, about 320,000 boxes), and
# beside it the floor: psql having the server produce the same printed rows with the run's own
# statement and values, returned by one COPY ... TO STDOUT without JIT into /dev/null. Each
# prints its wall time, its client's CPU and its server process's CPU. Starts a private
# instance with the bench data (or uses the one in R200_BENCH_PG).
#   bench/report.sh [BUILD_DIR]
# The last lines, one per run:
#   RUN first_page_s=… laid_out_s=… whole_s=… client_cpu_s=… server_cpu_s=… floor_s=… floor_client_cpu_s=…
#       floor_server_cpu_s=… ratio=… statements=… peak_mb=…          (ratio = whole / floor)
# The server processes of the run and of its floor both run on core R200_BENCH_SERVER_CPU (0 by
# default; empty: wherever the scheduler puts them): on a virtual machine one core may run much
# slower than the other (seen here: 1.7 times), which would otherwise decide the ratio.
set -euo pipefail
export R200_BENCH_SERVER_CPU=${R200_BENCH_SERVER_CPU-0}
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

# floor SCRIPT: "wall_s client_cpu_s server_cpu_s" of psql running the floor's script; the
# script's last line gives its server process's CPU in clock ticks.
floor() {
    PGPASSWORD=$R200_ADMIN_PASSWORD python3 - "$1" <<'PY'
import os, resource, subprocess, sys, time
env = os.environ
args = ["psql", "-X", "-q", "-h", env["R200_PGHOST"], "-p", env["R200_PGPORT"], "-U", env["R200_ADMIN_USER"],
        "-d", "r200", "-v", "ON_ERROR_STOP=1", "-f", sys.argv[1]]
t0 = time.monotonic()
out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
wall = time.monotonic() - t0
child = resource.getrusage(resource.RUSAGE_CHILDREN)
ticks = [int(l.split()[1]) for l in out.splitlines() if l.startswith("server_ticks ")][0]
print(f"{wall:.2f} {child.ru_utime + child.ru_stime:.2f} {ticks / os.sysconf('SC_CLK_TCK'):.2f}")
PY
}

count_boxes() { # company (0: all)
    PGPASSWORD=$R200_ADMIN_PASSWORD psql -X -qAt -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" -d r200 \
        -v empresa="$1" <<'SQL'
SELECT count(*) FROM veska_pcp.lote_entrada le JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado)
 WHERE (a.codigo_empresa = :'empresa' OR :'empresa' = '0') AND le.cancelado = 0 AND le.expedido = 0 AND le.bloqueado = 0
SQL
}
echo "R200 report benchmark: 1,000,000 boxes, every warehouse; company 2 has $(count_boxes 2) boxes in stock, all companies $(count_boxes 0)"
echo "floor: the run's statement and values through COPY ... TO STDOUT, jit off, into /dev/null; ratio = whole / floor"
names=(Analitico Sintetico SeqAbate)
runs=("0 2" "0 0" "1 2" "2 2") # option, company
lines=()
for run in "${runs[@]}"; do
    read -r opcao empresa <<<"$run"
    name=${names[$opcao]}_empresa$empresa
    out=$(LANG=C QT_QPA_PLATFORM=offscreen "$build/bench/report/report_bench" "$opcao" "$work/$name.pdf" "$work/$name" \
          --empresa "$empresa" --almoxarifado 0 2>/dev/null)
    first=$(sed -n 's/^first page \(.*\) s$/\1/p' <<<"$out")
    laid=$(sed -n 's/^laid out \([0-9.]*\) s,.*$/\1/p' <<<"$out")
    whole=$(sed -n 's/^whole pdf \(.*\) s$/\1/p' <<<"$out")
    client=$(sed -n 's/^client cpu \(.*\) s$/\1/p' <<<"$out")
    server=$(sed -n 's/^server cpu \(.*\) s$/\1/p' <<<"$out")
    stmts=$(sed -n 's/^statements sent \([0-9]*\),.*$/\1/p' <<<"$out")
    peak=$(sed -n 's/^peak memory \(.*\) MB$/\1/p' <<<"$out")
    pages=$(pdfinfo "$work/$name.pdf" | sed -n 's/^Pages: *//p')
    read -r floor_s floor_client floor_server <<<"$(floor "$work/$name.same")"
    ratio=$(awk -v w="$whole" -v f="$floor_s" 'BEGIN { printf "%.2f", w / f }')
    echo "$name: $pages pages"
    lines+=("$name first_page_s=$first laid_out_s=$laid whole_s=$whole client_cpu_s=$client server_cpu_s=$server floor_s=$floor_s floor_client_cpu_s=$floor_client floor_server_cpu_s=$floor_server ratio=$ratio statements=$stmts peak_mb=$peak")
done
printf '%s\n' "${lines[@]}"
