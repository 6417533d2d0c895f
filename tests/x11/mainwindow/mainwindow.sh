#!/usr/bin/env bash
# The main window under a real X11 display, against tarnwick-sim serving the demo scenario, in the
# environment that ./run gives the program.
#   mainwindow.sh screenshot          connect through the toolbar and the login dialog, keep a screenshot
#                                     that shows the coloured grid, a log line with its icon, the version
#                                     and the clock, then leave through the Exit button
#   mainwindow.sh close-disconnected  close the window as a window manager does, never connected
#   mainwindow.sh close-connected     the same while connected
# Every case: the caption begins "MS Tarnwick", the program ends with status 0 and writes nothing to stderr.
set -u
mode=$1 program=$2 sim=$3 closer=$4 scenario=$5 artifacts=$6 child=$7
. "$(dirname "$0")/../program-env.sh"
pid="" sim_pid=""
x11_started="pid sim_pid"

# Through tarnwick-test-child: the simulator and the program end with this script even when it is killed.
"$child" --parent $$ "$sim" --listen 127.0.0.1 --port 0 --browser-port 0 --scenario "$scenario" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port="" browse=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out" | head -n 1)
  browse=$(sed -n 's/^browser on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out" | head -n 1)
  [ -n "$port" ] && [ -n "$browse" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.err"; fail "tarnwick-sim did not start"; }
  sleep 0.1
done
[ -n "$port" ] || fail "tarnwick-sim did not announce its port"
export TARNWICK_SERVER="127.0.0.1,$port" TARNWICK_USER="demo" TARNWICK_PASSWORD="demo"
export TARNWICK_BROWSE_ADDRESS="127.0.0.1" TARNWICK_BROWSE_PORT="$browse"

"$child" --parent $$ "$program" 2>"$work/stderr" &
pid=$!

windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null; }
wait_for_windows() { # COUNT: until the program shows COUNT visible windows, at most 15 s
  for _ in $(seq 1 150); do
    [ "$(windows | wc -l)" -ge "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

shot() { import -window "$main" "$1" 2>/dev/null; }
# Pixels of exactly one colour in a region of a picture.
count_colour() { convert "$1" -crop "$2" +repage -alpha off -fill black +opaque "$3" -fill white -opaque "$3" \
                   -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null; }
# Pixels darker than the threshold: drawn text and lines.
count_dark() { convert "$1" -crop "$2" +repage -alpha off -colorspace gray -threshold 45% -negate \
                 -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null; }
# The centre "X Y" of the pixels near a colour in a region, or nothing.
locate() {
  local box
  box=$(convert "$1" -crop "$2" +repage -alpha off -fuzz "$4" -fill black +opaque "$3" -fill white -opaque "$3" \
          -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
  set -- $box
  [ "${1:-0}" -ge 3 ] && [ "${2:-0}" -ge 3 ] || return 1
  echo "$(( ${3#+} + $1 / 2 )) $(( ${4#+} + $2 / 2 ))"
}
click_picture() { # COLOUR FUZZ: click the toolbar button whose picture has that colour, once painted (at most 10 s)
  local at=""
  for _ in $(seq 1 50); do
    shot "$work/toolbar.png"
    at=$(locate "$work/toolbar.png" "x29+0+0" "$1" "$2") && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its toolbar showed"
    sleep 0.2
  done
  [ -n "$at" ] || fail "no toolbar picture of colour $1"
  xdotool mousemove --window "$main" ${at% *} ${at#* } click 1
}
# Until the grid shows the demo's grey-blue rows of blocked processes: the login done and the list read
# (at most 10 s).
wait_for_rows() {
  local w h
  for _ in $(seq 1 50); do
    shot "$work/rows.png"
    read -r w h < <(identify -format '%w %h' "$work/rows.png")
    [ "$(count_colour "$work/rows.png" "${w}x$((h - 71))+0+29" "rgb(220,220,226)")" -gt 200 ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
connect() {
  click_picture "#ffd320" "6%"     # the yellow lightning bolt: Connect
  wait_for_windows 2 || fail "Connect showed no login dialog"
  local dialog
  dialog=$(windows | grep -v "^$main\$" | head -n 1)
  # Pressed as a keyboard does, on the focused window (look.sh says why).
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Return
  for _ in $(seq 1 100); do
    [ "$(windows | wc -l)" -le 1 ] && return 0
    sleep 0.1
  done
  fail "the login dialog did not close"
}

wait_for_windows 1 || fail "the main window did not appear"
main=$(xdotool search --onlyvisible --pid "$pid" --name '^MS Tarnwick' | head -n 1)
[ -n "$main" ] || fail "no window whose caption begins 'MS Tarnwick': $(xdotool search --pid "$pid" getwindowname %@ 2>/dev/null)"
echo "caption: $(xdotool getwindowname "$main")"
# The window's class is the one the menu entry names (StartupWMClass), so that a desktop puts the window
# with its entry.
class=$(xprop -id "$main" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
startup=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../../packaging/org.example.tarnwick.desktop")
[ -n "$class" ] && [ "$class" = "$startup" ] || fail "the window's class '$class' is not the entry's StartupWMClass '$startup'"

case "$mode" in
screenshot)
  # The picture before connecting counts once the window is painted (at most 10 s): the Connect picture
  # in the toolbar and a status pane that is not still dark. A slow build shows the window before that.
  painted=""
  for _ in $(seq 1 50); do
    shot "$work/before.png"
    read -r width height < <(identify -format '%w %h' "$work/before.png")
    pane="$((width - 154))x17+2+$((height - 18))"
    clock="146x17+$((width - 148))+$((height - 18))"
    logbox="${width}x23+0+$((height - 42))"
    pane_before=$(count_dark "$work/before.png" "$pane")
    if locate "$work/before.png" "x29+0+0" "#ffd320" "6%" >/dev/null \
       && [ "${pane_before:-0}" -lt $(( (width - 154) * 17 / 2 )) ]; then
      painted=1
      break
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window was painted"
    sleep 0.2
  done
  [ -n "$painted" ] || fail "the main window was not painted within 10 s"
  [ "$(count_dark "$work/before.png" "$clock")" -gt 20 ] || fail "the clock shows nothing"
  connect
  ok=""
  for _ in $(seq 1 60); do
    shot "$work/after.png"
    blocked=$(count_colour "$work/after.png" "${width}x$((height - 71))+0+29" "rgb(220,220,226)")
    locks=$(count_colour "$work/after.png" "${width}x$((height - 71))+0+29" "rgb(255,231,230)")
    plain=$(count_colour "$work/after.png" "${width}x$((height - 71))+0+29" "rgb(203,221,254)")
    version=$(count_dark "$work/after.png" "$pane")
    if [ "$blocked" -gt 200 ] && [ "$locks" -gt 200 ] && [ "$plain" -gt 200 ] \
       && [ "$version" -gt $((pane_before + 60)) ] && locate "$work/after.png" "$logbox" "#1c3f8c" "12%" >/dev/null; then
      ok=1
      break
    fi
    sleep 0.3
  done
  mkdir -p "$artifacts"
  cp "$work/after.png" "$artifacts/mainwindow.png"
  echo "screenshot: $artifacts/mainwindow.png (row colours: $blocked/$locks/$plain pixels, version text: $version dark pixels)"
  [ -n "$ok" ] || fail "the screenshot lacks the row colours, the version text or the log line's icon"
  click_picture "#2aa02a" "8%"     # the green arrow into the door: Exit
  wait_for_end
  ;;
close-disconnected)
  "$closer" "$main" || fail "close_window failed"
  wait_for_end
  ;;
close-connected)
  connect
  wait_for_rows || fail "the grid showed no rows after the login"
  "$closer" "$main" || fail "close_window failed"
  wait_for_end
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok"
