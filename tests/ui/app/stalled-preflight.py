#!/usr/bin/python3
"""Runs a Verify & Delete while the required share stops answering, through AT-SPI as a screen
reader user would: on the phone's page runs Sync All Services while the share answers, then stops
the share's daemon (SIGSTOP; its mount point is SHARE), runs Verify & Delete Only… and writes the
names the window shows while the preflight waits for the share (waiting.txt, waiting.png) and once
the run gave up on it (blocked.txt, blocked.png), one a line. Then lets the share answer again and
quits the application with Ctrl+Q.

Prints one FAIL line per check that did not hold and exits with 1 if there was any.
Usage: stalled-preflight.py BINARY HOME OUT SHARE
"""

import runpy
import os
import signal
import subprocess
import sys
import time
import types

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
# The other script's functions, without running its own main.
killed_run = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "killed-run.py"), run_name="killed_run"))
checks = killed_run.window_checks
act, find, wait_for, TITLE = checks.act, checks.find, checks.wait_for, checks.TITLE


def share_daemons(share):
    found = subprocess.run(["pgrep", "-f", "--", "bindfs .*" + share], capture_output=True, text=True)
    return [int(pid) for pid in found.stdout.split()]


def signal_share(share, number):
    for pid in share_daemons(share):
        os.kill(pid, number)


def named(window, text):
    return find(window, match=lambda n: text in (n.name or ""))


def write_names(window, out, name):
    with open(os.path.join(out, name + ".txt"), "w") as file:
        file.write("\n".join(killed_run.names(window)) + "\n")
    subprocess.run(["import", "-window", "root", os.path.join(out, name + ".png")])


def confirm(app, button):
    dialog = wait_for("the confirmation", lambda: find(
        app, "dialog", match=lambda n: find(n, "push button", button) is not None))
    act(find(dialog, "push button", button), "Press")


def run(app, out, share):
    window = wait_for("the main window", lambda: find(app, "frame", TITLE))
    act(killed_run.phone_row(window), "Press")
    act(wait_for("Sync All Services", lambda: find(window, "push button", "Sync All Services")), "Press")
    confirm(app, "Add Device and Run")
    wait_for("the workflow's end", lambda: find(window, match=lambda n: n.name == "Full workflow complete"), 300)
    checks.check(bool(share_daemons(share)), "no bindfs daemon serves " + share)
    signal_share(share, signal.SIGSTOP)
    act(find(window, "push button", "Verify & Delete Only…"), "Press")
    confirm(app, "Verify All Required Copies & Delete Originals")
    # Each second the line says how long it waited: a walk of the tree may outlast one of them.
    wait_for("the wait for the share", lambda: named(window, "'s folder to answer · "), 120)
    # Past the five seconds after which a step that moved nothing would say it waits.
    time.sleep(6)
    write_names(window, out, "waiting")
    wait_for("the run to give up on the share", lambda: named(window, "did not answer in 30 s"), 300)
    time.sleep(1)
    write_names(window, out, "blocked")


def main():
    binary, home, out, share = sys.argv[1:5]
    pyatspi.Registry.getDesktop(0)
    process = killed_run.start(binary, home, out, "app.log")
    try:
        killed_run.attempt(run, process, out, share)
    finally:
        signal_share(share, signal.SIGCONT)
        killed_run.quit_app(process, out)
    sys.exit(1 if checks.failures else 0)


if __name__ == "__main__":
    main()
