#!/usr/bin/env bash
# The program's --help and --version print and end with status 0, with no display to be had and nothing
# on standard error: they answer before anything of Qt starts.
# Usage: command_line_test.sh PROGRAM VERSION MANUAL_PAGE
set -uo pipefail
program=$1 version=$2 manual=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for option in --help -h --version -V; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$program" "$option" >"$work/out" 2>"$work/err"
  rc=$?
  case "$option" in
    --help | -h) want='^Usage: tarnwick ' ;;
    *) want="^tarnwick $version\$" ;;
  esac
  if [ $rc -ne 0 ] || ! head -n 1 "$work/out" | grep -q "$want" || [ -s "$work/err" ]; then
    echo "FAIL $option: status $rc, first line \"$(head -n 1 "$work/out")\", stderr:"
    cat "$work/err"
    failures=$((failures + 1))
  fi
done
# The help names every setting the program reads from its environment.
env -u DISPLAY "$program" --help >"$work/out" 2>/dev/null
for name in TARNWICK_SERVER TARNWICK_USER TARNWICK_PASSWORD TARNWICK_ODBC_DRIVER TARNWICK_BROWSE_ADDRESS \
            TARNWICK_BROWSE_PORT TARNWICK_LOGIN_TIMEOUT TARNWICK_QUERY_TIMEOUT TARNWICK_CANCEL_TIMEOUT TARNWICK_ENCRYPT TARNWICK_CA_FILE \
            TARNWICK_RECORDING TARNWICK_RECORDING_DAYS TARNWICK_RECORDING_MB; do
  grep -q "$name" "$work/out" || { echo "FAIL --help does not name $name"; failures=$((failures + 1)); }
  grep -q "^\.B $name\$" "$manual" || { echo "FAIL the manual page has no entry for $name"; failures=$((failures + 1)); }
done
# The manual page names the signals that end the program as its close box does.
for name in SIGTERM SIGHUP SIGINT; do
  sed -n '/^\.SH SIGNALS/,/^\.SH /p' "$manual" | grep -q "$name" || { echo "FAIL SIGNALS does not name $name"; failures=$((failures + 1)); }
done
[ $failures -eq 0 ] && echo "every case passed"
exit $((failures > 0))
