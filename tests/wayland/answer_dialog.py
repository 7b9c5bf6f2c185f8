#!/usr/bin/python3
"""Answers a dialog through the accessibility bus, as a user would with the mouse.

Usage: answer_dialog.py share [remember|forget]   the portal's remote desktop dialog: ticks
                                          "Allow remote interaction" first; with remember or
                                          forget, ticks or unticks "Remember this selection"
                                          (GNOME 46 on), which must then be there
       answer_dialog.py cancel            the same dialog, cancelled
       answer_dialog.py showing           ends with 0 when the remote desktop dialog shows now,
                                          with 1 when it does not (does not wait)
       answer_dialog.py kde-share|kde-cancel    Plasma 6's remote control dialog (its "Allow
                                          restoring on future sessions" left as it comes)
       answer_dialog.py read TITLE APP    prints the texts of APP's window TITLE, then presses its
                                          first button
Labels are matched whatever their capitals: GNOME 48 writes "Allow Remote Interaction".
Waits for the dialog up to about 60 s; ends with 1 and the reason when it does not come.
"""
import os
import subprocess
import sys
import time
from pathlib import Path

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
ALT = 0xffe9  # Alt_L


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


def label(text):
    # Mnemonics marked, as in "_Remember This Selection".
    return text.replace("_", "").casefold()


def named(role, name, *states):
    # GTK 4 may name a button by its mnemonic and its label: "_Share Share".
    name = label(name)
    return lambda n: (n.get_role() == role
                      and (label(n.get_name()) == name or label(n.get_name()).endswith(" " + name))
                      and all(has(n, state) for state in states))


ALLOW = named(Atspi.Role.CHECK_BOX, "Allow remote interaction")
REMEMBER = named(Atspi.Role.CHECK_BOX, "Remember this selection")


def press(node):
    action = node.get_action_iface()
    if action is not None and action.get_n_actions() >= 1:
        action.do_action(0)
        return
    # GTK 4.18 gives a check button with a label of its own no action: Alt and the letter that
    # the name marks, typed through the compositor as a keyboard would.
    name = node.get_name()
    mnemonic = name.find("_")
    if mnemonic < 0 or mnemonic + 1 >= len(name):
        raise SystemExit(f"'{name}' cannot be pressed")
    letter = name[mnemonic + 1].lower()
    subprocess.run([sys.executable, str(Path(__file__).with_name("mutter_control.py")), "tap",
                    hex(ALT), hex(ord(letter))], check=True)


# When an application goes away while it is read (the refused program's), the library may lose
# track of the others for good in this process: GLib warns "g_hash_table_lookup: assertion
# 'hash_table != NULL' failed" and the dialog is never found, though it shows. A search that finds
# nothing for 10 s goes on in a fresh process, ROUNDS times at most.
ROUNDS = 6
ROUND = int(os.environ.get("ANSWER_DIALOG_ROUND", "0"))


def application_names():
    desktop = Atspi.get_desktop(0)
    names = []
    for i in range(desktop.get_child_count()):
        try:
            names.append(desktop.get_child_at_index(i).get_name())
        except Exception:
            names.append("?")
    return names


def wait_for(what, predicate, tries=100):
    for _ in range(tries):
        node = find(predicate)
        if node is not None:
            return node
        time.sleep(0.1)
    if ROUND + 1 < ROUNDS:
        os.environ["ANSWER_DIALOG_ROUND"] = str(ROUND + 1)
        print(f"answer_dialog.py: no {what} for 10 s; looking again in a fresh process",
              file=sys.stderr)
        sys.stdout.flush()
        os.execv(sys.executable, [sys.executable] + sys.argv)
    raise SystemExit(f"no {what} appeared (applications on the accessibility bus: "
                     f"{', '.join(application_names())})")


def set_ticked(what, predicate, ticked):
    """Presses the check box until it is as wanted; a press that did not take is repeated."""
    for _ in range(5):
        box = wait_for(what, predicate)
        if has(box, Atspi.StateType.CHECKED) == ticked:
            return
        press(box)
        for _ in range(30):
            box = find(predicate) or box
            if has(box, Atspi.StateType.CHECKED) == ticked:
                return
            time.sleep(0.1)
    raise SystemExit(f"'{box.get_name()}' stayed {'un' if ticked else ''}ticked")


def main():
    what = sys.argv[1]
    if what == "share":
        remember = sys.argv[2] if len(sys.argv) > 2 else None
        if remember not in (None, "remember", "forget"):
            raise SystemExit(f"unknown choice {remember}")
        wait_for("remote desktop dialog", ALLOW)
        if remember is not None:
            if find(REMEMBER) is None:
                raise SystemExit("the dialog offers no 'Remember this selection'")
            set_ticked("'Remember this selection'", REMEMBER, remember == "remember")
        # Share is enabled once the box is ticked.
        set_ticked("'Allow remote interaction'", ALLOW, True)
        press(wait_for("enabled Share button",
                       named(Atspi.Role.PUSH_BUTTON, "Share", Atspi.StateType.SENSITIVE)))
    elif what == "cancel":
        wait_for("remote desktop dialog", ALLOW)
        press(wait_for("Cancel button", named(Atspi.Role.PUSH_BUTTON, "Cancel")))
    elif what == "showing":
        # One answered before may linger in the tree, no longer shown.
        raise SystemExit(0 if find(lambda n: ALLOW(n) and has(n, Atspi.StateType.SHOWING)
                                   and not has(n, Atspi.StateType.DEFUNCT)) else 1)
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
    elif what in ("kde-share", "kde-cancel"):
        APPLICATION = "xdg-desktop-portal-kde"
        dialog = named(Atspi.Role.FRAME, "Remote control requested", Atspi.StateType.SHOWING)
        wait_for("remote control dialog", dialog)
        button = named(Atspi.Role.PUSH_BUTTON, "Share" if what == "kde-share" else "Cancel",
                       Atspi.StateType.SENSITIVE)
        # A press that reaches the dialog before it takes input is lost: pressed again until
        # the dialog goes.
        for _ in range(5):
            press(wait_for("the dialog's button", button))
            for _ in range(30):
                if find(dialog) is None:
                    return
                time.sleep(0.1)
        raise SystemExit("the remote control dialog stayed")
    else:
        raise SystemExit(f"unknown request {what}")


main()
