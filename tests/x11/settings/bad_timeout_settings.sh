#!/usr/bin/env bash
# TARNWICK_LOGIN_TIMEOUT and TARNWICK_QUERY_TIMEOUT that are no numbers of seconds: the program starts,
# one box over its window names both variables and the defaults kept, stderr says the same, Enter
# closes the box and the window then closes normally (status 0).
set -u
program=$1 closer=$2 child=$3
. "$(dirname "$0")/../program-env.sh"
pid=""
x11_started="pid"
export TARNWICK_BROWSE_ADDRESS="127.0.0.1" TARNWICK_LOGIN_TIMEOUT="abc" TARNWICK_QUERY_TIMEOUT="-5"

"$child" --parent $$ "$program" 2>"$work/stderr" &
pid=$!

windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null; }
wait_for_count() { # COUNT: until the program shows exactly COUNT visible windows, at most 15 s
  for _ in $(seq 1 150); do
    [ "$(windows | wc -l)" -eq "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_for_count 2 || fail "no box came up over the main window"
grep -q 'TARNWICK_LOGIN_TIMEOUT: "abc" is not a number of seconds from 0 (no limit) to 65534; the default of 15 s is kept.' "$work/stderr" \
  || fail "stderr does not name TARNWICK_LOGIN_TIMEOUT and its default"
grep -q 'TARNWICK_QUERY_TIMEOUT: "-5" is not a number of seconds from 0 (no limit) to 65534; the default of 30 s is kept.' "$work/stderr" \
  || fail "stderr does not name TARNWICK_QUERY_TIMEOUT and its default"
main="" box=""
for w in $(windows); do
  case "$(xdotool getwindowname "$w")" in
    "MS Tarnwick"*) main=$w ;;
    *) box=$w ;;
  esac
done
[ -n "$main" ] && [ -n "$box" ] || fail "the main window and the box are not told apart"
[ "$(xdotool getwindowname "$box")" = "Tarnwick" ] || fail "the box is titled '$(xdotool getwindowname "$box")'"
# Pressed as a keyboard does, on the focused window (tests/x11/look/look.sh says why).
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key Return
wait_for_count 1 || fail "Enter did not close the box"

"$closer" "$main" || fail "close_window failed"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after its window closed"
wait "$pid"; status=$?
pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "ok"
