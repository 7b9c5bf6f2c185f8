#!/usr/bin/python3
"""Answers a dialog through the accessibility bus, as a user would with the mouse.

Usage: answer_dialog.py share|cancel     the portal's remote desktop dialog: ticks "Allow
                                          remote interaction" first when sharing
       answer_dialog.py read TITLE APP    prints the texts of APP's window TITLE, then presses its
                                          first button
Waits for the dialog up to about 60 s; ends with 1 and the reason when it does not come.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    # An application or a window may go away while it is walked.
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


APPLICATION = "xdg-desktop-portal-gnome"


def find(predicate):
    """The last match: a dialog answered before may linger in the tree ahead of the new one.
    Only APPLICATION is walked: another may be ending, which the library does not survive."""
    found = None
    desktop = Atspi.get_desktop(0)
    # Without event listeners the library's cache misses windows opened after it was filled.
    desktop.clear_cache()
    apps = []
    for i in range(desktop.get_child_count()):
        try:
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == APPLICATION:
                app.clear_cache()
                apps.append(app)
        except Exception:
            continue
    for node in (n for app in apps for n in walk(app)):
        try:
            if predicate(node):
                found = node
        except Exception:
            continue
    return found


def has(node, state):
    return node.get_state_set().contains(state)


def named(role, name, *states):
    # GTK 4 names a button by its mnemonic and its label: "_Share Share".
    return lambda n: (n.get_role() == role
                      and (n.get_name() == name or n.get_name().endswith(" " + name))
                      and all(has(n, state) for state in states))


def press(node):
    action = node.get_action_iface()
    if action is None or action.get_n_actions() < 1:
        raise SystemExit(f"'{node.get_name()}' cannot be pressed")
    action.do_action(0)


def wait_for(what, predicate, tries=600):
    for _ in range(tries):
        node = find(predicate)
        if node is not None:
            return node
        time.sleep(0.1)
    raise SystemExit(f"no {what} appeared")


def main():
    what = sys.argv[1]
    if what == "share":
        box = wait_for("remote desktop dialog", named(Atspi.Role.CHECK_BOX, "Allow remote interaction"))
        # Share is enabled once the box is ticked; a press that did not take is repeated.
        for _ in range(5):
            press(box)
            for _ in range(30):
                share = find(named(Atspi.Role.PUSH_BUTTON, "Share", Atspi.StateType.SENSITIVE))
                if share is not None:
                    press(share)
                    return
                time.sleep(0.1)
        raise SystemExit("the Share button stayed disabled")
    elif what == "cancel":
        wait_for("remote desktop dialog", named(Atspi.Role.CHECK_BOX, "Allow remote interaction"))
        press(wait_for("Cancel button", named(Atspi.Role.PUSH_BUTTON, "Cancel")))
    elif what == "read":
        global APPLICATION
        APPLICATION = sys.argv[3]
        title = sys.argv[2]
        window = wait_for(f"window '{title}'", lambda n: n.get_role() in (
            Atspi.Role.DIALOG, Atspi.Role.FRAME, Atspi.Role.WINDOW, Atspi.Role.ALERT)
            and n.get_name() == title)
        texts = []
        for node in walk(window):
            if node.get_role() == Atspi.Role.LABEL and node.get_name():
                texts.append(node.get_name())
        print("\n".join(texts))
        sys.stdout.flush()
        for node in walk(window):
            if node.get_role() == Atspi.Role.PUSH_BUTTON:
                press(node)
                break
    else:
        raise SystemExit(f"unknown request {what}")


main()
