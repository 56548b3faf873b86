#!/usr/bin/python3
"""Kills the application with SIGKILL during a deletion and starts it again, through AT-SPI as a
screen reader user would: on the phone's page runs the complete backup, verify and delete, waits
until the phone's `rm` of a file hangs (the fake phone's rule), kills the application and the
hanging `rm`, starts the application again on the same home, and writes the names the dashboard
(dashboard.txt) and the history page (history.txt) then show, one a line, with a screenshot of
the history page (history.png). Then quits it with Ctrl+Q.

Prints one FAIL line per check that did not hold and exits with 1 if there was any.
Usage: killed-run.py BINARY HOME OUT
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
window_checks = types.SimpleNamespace(**runpy.run_path(os.path.join(here, "atspi-window.py"), run_name="atspi_window"))
act, application, check, describe, find, walk, wait_for, Timeout, TITLE = (
    window_checks.act, window_checks.application, window_checks.check, window_checks.describe, window_checks.find,
    window_checks.walk, window_checks.wait_for, window_checks.Timeout, window_checks.TITLE)


def start(binary, home, out, name):
    env = {key: value for key, value in os.environ.items()
           if key not in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "QT_QPA_PLATFORM")}
    env.update(HOME=home, XDG_RUNTIME_DIR=os.path.join(home, ".runtime"), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               ASAN_OPTIONS=(env["ASAN_OPTIONS"] + ":" if env.get("ASAN_OPTIONS") else "") + "detect_leaks=0")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with open(os.path.join(out, name), "w") as log:
        return subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)


def phone_path(path):
    """Where the fake phone keeps `path` (bytes); KELVARRO_PHONE_DIR holds the phone's folders."""
    return os.environ["KELVARRO_PHONE_DIR"].encode() + path


def camera_files():
    return len(os.listdir(phone_path(b"/sdcard/DCIM/Camera")))


def hanging_rm(home, before):
    """The pids of this home's fake adb calls that hang in an `rm` once an earlier one deleted its
    file (the camera folder held `before` files): those whose file is still on the phone. The
    earlier one may still be ending, with the application yet to record its deletion, and its
    file is gone; the next `rm` starts only once that deletion is recorded."""
    if camera_files() >= before:
        return []
    found = subprocess.run(["pgrep", "-f", "--", home + "/.* shell rm -f -- "], capture_output=True, text=True)
    hanging = []
    for pid in found.stdout.split():
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as file:
                command = file.read().split(b"\0")
        except OSError:
            continue
        target = [part for part in command if part.startswith(b"rm -f -- '")]
        if target and os.path.exists(phone_path(target[0].split(b"'")[1])):
            hanging.append(int(pid))
    return hanging


def names(window):
    return [node.name for node in walk(window) if node.name]


def phone_row(window):
    return wait_for("the phone's sidebar row", lambda: find(
        window, "push button", match=lambda n: n.name.endswith(", connected")))


def kill_during_deletion(app, home):
    before = camera_files()
    window = wait_for("the main window", lambda: find(app, "frame", TITLE))
    act(phone_row(window), "Press")
    act(wait_for("the workflow button", lambda: find(window, "push button", "RUN COMPLETE BACKUP, VERIFY & DELETE…")),
        "Press")
    dialog = wait_for("the deletion's confirmation", lambda: find(
        app, "dialog", match=lambda n: n.name.startswith("Run everything, verify every required destination")))
    act(find(dialog, "push button", match=lambda n: n.name.endswith("Run Everything & Delete Verified Originals")),
        "Press")
    return wait_for("the deletion's hanging rm", lambda: hanging_rm(home, before))


def after_restart(app, out):
    window = wait_for("the main window", lambda: find(app, "frame", TITLE))
    phone_row(window)
    wait_for("the phone's card", lambda: find(window, match=lambda n: "files waiting" in (n.name or "")))
    with open(os.path.join(out, "dashboard.txt"), "w") as file:
        file.write("\n".join(names(window)) + "\n")
    act(find(window, "push button", "Backup History"), "Press")
    wait_for("the history entry", lambda: find(window, match=lambda n: "Interrupted" in (n.name or "")))
    with open(os.path.join(out, "history.txt"), "w") as file:
        file.write("\n".join(names(window)) + "\n")
    time.sleep(1)
    subprocess.run(["import", "-window", "root", os.path.join(out, "history.png")])


def quit_app(process, out):
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name", TITLE],
                            capture_output=True, text=True).stdout.split()
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0], "key", "--window", window[0], "ctrl+q"])
    try:
        status = process.wait(240)
    except subprocess.TimeoutExpired:
        process.kill()
        status = process.wait()
        check(False, "the application was still running 240 s after Ctrl+Q")
    with open(os.path.join(out, "status"), "w") as file:
        file.write("%d\n" % status)
    check(status == 0, "the application ended with status %d" % status)


def attempt(step, process, *arguments):
    app = None
    try:
        app = wait_for("the application on the accessibility bus", lambda: application(process.pid))
        return step(app, *arguments)
    except (Timeout, AssertionError) as error:
        check(False, str(error) if isinstance(error, AssertionError) else "timed out waiting for " + str(error))
        if app is not None:
            try:
                print("The application showed:\n" + describe(app), flush=True)
            except Exception as failure:  # the application may be gone
                print("The application could not be read: %s" % failure, flush=True)
    return None


def main():
    binary, home, out = sys.argv[1:4]
    pyatspi.Registry.getDesktop(0)
    first = start(binary, home, out, "app.log")
    hanging = attempt(kill_during_deletion, first, home)
    first.kill()
    first.wait()
    for pid in hanging or []:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if hanging is None:
        sys.exit(1)
    second = start(binary, home, out, "second.log")
    try:
        attempt(after_restart, second, out)
    finally:
        quit_app(second, out)
    sys.exit(1 if window_checks.failures else 0)


if __name__ == "__main__":
    main()
