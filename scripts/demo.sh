#!/usr/bin/env bash
# Sets everything up and runs the main job: installs what is missing, builds R200, starts a
# private PostgreSQL instance holding a generated demo plant (about 50,000 boxes), and then
#   - with a display: opens the report window through r200-host, as the suite's host would;
#   - without one: renders the demo report ("Analítico", company 1, boxes of the last 60
#     days) to out/r200-demo.pdf through r200-report and says where it is.
# The instance is stopped and removed at the end, whatever happens.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

"$here/scripts/setup.sh"

pgdir=$(mktemp -d /tmp/r200-demo-pg.XXXXXX)
cleanup() {
    "$here/scripts/pg.sh" stop "$pgdir" >/dev/null 2>&1 || true
    rm -rf "$pgdir"
}
trap cleanup EXIT
"$here/scripts/pg.sh" start "$pgdir" demo
# shellcheck disable=SC1091
. "$pgdir/env"

# The host's settings text, kept out of the command line; the role password reaches the
# module through R200_ROLE_PASSWORD (exported by the instance's env file).
settings="$pgdir/settings"
( umask 077
  printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=%s\r\nDEFAULT COMPANY=1\r\n' \
      "$R200_SERVER_NAME" "$R200_APP_USER" "$R200_APP_PASSWORD" > "$settings" )

export LANG=pt_BR.UTF-8
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: opening the report window (close it to end the demo)"
    "$here/build/bin/r200-host" --settings "$settings"
else
    mkdir -p "$here/out"
    pdf="$here/out/r200-demo.pdf"
    "$here/build/bin/r200-report" --settings "$settings" --pdf "$pdf" \
        --empresa 1 --opcao analitico --agrupar-enderecadas --dias-estoque 0,60
    echo "demo: no display here, so the demo report was rendered to $pdf"
fi
