#!/bin/sh
# A pointer for weston where its outputs are windows on an X server of the test's own (DISPLAY):
# weston's x11 backend takes that server's pointer as its seat's. Speaks the lines of
# virtual_input.c that the tests under weston use, each answered with "ok" once xdotool has
# handed it to the server:
#   abs X Y W H   the pointer to (X, Y) of weston's layout, in points (W and H are not needed)
#   rel DX DY     the pointer by (DX, DY) pixels of the X screen
#   press         the left button goes down              release   and up
# The first output's window lies at the X screen's origin, 1920 points at one pixel each; weston
# lays the second out right of it, and this script moves that output's window there on the X
# screen, two pixels a point (scale 2). While a button is held weston keeps the X pointer within
# the window it went down in (a grab confined to it) and takes the motion in that output's units.
# It lets go of the grab with its next frame: after a release the pointer moves there and back,
# so that weston draws one and the pointer is free for the next command.

deadline=100
# weston names its windows in _NET_WM_NAME alone, which xdotool's search does not read.
until second=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Weston Compositor - X2".*/\1/p') &&
  [ -n "$second" ]; do
  deadline=$((deadline - 1))
  [ "$deadline" -gt 0 ] || exit 1
  sleep 0.1
done
xdotool windowmove "$second" 1920 0 || exit 1
echo bereit

while read -r was a b _; do
  case "$was" in
    abs)
      if [ "$a" -lt 1920 ]; then
        xdotool mousemove "$a" "$b"
      else
        xdotool mousemove $((1920 + (a - 1920) * 2)) $((b * 2))
      fi
      ;;
    rel) xdotool mousemove_relative -- "$a" "$b" ;;
    press) xdotool mousedown 1 ;;
    release)
      xdotool mouseup 1 && xdotool mousemove_relative -- 1 0 && xdotool mousemove_relative -- -1 0
      ;;
    *) false ;;
  esac && echo ok || echo nein
done
