#!/usr/bin/env bash
# A private PostgreSQL instance holding the suite's database, for tests and the demo.
#
#   scripts/pg.sh start DIR [small|demo|bench] [--standby]
#                                                create (first time) and start the instance
#   scripts/pg.sh stop DIR                       stop it (and its standby); nothing is left running
#   scripts/pg.sh status DIR                     exit 0 when it runs
#   scripts/pg.sh failover DIR                   stop the primary and promote its standby
#
# --standby: the instance is a primary with one hot standby beside it (DIR/standby, a
# pg_basebackup -R of the loaded primary, streaming from it), on a port of its own; the env
# file names both. Later starts and stops take both.
#
# start creates DIR, runs initdb as the postgres system user (the server refuses root),
# starts the server on a free loopback port with its socket in DIR, creates the database
# r200 with an owner/admin role and two login users, loads db/ and the demo data of the
# given size (small by default), and writes DIR/env (mode 600) with the shell exports that
# tests and the demo read. Passwords are drawn per instance; R200_ROLE_PASSWORD may be
# given in the environment to fix the role password. Calling start on a running instance
# only prints how to connect; on a stopped one it starts it again with its data.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
pgbin=/usr/lib/postgresql/15/bin
pguser=postgres

die() { echo "pg.sh: $*" >&2; exit 1; }

usage() {
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

# From / : the checkout may sit in a folder the postgres user cannot enter (a 0700 temp dir).
as_pg() { (cd / && runuser -u "$pguser" -- "$@"); }

random_text() { # length, character class
    local s
    s=$(tr -dc "$2" < /dev/urandom | head -c "$1" || true)
    [ ${#s} -eq "$1" ] || die "could not draw a random password"
    printf '%s' "$s"
}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

pick_port() {
    local p tries
    for tries in $(seq 1 50); do
        p=$((20000 + (RANDOM * 32768 + RANDOM) % 30000))
        if port_free "$p"; then echo "$p"; return; fi
    done
    die "no free port found on 127.0.0.1"
}

running() { # dir [server]
    local data=$1/${2:-data}
    [ -f "$data/postmaster.pid" ] && as_pg "$pgbin/pg_ctl" -D "$data" status >/dev/null 2>&1
}

# psql as the superuser over the socket (peer authentication of the postgres system user).
# Statement logging is off in these sessions: some of their statements carry passwords.
psql_su() {
    local dir=$1 port=$2 db=$3
    shift 3
    PGOPTIONS='-c log_statement=none -c log_min_error_statement=panic -c log_min_duration_statement=-1' \
        as_pg "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U "$pguser" -d "$db" "$@"
}

print_help() {
    local dir=$1
    # shellcheck disable=SC1091
    . "$dir/env"
    cat <<EOF
PostgreSQL instance running: socket $R200_PGHOST, port $R200_PGPORT (127.0.0.1), database $R200_PGDATABASE.
  exports (passwords inside):  source $dir/env
  module database (SERVER NAME): $R200_SERVER_NAME
EOF
    if [ -n "${R200_STANDBY_PGPORT:-}" ]; then cat <<EOF
  hot standby: port $R200_STANDBY_PGPORT, SERVER NAME $R200_STANDBY_SERVER_NAME
  standby first, primary last: $R200_SERVER_NAME_STANDBY_FIRST
EOF
    fi
    cat <<EOF
  psql as the admin:  source $dir/env && PGPASSWORD=\$R200_ADMIN_PASSWORD psql -h "\$R200_PGHOST" -p "\$R200_PGPORT" -U "\$R200_ADMIN_USER" r200
  stop:               $0 stop $dir
EOF
}

server_start() { # dir port [server]; returns non-zero when the server did not start
    local dir=$1 port=$2 server=${3:-data}
    # The settings that depend on the place and port are rewritten on every start.
    cat > "$dir/$server/conf.d/instance.conf" <<EOF
port = $port
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
EOF
    chown "$pguser:" "$dir/$server/conf.d/instance.conf"
    as_pg "$pgbin/pg_ctl" -D "$dir/$server" -l "$dir/$(log_of "$server")" -w -t 60 start >/dev/null
}

log_of() { if [ "$1" = data ]; then echo server.log; else echo "$1.log"; fi; }

# Starts the server on a free port, trying another one when the chosen port was taken in
# the meantime. Prints the port.
start_on_free_port() { # dir [server]
    local dir=$1 server=${2:-data} port attempt log
    log=$dir/$(log_of "$server")
    for attempt in 1 2 3 4 5; do
        port=$(pick_port)
        if server_start "$dir" "$port" "$server"; then echo "$port"; return; fi
        grep -q 'could not bind\|could not create lock file\|Address already in use' "$log" || break
    done
    tail -n 20 "$log" >&2
    die "the server did not start (log: $log)"
}

# The standby of a primary started with --standby: a base backup taken over the socket by
# the replication connection of the postgres system user, written with its standby.signal
# and primary_conninfo (-R).
standby_create() { # dir port
    local dir=$1 port=$2
    as_pg "$pgbin/pg_basebackup" -D "$dir/standby" -R -X stream -c fast -h "$dir" -p "$port" -U "$pguser" \
        >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; die "pg_basebackup failed"; }
    # A long report is not cancelled when the primary cleans up rows it still reads.
    echo "hot_standby_feedback = on" > "$dir/standby/conf.d/standby.conf"
    chown "$pguser:" "$dir/standby/conf.d/standby.conf"
}

# Starts the standby on its former port when that is free, else on another one. Prints the port.
standby_start() { # dir [former port]
    local dir=$1 port=${2:-}
    if [ -n "$port" ] && port_free "$port" && server_start "$dir" "$port" standby; then echo "$port"; return; fi
    start_on_free_port "$dir" standby
}

write_env() { # dir port [standby port]
    local dir=$1 port=$2 sport=${3:-}
    ( umask 077
      cat > "$dir/env.new" <<EOF
# PostgreSQL instance of $dir (scripts/pg.sh). Holds passwords: keep it private.
export R200_PGHOST='$dir'
export R200_PGPORT='$port'
export R200_PGDATABASE='r200'
export R200_ADMIN_USER='r200_admin'
export R200_ADMIN_PASSWORD='$R200_ADMIN_PASSWORD'
export R200_APP_USER='r200_app'
export R200_APP_PASSWORD='$R200_APP_PASSWORD'
export R200_APP2_USER='r200_app2'
export R200_APP2_PASSWORD='$R200_APP2_PASSWORD'
export R200_NOCOMPANY_USER='r200_nocompany'
export R200_NOCOMPANY_PASSWORD='$R200_NOCOMPANY_PASSWORD'
export R200_ROLE_PASSWORD='$R200_ROLE_PASSWORD'
export R200_SERVER_NAME='host=$dir port=$port dbname=r200'
EOF
      if [ -n "$sport" ]; then cat >> "$dir/env.new" <<EOF
export R200_STANDBY_PGPORT='$sport'
export R200_STANDBY_SERVER_NAME='host=$dir port=$sport dbname=r200'
export R200_SERVER_NAME_STANDBY_FIRST='host=$dir,$dir port=$sport,$port dbname=r200 target_session_attrs=prefer-standby'
EOF
      fi
    )
    mv "$dir/env.new" "$dir/env"
}

cmd_start() {
    local dir=$1 size=${2:-small} standby=${3:-}
    [ -z "${4:-}" ] || usage
    case "$size" in small|demo|bench) ;; *) die "size must be small, demo or bench, not '$size'";; esac
    case "$standby" in ''|--standby) ;; *) die "unknown option '$standby' (only --standby)";; esac
    [ "$(id -u)" -eq 0 ] || die "run as root (the server runs as the '$pguser' system user)"
    [ -x "$pgbin/initdb" ] || die "PostgreSQL 15 is not installed (scripts/setup.sh installs it)"
    case "$dir" in *[[:space:]\'\"\\]*) die "the folder name must not hold blanks or quotes: $dir";; esac
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)

    if running "$dir"; then
        [ -f "$dir/env" ] || die "$dir holds a running server but no env file"
        echo "pg.sh: already running (data kept; size not reloaded)"
        print_help "$dir"
        return
    fi

    local port
    if [ -d "$dir/data" ]; then
        [ -f "$dir/env" ] || die "$dir/data exists but $dir/env is missing: remove the folder and start again"
        # shellcheck disable=SC1091
        . "$dir/env"
        port=$R200_PGPORT
        if ! port_free "$port" || ! server_start "$dir" "$port"; then
            port=$(start_on_free_port "$dir")
        fi
        local sport=""
        if [ -d "$dir/standby" ]; then
            # The primary may have moved to another port: the standby follows it there.
            sed -i "/^primary_conninfo/s/ port=[0-9]* / port=$port /" "$dir/standby/postgresql.auto.conf"
            running "$dir" standby || sport=$(standby_start "$dir" "${R200_STANDBY_PGPORT:-}")
            [ -n "$sport" ] || sport=$R200_STANDBY_PGPORT
        fi
        write_env "$dir" "$port" "$sport"
        echo "pg.sh: restarted the existing instance (size not reloaded)"
        print_help "$dir"
        return
    fi

    local t0=$SECONDS
    [ -z "$(ls -A "$dir")" ] || die "$dir is not empty"
    chown "$pguser:" "$dir"
    chmod 755 "$dir"

    local locale=C.UTF-8
    if locale -a 2>/dev/null | grep -qi '^pt_BR\.utf8$'; then locale=pt_BR.UTF-8; fi
    as_pg "$pgbin/initdb" -D "$dir/data" -U "$pguser" --encoding=UTF8 --locale="$locale" \
        --lc-messages=C --lc-numeric=C \
        --auth-local=peer --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; die "initdb failed"; }

    # Login users and the admin authenticate with SCRAM over the socket or 127.0.0.1; only
    # the postgres system user itself gets in by peer authentication, for this set-up.
    cat > "$dir/data/pg_hba.conf" <<'EOF'
# TYPE  DATABASE  USER      ADDRESS        METHOD
local   all       postgres                 peer
local   replication postgres               peer
local   all       all                      scram-sha-256
host    all       all       127.0.0.1/32   scram-sha-256
EOF
    mkdir "$dir/data/conf.d"
    # A throw-away instance: speed over crash safety. Bind values are never logged.
    cat > "$dir/data/conf.d/base.conf" <<'EOF'
password_encryption = 'scram-sha-256'
fsync = off
full_page_writes = off
synchronous_commit = off
wal_level = minimal
max_wal_senders = 0
max_wal_size = '4GB'
maintenance_work_mem = '256MB'
work_mem = '32MB'
log_parameter_max_length = 0
log_parameter_max_length_on_error = 0
log_line_prefix = '%m [%p] %q%u@%d '
EOF
    if [ -n "$standby" ]; then
        # Enough WAL for a streaming standby (minimal WAL cannot feed one).
        cat > "$dir/data/conf.d/replication.conf" <<'EOF'
wal_level = replica
max_wal_senders = 4
EOF
    fi
    echo "include_dir = 'conf.d'" >> "$dir/data/postgresql.conf"
    chown -R "$pguser:" "$dir/data"

    port=$(start_on_free_port "$dir")
    # A set-up that fails half-way leaves nothing running.
    trap "echo 'pg.sh: set-up failed; stopping the server (log: $dir/server.log)' >&2
          runuser -u $pguser -- $pgbin/pg_ctl -D $dir/data -m immediate -w stop >/dev/null 2>&1 || true" EXIT

    : "${R200_ROLE_PASSWORD:=$(random_text 29 'A-Z0-9')}"
    case "$R200_ROLE_PASSWORD" in *[\'\\]*) die "R200_ROLE_PASSWORD must not hold quotes or backslashes";; esac
    R200_ADMIN_PASSWORD=$(random_text 24 'A-Za-z0-9')
    R200_APP_PASSWORD=$(random_text 24 'A-Za-z0-9')
    R200_APP2_PASSWORD=$(random_text 24 'A-Za-z0-9')
    R200_NOCOMPANY_PASSWORD=$(random_text 24 'A-Za-z0-9')
    export R200_ROLE_PASSWORD R200_ADMIN_PASSWORD R200_APP_PASSWORD R200_APP2_PASSWORD R200_NOCOMPANY_PASSWORD

    # Passwords go from the environment into psql variables: never on a command line.
    psql_su "$dir" "$port" postgres <<'EOF'
\getenv admin_pw R200_ADMIN_PASSWORD
-- The superuser's step: the owner needs no CREATEROLE, the application role is made here.
CREATE ROLE r200_admin LOGIN PASSWORD :'admin_pw';
CREATE DATABASE r200 OWNER r200_admin;
CREATE ROLE veska_user NOLOGIN;
-- The owner marks a session enabled by the role password through this parameter.
GRANT SET ON PARAMETER backtrace_functions TO r200_admin;
EOF

    local t1=$SECONDS
    # The SQL files go in on standard input, read by this shell: the postgres user need not be
    # able to read the checkout.
    { echo 'SET ROLE r200_admin;'; cat "$here/db/01_schema.sql" "$here/db/02_routines.sql"; } \
        | psql_su "$dir" "$port" r200

    psql_su "$dir" "$port" r200 <<'EOF'
\getenv app_pw R200_APP_PASSWORD
\getenv app2_pw R200_APP2_PASSWORD
\getenv nocompany_pw R200_NOCOMPANY_PASSWORD
\getenv role_pw R200_ROLE_PASSWORD
-- Login users: members of veska_user without its rights until they enable it. Failing
-- statements of their sessions are not written to the log: with Qt's driver a bound value
-- (the role password) travels inside the statement text.
-- A login's sessions bound its password guesses (one a second each).
CREATE ROLE r200_app LOGIN NOINHERIT CONNECTION LIMIT 64 PASSWORD :'app_pw';
CREATE ROLE r200_app2 LOGIN NOINHERIT CONNECTION LIMIT 64 PASSWORD :'app2_pw';
-- A login nobody gave a company (no veska.usuario_empresa row): it sees no stock.
CREATE ROLE r200_nocompany LOGIN NOINHERIT CONNECTION LIMIT 64 PASSWORD :'nocompany_pw';
GRANT veska_user TO r200_app, r200_app2, r200_nocompany;
ALTER ROLE r200_app SET log_min_error_statement = 'panic';
ALTER ROLE r200_app2 SET log_min_error_statement = 'panic';
ALTER ROLE r200_nocompany SET log_min_error_statement = 'panic';
-- A test logs every statement of its own session to show the role password is never in one.
GRANT SET ON PARAMETER log_statement TO r200_app;
SET ROLE r200_admin;
SELECT veska.define_senha_role(:'role_pw') \g /dev/null
EOF

    local t2=$SECONDS
    { echo 'BEGIN;'; echo 'SET ROLE r200_admin;'; cat "$here/db/demo_data.sql" "$here/db/03_keys.sql"; echo 'COMMIT;'
      echo 'RESET ROLE;'; echo 'VACUUM (ANALYZE);'; } \
        | psql_su "$dir" "$port" r200 -v size="$size" -v app_user=r200_app -v app2_user=r200_app2
    local t3=$SECONDS

    local sport=""
    if [ -n "$standby" ]; then
        standby_create "$dir" "$port"
        sport=$(standby_start "$dir")
    fi
    write_env "$dir" "$port" "$sport"
    trap - EXIT
    local boxes
    boxes=$(psql_su "$dir" "$port" r200 -At -c 'SELECT count(*) FROM veska_pcp.lote_entrada')
    echo "pg.sh: instance ready in $((t3 - t0)) s: schema $((t2 - t1)) s, $size data ($boxes boxes) with keys and indexes $((t3 - t2)) s${sport:+; standby on port $sport in $((SECONDS - t3)) s}"
    print_help "$dir"
}

cmd_stop() {
    local dir=$1
    [ -d "$dir/data" ] || { echo "pg.sh: no instance in $dir"; return; }
    if [ -d "$dir/standby" ] && running "$dir" standby; then
        as_pg "$pgbin/pg_ctl" -D "$dir/standby" -m fast -w -t 60 stop >/dev/null
        echo "pg.sh: stopped the standby of $dir"
    fi
    if running "$dir"; then
        as_pg "$pgbin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
        echo "pg.sh: stopped $dir"
    else
        echo "pg.sh: $dir is not running"
    fi
}

# A failover as a plant would see it: the primary goes away, the standby becomes the primary
# (on its own port; the env file keeps naming both ports).
cmd_failover() {
    local dir=$1
    [ -d "$dir/standby" ] && running "$dir" standby || die "no running standby in $dir"
    if running "$dir"; then as_pg "$pgbin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null; fi
    as_pg "$pgbin/pg_ctl" -D "$dir/standby" -w -t 60 promote >/dev/null
    echo "pg.sh: primary of $dir stopped, standby promoted"
}

[ $# -ge 2 ] || usage
case "$1" in
    start)  [ $# -le 4 ] || usage
            if [ "${3:-}" = --standby ]; then cmd_start "$2" small --standby "${4:-}"; else cmd_start "$2" "${3:-small}" "${4:-}"; fi ;;
    stop)   [ $# -eq 2 ] || usage; cmd_stop "$2" ;;
    failover) [ $# -eq 2 ] || usage; cmd_failover "$(cd "$2" && pwd)" ;;
    status) [ $# -eq 2 ] || usage; running "$(cd "$2" 2>/dev/null && pwd || echo "$2")" ;;
    *)      usage ;;
esac
