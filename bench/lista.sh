#!/usr/bin/env bash
# The list relation (VESKA.CLAUSULA_IN) with 10,000 items, as a SIF list (key 2) and as a
# product mix (key 4): the time to fill it with one statement per item, as InsereClausulaIn
# sends them, and the time of the report's sub-selects that read it, over a million boxes.
# Beside it the same with the list in a table as it was before (an unlogged table with one
# row per item, the session's rows picked by a row policy on an index), built for the
# comparison in a schema of its own and dropped at the end. psql in an enabled session of
# the login user, best of three. Starts a private instance with the bench data (or uses
# R200_BENCH_PG).
#   bench/lista.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

. "$here/bench/benchdb.sh"
work=$(mktemp -d /tmp/r200-bench-lista.XXXXXX)
cleanup() {
    admin_psql -c 'DROP SCHEMA IF EXISTS bench_lista CASCADE' >/dev/null 2>&1 || true
    bench_pg_stop
    rm -rf "$work"
}
admin_psql() {
    PGPASSWORD=$R200_ADMIN_PASSWORD psql -X -q -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" -d r200 -v ON_ERROR_STOP=1 "$@"
}
trap cleanup EXIT
bench_pg_start

# The list as a table, as before: written rows, one session's rows by a policy.
admin_psql <<'SQL'
CREATE SCHEMA bench_lista;
CREATE UNLOGGED TABLE bench_lista.clausula_in (
    sessao    text NOT NULL DEFAULT current_setting('bench_lista.sessao'),
    chave     integer NOT NULL,
    numero    numeric,
    data      timestamp(0),
    caracter  text
);
CREATE INDEX ON bench_lista.clausula_in (sessao, chave);
ALTER TABLE bench_lista.clausula_in ENABLE ROW LEVEL SECURITY;
CREATE POLICY da_sessao ON bench_lista.clausula_in
    USING (sessao = current_setting('bench_lista.sessao', true))
    WITH CHECK (sessao = current_setting('bench_lista.sessao', true));
GRANT USAGE ON SCHEMA bench_lista TO veska_user;
GRANT SELECT, INSERT, DELETE ON bench_lista.clausula_in TO veska_user;
SQL

n=10000
# Item i of each list: SIF numbers 1..n (the plant's three among them), product sequences 1..n.
for i in $(seq 1 $n); do echo "SELECT VESKA.INSERE_CLAUSULA_IN(2, $i::numeric);"; done > "$work/fill-sif.new"
for i in $(seq 1 $n); do echo "SELECT VESKA.INSERE_CLAUSULA_IN(4, $i::numeric);"; done > "$work/fill-mix.new"
for i in $(seq 1 $n); do echo "INSERT INTO BENCH_LISTA.CLAUSULA_IN (CHAVE, NUMERO) VALUES (2, $i);"; done > "$work/fill-sif.old"
for i in $(seq 1 $n); do echo "INSERT INTO BENCH_LISTA.CLAUSULA_IN (CHAVE, NUMERO) VALUES (4, $i);"; done > "$work/fill-mix.old"
echo "SELECT VESKA.LIMPA_CLAUSULA_IN(2); SELECT VESKA.LIMPA_CLAUSULA_IN(4);" > "$work/clear.new"
echo "DELETE FROM BENCH_LISTA.CLAUSULA_IN WHERE CHAVE = 2; DELETE FROM BENCH_LISTA.CLAUSULA_IN WHERE CHAVE = 4;" > "$work/clear.old"

# The report's sub-selects, in a box list's shape (one summary row's boxes of a company) and in
# the summary's (every box of company 2).
cat > "$work/read.sql" <<'SQL'
SELECT count(*) FROM VESKA.V_POSICAO_ETIQUETA_R200 V
 WHERE V.CODIGO_SIF IN (SELECT NUMERO FROM LISTA WHERE CHAVE = 2)
   AND V.SEQUENCIAL_PRODUTO IN (SELECT NUMERO FROM LISTA WHERE CHAVE = 4)
   AND V.TIPO = 'E' AND V.CODIGO_ALMOXARIFADO = 201 AND V.SEQUENCIAL_PRODUTO = 5;
SELECT count(*), sum(V.PESO) FROM VESKA.V_POSICAO_ETIQUETA_R200 V
  JOIN VESKA_MAT.ALMOXARIFADO A ON V.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO
 WHERE V.CODIGO_SIF IN (SELECT NUMERO FROM LISTA WHERE CHAVE = 2)
   AND V.SEQUENCIAL_PRODUTO IN (SELECT NUMERO FROM LISTA WHERE CHAVE = 4)
   AND V.TIPO = 'E' AND A.CODIGO_EMPRESA = 2;
SQL
sed 's/LISTA/VESKA.CLAUSULA_IN/g' "$work/read.sql" > "$work/read.new"
sed 's/LISTA/BENCH_LISTA.CLAUSULA_IN/g' "$work/read.sql" > "$work/read.old"

# Seconds for the parts of one session: set-up, then each file in turn, timed by the server's
# clock between marks, so that psql's start and the password check are left out.
session_times() { # files...
    { echo '\getenv role_pw R200_ROLE_PASSWORD'
      echo 'SET ROLE veska_user;'
      echo "SELECT veska.habilita_role(:'role_pw') \\g /dev/null"
      echo "SELECT set_config('bench_lista.sessao', md5(random()::text), false) \\g /dev/null"
      echo '\o /dev/null'
      for f in "$@"; do
          echo "SELECT clock_timestamp() AS t0 \\gset"
          cat "$f"
          echo "SELECT round(extract(epoch FROM clock_timestamp() - :'t0'::timestamptz)::numeric, 3) AS t \\gset"
          echo "\\echo :t"
      done; } \
        | PGPASSWORD=$R200_APP_PASSWORD psql -X -q -At -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_APP_USER" -d r200 \
              -v ON_ERROR_STOP=1 2>&1 | grep -E '^[0-9.]+$' | tr '\n' ' '
}

best() { # values... -> the least
    printf '%s\n' "$@" | sort -n | head -1
}

declare -A fill read
for variant in old new; do
    fills=() reads=()
    for run in 1 2 3; do
        read -r -a t <<<"$(session_times "$work/clear.$variant" "$work/fill-sif.$variant" "$work/fill-mix.$variant" "$work/read.$variant")"
        [ "${#t[@]}" -eq 4 ] || { echo "lista.sh: a $variant session failed" >&2; exit 1; }
        fills+=("$(awk -v a="${t[1]}" -v b="${t[2]}" 'BEGIN { printf "%.3f", (a + b) / 2 }')")
        reads+=("${t[3]}")
    done
    fill[$variant]=$(best "${fills[@]}")
    read[$variant]=$(best "${reads[@]}")
done

echo "R200 list relation: lists of $n items (a SIF list and a product mix) over 1,000,000 boxes, psql, best of 3"
printf '%-44s %16s %16s\n' "" "table (before)" "session settings"
printf '%-44s %15.3fs %15.3fs\n' "fill one list, $n statements" "${fill[old]}" "${fill[new]}"
printf '%-44s %15.3fs %15.3fs\n' "read both lists in two report statements" "${read[old]}" "${read[new]}"
