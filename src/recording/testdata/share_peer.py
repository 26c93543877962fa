#!/usr/bin/env python3
"""A share service for the remote link's tests, speaking the wire bytes by hand.

usage: share_peer.py FREEZE_FILE PORT_FILE

Listens on a free port of 127.0.0.1 and writes its number to PORT_FILE.
For one client it takes the hello, welcomes it, expects the state request
for slot 3, sends the freeze image gzipped ("A") and one change batch ("B"),
then expects the command RUN ("S"), passing over mirrored writes ("D").
Exits 0 when every exchange matched, 1 (with a reason on stderr) otherwise.
"""
import gzip
import os
import socket
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testsupport"))
from peer_wire import TIMEOUT, Lines  # noqa: E402


def escape(body):
    out = bytearray()
    for b in body:
        if b < 32 or b == 255:
            out += bytes([255, (b - 128) & 0xFF])
        else:
            out.append(b)
    return bytes(out) + b"\r\n"


def fail(what, got, want):
    sys.stderr.write("%s: got %s, want %s\n" % (what, got.hex(" "), want.hex(" ")))
    sys.exit(1)


def write(address, value):
    """One mempak write record: header, little-endian address and value."""
    abytes = max(1, (address.bit_length() + 7) // 8)
    vbytes = max(1, (value.bit_length() + 7) // 8)
    head = (abytes - 1) * 8 + (vbytes - 1)
    return bytes([head]) + address.to_bytes(abytes, "little") + value.to_bytes(vbytes, "little")


def main():
    freeze = open(sys.argv[1], "rb").read()
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(TIMEOUT)
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    conn, _ = server.accept()
    conn.settimeout(TIMEOUT)
    lines = Lines(conn)

    hello = lines.line()
    if not hello.startswith(b"F"):
        fail("hello", hello, b"F")
    conn.sendall(escape(b"H"))
    ask = lines.line()
    if ask != bytes([0x40, 0x33, 0x0D, 0x0A]):
        fail("state request", ask, bytes([0x40, 0x33, 0x0D, 0x0A]))
    conn.sendall(escape(b"A" + gzip.compress(freeze)))
    records = [
        write(500000, 0x0102030405060708),  # a 64-bit word: 12 bytes
        write(0x400, 0xC1),
        write(700000, 0x55),  # a camera word
        write(760651, 1),  # the restart request
    ]
    if len(records[0]) != 12:
        fail("record size", records[0], b"12 bytes")
    conn.sendall(escape(b"B" + struct.pack(">I", len(records))[1:] + b"".join(records)))

    want = bytes([0x53, 0x52, 0x55, 0x4E, 0xFF, 0x8D, 0x0D, 0x0A])
    while True:
        line = lines.line()
        if line.startswith(b"D"):
            continue  # the slot's own writes, mirrored back
        if line != want:
            fail("command", line, want)
        break
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
