#!/usr/bin/python3
"""A desktop portal with a RemoteDesktop interface that allows every session and writes each
input call it takes to a file, one line each, as the desktop would get it.

Like the real xdg-desktop-portal, which runs each call on a thread of its own, it keeps no order
between calls that arrive before it has answered the ones before: whenever several input calls
wait for it, it takes the newest first. A client that sends the next call only after the answer
to the last one sees its input in its own order.

With TOKEN_FILE it is a version 2 portal, which can remember a session: SelectDevices writes
what it was asked to restore and how long to keep it, and Start answers with the token that
TOKEN_FILE holds then, none when it is empty (the user did not want the choice remembered).

With --no-sessions it names a remote desktop but refuses every session, as the real portal does
when the backend it picked for the desktop has none (CreateSession answers 2).

Usage: busy_portal.py [--no-sessions] LOG_FILE [TOKEN_FILE]
(on the session bus, as org.freedesktop.portal.Desktop)
Lines: motion DX DY | button CODE STATE | axis DX DY | axis-discrete AXIS STEPS
       | keycode CODE STATE | keysym KEYSYM STATE | select PERSIST_MODE RESTORE_TOKEN (- for none)
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PATH = "/org/freedesktop/portal/desktop"
INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="NotifyPointerMotion">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="d" direction="in"/><arg type="d" direction="in"/>
    </method>
    <method name="NotifyPointerButton">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/>
    </method>
    <method name="NotifyPointerAxis">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="d" direction="in"/><arg type="d" direction="in"/>
    </method>
    <method name="NotifyPointerAxisDiscrete">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="u" direction="in"/><arg type="i" direction="in"/>
    </method>
    <method name="NotifyKeyboardKeycode">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/>
    </method>
    <property name="version" type="u" access="read"/>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
  </interface>
</node>
"""
LINES = {
    "NotifyPointerMotion": "motion",
    "NotifyPointerButton": "button",
    "NotifyPointerAxis": "axis",
    "NotifyPointerAxisDiscrete": "axis-discrete",
    "NotifyKeyboardKeycode": "keycode",
    "NotifyKeyboardKeysym": "keysym",
}

arguments = sys.argv[1:]
no_sessions = "--no-sessions" in arguments
arguments = [a for a in arguments if a != "--no-sessions"]
log = open(arguments[0], "w", buffering=1)
token_file = arguments[1] if len(arguments) > 1 else None
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
waiting = []


def take_waiting():
    while waiting:
        invocation, line = waiting.pop()
        log.write(line + "\n")
        invocation.return_value(None)
    return GLib.SOURCE_REMOVE


def answer_request(sender, token, results, response=0):
    # The client listens on the path that follows from its name and the token it chose.
    path = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"

    def respond():
        bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                        GLib.Variant("(ua{sv})", (response, results)))
        return GLib.SOURCE_REMOVE

    # After the method's own answer, as the real portal does.
    GLib.idle_add(respond)
    return GLib.Variant("(o)", (path,))


def on_call(_bus, sender, _path, _interface, method, parameters, invocation):
    arguments = parameters.unpack()
    if method in LINES:
        values = " ".join(f"{v:g}" if isinstance(v, float) else str(v) for v in arguments[2:])
        if not waiting:
            # Below the bus's own dispatching: calls that are already here get in first.
            GLib.idle_add(take_waiting, priority=GLib.PRIORITY_LOW)
        waiting.append((invocation, f"{LINES[method]} {values}"))
        return
    options = arguments[-1]
    token = options.get("handle_token", "t")
    if method == "CreateSession" and no_sessions:
        invocation.return_value(answer_request(sender, token, {}, response=2))
    elif method == "CreateSession":
        session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
        invocation.return_value(answer_request(sender, token, {
            "session_handle": GLib.Variant("s", session)}))
    elif method == "SelectDevices":
        if token_file is not None:
            log.write(f"select {options.get('persist_mode', '-')} "
                      f"{options.get('restore_token', '-')}\n")
        invocation.return_value(answer_request(sender, token, {}))
    elif method == "Start":
        results = {"devices": GLib.Variant("u", 3)}
        if token_file is not None:
            with open(token_file) as f:
                restore_token = f.read().strip()
            if restore_token:
                results["restore_token"] = GLib.Variant("s", restore_token)
        invocation.return_value(answer_request(sender, token, results))


def on_property(_bus, _sender, _path, _interface, name):
    if name == "version":
        return GLib.Variant("u", 1 if token_file is None else 2)
    return GLib.Variant("u", 3)


node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
bus.register_object(PATH, node.interfaces[0], on_call, on_property, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                               Gio.BusNameOwnerFlags.NONE, None, None)
GLib.MainLoop().run()
