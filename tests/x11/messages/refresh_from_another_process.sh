#!/usr/bin/env bash
# Under a real X11 display: another process registers "MSG_REFRESH_FORM" (in the spelling given as the
# fourth argument: registered names compare without regard to case) and sends it to the main window,
# which runs RefreshForm. Disconnected, the refresh asks for the process list, which opens
# the login dialog: a second window of the program appears. Cancelling it is silent, and closing
# the main window ends the program with status 0 and nothing on stderr.
set -u
program=$1
sender=$2
closer=$3
name=${4:-MSG_REFRESH_FORM}
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
cd "$work"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" HOME="$work"
export TARNWICK_SERVER="127.0.0.1,9" TARNWICK_BROWSE_ADDRESS="127.0.0.1" TARNWICK_BROWSE_PORT="9"
unset QT_QPA_PLATFORM

# Through tarnwick-test-child where the test gives it: the program ends with this script even when it is killed.
launch=()
[ -n "${TARNWICK_TEST_CHILD:-}" ] && launch=("$TARNWICK_TEST_CHILD" --parent $$)
"${launch[@]}" "$program" 2>"$work/stderr" &
pid=$!

wait_for() { # wait_for COUNT: until the program shows COUNT visible windows, at most 15 s
  local want=$1 n
  for _ in $(seq 1 150); do
    n=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
    [ "$n" -ge "$want" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_for 1 || { echo "the main window did not appear"; cat "$work/stderr"; exit 1; }
main=$(xdotool search --onlyvisible --pid "$pid" --name '^MS Tarnwick' | head -n 1)
[ -n "$main" ] || { echo "no window captioned 'MS Tarnwick'"; xdotool search --pid "$pid" getwindowname %@; exit 1; }

"$sender" "$main" "$name" >/dev/null || { echo "sender failed"; exit 1; }
wait_for 2 || { echo "RefreshForm did not run: no login dialog appeared"; cat "$work/stderr"; exit 1; }

dialog=$(xdotool search --onlyvisible --pid "$pid" | grep -v "^$main\$" | head -n 1)
# No window manager gives the dialog the focus: give it, then press Escape there.
xdotool windowfocus --sync "$dialog"
xdotool key Escape
for _ in $(seq 1 50); do
  [ "$(xdotool search --onlyvisible --pid "$pid" | wc -l)" -le 1 ] && break
  sleep 0.1
done

"$closer" "$main"
status=124
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; status=$?
    break
  fi
  sleep 0.1
done
[ "$status" -eq 0 ] || { echo "the program ended with status $status"; cat "$work/stderr"; exit 1; }
if [ -s "$work/stderr" ]; then
  echo "the program wrote to stderr:"; cat "$work/stderr"; exit 1
fi
echo "ok"
