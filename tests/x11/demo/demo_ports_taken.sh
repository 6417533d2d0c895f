#!/usr/bin/env bash
# Another simulator holds the demo's TDS and browser ports. The demo takes free loopback ports, says
# which, and the program that it opens logs in there: F5, Enter in the login dialog, and no error box.
# Closing the window ends the demo with status 0.
set -u
demo=$1 build=$2 sim=$3 closer=$4 child=$5
work=$(mktemp -d)
holder_pid="" demo_pid="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- demo output:"; cat "$work/demo.out" "$work/demo.err" 2>/dev/null; exit 1; }

mkdir -m 700 "$work/runtime"
cd "$work"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" HOME="$work"
unset QT_QPA_PLATFORM

# Through tarnwick-test-child: the holder and the demo end with this script even when it is killed.
"$child" --parent $$ "$sim" --listen 127.0.0.1 --port 0 --browser-port 0 >"$work/holder.out" 2>/dev/null &
holder_pid=$!
taken="" taken_browser=""
for _ in $(seq 1 100); do
  taken=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/holder.out" | head -n 1)
  taken_browser=$(sed -n 's/^browser on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/holder.out" | head -n 1)
  [ -n "$taken" ] && [ -n "$taken_browser" ] && break
  sleep 0.1
done
[ -n "$taken" ] && [ -n "$taken_browser" ] || fail "the port holder did not start"

TARNWICK_BUILD_DIR="$build" TARNWICK_DEMO_PORT="$taken" TARNWICK_DEMO_BROWSER_PORT="$taken_browser" \
  "$child" --parent $$ "$demo" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }
main=""
for _ in $(seq 1 150); do
  main=$(visible '^MS Tarnwick' | head -n 1)
  [ -n "$main" ] && break
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before its window appeared"
  sleep 0.1
done
[ -n "$main" ] || fail "the main window did not appear"
program_pid=$(xdotool getwindowpid "$main" 2>/dev/null)

grep -q "ports $taken and $taken_browser are not both free" "$work/demo.out" || fail "the demo did not say that its ports were taken"
served=$(sed -n 's/^tarnwick-sim is serving the demo scenario on 127\.0\.0\.1,\([0-9]*\) .*/\1/p' "$work/demo.out")
[ -n "$served" ] || fail "the demo did not say where it serves"
[ "$served" != "$taken" ] || fail "the demo claims the taken port $taken"
echo "taken: $taken; served on: $served"

# F5 opens the login dialog, filled in with the demo's login; Enter logs in.
# Pressed as a keyboard does, on the focused window (tests/x11/look/look.sh says why).
xdotool windowfocus --sync "$main" 2>/dev/null
xdotool key F5
dialog=""
for _ in $(seq 1 100); do
  dialog=$(visible 'Соединение' | head -n 1)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "F5 showed no login dialog"
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool key Return
gone=""
for _ in $(seq 1 100); do
  [ -z "$(visible 'Соединение')" ] && { gone=1; break; }
  sleep 0.1
done
[ -n "$gone" ] || fail "the login dialog stayed: the login failed"
# Until the grid shows the demo's grey-blue rows of blocked processes (the list read after the login),
# or another window comes up (an error box), at most 10 s.
others=0 rows=0
for _ in $(seq 1 50); do
  others=$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -v "^$main\$" | wc -l)
  [ "$others" -gt 0 ] && break
  import -window "$main" "$work/after.png" 2>/dev/null
  read -r width height < <(identify -format '%w %h' "$work/after.png" 2>/dev/null || echo 0 0)
  rows=$(convert "$work/after.png" -crop "${width}x$((height - 71))+0+29" +repage -alpha off -fill black \
           +opaque "rgb(220,220,226)" -fill white -opaque "rgb(220,220,226)" -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null)
  [ "${rows:-0}" -gt 200 ] && break
  sleep 0.2
done
[ "$others" -eq 0 ] || fail "another window is up (an error box?): $(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null)"
[ "${rows:-0}" -gt 200 ] || fail "the grid showed no rows after the login"

"$closer" "$main" || fail "close_window failed"
status=124
for _ in $(seq 1 100); do
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    wait "$demo_pid"; status=$?
    demo_pid="" program_pid=""
    break
  fi
  sleep 0.1
done
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
echo "ok"
