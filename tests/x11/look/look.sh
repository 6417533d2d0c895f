#!/usr/bin/env bash
# The main window under a real X11 display, never connected.
#   look.sh frame        under a window manager of its own (openbox), the window's outer frame, title
#                        bar and borders included, stands at 182,140 and is 746 by 459 pixels
#   look.sh screenshots  keeps toolbar.png and about.png: the check box's whole caption, and the About
#                        box's values and links drawn in navy, RGB (0,0,128)
# Every case: closing the window ends the program with status 0.
set -u
mode=$1 program=$2 closer=$3 child=$4 artifacts=$5
. "$(dirname "$0")/../program-env.sh"
pid="" wm_pid=""
x11_started="pid wm_pid"
export TARNWICK_SERVER="127.0.0.1,9" TARNWICK_BROWSE_ADDRESS="127.0.0.1" TARNWICK_BROWSE_PORT="9"

if [ "$mode" = frame ]; then
  # The X server does not reset between tests: a window manager of an earlier run leaves its check
  # window's id on the root, which would pass for this one's before it has started.
  xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null
  # Through tarnwick-test-child: the window manager and the program end with this script.
  "$child" --parent $$ openbox --sm-disable >"$work/wm.out" 2>&1 &
  wm_pid=$!
  managed=""
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { managed=1; break; }
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/wm.out"; fail "openbox did not start"; }
    sleep 0.1
  done
  [ -n "$managed" ] || fail "openbox did not take the display"
fi

"$child" --parent $$ "$program" 2>"$work/stderr" &
pid=$!
main=""
for _ in $(seq 1 150); do
  main=$(xdotool search --all --onlyvisible --pid "$pid" --name '^MS Tarnwick' 2>/dev/null | head -n 1)
  [ -n "$main" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.1
done
[ -n "$main" ] || fail "the main window did not appear"

# The inside's place and size on the screen: "X Y W H".
inside() {
  xwininfo -id "$main" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}
# The frame's margins that the window manager reports: "LEFT RIGHT TOP BOTTOM".
extents() { xprop -id "$main" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/\1 \2 \3 \4/p'; }

case "$mode" in
frame)
  outer=""
  for _ in $(seq 1 50); do
    read -r l r t b < <(extents)
    read -r x y w h < <(inside)
    if [ -n "${l:-}" ] && [ -n "${x:-}" ]; then
      outer="$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
      [ "$outer" = "182 140 746 459" ] && [ $((t + b)) -gt 0 ] && break
    fi
    sleep 0.1
  done
  echo "frame margins (left right top bottom): ${l:-?} ${r:-?} ${t:-?} ${b:-?}; inside: ${x:-?} ${y:-?} ${w:-?} ${h:-?}"
  echo "outer frame (left top width height): ${outer:-unknown}"
  [ -n "${t:-}" ] && [ $((t + b)) -gt 0 ] || fail "the window manager gave the window no frame"
  [ "$outer" = "182 140 746 459" ] || fail "the outer frame is not 746 by 459 at 182,140"
  ;;
screenshots)
  mkdir -p "$artifacts"
  # The toolbar, once its pictures are painted (at most 10 s).
  for _ in $(seq 1 50); do
    import -window "$main" -crop x29+0+0 +repage "$work/toolbar.png" 2>/dev/null
    [ "$(convert "$work/toolbar.png" -alpha off -fuzz 6% -fill black +opaque '#ffd320' -fill white -opaque '#ffd320' \
          -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null || echo 0)" -gt 5 ] && break
    sleep 0.2
  done
  cp "$work/toolbar.png" "$artifacts/toolbar.png"
  # F1: the About box. No window manager gives the window the focus: give it, and press the key
  # there as a keyboard does (XTEST). A key sent to the window as an event of another client's
  # (xdotool key --window) is not always taken once an earlier program's focus has gone back
  # to the root window, as it has on a server that does not reset between tests.
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key F1
  about=""
  for _ in $(seq 1 100); do
    about=$(xdotool search --all --onlyvisible --pid "$pid" --name '^About$' 2>/dev/null | head -n 1)
    [ -n "$about" ] && break
    sleep 0.1
  done
  [ -n "$about" ] || fail "F1 showed no About box"
  # From the screen, where the box is: import's picture of a dialog's own window is not the dialog.
  read -r ax ay aw ah < <(xwininfo -id "$about" 2>/dev/null | awk '/Absolute upper-left X/{x=$NF}
    /Absolute upper-left Y/{y=$NF} /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}')
  navy=0
  for _ in $(seq 1 50); do
    import -window root -crop "${aw}x${ah}+${ax}+${ay}" +repage "$work/about.png" 2>/dev/null
    navy=$(convert "$work/about.png" -alpha off -fill black +opaque 'rgb(0,0,128)' -fill white -opaque 'rgb(0,0,128)' \
             -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null || echo 0)
    [ "$navy" -gt 100 ] && break
    sleep 0.2
  done
  cp "$work/about.png" "$artifacts/about.png"
  echo "screenshots: $artifacts/toolbar.png, $artifacts/about.png (navy pixels in the About box: $navy)"
  [ "$navy" -gt 100 ] || fail "the About box shows its values in no navy"
  xdotool windowfocus --sync "$about" 2>/dev/null
  xdotool key Return
  for _ in $(seq 1 50); do
    [ -z "$(xdotool search --all --onlyvisible --pid "$pid" --name '^About$' 2>/dev/null)" ] && break
    sleep 0.1
  done
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac

"$closer" "$main" || fail "close_window failed"
wait_for_end
echo "ok"
