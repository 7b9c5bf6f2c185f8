#!/usr/bin/python3
"""Talks to headless mutter's own remote desktop service, as the desktop itself would.

Usage: mutter_control.py tap KEYSYM...  presses the keys in turn and releases them the other way
                                        round (a key with its modifiers), through a session of its
                                        own
       mutter_control.py hold W H LOG   keeps a session of its own open for good, after it gets a first key through (headless mutter drops the
                                        very first), then puts the pointer at the centre of the W x H monitor: a
                                        push into the bottom-right corner (GNOME has no hot corner
                                        there), then back to its centre (rounded down), each step waited
                                        for in the observer's LOG; then prints its session
       mutter_control.py stop-sessions KEEP  ends every remote desktop session of mutter's but
                                        KEEP, as the user does with "stop sharing"
"""
import sys
import time
import xml.etree.ElementTree as ElementTree

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.gnome.Mutter.RemoteDesktop"
ROOT = "/org/gnome/Mutter/RemoteDesktop"
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, args=None, reply="()"):
    return bus.call_sync(SERVICE, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None)


def main():
    what = sys.argv[1]
    if what == "tap":
        keysyms = [int(k, 0) for k in sys.argv[2:]]
        (session,) = call(ROOT, SERVICE, "CreateSession", None, "(o)").unpack()
        call(session, SESSION, "Start")
        for keysym, down in [(k, True) for k in keysyms] + [(k, False) for k in reversed(keysyms)]:
            call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, down)))
        call(session, SESSION, "Stop")
    elif what == "hold":
        width, height, observed = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
        (session,) = call(ROOT, SERVICE, "CreateSession", None, "(o)").unpack()
        call(session, SESSION, "Start")

        def move(dx, dy):
            call(session, SESSION, "NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)))

        def pointer():
            with open(observed) as lines:
                motions = [line.split()[1:3] for line in lines if line.startswith("motion ")]
            return tuple(map(int, motions[-1])) if motions else None

        # Headless mutter drops the first key of all: a harmless key until one arrives.
        for _ in range(100):
            for down in (True, False):
                call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (0x61, down)))
            time.sleep(0.1)
            with open(observed) as lines:
                if "key a\n" in lines:
                    break
        else:
            raise SystemExit("no key reached the observer")
        # A new pointer device reaches the client only once it has bound it: until the
        # observer reports the corner, the pointer is nudged against it again.
        corner = (width - 1, height - 1)
        centre = ((width - 1) // 2, (height - 1) // 2)
        for target, step in ((corner, (width * 4, height * 4)),
                             (centre, (centre[0] - corner[0], centre[1] - corner[1]))):
            move(*step)
            for _ in range(100):
                if pointer() == target:
                    break
                if target == corner:
                    move(-1, 0)
                    move(1, 0)
                time.sleep(0.1)
            else:
                raise SystemExit(f"the pointer did not reach {target}; it is at {pointer()}")
        # Kept open: a seat whose devices come and go makes the client rebind them, and events
        # sent before it has are lost to it.
        print(session, flush=True)
        GLib.MainLoop().run()
    elif what == "stop-sessions":
        (xml,) = call(ROOT + "/Session", "org.freedesktop.DBus.Introspectable", "Introspect",
                      None, "(s)").unpack()
        stopped = 0
        keep = sys.argv[2]
        for node in ElementTree.fromstring(xml).findall("node"):
            if f"{ROOT}/Session/{node.get('name')}" == keep:
                continue
            call(f"{ROOT}/Session/{node.get('name')}", SESSION, "Stop")
            stopped += 1
        if stopped == 0:
            raise SystemExit(f"mutter has no remote desktop session to stop but {keep}: {xml}")
        print(stopped)
    else:
        raise SystemExit(f"unknown request {what}")


main()
