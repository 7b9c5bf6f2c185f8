#!/usr/bin/python3
"""Ends every remote desktop session that a desktop's portal backend holds, from the desktop's
side, as its own "end session" control does.

Usage: end_portal_sessions.py BACKEND_BUS_NAME    prints how many it ended; 1 when none
"""
import sys
import xml.etree.ElementTree as ElementTree

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

backend = sys.argv[1]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def children(path):
    (xml,) = bus.call_sync(backend, path, "org.freedesktop.DBus.Introspectable", "Introspect",
                           None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000,
                           None).unpack()
    root = ElementTree.fromstring(xml)
    is_session = any(i.get("name") == "org.freedesktop.impl.portal.Session"
                     for i in root.findall("interface"))
    return is_session, [f"{path.rstrip('/')}/{n.get('name')}" for n in root.findall("node")]


def sessions(path):
    is_session, nodes = children(path)
    if is_session:
        yield path
    for node in nodes:
        yield from sessions(node)


ended = 0
for path in list(sessions("/org/freedesktop/portal/desktop/session")):
    bus.call_sync(backend, path, "org.freedesktop.impl.portal.Session", "Close", None, None,
                  Gio.DBusCallFlags.NONE, 10000, None)
    ended += 1
if ended == 0:
    raise SystemExit(f"{backend} holds no session")
print(ended)
