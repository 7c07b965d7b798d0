#!/usr/bin/env bash
# Builds the Debian packages, checks them with lintian, installs them on this machine with
# apt-get, runs the installed programs against a running test instance, and removes the
# packages again whatever happens.
#   scripts/package-test.sh PGDIR     PGDIR: an instance started by scripts/pg.sh (small data)
# Run as root. scripts/test.sh calls it; it refuses to run where R200 is already installed,
# since it removes what it installs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
pgdir=${1:?usage: scripts/package-test.sh PGDIR}

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "run as root (apt-get installs the packages)"
for p in r200 r200-db; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        fail "the package $p is installed on this machine already; this test would remove it"
    fi
done
# shellcheck disable=SC1091
. "$pgdir/env"

echo "package-test: building the packages (release build in build-pkg/)"
mapfile -t debs < <("$here/scripts/package.sh")
[ ${#debs[@]} -eq 2 ] || fail "expected two packages, got: ${debs[*]}"

as_postgres() { (cd / && runuser -u postgres -- psql -X -q -h "$R200_PGHOST" -p "$R200_PGPORT" -d postgres "$@"); }
work=$(mktemp -d /tmp/r200-package-test.XXXXXX)
cleanup() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq r200 r200-db >/dev/null 2>&1 || true
    for db in r200_pkg r200_pkg_demo r200_pkg_010; do
        as_postgres -c "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true
    done
    rm -f /etc/r200/r200.conf
    rm -rf "$work"
}
trap cleanup EXIT

# Warnings may stay (the example settings file's mode 640 is one); errors may not.
lintian_status=0
lintian --fail-on error "${debs[@]}" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" >&2 || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

echo "package-test: installing ${debs[*]##*/}"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "apt-get install"; }

version=$(sed -n 's/^project(R200 VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
[ "$(/usr/bin/r200-host --version)" = "R200 $version" ] || fail "r200-host --version: $(/usr/bin/r200-host --version)"
[ "$(stat -c %a /etc/r200/r200.conf.example)" = 640 ] || fail "/etc/r200/r200.conf.example is not mode 640"
# The package made the group of the report's users; the settings are written as docs/install.md says.
getent group r200 >/dev/null || fail "the package did not make the group r200"
install -m 640 -o root -g r200 /etc/r200/r200.conf.example /etc/r200/r200.conf

export LANG=pt_BR.UTF-8 QT_QPA_PLATFORM=offscreen
settings() { # database user password
    printf 'SERVER NAME=host=%s port=%s dbname=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\nDEFAULT COMPANY=1\r\n' \
        "$R200_PGHOST" "$R200_PGPORT" "$1" "$2" "$3"
}

# The installed report against the test data, read back as text.
settings r200 "$R200_APP_USER" "$R200_APP_PASSWORD" \
    | (cd "$work" && /usr/bin/r200-report --pdf "$work/r200.pdf" --empresa 1 --opcao analitico) >"$work/report.log" 2>&1 \
    || { cat "$work/report.log" >&2; fail "/usr/bin/r200-report"; }
pdftotext -layout "$work/r200.pdf" "$work/r200.txt"
for text in "Rastreabilidade - Estoque Físico Produto (Analítico)" "Frigorífico Vale Verde"; do
    grep -qF "$text" "$work/r200.txt" || fail "the installed report's PDF lacks \"$text\""
done

# r200-host finds the module in its private folder: a refused login comes from the module.
out=$(settings r200 "$R200_APP_USER" wrong | /usr/bin/r200-host 2>&1) && fail "r200-host accepted a wrong password"
case "$out" in *"connecting"*) ;; *) fail "r200-host did not reach the module: $out" ;; esac

# r200-db-setup into a new database of the instance, the role password on standard input,
# run by an owner that may create no role.
[ "$(echo "SELECT rolcreaterole OR rolsuper FROM pg_roles WHERE rolname = :'owner'" \
      | as_postgres -At -v owner="$R200_ADMIN_USER")" = f ] \
    || fail "the owner $R200_ADMIN_USER may create roles: r200-db-setup would not show it needs none"
as_postgres -c "CREATE DATABASE r200_pkg OWNER $R200_ADMIN_USER" || fail "creating the database r200_pkg"
role_pw="Pkg test $(date +%s) 'quoted' \\ back"
printf '%s\n' "$role_pw" \
    | PGPASSWORD=$R200_ADMIN_PASSWORD /usr/bin/r200-db-setup -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" r200_pkg \
        >"$work/db-setup.log" 2>&1 \
    || { cat "$work/db-setup.log" >&2; fail "r200-db-setup"; }
# The new database takes the new role password and refuses the test instance's. It gives the
# login no company yet: past the enabling, the report says so and writes nothing (exit 2).
settings r200_pkg "$R200_APP_USER" "$R200_APP_PASSWORD" \
    | R200_ROLE_PASSWORD=$role_pw /usr/bin/r200-report --pdf "$work/empty.pdf" >"$work/empty.log" 2>&1 \
    && status=0 || status=$?
[ "$status" = 2 ] && grep -q "não tem empresa liberada" "$work/empty.log" \
    || { cat "$work/empty.log" >&2; fail "r200-report on the database set up by r200-db-setup exited $status"; }
settings r200_pkg "$R200_APP_USER" "$R200_APP_PASSWORD" \
    | /usr/bin/r200-report --pdf "$work/refused.pdf" >"$work/refused.log" 2>&1 \
    && fail "the database set up by r200-db-setup took the old role password"
grep -q "Senha da role VESKA_USER inválida" "$work/refused.log" || fail "unexpected refusal: $(cat "$work/refused.log")"

owner_db() { # database, then psql's arguments: as the owner, over the instance's socket
    local db=$1; shift
    PGPASSWORD=$R200_ADMIN_PASSWORD psql -X -q -v ON_ERROR_STOP=1 -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" -d "$db" "$@"
}
db_setup() { # r200-db-setup's arguments; standard input is the role password
    PGPASSWORD=$R200_ADMIN_PASSWORD /usr/bin/r200-db-setup -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" "$@"
}
report_has() { # database, role password, text: the installed report on that database shows it
    local pdf=$work/$1.pdf
    settings "$1" "$R200_APP_USER" "$R200_APP_PASSWORD" \
        | R200_ROLE_PASSWORD=$2 /usr/bin/r200-report --pdf "$pdf" --empresa 1 --opcao analitico >"$pdf.log" 2>&1 \
        || { cat "$pdf.log" >&2; fail "r200-report on $1"; }
    pdftotext -layout "$pdf" "$pdf.txt"
    grep -qF "$3" "$pdf.txt"
}

# Exit codes as the manual gives them: 2 for a usage error, 1 for a set-up that failed (a
# database that does not exist; psql itself says 2 there).
code=0; db_setup --no-such-option r200_pkg </dev/null >/dev/null 2>&1 || code=$?
[ "$code" = 2 ] || fail "r200-db-setup exited $code on an unknown option, not 2"
code=0; printf 'x\n' | db_setup r200_pkg_missing >"$work/missing.log" 2>&1 || code=$?
[ "$code" = 1 ] || fail "r200-db-setup exited $code on a missing database, not 1: $(cat "$work/missing.log")"

# A trial without the suite: the demo plant, seen by the test's login user, in a database that
# --demo makes when it is missing. The owner may not make databases: it is told what to ask
# for, and nothing is made; the superuser makes it and owns it.
code=0; printf '%s\n' "$role_pw" | db_setup --demo "$R200_APP_USER" r200_pkg_demo >"$work/demo-refused.log" 2>&1 || code=$?
[ "$code" = 1 ] || fail "r200-db-setup --demo exited $code for an owner that may not make the database, not 1"
grep -q "a superuser creates it first (CREATE DATABASE r200_pkg_demo OWNER $R200_ADMIN_USER)" "$work/demo-refused.log" \
    || fail "unexpected refusal of --demo on a missing database: $(cat "$work/demo-refused.log")"
printf '%s\n' "$role_pw" \
    | (cd / && runuser -u postgres -- /usr/bin/r200-db-setup -h "$R200_PGHOST" -p "$R200_PGPORT" --demo "$R200_APP_USER" r200_pkg_demo) \
        >"$work/demo-setup.log" 2>&1 \
    || { cat "$work/demo-setup.log" >&2; fail "r200-db-setup --demo on a missing database, as the superuser"; }
grep -q "created the database r200_pkg_demo" "$work/demo-setup.log" || fail "r200-db-setup --demo did not say it made the database"
report_has r200_pkg_demo "$role_pw" "Frigorífico Vale Verde" \
    || fail "the demo plant's report lacks its company"

# An upgrade: a database set up by R200 0.1.0 (its scripts and r200-db-setup from the git
# history), with rows, comes to this version keeping every row and its role password, and then
# holds what a database set up by this version holds.
old=$(git -C "$here" rev-parse --verify -q 123796f^{commit}) \
    || fail "the 0.1.0 commit 123796f is not in this checkout's history (the upgrade test needs it)"
mkdir "$work/0.1.0"
for f in 01_schema 02_routines 03_keys demo_data; do
    git -C "$here" show "$old:db/$f.sql" >"$work/0.1.0/$f.sql"
done
git -C "$here" show "$old:packaging/r200-db-setup.in" \
    | sed -e "s#@R200_SQL_DIR@#$work/0.1.0#" -e 's#@PROJECT_VERSION@#0.1.0#' >"$work/r200-db-setup-0.1.0"
as_postgres -c "CREATE DATABASE r200_pkg_010 OWNER $R200_ADMIN_USER" || fail "creating the database r200_pkg_010"
printf '%s\n' "$role_pw" \
    | PGPASSWORD=$R200_ADMIN_PASSWORD bash "$work/r200-db-setup-0.1.0" -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" r200_pkg_010 \
        >"$work/setup-0.1.0.log" 2>&1 || { cat "$work/setup-0.1.0.log" >&2; fail "setting up a 0.1.0 database"; }
owner_db r200_pkg_010 -v size=small -v app_user="$R200_APP_USER" -v app2_user="$R200_APP2_USER" \
    -f "$work/0.1.0/demo_data.sql" >/dev/null || fail "loading 0.1.0's demo rows"
rows() { owner_db "$1" -At -c "SELECT count(*) FROM veska_pcp.lote_entrada" -c "SELECT count(*) FROM veska.usuario_empresa"; }
rows_before=$(rows r200_pkg_010)
db_setup --upgrade r200_pkg_010 </dev/null >"$work/upgrade.log" 2>&1 \
    || { cat "$work/upgrade.log" >&2; fail "r200-db-setup --upgrade from 0.1.0"; }
grep -q "upgrading from R200 0.1.0 to R200 $version" "$work/upgrade.log" || fail "the upgrade did not say from which version: $(cat "$work/upgrade.log")"
[ "$(rows r200_pkg_010)" = "$rows_before" ] || fail "the upgrade lost rows"
schema() { # the database's objects and rights, as pg_dump writes them
    PGPASSWORD=$R200_ADMIN_PASSWORD pg_dump -h "$R200_PGHOST" -p "$R200_PGPORT" -U "$R200_ADMIN_USER" --schema-only "$1" \
        | grep -v -e '^\\restrict' -e '^\\unrestrict'
}
diff <(schema r200_pkg_010) <(schema r200_pkg) >"$work/schema.diff" \
    || { head -60 "$work/schema.diff" >&2; fail "the upgraded database differs from a new one"; }
report_has r200_pkg_010 "$role_pw" "Frigorífico Vale Verde" \
    || fail "the upgraded database's report lacks its company"
# On a standby, an upgrade and a password change say so and start nothing.
if [ -n "${R200_STANDBY_PGPORT:-}" ]; then
    for _ in $(seq 50); do
        PGPASSWORD=$R200_ADMIN_PASSWORD psql -X -q -At -h "$R200_PGHOST" -p "$R200_STANDBY_PGPORT" -U "$R200_ADMIN_USER" \
            -d r200_pkg_010 -c "SELECT 1 FROM veska.r200_versao" >/dev/null 2>&1 && break
        sleep 0.2
    done
    for mode in --upgrade --password-only; do
        printf '%s\n' "$role_pw" \
            | PGPASSWORD=$R200_ADMIN_PASSWORD /usr/bin/r200-db-setup -h "$R200_PGHOST" -p "$R200_STANDBY_PGPORT" \
                -U "$R200_ADMIN_USER" $mode r200_pkg_010 >"$work/standby.log" 2>&1 \
            && fail "r200-db-setup $mode went through on a standby"
        grep -q "database r200_pkg_010 is on a standby server, which is read-only: run r200-db-setup against the primary" \
            "$work/standby.log" && ! grep -q -e "upgrading from" -e "loading" "$work/standby.log" \
            || fail "r200-db-setup $mode on a standby: $(cat "$work/standby.log")"
    done
fi
# Once more at the same version is harmless; a database of a later version is refused.
db_setup --upgrade r200_pkg_010 </dev/null >"$work/upgrade-again.log" 2>&1 \
    || { cat "$work/upgrade-again.log" >&2; fail "a second r200-db-setup --upgrade"; }
owner_db r200_pkg_010 -c "UPDATE veska.r200_versao SET versao = '99.0.0'" || fail "marking the database as 99.0.0"
db_setup --upgrade r200_pkg_010 </dev/null >"$work/downgrade.log" 2>&1 && fail "r200-db-setup --upgrade took a later version's database"
grep -q "holds R200 99.0.0, newer than this r200-db-setup ($version): a downgrade is not possible" "$work/downgrade.log" \
    || fail "unexpected refusal of a downgrade: $(cat "$work/downgrade.log")"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq r200 r200-db >/dev/null || fail "apt-get purge"
if [ -e /usr/bin/r200-report ] || [ -e /etc/r200 ]; then fail "the packages left files behind"; fi
getent group r200 >/dev/null && fail "the purge left the group r200 the package made"
echo "package-test: the packages install, run and remove cleanly"
