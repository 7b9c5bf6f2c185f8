#!/usr/bin/python3
"""A fullscreen native Wayland window that writes every pointer, wheel and key event it gets to
a file, one line each, so that a test sees what a Wayland client receives.

Usage: observer.py LOG_FILE   (GDK_BACKEND=wayland, WAYLAND_DISPLAY set)
Lines: ready | motion X Y | press BUTTON | release BUTTON | scroll wheel|surface DX DY | key NAME
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gtk  # noqa: E402

log = open(sys.argv[1], "w", buffering=1)


def write(line):
    log.write(line + "\n")


def on_activate(app):
    window = Gtk.ApplicationWindow(application=app, title="input observer")
    # Controllers of their own kind: the legacy controller's events do not reach Python.
    motion = Gtk.EventControllerMotion()
    motion.connect("enter", lambda _c, x, y: write(f"motion {x:.0f} {y:.0f}"))
    motion.connect("motion", lambda _c, x, y: write(f"motion {x:.0f} {y:.0f}"))
    window.add_controller(motion)
    # Every press and release. A click gesture may take the release of a double click for one
    # it did not see pressed: that is still a release.
    buttons = Gtk.GestureClick(button=0)
    buttons.connect("pressed", lambda g, _n, _x, _y: write(f"press {g.get_current_button()}"))
    buttons.connect("released", lambda g, _n, _x, _y: write(f"release {g.get_current_button()}"))
    buttons.connect("unpaired-release",
                    lambda _g, _x, _y, button, _sequence: write(f"release {button}"))
    window.add_controller(buttons)
    scroll = Gtk.EventControllerScroll(flags=Gtk.EventControllerScrollFlags.BOTH_AXES)

    def on_scroll(controller, dx, dy):
        unit = controller.get_unit().value_nick
        write(f"scroll {unit} {dx:g} {dy:g}")
        return True

    scroll.connect("scroll", on_scroll)
    window.add_controller(scroll)
    keys = Gtk.EventControllerKey()
    keys.connect("key-pressed", lambda _c, keyval, _code, _state: write(
        f"key {Gdk.keyval_name(keyval)}"))
    window.add_controller(keys)
    window.connect("map", lambda _w: write("ready"))
    window.fullscreen()
    window.present()


app = Gtk.Application()
app.connect("activate", on_activate)
app.run([sys.argv[0]])
