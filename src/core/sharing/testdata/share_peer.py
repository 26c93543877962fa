#!/usr/bin/env python3
"""Peer for the memory-sharing tests: two clients of a shared slot that
speak the relay bytes by hand.

usage: share_peer.py PORT
Exits 0 when every exchange matched, 1 (with a reason on stderr) otherwise.
"""
import gzip
import os
import socket
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from peer_wire import TIMEOUT, ffpack, ffunpack  # noqa: E402


def record(address, value):
    """A mempak write record, written out by hand."""
    a = 1 if address <= 0xFF else 2 if address < 0x10000 else 3 if address < 0x1000000 else 4
    v = 1
    while v < 8 and value >> (8 * v):
        v += 1
    return bytes([(v - 1) | ((a - 1) << 3)]) + address.to_bytes(a, "little") + value.to_bytes(v, "little")


class Peer:
    def __init__(self, port, hello):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.sock.sendall(hello)

    def raw_line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed with %r pending" % self.buf)
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line + b"\r\n"

    def send(self, message):
        self.sock.sendall(ffpack(message) + b"\r\n")

    def expect(self, want, what):
        got = self.raw_line()
        if got != want:
            sys.stderr.write("%s: got %s, want %s\n" % (what, got.hex(" "), want.hex(" ")))
            sys.exit(1)

    def sync(self, what):
        self.send(b"I\x00")
        self.expect(b"J\r\n", "pong after " + what)


def main(port):
    alice = Peer(port, bytes.fromhex("46 61 6C 69 63 65 0D 0A"))
    alice.expect(bytes.fromhex("48 0D 0A"), "welcome")
    # The host writes 0xC1 at slot 0 offset 0x30000 once we have joined.
    alice.expect(bytes.fromhex("42 FF 80 FF 80 FF 81 FF 90 FF 80 FF 80 FF 83 C1 0D 0A"), "batch")
    alice.send(b"D" + record(761685, 0x41))
    alice.send(b"D" + record(761684, 1))
    alice.sock.sendall(bytes.fromhex("49 FF 80 0D 0A"))
    alice.expect(bytes.fromhex("4A 0D 0A"), "pong")

    bob = Peer(port, b"Fbob\r\n")
    bob.expect(b"H\r\n", "bob's welcome")
    bob.send(b"Qtyped by bob")
    bob.expect(bytes.fromhex("FF 80 0D 0A"), "Q from a non-owner")
    bob.send(b"Sstop by bob")
    bob.expect(bytes.fromhex("FF 80 0D 0A"), "S from a non-owner")
    bob.send(b"Mbob")
    bob.expect(bytes.fromhex("FF 80 0D 0A"), "M from a non-owner")
    bob.send(b"Obob:joy1")
    bob.expect(bytes.fromhex("FF 80 0D 0A"), "O from a non-owner")

    for bad in (b"Obob", b"Obob:gamepad", b"Ocarol:joy0"):
        alice.send(bad)
        alice.expect(bytes.fromhex("FF 80 0D 0A"), "refused %r" % bad)
    alice.send(b"O  BOB : joy1 ")
    alice.expect(b"P\r\n", "device set")

    bob.send(b"D" + record(761701, 5))             # paddle 0 -> paddle 2
    bob.send(b"D" + record(761702 + 0x100000, 6))  # paddle 1 -> paddle 3
    bob.send(b"D" + record(761703, 9))             # dropped by JOY1
    bob.send(b"D" + record(1024, 7))               # machine memory: dropped
    bob.send(b"D" + bytes([0x11, 0x01]))           # cut short: ignored
    bob.sync("bob's input")

    alice.send(b"Qhello")
    alice.send(b"Sstop")
    alice.send(b"@")
    line = alice.raw_line()
    msg = ffunpack(line[:-2])
    if msg[:1] != b"A" or gzip.decompress(msg[1:]) != b"FROZEN\r\n\x00\xff":
        sys.stderr.write("snapshot: got %s\n" % msg.hex(" "))
        sys.exit(1)
    alice.sync("commands")

    alice.send(b"Mbob")
    alice.expect(b"N\r\n", "ownership moved")
    bob.send(b"Qbob types")
    bob.sync("bob's command")
    alice.send(b"Qnot any more")
    alice.expect(bytes.fromhex("FF 80 0D 0A"), "Q from the former owner")

    for p in (bob, alice):
        p.send(b"K")
        p.sock.close()


if __name__ == "__main__":
    try:
        main(int(sys.argv[1]))
    except (OSError, EOFError) as e:
        sys.stderr.write("share peer: %s\n" % e)
        sys.exit(1)
    sys.exit(0)
