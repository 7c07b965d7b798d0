#!/usr/bin/env bash
# Follows the install guide, docs/install.md, on a pristine Debian 12: makes a Debian 12 root
# with debootstrap from this machine's Debian mirror, puts the two packages that
# scripts/package.sh builds in it, and runs the guide's blocks marked "sh install" word for
# word inside it (chroot, in namespaces of its own: its PostgreSQL server shares no port,
# process or mount with this machine). Blocks marked "sh reader NAME" are what a reader types
# for themselves (passwords, an editor); the test stands in for each with its own step below.
# Then it checks that the user's reports (PDF, XLSX, CSV) hold boxes of all three companies of
# the demo plant, the same boxes in each, that the upgrade printed no server notice, and that
# the purge left nothing of R200. It removes the root whatever happens.
#   scripts/pristine-install.sh [--guide FILE] [--base TAR]
#     --guide FILE   follow FILE instead of docs/install.md
#     --base TAR     start from the root saved in TAR, or debootstrap and save it there when TAR
#                    is missing (saves minutes while changing the guide; CI takes none)
# Run as root. Needs debootstrap, unshare, ip, pdftotext and python3-openpyxl (scripts/setup.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
guide=$here/docs/install.md
base=
while [ $# -gt 0 ]; do
    case "$1" in
        --guide) guide=$(realpath "$2"); shift 2 ;;
        --base) base=$(realpath -m "$2"); shift 2 ;;
        *) echo "usage: scripts/pristine-install.sh [--guide FILE] [--base TAR]" >&2; exit 2 ;;
    esac
done

fail() { echo "pristine-install: FAILED: $*" >&2; exit 1; }
say() { echo "pristine-install: $*"; }
[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap, chroot)"
for tool in debootstrap unshare ip pdftotext; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
# Debian's own python3, which has python3-openpyxl (a python3 earlier in PATH may not).
python=/usr/bin/python3
"$python" -c 'import openpyxl' 2>/dev/null || fail "python3-openpyxl is missing (scripts/setup.sh installs it)"

started=$(date +%s)
# The logs stay for reading after the run; the root goes.
logs=$here/out/pristine-install
rm -rf "$logs" && mkdir -p "$logs"
work=$(mktemp -d /tmp/r200-pristine.XXXXXX)
root=$work/root
# The long steps run in the background, waited for, so that a signal reaches the trap at once
# rather than when the step ends; the trap ends the step (and with it its namespaces).
child=
run() {
    local status=0
    "$@" &
    child=$!
    wait "$child" || status=$?
    child=
    return "$status"
}
cleanup() {
    if [ -n "$child" ]; then
        # unshare ignores SIGTERM while it waits for its child; when it dies, --kill-child
        # ends its namespace's first process, and every process of the namespace with it.
        kill -KILL "$child" 2>/dev/null || true
        wait "$child" 2>/dev/null || true
    fi
    # The root is a tmpfs of its own; the mounts inside it are made in mount namespaces of
    # their own and go with them. Whatever is mounted at or under the root goes here, deepest
    # first, before anything is removed (and never across a mount: --one-file-system).
    local m
    while read -r m; do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done < <(awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r)
    if awk -v r="$root" '$5 == r || index($5, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
        echo "pristine-install: a mount under $root stays; not removing $work" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The guide's blocks ------------------------------------------------------------------
# Each block marked for the test becomes a step: "install" (root), "install user=NAME" (that
# user, in a login session), or "reader NAME" (the test's stand-in below). Every stand-in must
# be used, and every reader step must have one, so neither side drifts alone.
readers=(passwords role-password unix-password)
mkdir -p "$work/blocks"
awk -v dir="$work/blocks" '
    /^```/ && !inblock {
        info = substr($0, 4)
        if (info ~ /^sh (install|reader)( |$)/) {
            inblock = 1; n++; file = sprintf("%s/%02d", dir, n)
            print info > (file ".info"); printf "" > (file ".sh"); close(file ".info")
            print NR > (file ".line"); close(file ".line")
            next
        }
        skipping = 1; next
    }
    /^```/ && inblock { inblock = 0; close(file ".sh"); next }
    /^```/ && skipping { skipping = 0; next }
    inblock { print >> (file ".sh") }
' "$guide"
shopt -s nullglob
infos=("$work"/blocks/*.info)
shopt -u nullglob
[ ${#infos[@]} -gt 0 ] || fail "$guide has no block marked \"sh install\""

guide_script=$root/r200-test/guide.sh
steps() { # writes the script that runs inside the root
    cat <<'PREAMBLE'
# The guide's steps, as extracted by scripts/pristine-install.sh, with the test's own steps.
set -euo pipefail
cd /root
# The test's own: no terminal answers debconf's questions here; a reader takes the defaults.
export DEBIAN_FRONTEND=noninteractive
# The test's own: a chroot has no init system, so Debian's start of a new cluster after its
# install ("Running in chroot, ignoring request") is done here, after every block, as the
# reader's system does it at boot and at install.
start_clusters() {
    command -v pg_lsclusters >/dev/null || return 0
    pg_lsclusters -h | while read -r version cluster port status rest; do
        [ "$status" = down ] || continue
        echo "pristine-install: the test's own step: starting the cluster $version/$cluster"
        pg_ctlcluster "$version" "$cluster" start
    done
}
# The test's own stand-ins for what the guide leaves to the reader.
reader_passwords() { # the reader chooses three passwords
    OWNER_PASSWORD="owner $(head -c 12 /dev/urandom | base64)"
    ROLE_PASSWORD="role $(head -c 12 /dev/urandom | base64)"
    MARIA_PASSWORD="maria $(head -c 12 /dev/urandom | base64)"
}
reader_role_password() { # the reader writes the role password into the settings with an editor
    sed -i '/^role_password=/d' /etc/r200/r200.conf
    printf 'role_password=%s\n' "$ROLE_PASSWORD" >>/etc/r200/r200.conf
}
reader_unix_password() { # her desktop password: runuser below asks for none
    :
}
PREAMBLE
    local info n line kind user name
    for info in "${infos[@]}"; do
        n=${info%.info}
        line=$(cat "$n.line")
        read -r _ kind rest <"$info" || true
        echo
        echo "echo \"pristine-install: \$(date +%T) guide block at line $line: ${kind}${rest:+ $rest}\""
        case "$kind" in
            install)
                case "$rest" in
                    '')
                        cat "$n.sh"
                        echo "start_clusters" ;;
                    user=*)
                        user=${rest#user=}
                        [ "$user" = maria ] || fail "guide line $line: the test knows the password of maria only, not of $user"
                        cp "$n.sh" "$root/r200-test/block-$(basename "$n").sh"
                        # The test's own: the user's login session, opened after she joined
                        # the group; what she types at the block's prompt is her password.
                        echo "runuser --login $user -c 'bash -euo pipefail /r200-test/block-$(basename "$n").sh' <<<\"\$MARIA_PASSWORD\"" ;;
                    *) fail "guide line $line: unknown block marking \"sh install $rest\"" ;;
                esac ;;
            reader)
                name=$rest
                [[ " ${readers[*]} " == *" $name "* ]] || fail "guide line $line: the test has no stand-in for \"sh reader $name\""
                echo "reader_${name//-/_}" ;;
        esac
    done
    cat <<'EPILOGUE'

# The test's own: which company each box of the trial database belongs to, for the checks
# made outside the root ("nenhuma" for a box put in no warehouse yet, which a login holding
# every company sees too).
cd / && runuser -u postgres -- psql -X -q -At -F ' ' -d r200_trial -c "
    SELECT coalesce(a.codigo_empresa::text, 'nenhuma'), l.numero_caixa
      FROM veska_pcp.lote_entrada l LEFT JOIN veska_mat.almoxarifado a USING (codigo_almoxarifado)" \
    >/r200-test/boxes.txt
EPILOGUE
}
for name in "${readers[@]}"; do
    grep -qx "sh reader $name" "$work"/blocks/*.info || fail "$guide has no \"sh reader $name\" block, which the test stands in for"
done

# --- The mirror ------------------------------------------------------------------------------
# This machine's Debian sources for bookworm (one-line and deb822 files alike): the root gets
# the same, and debootstrap takes the first mirror of the release itself.
"$python" - "$work/sources.list" >"$work/mirror" <<'PY'
import glob, re, sys
entries = []
def add(uri, suites, components):
    for suite in suites:
        if suite == 'bookworm' or suite.startswith('bookworm-'):
            entries.append((uri.rstrip('/'), suite, components))
for path in ['/etc/apt/sources.list'] + sorted(glob.glob('/etc/apt/sources.list.d/*.list')):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        line = re.sub(r'\[[^]]*\]', ' ', line.split('#', 1)[0]).split()
        if len(line) >= 3 and line[0] == 'deb':
            add(line[1], [line[2]], line[3:])
for path in sorted(glob.glob('/etc/apt/sources.list.d/*.sources')):
    for stanza in re.split(r'\n\s*\n', open(path).read()):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith('#') or ':' not in line or line[0].isspace():
                continue
            key, value = line.split(':', 1)
            fields[key.strip().lower()] = value.split()
        if 'deb' in fields.get('types', []) and fields.get('enabled', ['yes'])[0] != 'no':
            for uri in fields.get('uris', []):
                add(uri, fields.get('suites', []), fields.get('components', []))
main = [uri for uri, suite, _ in entries if suite == 'bookworm']
if not main:
    sys.exit('no Debian bookworm mirror in /etc/apt/sources.list*')
print(main[0])
with open(sys.argv[1], 'w') as out:
    for uri, suite, components in entries:
        print('deb', uri, suite, ' '.join(c for c in components if c == 'main') or 'main', file=out)
PY
mirror=$(cat "$work/mirror")

# --- The pristine root ---------------------------------------------------------------------
mapfile -t debs < <("$here/scripts/package.sh")
[ ${#debs[@]} -eq 2 ] || fail "expected two packages from scripts/package.sh, got: ${debs[*]}"

# The root lives in memory (about 1.2 GB at its largest): dpkg's many small synced writes and
# the removal at the end cost nothing there, and nothing of it reaches this machine's disk.
mkdir "$root"
mount -t tmpfs -o size=4g,mode=755 r200-pristine "$root"
boot_start=$(date +%s)
if [ -n "$base" ] && [ -f "$base" ]; then
    say "unpacking the Debian 12 root saved in $base"
    tar -C "$root" -xf "$base"
else
    say "making a Debian 12 root with debootstrap from $mirror"
    # Its mounts (proc, sys) and processes go with its namespaces, whatever happens to it.
    run unshare --mount --pid --propagation private --kill-child \
        debootstrap bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 \
        || { tail -30 "$logs/debootstrap.log" >&2; fail "debootstrap"; }
    if [ -n "$base" ]; then tar -C "$root" -cf "$base" .; fi
fi
boot_seconds=$(( $(date +%s) - boot_start ))

cp "$work/sources.list" "$root/etc/apt/sources.list"
# The test's own: no terminal answers apt-get's "Do you want to continue?"; a reader says yes.
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90r200-test-yes"
cp "${debs[@]}" "$root/root/"
mkdir -p "$root/r200-test"
steps >"$guide_script"

# Inside the root: /proc and a /dev/shm of its own, in private mount and process namespaces
# (every process of the root ends with the namespace), with the environment of a root login
# rather than this one's. $1 = "net": with the machine's network; "isolated": in a network
# namespace of its own, where only the root's loopback answers.
in_root() {
    local network=$1; shift
    local net=()
    [ "$network" = isolated ] && net=(--net)
    run unshare --mount --pid --propagation private --kill-child "${net[@]}" bash -c '
        set -e
        root=$1 network=$2; shift 2
        [ "$network" = net ] || ip link set lo up
        mount -t proc proc "$root/proc"
        mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
        exec chroot "$root" /usr/bin/env -i HOME=/root LOGNAME=root USER=root SHELL=/bin/bash TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' \
        in-root "$root" "$network" "$@"
}

# The test's own: the packages the guide installs are fetched first, with the network; the
# guide then runs without it, from apt's cache (its "apt-get update" finds the lists fresh).
install_start=$(date +%s)
say "fetching the packages the guide installs"
grep -h '^apt-get install' "$work"/blocks/*.sh | sort -u >"$root/r200-test/fetch.sh"
sed -i 's/^apt-get install /apt-get install --download-only -y -q /' "$root/r200-test/fetch.sh"
in_root net bash -euo pipefail -c 'cd /root && apt-get update -q && . /r200-test/fetch.sh' \
    >"$logs/fetch.log" 2>&1 || { tail -30 "$logs/fetch.log" >&2; fail "fetching the guide's packages"; }

say "following $(realpath --relative-to="$here" "$guide" 2>/dev/null || echo "$guide") in the root"
in_root isolated bash /r200-test/guide.sh >"$logs/guide.log" 2>&1 \
    || { tail -40 "$logs/guide.log" >&2; fail "a step of the guide failed (the end of $logs/guide.log is above)"; }
install_seconds=$(( $(date +%s) - install_start ))

# --- Checks ----------------------------------------------------------------------------------
home=$root/home/maria
for f in estoque.pdf estoque.xlsx estoque.csv; do
    [ -s "$home/$f" ] || fail "the user's first report left no $f"
done
pdftotext -layout "$home/estoque.pdf" "$work/estoque.txt"
"$python" - "$root/r200-test/boxes.txt" "$home/estoque.csv" "$home/estoque.xlsx" "$work/estoque.txt" <<'PY' \
    || fail "the reports do not hold the demo plant's boxes"
import csv, re, sys, openpyxl
boxes, csv_path, xlsx_path, text_path = sys.argv[1:]
company = dict(reversed(line.split()) for line in open(boxes) if line.strip())
with open(csv_path, encoding='utf-8-sig', newline='') as f:
    in_csv = {row['Etiqueta'] for row in csv.DictReader(f, delimiter=';')}
in_xlsx = set()
for sheet in openpyxl.load_workbook(xlsx_path, read_only=True).worksheets:
    for row in sheet.iter_rows(values_only=True):
        in_xlsx.update(v for v in row if isinstance(v, str) and v in company)
in_pdf = {w for w in re.findall(r'\d+', open(text_path, encoding='utf-8').read()) if w in company}
ok = True
for name, labels in (('PDF', in_pdf), ('XLSX', in_xlsx), ('CSV', in_csv)):
    per = {c: sum(1 for l in labels if company.get(l) == c) for c in ('1', '2', '3')}
    print(f'pristine-install: {name}: {len(labels)} boxes; company 1: {per["1"]}, 2: {per["2"]}, 3: {per["3"]}')
    if not all(per.values()):
        print(f'pristine-install: the {name} lacks the boxes of a company', file=sys.stderr); ok = False
if not in_csv <= set(company):
    print('pristine-install: the CSV lists boxes the database does not hold', file=sys.stderr); ok = False
if not in_pdf == in_xlsx == in_csv:
    print('pristine-install: the PDF, the XLSX and the CSV list different boxes', file=sys.stderr); ok = False
sys.exit(0 if ok else 1)
PY

grep -q 'r200-db-setup: the database holds R200' "$logs/guide.log" || fail "the upgrade did not say what it did"
if grep -n 'NOTICE' "$logs/guide.log" >&2; then fail "the guide's run printed the server's notices (above)"; fi

# Nothing of R200 is left: no file of either package, no dpkg record, no settings, no group.
for deb in "${debs[@]}"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's#^\./#/#' | while read -r path; do
        [ -n "$path" ] && [ "$path" != / ] || continue
        case "$path" in */) continue ;; esac # folders are shared (/usr/bin)
        [ ! -e "$root$path" ] && [ ! -L "$root$path" ] || echo "$path"
    done
done >"$work/left.txt"
[ ! -s "$work/left.txt" ] || { cat "$work/left.txt" >&2; fail "the purge left the packages' files (above)"; }
for path in /etc/r200 /var/lib/r200 /usr/share/r200 /usr/lib/x86_64-linux-gnu/r200 /usr/share/doc/r200 /usr/share/doc/r200-db; do
    [ ! -e "$root$path" ] || fail "the purge left $path"
done
if grep -q '^Package: r200\(-db\)\?$' "$root/var/lib/dpkg/status"; then fail "dpkg still records a package of R200"; fi
if grep -q '^r200:' "$root/etc/group"; then fail "the purge left the group r200"; fi

say "debootstrap (or unpacking the saved root) ${boot_seconds} s; fetching and following the guide ${install_seconds} s; in all $(( $(date +%s) - started )) s"
say "the guide's steps install, report, upgrade and purge cleanly on a pristine Debian 12"
