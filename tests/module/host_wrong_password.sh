#!/usr/bin/env bash
# r200-host given a wrong password must say why (in Portuguese, the database's text as detail)
# on standard error and exit non-zero,
# without ever echoing the password.
set -u
host=$1
: "${R200_SERVER_NAME:?run through scripts/test.sh}"
err=$(printf 'SERVER NAME=%s\r\nUSER NAME=%s\r\nPASSWORD=not-the-password\r\n' "$R200_SERVER_NAME" "$R200_APP_USER" \
      | "$host" --settings - 2>&1 >/dev/null)
status=$?
echo "$err"
if [ "$status" -eq 0 ]; then echo "FAIL: exit status 0"; exit 1; fi
if ! grep -q 'password authentication failed' <<<"$err"; then echo "FAIL: no database error text"; exit 1; fi
if ! grep -q 'não aceitou o usuário ou a senha' <<<"$err"; then echo "FAIL: nothing says in Portuguese what to do"; exit 1; fi
if grep -q 'not-the-password' <<<"$err"; then echo "FAIL: the password was shown"; exit 1; fi
echo "ok: exit status $status"
