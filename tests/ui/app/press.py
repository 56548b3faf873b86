#!/usr/bin/python3
"""Presses a control of the running application found through its accessibility tree, as a
keyboard user with a screen reader would: the first button whose accessible name begins with NAME
gets the focus, then Space (the press action of the tree does not reach Qt Quick Controls buttons
in Qt 6.4). With --wait, only waits for any element whose name begins with NAME (a text that
appears once some work is done). Waits up to TIMEOUT seconds (default 60); exits 1, and writes the
tree it saw, when nothing came.

The tree holds the controls of the whole page, scrolled out of view or not, and does not tell
whether one is enabled: wait for the text that shows a control is ready before pressing it.

Usage: KELVARRO_WINDOW=XID press.py [--wait] NAME [TIMEOUT]
(on the session bus of the application, with AT-SPI; XID is its window for the key press)
"""
import os
import subprocess
import sys
import time

import pyatspi

APPLICATION = "Quorvel Kelvarro"
PRESSABLE = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON}


def application():
    for candidate in pyatspi.Registry.getDesktop(0):
        if candidate is not None and candidate.name == APPLICATION:
            return candidate
    return None


def find(name, pressable):
    def matches(node):
        try:
            return (node.name or "").startswith(name) and (not pressable or node.getRole() in PRESSABLE)
        except Exception:  # the node went away while we looked
            return False

    found = application()
    return pyatspi.findDescendant(found, matches) if found is not None else None


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("SetFocus"))
    window = os.environ["KELVARRO_WINDOW"]
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "--window", window, "space"], check=True)


def describe(node, depth=0):
    """The tree below `node`, one element a line, for the log of a failed run."""
    try:
        lines = ["%s%s %r" % ("  " * depth, node.getRoleName(), node.name)]
        for child in node:
            if child is not None:
                lines += describe(child, depth + 1)
        return lines
    except Exception:  # the node went away while we looked
        return []


def main():
    arguments = sys.argv[1:]
    waiting = arguments[:1] == ["--wait"]
    if waiting:
        arguments = arguments[1:]
    name = arguments[0]
    deadline = time.monotonic() + (float(arguments[1]) if len(arguments) > 1 else 60)
    while time.monotonic() < deadline:
        node = find(name, not waiting)
        if node is not None:
            if not waiting:
                press(node)
            return 0
        time.sleep(0.2)
    print("nothing named %r in:" % name, file=sys.stderr)
    found = application()
    print("\n".join(describe(found)) if found is not None else "(no application)", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
