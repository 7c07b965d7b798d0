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
    as_postgres -c "DROP DATABASE IF EXISTS r200_pkg" >/dev/null 2>&1 || true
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
# The new database takes the new role password and refuses the test instance's.
settings r200_pkg "$R200_APP_USER" "$R200_APP_PASSWORD" \
    | R200_ROLE_PASSWORD=$role_pw /usr/bin/r200-report --pdf "$work/empty.pdf" >"$work/empty.log" 2>&1 \
    || { cat "$work/empty.log" >&2; fail "r200-report on the database set up by r200-db-setup"; }
settings r200_pkg "$R200_APP_USER" "$R200_APP_PASSWORD" \
    | /usr/bin/r200-report --pdf "$work/refused.pdf" >"$work/refused.log" 2>&1 \
    && fail "the database set up by r200-db-setup took the old role password"
grep -q "Senha da role VESKA_USER inválida" "$work/refused.log" || fail "unexpected refusal: $(cat "$work/refused.log")"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq r200 r200-db >/dev/null || fail "apt-get purge"
if [ -e /usr/bin/r200-report ] || [ -e /etc/r200 ]; then fail "the packages left files behind"; fi
echo "package-test: the packages install, run and remove cleanly"
