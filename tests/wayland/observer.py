#!/usr/bin/python3
"""A fullscreen native Wayland window that writes every pointer, wheel and key event it gets to
a file, one line each, so that a test sees what a Wayland client receives.

Usage: observer.py LOG_FILE [--times]   (GDK_BACKEND=wayland, WAYLAND_DISPLAY set)
Lines: ready | motion X Y | press BUTTON | release BUTTON | scroll wheel|surface DX DY |
key NAME [MODIFIERS] (those held as the key went down, as in ctrl+shift)
With --times, motion lines end with the CLOCK_MONOTONIC seconds at which the window got them and
the event's own time stamp from the compositor, in its milliseconds (motion X Y SECONDS MS), for
a benchmark's lag.
"""
import ctypes
import sys
import time

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gtk  # noqa: E402

log = open(sys.argv[1], "w", buffering=1)

# This PyGObject cannot hand a GdkEvent to Python ("No means to translate ... GdkButtonEvent"),
# so the legacy controller's current event is read through GTK's C functions.
gtk = ctypes.CDLL("libgtk-4.so.1")
gtk.gtk_event_controller_get_current_event.restype = ctypes.c_void_p
gtk.gtk_event_controller_get_current_event.argtypes = [ctypes.c_void_p]
gtk.gdk_event_get_event_type.restype = ctypes.c_int
gtk.gdk_event_get_event_type.argtypes = [ctypes.c_void_p]
gtk.gdk_button_event_get_button.restype = ctypes.c_uint
gtk.gdk_button_event_get_button.argtypes = [ctypes.c_void_p]
gtk.gdk_event_get_time.restype = ctypes.c_uint32
gtk.gdk_event_get_time.argtypes = [ctypes.c_void_p]
ctypes.pythonapi.PyCapsule_GetPointer.restype = ctypes.c_void_p
ctypes.pythonapi.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def pointer_of(gobject):
    return ctypes.pythonapi.PyCapsule_GetPointer(gobject.__gpointer__, None)


MODIFIERS = [(Gdk.ModifierType.CONTROL_MASK, "ctrl"), (Gdk.ModifierType.SHIFT_MASK, "shift"),
             (Gdk.ModifierType.ALT_MASK, "alt"), (Gdk.ModifierType.SUPER_MASK, "super")]


def write(line):
    log.write(line + "\n")


TIMES = "--times" in sys.argv[2:]


def write_motion(controller, x, y):
    # Taken first, so that formatting and writing the line do not count.
    now = time.monotonic()
    if not TIMES:
        write(f"motion {x:.0f} {y:.0f}")
        return
    event = gtk.gtk_event_controller_get_current_event(pointer_of(controller))
    stamp = gtk.gdk_event_get_time(event) if event else 0
    write(f"motion {x:.0f} {y:.0f} {now:.6f} {stamp}")


def on_activate(app):
    window = Gtk.ApplicationWindow(application=app, title="input observer")
    # Controllers of their own kind: the legacy controller's events do not reach Python.
    motion = Gtk.EventControllerMotion()
    motion.connect("enter", write_motion)
    motion.connect("motion", write_motion)
    window.add_controller(motion)
    # Raw presses and releases, in order: the click gestures interpret them (a double click,
    # a press not yet claimed) and may drop or reorder some on a loaded machine.
    buttons = Gtk.EventControllerLegacy()

    def on_event(controller, _event):
        event = gtk.gtk_event_controller_get_current_event(pointer_of(controller))
        kind = gtk.gdk_event_get_event_type(event)
        if kind == int(Gdk.EventType.BUTTON_PRESS):
            write(f"press {gtk.gdk_button_event_get_button(event)}")
        elif kind == int(Gdk.EventType.BUTTON_RELEASE):
            write(f"release {gtk.gdk_button_event_get_button(event)}")
        return False

    buttons.connect("event", on_event)
    window.add_controller(buttons)
    scroll = Gtk.EventControllerScroll(flags=Gtk.EventControllerScrollFlags.BOTH_AXES)

    def on_scroll(controller, dx, dy):
        unit = controller.get_unit().value_nick
        write(f"scroll {unit} {dx:g} {dy:g}")
        return True

    scroll.connect("scroll", on_scroll)
    window.add_controller(scroll)
    keys = Gtk.EventControllerKey()

    # A modifier left held (no key of its own repeats) shows on every key after it.
    def on_key(_controller, keyval, _code, state):
        held = "+".join(name for mask, name in MODIFIERS if state & mask)
        write(f"key {Gdk.keyval_name(keyval)}" + (f" {held}" if held else ""))

    keys.connect("key-pressed", on_key)
    window.add_controller(keys)
    window.connect("map", lambda _w: write("ready"))
    window.fullscreen()
    window.present()


app = Gtk.Application()
app.connect("activate", on_activate)
app.run([sys.argv[0]])
