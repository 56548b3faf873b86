#!/usr/bin/python3 -IS
"""A stand-in for the `adb` tool over folder trees on this machine, one folder per phone.

Its state lives in the folder "fake-phone" beside this script (written by the FakePhone fixture):
  phone.json   the description: devices, fault rules, lying hashes, files that change after hashing
  calls.jsonl  one line per call: {"pid": ..., "args": [...]}, written once the call has taken its
               fault rule's use
  counters.json how often each limited fault rule has fired
  unplugged.json the serials of phones pulled out (an "unplug" rule, or the fixture): adb no longer
               lists them and answers every command for them as for a phone that is not attached

`shell CMD` runs CMD with the phone's shell, mksh (fake-phone/bin/sh), inside the phone's folder.
Phone paths below the roots ("/sdcard", "/storage") are mapped into the phone's folder by
inserting the folder in front of a root that starts a shell word (after a blank, a quote or at the
start); the folder is taken out of the output again. The command text is otherwise run exactly as
received, so a quoting fault in it shows; the shell cannot read what the phone's user could not.
`find` and `stat` are toybox's (links in fake-phone/bin); `sha256sum` answers like the phone's
toybox (`HASH  NAME` with the name as it is); `getprop` (fake-phone/bin/getprop) answers from
fake-phone/props/<phone>/<key>.

Invoked as `sha256sum` (through a link in fake-phone/bin) it plays that tool.

With KELVARRO_BENCH_PHONE set it is the benchmarks' phone instead, lean so that their figures
measure the engine rather than the fake: no description, log or rules, and none of the modules
below loaded. Its one device, BENCH00001, holds this machine's own files at their own paths.
`shell CMD` becomes the phone's shell, mksh, on CMD as received, with toybox's own `find`, `stat`
and `sha256sum` first on its PATH (links made in fake-phone/bin by the first call); `pull` is a
plain copy keeping the file's mode and times. A cable and a phone of a given speed, when asked for:
  KELVARRO_BENCH_PULL_RATE  bytes per second: pull streams the file into its target at that pace
  KELVARRO_BENCH_HASHES     a table of "PATH<tab>HASH<tab>SECONDS" lines prepared beforehand:
                            `sha256sum 'PATH'` of a listed PATH waits SECONDS, then answers HASH,
                            so the phone's hash costs this machine no CPU
"""

import os
import sys
import time

BENCH = bool(os.environ.get("KELVARRO_BENCH_PHONE"))
# The benchmarks' phone needs none of these; loading them would more than double its every call.
if not BENCH:
    import base64
    import ctypes
    import fcntl
    import hashlib
    import json
    import re
    import shutil
    import subprocess

ROOTS = (b"/sdcard", b"/storage")
BENCH_DEVICE = {"serial": "BENCH00001", "usb": "1-1", "product": "bench", "model": "Bench_Phone", "device": "bench"}
PR_CAPBSET_DROP = 24
CAP_DAC_OVERRIDE = 1
CAP_DAC_READ_SEARCH = 2


def state_dir():
    env = os.environ.get("FAKE_PHONE_STATE")
    if env:
        return env
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake-phone")


def load_description(state):
    with open(os.path.join(state, "phone.json"), "rb") as f:
        return json.load(f)


class Locked:
    def __init__(self, state):
        self.path = os.path.join(state, "lock")

    def __enter__(self):
        self.fd = os.open(self.path, os.O_CREAT | os.O_RDWR, 0o600)
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        os.close(self.fd)


def write_json(path, value):
    """Replaces the file whole, under the state's lock: a call killed while it writes (its caller
    timed out or was killed) leaves the file as it was, never cut short."""
    with open(path + ".new", "w") as f:
        json.dump(value, f)
    os.replace(path + ".new", path)


def append_call(state, args):
    """Adds the call to the log; the caller holds the state's lock."""
    entry = json.dumps({"pid": os.getpid(), "args": [os.fsdecode(a) for a in args]})
    with open(os.path.join(state, "calls.jsonl"), "a", encoding="utf-8", errors="surrogateescape") as f:
        f.write(entry + "\n")


def log_call(state, args):
    with Locked(state):
        append_call(state, args)


def out(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def err(data):
    sys.stderr.buffer.write(data)
    sys.stderr.buffer.flush()


def hang():
    while True:
        time.sleep(3600)


def logged_rule(state, description, args, serial, verb, text):
    """Returns the first fault rule for this call that still has uses left, counting the use, then
    logs the call, under one lock: a call in the log has taken its rule's use, even one killed at
    once after (a kill can come between any two steps)."""
    with Locked(state):
        rule = counted_rule(state, description, serial, verb, text)
        append_call(state, args)
        return rule


def counted_rule(state, description, serial, verb, text):
    counters_path = os.path.join(state, "counters.json")
    counters = {}
    if os.path.exists(counters_path):
        with open(counters_path) as f:
            counters = json.load(f)
    for index, rule in enumerate(description.get("rules", [])):
        if rule.get("verb", "") not in ("", verb):
            continue
        if rule.get("serial", "") not in ("", serial):
            continue
        if os.fsencode(rule.get("contains", "")) not in text:
            continue
        used = counters.get(str(index), 0)
        times = rule.get("times", -1)
        if times >= 0 and used >= times:
            continue
        counters[str(index)] = used + 1
        write_json(counters_path, counters)
        return rule
    return None


def unplugged(state):
    path = os.path.join(state, "unplugged.json")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return json.load(f)


def unplug(state, serial):
    with Locked(state):
        serials = unplugged(state)
        if serial not in serials:
            write_json(os.path.join(state, "unplugged.json"), serials + [serial])


def apply_rule_before(state, rule, serial):
    """Runs a rule that replaces the call; returns the exit status, or None to go on."""
    if rule is None:
        return None
    action = rule.get("action")
    if action == "unplug":
        # The cable comes out as the call starts: it goes on and finds no phone.
        unplug(state, rule.get("serial") or serial)
        return None
    if action == "hang":
        hang()
    if action == "respond":
        return respond(rule)
    return None


def respond(rule):
    out(base64.b64decode(rule.get("stdout", "")))
    err(base64.b64decode(rule.get("stderr", "")))
    return rule.get("status", 0)


def lost(rule):
    return rule is not None and rule.get("action") == "lose"


def appended_output(rule):
    if rule is None or rule.get("action") != "append":
        return b""
    return base64.b64decode(rule.get("line", "")) * rule.get("repeat", 1)


def devices_output(description, gone=()):
    if description.get("devicesOutput") is not None:
        return base64.b64decode(description["devicesOutput"])
    lines = [b"List of devices attached"]
    for number, device in enumerate(description.get("devices", []), start=1):
        if device["serial"] in gone:
            continue
        parts = [device["serial"].ljust(22), device.get("state", "device")]
        for key in ("usb", "product", "model", "device"):
            if device.get(key):
                parts.append("%s:%s" % (key, device[key]))
        parts.append("transport_id:%d" % number)
        lines.append(" ".join(parts).encode())
    return b"\n".join(lines) + b"\n\n"


def find_device(description, serial):
    for device in description.get("devices", []):
        if device["serial"] == serial:
            return device
    return None


def device_problem(device, serial):
    if device is None:
        return b"adb: device '%s' not found\n" % serial.encode()
    state = device.get("state", "device")
    if state == "unauthorized":
        return (b"adb: device unauthorized.\n"
                b"This adb server's $ADB_VENDOR_KEYS is not set\n"
                b"Try 'adb kill-server' if that seems wrong.\n"
                b"Otherwise check for a confirmation dialog on your device.\n")
    if state != "device":
        return b"adb: device %s\n" % state.encode()
    return None


def phone_dir(state, device):
    return os.fsencode(os.path.join(state, device["dir"]))


def map_path(folder, path):
    for root in ROOTS:
        if path == root or path.startswith(root + b"/"):
            return folder + path
    return None


def map_command(folder, command):
    pattern = rb"(?<![^\s'\"])(" + b"|".join(re.escape(r) for r in ROOTS) + rb")(?=[/'\"\s]|$)"
    return re.sub(pattern, lambda m: folder + m.group(1), command)


def without_permission_override():
    """A phone's shell runs as an ordinary user: a folder it may not read stays unread even when
    the tests run as root. Drops root's power to pass over permissions for the shell and what it
    starts; an ordinary user has none to drop."""
    libc = ctypes.CDLL(None, use_errno=True)
    for capability in (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH):
        libc.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0)


def run_shell(state, device, command):
    folder = phone_dir(state, device)
    env = dict(os.environ)
    env["PATH"] = os.path.join(state, "bin") + ":/usr/bin:/bin"
    env["FAKE_PHONE_STATE"] = state
    env["FAKE_PHONE_DIR"] = os.fsdecode(folder)
    env["FAKE_PHONE_SERIAL"] = device["serial"]
    env["FAKE_PHONE_PROPS"] = os.path.join(state, device["props"])
    # Android's /system/bin/sh is mksh, started under the name "sh".
    result = subprocess.run([b"sh", b"-c", map_command(folder, command)], executable=os.path.join(state, "bin", "sh"),
                            cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            preexec_fn=without_permission_override)
    return result.returncode, result.stdout.replace(folder, b""), result.stderr.replace(folder, b"")


def trickle(rule, source, local):
    """A slow cable: the local file grows burst by burst under its final name."""
    burst, pause, cut = rule.get("burst", 65536), rule.get("pauseMs", 20) / 1000, rule.get("cutAt", -1)
    growth = base64.b64decode(rule.get("line", ""))
    written = 0
    with open(source, "rb") as phone, open(local, "wb") as copy:
        while cut < 0 or written < cut:
            data = phone.read(burst if cut < 0 else min(burst, cut - written))
            if not data:
                break
            copy.write(data)
            copy.flush()
            if written == 0 and growth:
                with open(source, "ab") as grown:
                    grown.write(growth)
            written += len(data)
            time.sleep(pause)
    err(base64.b64decode(rule.get("stderr", "")))
    return rule.get("status", 0)


def pull_operands(arguments, phone_file):
    """The phone path, the file it is here and the local target of `pull [-a] REMOTE LOCAL`, where
    phone_file(REMOTE) tells that file; None once adb's complaint is printed."""
    operands = [a for a in arguments if a != b"-a"]
    if len(operands) != 2:
        err(b"adb: usage: pull [-a] REMOTE LOCAL\n")
        return None
    remote, local = operands
    source = phone_file(remote)
    if source is None or not os.path.isfile(source):
        err(b"adb: error: failed to stat remote object '%s': No such file or directory\n" % remote)
        return None
    if os.path.isdir(local):
        local = os.path.join(local, os.path.basename(remote))
    return remote, source, local


def pulled(remote, size):
    out(b"%s: 1 file pulled, 0 skipped. 1.0 MB/s (%d bytes in 0.001s)\n" % (remote, size))


def not_created(local, error):
    err(b"adb: error: cannot create '%s': %s\n" % (local, error.strerror.encode()))


def pull(state, device, arguments, rule=None):
    operands = pull_operands(arguments, lambda remote: map_path(phone_dir(state, device), remote))
    if operands is None:
        return 1
    remote, source, local = operands
    if rule is not None and rule.get("action") == "trickle":
        return trickle(rule, source, local)
    try:
        shutil.copy2(source, local)
    except OSError as error:
        not_created(local, error)
        return 1
    pulled(remote, os.path.getsize(source))
    return 0


def split_command(argv):
    """The device serial ("" without -s), the verb and its arguments; None without a verb."""
    serial = ""
    if len(argv) >= 2 and argv[0] == b"-s":
        serial = os.fsdecode(argv[1])
        argv = argv[2:]
    if not argv:
        err(b"adb: no command given\n")
        return None
    return serial, os.fsdecode(argv[0]), argv


def adb_main(argv):
    state = state_dir()
    description = load_description(state)
    command = split_command(argv)
    if command is None:
        log_call(state, argv)
        return 1
    serial, verb, arguments = command
    text = b" ".join(arguments[1:])
    rule = logged_rule(state, description, argv, serial, verb, text)
    status = apply_rule_before(state, rule, serial)
    if status is not None:
        return status

    gone = unplugged(state)
    if verb == "devices":
        out(devices_output(description, gone) + appended_output(rule))
        return 0
    if verb not in ("shell", "pull"):
        err(b"adb: unknown command %s\n" % arguments[0])
        return 1
    device = None if serial in gone else find_device(description, serial)
    problem = device_problem(device, serial)
    if problem:
        err(problem)
        return 1
    if verb == "pull":
        return pull(state, device, arguments[1:], rule)
    status, stdout, stderr = run_shell(state, device, text)
    if lost(rule):
        # The phone did it; what it answered never reached the caller.
        return respond(rule)
    out(stdout + appended_output(rule))
    err(stderr)
    return status


def sha256sum_main(argv):
    """Toybox's sha256sum: `HASH  NAME`, the name exactly as given."""
    state = state_dir()
    description = load_description(state)
    folder = os.environ["FAKE_PHONE_DIR"].encode(errors="surrogateescape")
    serial = os.environ["FAKE_PHONE_SERIAL"]
    lies = description.get("lyingHashes", {}).get(serial, {})
    changes = description.get("changeAfterHash", {}).get(serial, {})
    status = 0
    for name in argv:
        phone = name[len(folder):] if name.startswith(folder) else name
        try:
            with open(name, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
        except OSError as error:
            err(b"sha256sum: %s: %s\n" % (phone, error.strerror.encode()))
            status = 1
            continue
        digest = lies.get(os.fsdecode(phone), digest)
        out(digest.encode() + b"  " + name + b"\n")
        if os.fsdecode(phone) in changes:
            stat = os.stat(name)
            with open(name, "wb") as f:
                f.write(base64.b64decode(changes[os.fsdecode(phone)]))
            os.utime(name, ns=(stat.st_atime_ns, stat.st_mtime_ns))
    return status


def installed(name):
    import shutil  # once per benchmark, not on every call

    path = shutil.which(name)
    if path is None:
        sys.exit("the benchmark phone needs %s" % name)
    return path


def bench_tools(state):
    """The phone's own find, stat and sha256sum, and its shell; made once, by whichever call
    comes first."""
    tools = os.path.join(state, "bin")
    if os.path.isdir(tools):
        return tools
    making = "%s.%d" % (tools, os.getpid())
    os.makedirs(making)
    toybox = installed("toybox")
    for name in ("find", "stat", "sha256sum"):
        os.symlink(toybox, os.path.join(making, name))
    os.symlink(installed("mksh"), os.path.join(making, "sh"))
    try:
        os.rename(making, tools)
    except OSError:
        for name in os.listdir(making):
            os.unlink(os.path.join(making, name))
        os.rmdir(making)
    return tools


def bench_hash(command):
    """The answer prepared for `sha256sum 'PATH'` in KELVARRO_BENCH_HASHES, once its time is up;
    None for any other command or path."""
    table = os.environ.get("KELVARRO_BENCH_HASHES")
    if not table or not command.startswith(b"sha256sum '") or not command.endswith(b"'"):
        return None
    path = command[len(b"sha256sum '"):-1]
    with open(table, "rb") as f:
        for line in f:
            fields = line.rstrip(b"\n").split(b"\t")
            if len(fields) == 3 and fields[0] == path:
                time.sleep(float(fields[2]))
                return fields[1] + b"  " + path + b"\n"
    return None


def paced_copy(source, local, rate):
    start, sent = time.monotonic(), 0
    with open(source, "rb") as phone, open(local, "wb") as copy:
        while data := phone.read(256 * 1024):
            copy.write(data)
            copy.flush()
            sent += len(data)
            time.sleep(max(0.0, start + sent / rate - time.monotonic()))


def plain_copy(source, local):
    with open(source, "rb") as phone, open(local, "wb") as copy:
        while os.sendfile(copy.fileno(), phone.fileno(), None, 1 << 30):
            pass


def bench_pull(arguments):
    operands = pull_operands(arguments, lambda remote: remote)
    if operands is None:
        return 1
    remote, source, local = operands
    rate = os.environ.get("KELVARRO_BENCH_PULL_RATE")
    try:
        if rate:
            paced_copy(source, local, float(rate))
        else:
            plain_copy(source, local)
        status = os.stat(source)
        os.chmod(local, status.st_mode & 0o7777)
        os.utime(local, ns=(status.st_atime_ns, status.st_mtime_ns))
    except OSError as error:
        not_created(local, error)
        return 1
    pulled(remote, status.st_size)
    return 0


def bench_main(argv):
    command = split_command(argv)
    if command is None:
        return 1
    serial, verb, argv = command
    if verb == "devices":
        out(devices_output({"devices": [BENCH_DEVICE]}))
        return 0
    if verb not in ("shell", "pull"):
        err(b"adb: unknown command %s\n" % argv[0])
        return 1
    device = BENCH_DEVICE if serial == BENCH_DEVICE["serial"] else None
    problem = device_problem(device, serial)
    if problem:
        err(problem)
        return 1
    if verb == "pull":
        return bench_pull(argv[1:])
    command = b" ".join(argv[1:])
    answer = bench_hash(command)
    if answer is not None:
        out(answer)
        return 0
    tools = bench_tools(state_dir())
    env = dict(os.environb)
    env[b"PATH"] = os.fsencode(tools) + b":/usr/bin:/bin"
    # Android's /system/bin/sh is mksh, started under the name "sh".
    os.execve(os.path.join(tools, "sh"), [b"sh", b"-c", command], env)


def main():
    argv = [os.fsencode(a) for a in sys.argv[1:]]
    tool = os.path.basename(sys.argv[0])
    if tool == "sha256sum":
        return sha256sum_main(argv)
    if BENCH:
        return bench_main(argv)
    return adb_main(argv)


if __name__ == "__main__":
    sys.exit(main())
