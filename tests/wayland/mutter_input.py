"""A pointer and a keyboard for a headless mutter, which has no input devices: a remote desktop
session on mutter's own session bus, driven by the lines of virtual_input.c, each answered with
"ok" once mutter has taken it:
  abs X Y W H   the pointer to (X, Y) of the layout (W and H are the layout's size)
  rel DX DY     the pointer by (DX, DY)
  press         the left button goes down              release   and up
  keys C...     the keys with these evdev codes go down in order and up in reverse order
The session lives as long as this process's connection to the bus; it all ends when standard
input closes. The remote desktop interface moves the pointer to an absolute place only within a
screen cast, so "abs" pushes the pointer into the layout's top left corner, where mutter stops
it, and moves it from there."""

import sys
import time

from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.RemoteDesktop"
SESSION = NAME + ".Session"
BTN_LEFT = 0x110

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, args=None, answer=None):
    return bus.call_sync(NAME, path, interface, method, args,
                         GLib.VariantType(answer) if answer else None,
                         Gio.DBusCallFlags.NONE, -1, None)


# mutter takes its name on the bus a moment after its Wayland socket appears.
session = None
deadline = time.monotonic() + 10
while session is None:
    try:
        session = call("/org/gnome/Mutter/RemoteDesktop", NAME, "CreateSession",
                       answer="(o)").unpack()[0]
    except GLib.Error:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.1)
call(session, SESSION, "Start")
print("bereit", flush=True)


def relative(dx, dy):
    call(session, SESSION, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)))


for line in sys.stdin:
    words = line.split()
    if words[:1] == ["abs"] and len(words) == 5:
        relative(-10000.0, -10000.0)
        relative(float(words[1]), float(words[2]))
    elif words[:1] == ["rel"] and len(words) == 3:
        relative(float(words[1]), float(words[2]))
    elif words in (["press"], ["release"]):
        call(session, SESSION, "NotifyPointerButton",
             GLib.Variant("(ib)", (BTN_LEFT, words[0] == "press")))
    elif words[:1] == ["keys"]:
        codes = [int(w) for w in words[1:]]
        for code in codes:
            call(session, SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, True)))
        for code in reversed(codes):
            call(session, SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, False)))
    else:
        print("unknown", flush=True)
        continue
    print("ok", flush=True)
