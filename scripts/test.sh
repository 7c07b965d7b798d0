#!/usr/bin/env bash
# Sets everything up and runs the whole test suite:
# installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# starts a private PostgreSQL instance with the small test data in a temporary folder, with a
# streaming hot standby beside it (the standby suite runs the report there),
# builds the Debian packages and tries them (scripts/package-test.sh: install, run the
# installed programs, remove), follows the install guide on a pristine Debian 12 root
# (scripts/pristine-install.sh), runs CTest, and stops the instance whatever happens.
# Arguments go to ctest (scripts/test.sh -L db runs the database suites only) and leave the
# package step out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

"$here/scripts/setup.sh" --sanitize

pgdir=$(mktemp -d /tmp/r200-test-pg.XXXXXX)
cleanup() {
    "$here/scripts/pg.sh" stop "$pgdir" >/dev/null || true
    rm -rf "$pgdir"
}
trap cleanup EXIT
"$here/scripts/pg.sh" start "$pgdir" small --standby >/dev/null
# shellcheck disable=SC1091
. "$pgdir/env"

status=0
if [ $# -eq 0 ]; then
    "$here/scripts/package-test.sh" "$pgdir" || status=$?
    "$here/scripts/pristine-install.sh" || status=$?
fi

cd "$here/build-asan"
ctest --output-on-failure -j1 "$@" || status=$?
exit "$status"
