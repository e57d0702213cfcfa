#!/usr/bin/env python3
"""A simulator written from docs/devsim-protocol.md alone, and the test that the library accepts it.

Usage: doc_simulator.py CHECKER
Serves a socket in a temporary folder with a Fantur in DFU mode, a Ruveta in normal mode, a
KT730 and a hub device whose product id needs its product string, then runs CHECKER (a program
that uses the library with OSKELO_DEVSIM set) and compares what it prints.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading


def string_descriptor(text):
    body = text.encode("utf-16-le")
    return bytes([2 + len(body), 3]) + body


class Device:
    def __init__(self, name, ports=(), usb=None, model=None, strings=None):
        self.name = name
        self.ports = list(ports)  # names of ports in both directions
        self.usb = usb            # (vendor, product, interface (class, subclass, protocol)) or None
        self.model = model
        self.strings = strings or {}


DEVICES = [
    Device("fantur-dfu", usb=(0x2E3C, 0x3522, (0xFE, 0x01, 0x02)), model=3,
           strings={2: "Fantur DFU"}),
    Device("ruveta", ports=["Ruveta MIDI"], usb=(0x33C3, 0x1302, (0x01, 0x03, 0x00)),
           strings={2: "Ruveta"}),
    Device("kt730", ports=["KT730"]),
    Device("hub-other", usb=(0x33C3, 0x1377, (0x01, 0x03, 0x00)), strings={2: "Tolbar Venna Pro"}),
]

USB_DEVICES = [d for d in DEVICES if d.usb]
PORTS = [(d, p) for d in DEVICES for p in d.ports]  # the same list for both directions

lock = threading.Lock()
open_inputs = {}  # port index -> (connection, handle)
pipes = {}        # name -> (connection, reader handle)


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.wlock = threading.Lock()
        self.next_handle = 1
        self.handles = {}  # handle -> (kind, value)

    def send(self, obj):
        line = (json.dumps(obj) + "\n").encode()
        with self.wlock:
            self.sock.sendall(line)

    def handle(self, kind, value):
        h = self.next_handle
        self.next_handle += 1
        self.handles[h] = (kind, value)
        return h

    def serve(self):
        buf = b""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                buf += chunk
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    try:
                        req = json.loads(line)
                    except ValueError:
                        req = None
                    if not isinstance(req, dict):
                        self.send({"id": None, "ok": False, "error": "BAD_REQUEST",
                                   "message": "not an object"})
                        continue
                    reply = {"id": req.get("id")}
                    try:
                        reply.update(self.answer(req))
                        reply.setdefault("ok", True)
                    except Failure as f:
                        reply.update({"ok": False, "error": f.name, "message": f.message})
                    self.send(reply)
        finally:
            with lock:
                for idx in [i for i, (c, _) in open_inputs.items() if c is self]:
                    del open_inputs[idx]
                for name in [n for n, (c, _) in pipes.items() if c is self]:
                    del pipes[name]
            self.sock.close()

    def answer(self, req):
        op = req.get("op")
        if op == "hello":
            if req.get("version") != 1:
                raise Failure("VERSION", "version 1 only")
            return {"version": 1, "name": "doc-simulator"}
        if op == "sync":
            return {}
        if op == "midi.list":
            return {"ports": [{"name": p} for _, p in PORTS]}
        if op == "midi.open":
            idx = req["index"]
            if idx >= len(PORTS) or PORTS[idx][1] != req.get("name"):
                raise Failure("NOT_FOUND", "no such port")
            if req["direction"] == "in":
                with lock:
                    if idx in open_inputs:
                        raise Failure("BUSY", "already open")
                    h = self.handle("in", idx)
                    open_inputs[idx] = (self, h)
                return {"handle": h}
            return {"handle": self.handle("out", idx)}
        if op == "midi.close":
            kind, idx = self.handles.pop(req["handle"])
            with lock:
                if kind == "in" and open_inputs.get(idx, (None,))[0] is self:
                    del open_inputs[idx]
            return {}
        if op == "midi.send":
            kind, idx = self.handles[req["handle"]]
            data = bytes.fromhex(req["data"])
            # Every device here echoes what it is sent, reversed between F0 and F7.
            if data[:1] == b"\xf0" and data[-1:] == b"\xf7":
                data = b"\xf0" + data[1:-1][::-1] + b"\xf7"
            with lock:
                target = open_inputs.get(idx)
            if target:
                conn, h = target
                conn.send({"event": "midi.input", "handle": h, "data": data.hex()})
            return {}
        if op == "usb.list":
            out = []
            for i, d in enumerate(USB_DEVICES):
                vid, pid, _ = d.usb
                out.append({"id": i + 1, "bus": 2, "address": 10 + i, "descriptor": {
                    "bcdUSB": 0x200, "bMaxPacketSize0": 64, "idVendor": vid, "idProduct": pid,
                    "bcdDevice": 0x100, "iManufacturer": 0, "iProduct": 2, "iSerialNumber": 0,
                    "bNumConfigurations": 1}})
            return {"devices": out}
        if op == "usb.config":
            d = self.usb_device(req["device"])
            cls, sub, proto = d.usb[2]
            return {"configuration": {"bConfigurationValue": 1, "bmAttributes": 0x80,
                                      "bMaxPower": 50, "interfaces": [{"alt_settings": [{
                                          "bInterfaceNumber": 0, "bAlternateSetting": 0,
                                          "bInterfaceClass": cls, "bInterfaceSubClass": sub,
                                          "bInterfaceProtocol": proto, "iInterface": 0,
                                          "endpoints": []}]}]}}
        if op == "usb.open":
            return {"handle": self.handle("usb", self.usb_device(req["device"]))}
        if op == "usb.close":
            self.handles.pop(req["handle"], None)
            return {}
        if op == "usb.control":
            kind, d = self.handles[req["handle"]]
            rt, rq, value, index = req["request_type"], req["request"], req["value"], req["index"]
            if rt & 0x80 == 0:
                raise Failure("PIPE", "no OUT requests")
            length = req["length"]
            if rt == 0x80 and rq == 6 and value >> 8 == 3:
                i = value & 0xFF
                if i == 0:
                    return {"data": "04030904"[: 2 * length]}
                if i in d.strings:
                    return {"data": string_descriptor(d.strings[i])[:length].hex()}
                raise Failure("PIPE", "no such string")
            if rt == 0xC0 and rq == 0xA0 and value == 0 and index == 0x60 and d.model:
                return {"data": (d.model.to_bytes(2, "little") + bytes(6))[:length].hex()}
            raise Failure("PIPE", "request not supported")
        if op == "scsi.list":
            return {"disks": []}
        if op == "drives.list":
            return {"drives": [{"root": DRIVE_ROOT, "label": "DOCSIM"}]}
        if op == "pipe.create":
            with lock:
                if req["name"] in pipes:
                    raise Failure("BUSY", "taken")
                h = self.handle("pipe-r", req["name"])
                pipes[req["name"]] = (self, h)
            return {"handle": h}
        if op == "pipe.connect":
            with lock:
                if req["name"] not in pipes:
                    raise Failure("NOT_FOUND", "no such pipe")
            return {"handle": self.handle("pipe-w", req["name"])}
        if op in ("pipe.write", "pipe.close"):
            kind, name = self.handles[req["handle"]]
            with lock:
                reader = pipes.get(name)
                if op == "pipe.close":
                    del self.handles[req["handle"]]
                    if kind == "pipe-r":
                        pipes.pop(name, None)
            if kind == "pipe-w" and reader:
                conn, rh = reader
                if op == "pipe.write":
                    conn.send({"event": "pipe.data", "handle": rh, "data": req["data"]})
                else:
                    conn.send({"event": "pipe.end", "handle": rh})
            elif kind == "pipe-w" and op == "pipe.write":
                raise Failure("PIPE", "reader gone")
            return {}
        raise Failure("BAD_REQUEST", "unknown request %r" % op)

    def usb_device(self, dev_id):
        if not 1 <= dev_id <= len(USB_DEVICES):
            raise Failure("NO_DEVICE", "gone")
        return USB_DEVICES[dev_id - 1]


class Failure(Exception):
    def __init__(self, name, message):
        super().__init__(message)
        self.name = name
        self.message = message


EXPECTED = [
    'op16 {"data":{"devices":[{"dfu":true,"kind":"fantur","midi":false},'
    '{"dfu":false,"kind":"ruveta","midi":true},{"dfu":false,"kind":"kt730","midi":true}]},'
    '"success":true}',
    'op3 {"data":{"dfu":true,"midi":false},"success":true}',
    "midi f0030201f7",
    "product Tolbar Venna Pro",
    "drive DOCSIM hello",
    "pipe 6869",
]

if __name__ == "__main__":
    folder = tempfile.mkdtemp(prefix="oskelo-docsim-")
    DRIVE_ROOT = os.path.join(folder, "drive")
    os.mkdir(DRIVE_ROOT)
    with open(os.path.join(DRIVE_ROOT, "hello.txt"), "w") as f:
        f.write("hello")
    path = os.path.join(folder, "sim.sock")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)

    def accept_loop():
        while True:
            try:
                s, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=Connection(s).serve, daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    env = dict(os.environ, OSKELO_DEVSIM=path)
    run = subprocess.run([sys.argv[1]], env=env, capture_output=True, text=True, timeout=60)
    server.close()
    got = run.stdout.splitlines()
    if run.returncode != 0 or got != EXPECTED:
        print("checker exit", run.returncode)
        print("expected:\n  " + "\n  ".join(EXPECTED))
        print("got:\n  " + "\n  ".join(got))
        print("stderr:", run.stderr)
        sys.exit(1)
    print("the library accepts the simulator written from the protocol page")
