"""A pointer and a keyboard for a headless mutter, which has no input devices: a remote desktop
session on mutter's own session bus, driven by the lines of virtual_input.c, each answered with
"ok" once mutter has taken it:
  abs X Y W H   the pointer to (X, Y) of the layout (W and H are the layout's size)
  rel DX DY     the pointer by (DX, DY)
  press         the left button goes down              release   and up
  keys C...     the keys with these evdev codes go down in order and up in reverse order
  monitore S    the virtual monitors side by side from left to right, the first at scale 1 and
                the others at scale S (mutter takes scales only through its display
                configuration interface), in the layout mode mutter's settings give: in points
                ("logical") or in pixels ("physical", its default)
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


def monitore(scale):
    config = "org.gnome.Mutter.DisplayConfig"
    path = "/org/gnome/Mutter/DisplayConfig"
    serial, monitors, _, properties = bus.call_sync(
        config, path, config, "GetCurrentState", None,
        GLib.VariantType("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"),
        Gio.DBusCallFlags.NONE, -1, None).unpack()
    # Layout mode 1: in points; 2: in pixels.
    in_points = properties.get("layout-mode") == 1
    logical = []
    x = 0
    for i, (ids, modes, _) in enumerate(monitors):
        mode = next((m for m in modes if m[6].get("is-current")), modes[0])
        s = 1.0 if i == 0 else scale
        logical.append((x, 0, s, 0, i == 0, [(ids[0], mode[0], {})]))
        x += int(mode[1] / s) if in_points else mode[1]
    # 1: a temporary configuration, asked for no confirmation.
    bus.call_sync(config, path, config, "ApplyMonitorsConfig",
                  GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, logical, {})),
                  None, Gio.DBusCallFlags.NONE, -1, None)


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
    elif words[:1] == ["monitore"] and len(words) == 2:
        monitore(float(words[1]))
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
