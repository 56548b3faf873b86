#!/usr/bin/python3
"""Runs the application on the X display and session bus it is started with and uses it the way a
screen reader does, through AT-SPI only: reads names and states, presses buttons and rows and
toggles a switch with their AT-SPI actions, then quits it with Ctrl+Q.

Prints one FAIL line per check that did not hold and exits with 1 if there was any.
Usage: atspi-window.py BINARY HOME OUT [SCENARIO [TEXT]] (OUT receives the application's log and exit
status). Scenarios other than the whole tour:
  backed-up-row: a Local Verified Backup of the phone's two files, then the USB row in the settings
                 must read TEXT;
  moved-archive: the dashboard and the settings name what the earlier archive folder keeps (TEXT)
                 until the notice is dismissed.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TITLE = "Quorvel Kelvarro - automated backup"
# Under the sanitizers on a loaded machine a discovery or a preview takes a while.
PATIENCE = 180

failures = []


class Timeout(Exception):
    pass


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)


def wait_for(what, probe, patience=PATIENCE):
    """The first true value of probe(), polled until the patience runs out."""
    deadline = time.monotonic() + patience
    while True:
        try:
            value = probe()
        except Exception:  # an object went away while it was read: look again
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(what)
        time.sleep(0.2)


def walk(node, depth=0):
    yield node
    if depth > 60:
        return
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from walk(child, depth + 1)


def find_all(root, role=None, name=None, match=None):
    found = []
    for node in walk(root):
        if role is not None and node.getRoleName() != role:
            continue
        if name is not None and node.name != name:
            continue
        if match is not None and not match(node):
            continue
        found.append(node)
    return found


def find(root, role=None, name=None, match=None):
    nodes = find_all(root, role, name, match)
    return nodes[0] if nodes else None


def has(node, state):
    return node.getState().contains(state)


def act(node, wanted):
    """Runs the node's AT-SPI action named `wanted` (compared without case)."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for index, name in enumerate(names):
        if name.lower() == wanted.lower():
            try:
                action.doAction(index)
            except GLib.GError as error:
                # The action runs before the reply: building a page can outlast the bus's reply
                # time under the sanitizers. What it did is checked next.
                if "Did not receive a reply" not in str(error):
                    raise
            return
    raise AssertionError("%s %r offers no %s action, only %s" % (node.getRoleName(), node.name, wanted, names))


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def read_file(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except OSError:
        return ""


def describe(root):
    """What a failed check saw: the controls and texts of the window, with their states."""
    lines = []
    for node in walk(root):
        role = node.getRoleName()
        if role in ("push button", "check box", "label", "dialog", "progress bar", "page tab"):
            states = [name for name in ("sensitive", "focused", "checked", "selected")
                      if has(node, getattr(pyatspi, "STATE_" + name.upper()))]
            lines.append("  %s %r %s" % (role, node.name, ",".join(states)))
    return "\n".join(lines)


def run(app, home):
    window = wait_for("the main window", lambda: find(app, "frame", TITLE))
    # The title the desktop shows is the window's own, with no application name appended.
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.get_process_id()), "--name", TITLE],
                         capture_output=True, text=True).stdout.split()
    names = [subprocess.run(["xdotool", "getwindowname", id], capture_output=True, text=True).stdout.strip()
             for id in ids]
    check(TITLE in names, "the desktop shows the window as %r" % names)

    # The sidebar: every row a button named by its text, the phone by its name and state.
    phone_row = wait_for("the phone's sidebar row", lambda: find(
        window, "push button", match=lambda n: n.name.endswith(", connected")))
    rows = {name: find(window, "push button", name)
            for name in ("Dashboard", "Backup History", "Activity", "Help & User Guide", "Settings")}
    for name, row in rows.items():
        check(row is not None, "sidebar row %r is missing" % name)
        if row is not None:
            check(has(row, pyatspi.STATE_FOCUSABLE) and has(row, pyatspi.STATE_SENSITIVE),
                  "sidebar row %r is not a focusable, enabled control" % name)
    check(rows["Dashboard"] is not None and has(rows["Dashboard"], pyatspi.STATE_SELECTED),
          "the Dashboard row is not selected")
    check(phone_row.description == "Open device details and backup controls",
          "phone row hint is %r" % phone_row.description)

    # A dashboard button does what its click does: "Test Connection" runs the NAS check.
    act(wait_for("Test Connection", lambda: find(window, "push button", "Test Connection")), "Press")
    wait_for("the NAS check's result", lambda: find(
        window, "label", match=lambda n: n.name.startswith("Unavailable — offline cache will be used")))

    # The phone's page, reached by pressing its row.
    act(phone_row, "Press")
    scan = wait_for("Scan & Preview", lambda: find(window, "push button", "Scan & Preview"))
    backup = find(window, "push button", "Local Verified Backup")
    check(has(scan, pyatspi.STATE_SENSITIVE), "Scan & Preview is disabled before a preview")
    check(backup is not None and not has(backup, pyatspi.STATE_SENSITIVE),
          "Local Verified Backup is missing or enabled before a preview:\n" + describe(window))
    details = sorted(n.name for n in find_all(window, "push button", match=lambda n: n.name.startswith("Setup details")))
    check(details == ["Setup details for ADB over USB", "Setup details for ADB over Wi-Fi",
                      "Setup details for MacDroid File Provider", "Setup details for OpenMTP / direct MTP"],
          "assistant buttons are named %r" % details)
    check(find(window, "label", "Available on this computer") is not None,
          "the methods heading does not read 'Available on this computer'")

    # The deletion's confirmation names its button as written, "&" and all; Cancel leaves it.
    act(find(window, "push button", "RUN COMPLETE BACKUP, VERIFY & DELETE…"), "Press")
    dialog = wait_for("the deletion's confirmation", lambda: find(
        app, "dialog", match=lambda n: n.name.startswith("Run everything, verify every required destination")))
    check(find(dialog, "push button", "Add Device, Run Everything & Delete Verified Originals") is not None,
          "the deletion's confirm button is not named as written:\n" + describe(dialog))
    act(find(dialog, "push button", "Cancel"), "Press")
    wait_for("the confirmation to close", lambda: find(
        app, "dialog", match=lambda n: n.name.startswith("Run everything")) is None)

    # Scan & Preview pressed through AT-SPI starts the preview, which enables the backup.
    act(scan, "Press")
    wait_for("the finished preview", lambda: find(window, "label", "Preview complete"))
    wait_for("Local Verified Backup to be enabled",
             lambda: has(find(window, "push button", "Local Verified Backup"), pyatspi.STATE_SENSITIVE))
    bars = [bar.queryValue() for bar in find_all(window, "progress bar")]
    check(any(bar.maximumValue == 1 and bar.currentValue == 1 for bar in bars),
          "no progress bar reads 1 of 1 after the preview: %r"
          % [(bar.currentValue, bar.maximumValue) for bar in bars])

    # Its confirmation is a dialog named by its title that takes the focus and gives it back.
    backup = find(window, "push button", "Local Verified Backup")
    act(backup, "Press")
    dialog = wait_for("the backup confirmation", lambda: find(app, "dialog", "Start verified backup?"))
    confirm = find(dialog, "push button", "Start Backup")
    check(confirm is not None and has(confirm, pyatspi.STATE_FOCUSED), "the dialog's confirm button has no focus")
    act(find(dialog, "push button", "Cancel"), "Press")
    wait_for("the dialog to close", lambda: find(app, "dialog", "Start verified backup?") is None)
    wait_for("the focus back on Local Verified Backup",
             lambda: has(find(window, "push button", "Local Verified Backup"), pyatspi.STATE_FOCUSED))

    # A switch toggled through AT-SPI writes the configuration as a click does.
    act(rows["Settings"], "Press")
    act(wait_for("the General section", lambda: find(window, "push button", "General")), "Press")
    launch = wait_for("Launch at login", lambda: find(window, "check box", "Launch at login"))
    check(not has(launch, pyatspi.STATE_CHECKED), "Launch at login starts on")
    act(launch, "Toggle")
    wait_for("Launch at login to be on", lambda: has(find(window, "check box", "Launch at login"),
                                                    pyatspi.STATE_CHECKED))
    configuration = os.path.join(home, ".local/share/Quorvel Kelvarro/configuration.json")
    wait_for("the saved switch", lambda: '"launchAtLogin" : true' in read_file(configuration))
    check(find(window, "check box", "Show desktop notifications") is not None,
          "the notifications switch does not read 'Show desktop notifications'")


def open_services(window):
    act(wait_for("the Settings row", lambda: find(window, "push button", "Settings")), "Press")
    act(wait_for("the Services section", lambda: find(window, "push button", "Services & Priority")), "Press")


def run_backed_up_row(app, home, text):
    window = wait_for("the main window", lambda: find(app, "frame", TITLE))
    phone_row = wait_for("the phone's sidebar row", lambda: find(
        window, "push button", match=lambda n: n.name.endswith(", connected")))
    act(phone_row, "Press")
    act(wait_for("Scan & Preview", lambda: find(window, "push button", "Scan & Preview")), "Press")
    wait_for("Local Verified Backup to be enabled",
             lambda: has(find(window, "push button", "Local Verified Backup"), pyatspi.STATE_SENSITIVE))
    act(find(window, "push button", "Local Verified Backup"), "Press")
    dialog = wait_for("the backup confirmation", lambda: find(app, "dialog", "Start verified backup?"))
    act(find(dialog, "push button", "Start Backup"), "Press")
    archive = os.path.join(home, "Archive")
    wait_for("two archived files", lambda: sum(len(files) for _, _, files in os.walk(archive)
                                                if ".quorvel-kelvarro" not in _) >= 2)
    wait_for("the backup to end", lambda: has(find(window, "push button", "Local Verified Backup"),
                                              pyatspi.STATE_SENSITIVE))
    open_services(window)
    row = wait_for("the USB row", lambda: find(window, "list item", "USB Disk"))
    try:
        wait_for("the USB row to read %r" % text, lambda: find(row, "label", text), 120)
    except Timeout:
        check(False, "the USB row reads %r, not %r" % (row.description, text))
    check(find(window, "label", "Catch-up complete") is None, "a row reads 'Catch-up complete'")


def run_moved_archive(app, home, text):
    window = wait_for("the main window", lambda: find(app, "frame", TITLE))
    notice = lambda: find(window, "label", match=lambda n: n.name == "The archive folder changed. " + text)
    try:
        wait_for("the dashboard's notice", notice)
    except Timeout:
        check(False, "the dashboard does not say %r:\n%s" % (text, describe(window)))
        return
    open_services(window)
    wait_for("the settings' notice", lambda: find(window, "list item", "Local Device Archive"))
    check(find(window, "label", match=lambda n: n.name.endswith(text)) is not None,
          "the settings do not say %r" % text)
    dismiss = wait_for("Dismiss", lambda: find(window, "push button", "Dismiss"))
    act(dismiss, "Press")
    wait_for("the notices to go", lambda: not find_all(app, "label", match=lambda n: n.name.endswith(text)))


def main():
    binary, home, out = sys.argv[1:4]
    scenario = sys.argv[4] if len(sys.argv) > 4 else ""
    text = sys.argv[5] if len(sys.argv) > 5 else ""
    # Connecting to the accessibility bus starts it; the application finds it at start-up.
    pyatspi.Registry.getDesktop(0)
    env = {key: value for key, value in os.environ.items()
           if key not in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "QT_QPA_PLATFORM")}
    env.update(HOME=home, XDG_RUNTIME_DIR=os.path.join(home, ".runtime"), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               ASAN_OPTIONS=(env["ASAN_OPTIONS"] + ":" if env.get("ASAN_OPTIONS") else "") + "detect_leaks=0")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with open(os.path.join(out, "app.log"), "w") as log:
        process = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    app = None
    try:
        app = wait_for("the application on the accessibility bus", lambda: application(process.pid))
        if scenario == "backed-up-row":
            run_backed_up_row(app, home, text)
        elif scenario == "moved-archive":
            run_moved_archive(app, home, text)
        else:
            run(app, home)
    except (Timeout, AssertionError) as error:
        check(False, str(error) if isinstance(error, AssertionError) else "timed out waiting for " + str(error))
        if app is not None:
            try:
                print("The application showed:\n" + describe(app), flush=True)
            except Exception as failure:  # the application may be gone
                print("The application could not be read: %s" % failure, flush=True)
    finally:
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
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
