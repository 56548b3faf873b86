#!/usr/bin/env python3
"""A small phone that the real adb server reaches with `adb connect 127.0.0.1:PORT`.

It speaks the adb transport protocol over TCP (no authentication: it answers the host's CNXN at
once), with the services a backup needs: `shell:` and `shell,v2,...:` (the shell protocol, so the
client learns each command's exit status) and `sync:` with STAT, RECV and QUIT, what `adb pull`
of one file sends. Commands run in the phone's own shell and tools: mksh, with a PATH that holds
only toybox applets and a `getprop`, so no GNU tool ever answers.

The phone's storage is the real folder tree given by --root: the shell starts in that folder and
every path is taken as it is, so the host names files by their absolute paths below --root. Nothing
is rewritten between what the host asks and what the tools see.

Prints "PORT <n>" once it listens; ends when its standard input closes or on SIGTERM.
"""

import argparse
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

A_CNXN = 0x4E584E43
A_OPEN = 0x4E45504F
A_OKAY = 0x59414B4F
A_CLSE = 0x45534C43
A_WRTE = 0x45545257
A_AUTH = 0x48545541
A_VERSION = 0x01000001
MAX_PAYLOAD = 256 * 1024
SYNC_DATA_MAX = 64 * 1024

SHELL_STDIN, SHELL_STDOUT, SHELL_STDERR, SHELL_EXIT, SHELL_CLOSE_STDIN, SHELL_WINDOW = range(6)

# How long a stream waits for the host's OKAY before it gives up writing.
OKAY_WAIT_SECONDS = 60

log_file = None


def log(text):
    if log_file:
        log_file.write(text + "\n")
        log_file.flush()


def read_exactly(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return bytes(data)


class Stream:
    """One OPENed service: its ids on both sides, the host's OKAYs and the data the host wrote."""

    def __init__(self, connection, local_id, remote_id):
        self.connection = connection
        self.local_id = local_id
        self.remote_id = remote_id
        self.okay = threading.Event()
        self.inbox = bytearray()
        self.inbox_ready = threading.Condition()
        self.closed = False
        self.write_lock = threading.Lock()
        self.close_lock = threading.Lock()
        self.on_close = None

    def write(self, data):
        """Sends `data` in WRTE packets, each after the host has acknowledged the one before."""
        view = memoryview(data)
        with self.write_lock:
            while view:
                if self.closed:
                    return False
                chunk = bytes(view[: self.connection.max_payload])
                view = view[len(chunk):]
                self.okay.clear()
                self.connection.send(A_WRTE, self.local_id, self.remote_id, chunk)
                deadline = time.monotonic() + OKAY_WAIT_SECONDS
                while not self.okay.wait(0.1):
                    if self.closed or not self.connection.alive:
                        return False
                    if time.monotonic() > deadline:
                        self.close()
                        return False
        return True

    def deliver(self, data):
        with self.inbox_ready:
            self.inbox += data
            self.inbox_ready.notify_all()

    def read(self, count):
        """Exactly `count` bytes the host wrote, or None once the stream closed first."""
        with self.inbox_ready:
            while len(self.inbox) < count:
                if self.closed:
                    return None
                self.inbox_ready.wait(0.1)
            data = bytes(self.inbox[:count])
            del self.inbox[:count]
            return data

    def read_some(self):
        with self.inbox_ready:
            while not self.inbox:
                if self.closed:
                    return None
                self.inbox_ready.wait(0.1)
            data = bytes(self.inbox)
            self.inbox.clear()
            return data

    def close(self, tell_host=True):
        with self.close_lock:
            if self.closed:
                return
            self.closed = True
        with self.inbox_ready:
            self.inbox_ready.notify_all()
        if tell_host:
            self.connection.send(A_CLSE, self.local_id, self.remote_id)
        self.connection.forget(self.local_id)
        if self.on_close:
            self.on_close()


class Connection:
    def __init__(self, sock, device):
        self.sock = sock
        self.device = device
        self.send_lock = threading.Lock()
        self.streams = {}
        self.streams_lock = threading.Lock()
        self.next_id = 1
        self.max_payload = MAX_PAYLOAD
        self.alive = True

    def send(self, command, arg0, arg1, data=b""):
        header = struct.pack(
            "<6I", command, arg0, arg1, len(data), sum(data) & 0xFFFFFFFF, command ^ 0xFFFFFFFF
        )
        with self.send_lock:
            try:
                self.sock.sendall(header + data)
            except OSError:
                self.alive = False

    def forget(self, local_id):
        with self.streams_lock:
            self.streams.pop(local_id, None)

    def serve(self):
        try:
            while True:
                command, arg0, arg1, length, _, magic = struct.unpack("<6I", read_exactly(self.sock, 24))
                if magic != command ^ 0xFFFFFFFF:
                    log("bad magic")
                    return
                data = read_exactly(self.sock, length) if length else b""
                self.handle(command, arg0, arg1, data)
        except (EOFError, OSError):
            pass
        finally:
            self.alive = False
            with self.streams_lock:
                streams = list(self.streams.values())
            for stream in streams:
                stream.close(tell_host=False)
            self.sock.close()

    def handle(self, command, arg0, arg1, data):
        if command == A_CNXN:
            log("CNXN %r" % data)
            self.max_payload = min(MAX_PAYLOAD, arg1) if arg1 else MAX_PAYLOAD
            self.send(A_CNXN, A_VERSION, self.max_payload, self.device.banner)
        elif command == A_AUTH:
            log("AUTH ignored")
        elif command == A_OPEN:
            service = data.rstrip(b"\0").decode("utf-8", "surrogateescape")
            log("OPEN %r" % service)
            with self.streams_lock:
                local_id = self.next_id
                self.next_id += 1
                stream = Stream(self, local_id, arg0)
                self.streams[local_id] = stream
            handler = self.device.handler_for(service)
            if handler is None:
                self.forget(local_id)
                self.send(A_CLSE, 0, arg0)
                return
            self.send(A_OKAY, local_id, arg0)
            threading.Thread(target=run_service, args=(handler, stream), daemon=True).start()
        elif command in (A_OKAY, A_WRTE, A_CLSE):
            with self.streams_lock:
                stream = self.streams.get(arg1)
            if stream is None:
                return
            if command == A_OKAY:
                stream.okay.set()
            elif command == A_WRTE:
                stream.deliver(data)
                self.send(A_OKAY, stream.local_id, stream.remote_id)
            else:
                stream.close(tell_host=False)
        else:
            log("unknown command %08x" % command)


def run_service(handler, stream):
    try:
        handler(stream)
    except Exception as error:  # the host only learns that the stream ended
        log("service failed: %r" % error)
    finally:
        stream.close()


def shell_packet(kind, data):
    return struct.pack("<BI", kind, len(data)) + data


class Device:
    def __init__(self, root, tools, banner):
        self.root = root
        self.tools = tools
        self.banner = banner

    def handler_for(self, service):
        if service == "sync:":
            return self.sync
        if service.startswith("shell"):
            options, colon, command = service.partition(":")
            if not colon:
                return None
            protocol = "v2" in options.split(",")[1:]
            return lambda stream: self.shell(stream, command, protocol)
        return None

    def start(self, command):
        environment = {"PATH": self.tools, "HOME": self.root, "TMPDIR": self.root, "LANG": "C.UTF-8"}
        # Android's /system/bin/sh is mksh, started under the name "sh".
        argv = ["sh", "-c", command] if command else ["sh"]
        return subprocess.Popen(
            argv,
            executable=os.path.join(self.tools, "sh"),
            cwd=self.root,
            env=environment,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )

    def shell(self, stream, command, protocol):
        log("shell v2=%s %r" % (protocol, command))
        process = self.start(command)

        def stop():
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        stream.on_close = stop

        def forward(pipe, kind):
            while True:
                data = os.read(pipe.fileno(), SYNC_DATA_MAX)
                if not data:
                    return
                stream.write(shell_packet(kind, data) if protocol else data)

        def feed_stdin():
            # The v2 protocol frames the host's input; the old one passes it raw.
            try:
                pending = b""
                while True:
                    data = stream.read_some()
                    if data is None:
                        return
                    if not protocol:
                        process.stdin.write(data)
                        process.stdin.flush()
                        continue
                    pending += data
                    while len(pending) >= 5:
                        kind, length = struct.unpack("<BI", pending[:5])
                        if len(pending) < 5 + length:
                            break
                        body, pending = pending[5 : 5 + length], pending[5 + length :]
                        if kind == SHELL_STDIN:
                            process.stdin.write(body)
                            process.stdin.flush()
                        elif kind == SHELL_CLOSE_STDIN:
                            process.stdin.close()
                            return
            except (OSError, ValueError):
                pass

        readers = [threading.Thread(target=forward, args=(process.stdout, SHELL_STDOUT), daemon=True)]
        # The old protocol has one channel: the host sees error output mixed into standard output.
        readers.append(
            threading.Thread(
                target=forward, args=(process.stderr, SHELL_STDERR if protocol else SHELL_STDOUT), daemon=True
            )
        )
        threading.Thread(target=feed_stdin, daemon=True).start()
        for reader in readers:
            reader.start()
        for reader in readers:
            reader.join()
        status = process.wait()
        if status < 0:
            status = 128 - status
        log("shell exit %d" % status)
        if protocol:
            stream.write(shell_packet(SHELL_EXIT, bytes([status & 0xFF])))

    def sync(self, stream):
        while True:
            header = stream.read(8)
            if header is None:
                return
            request, length = header[:4], struct.unpack("<I", header[4:])[0]
            if request == b"QUIT":
                log("sync QUIT")
                return
            if length > 1024:
                self.sync_fail(stream, "path too long")
                return
            path = stream.read(length)
            if path is None:
                return
            log("sync %s %r" % (request.decode("latin-1"), path))
            if request == b"STAT":
                try:
                    info = os.lstat(path)
                    answer = (info.st_mode, info.st_size & 0xFFFFFFFF, int(info.st_mtime) & 0xFFFFFFFF)
                except OSError:
                    answer = (0, 0, 0)
                stream.write(b"STAT" + struct.pack("<3I", *answer))
            elif request == b"RECV":
                self.sync_recv(stream, path)
            else:
                self.sync_fail(stream, "unsupported sync request " + request.decode("latin-1"))
                return

    @staticmethod
    def sync_fail(stream, message):
        data = message.encode("utf-8", "surrogateescape")
        stream.write(b"FAIL" + struct.pack("<I", len(data)) + data)

    def sync_recv(self, stream, path):
        try:
            source = open(path, "rb")
        except OSError as error:
            self.sync_fail(stream, error.strerror or "cannot open")
            return
        with source:
            while True:
                chunk = source.read(SYNC_DATA_MAX)
                if not chunk:
                    break
                if not stream.write(b"DATA" + struct.pack("<I", len(chunk)) + chunk):
                    return
        stream.write(b"DONE" + struct.pack("<I", 0))


def prepare_tools(folder, properties):
    """The phone's /system/bin: toybox's applets, mksh as `sh`, and a `getprop`."""
    toybox = shutil.which("toybox")
    mksh = shutil.which("mksh")
    if not toybox or not mksh:
        sys.exit("toybox and mksh are needed")
    os.makedirs(folder, exist_ok=True)
    applets = subprocess.run([toybox], stdout=subprocess.PIPE, check=True).stdout.split()
    for applet in applets:
        name = applet.decode()
        if name == "sh":
            continue
        os.symlink(toybox, os.path.join(folder, name))
    os.symlink(mksh, os.path.join(folder, "sh"))
    properties_file = os.path.join(folder, "build.prop")
    with open(properties_file, "w", encoding="utf-8") as out:
        for key, value in properties.items():
            out.write("%s=%s\n" % (key, value))
    getprop = os.path.join(folder, "getprop")
    with open(getprop, "w", encoding="utf-8") as out:
        out.write(
            "#!%s\n"
            "while IFS== read -r key value; do\n"
            '  if [ "$key" = "$1" ]; then print -r -- "$value"; exit 0; fi\n'
            "done <%s\n"
            "echo\n" % (mksh, shell_word(properties_file))
        )
    os.chmod(getprop, 0o755)


def shell_word(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="the folder the phone's shell starts in")
    parser.add_argument("--tools", required=True, help="an empty folder to fill with the phone's tools")
    parser.add_argument("--prop", action="append", default=[], help="KEY=VALUE for getprop")
    parser.add_argument("--log", help="a file that records what the host sends")
    arguments = parser.parse_args()

    global log_file
    if arguments.log:
        log_file = open(arguments.log, "a", encoding="utf-8")

    properties = dict(item.split("=", 1) for item in arguments.prop)
    prepare_tools(arguments.tools, properties)
    banner = "device::ro.product.name=%s;ro.product.model=%s;ro.product.device=%s;features=shell_v2,cmd" % (
        properties.get("ro.product.name", "phone"),
        properties.get("ro.product.model", "Phone"),
        properties.get("ro.product.device", "phone"),
    )
    device = Device(os.path.abspath(arguments.root), arguments.tools, banner.encode())

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)

    def accept():
        while True:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=Connection(sock, device).serve, daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("PORT %d" % listener.getsockname()[1], flush=True)
    # The test holds our standard input; when it goes, so do we.
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
