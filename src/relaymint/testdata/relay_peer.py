#!/usr/bin/env python3
"""Relay peer for the relay server's tests: speaks the wire bytes by hand.

usage: relay_peer.py SCENARIO PORT
Exits 0 when every exchange matched, 1 (with a reason on stderr) otherwise.
"""
import os
import socket
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testsupport"))
from peer_wire import TIMEOUT, Lines  # noqa: E402


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def expect(got, want, what):
    if got != want:
        sys.stderr.write("%s: got %s, want %s\n" % (what, got.hex(" "), want.hex(" ")))
        sys.exit(1)


def hello(port, name):
    s = connect(port)
    s.sendall(b"F" + name + b"\r\n")
    r = Lines(s)
    expect(r.line(), b"H\r\n", "welcome of " + name.decode())
    return s, r


def basic(port):
    s = connect(port)
    s.sendall(bytes.fromhex("46 61 6C 69 63 65 0D 0A"))
    r = Lines(s)
    expect(r.line(), bytes.fromhex("48 0D 0A"), "welcome")
    s.sendall(bytes.fromhex("49 FF 80 0D 0A"))
    expect(r.line(), bytes.fromhex("4A 0D 0A"), "pong")
    s.sendall(b"Ihello\r\n")
    expect(r.line(), b"J\r\n", "pong with extra bytes")
    s.sendall(b"Zhi\xff\x8d\r\n")
    expect(r.line(), b"Zhi\xff\x8d\r\n", "own broadcast")
    s.sendall(b"K\r\n")
    if not r.closed():
        sys.stderr.write("quit did not close\n")
        sys.exit(1)


def broadcast(port):
    a, ra = hello(port, b"alice")
    b, rb = hello(port, b"bob")
    time.sleep(0.2)
    a.sendall(b"Xfrom alice\r\n")
    expect(ra.line(), b"Xfrom alice\r\n", "sender's copy")
    expect(rb.line(), b"Xfrom alice\r\n", "other's copy")


def late_hello(port):
    s = connect(port)
    time.sleep(0.3)
    try:
        s.sendall(b"Flate\r\n")
    except OSError:
        return
    if not Lines(s).closed():
        sys.stderr.write("late hello was welcomed\n")
        sys.exit(1)


def bad_hello(port):
    for first in (b"F\r\n", b"Gname\r\n", b"\r\n"):
        s = connect(port)
        s.sendall(first)
        if not Lines(s).closed():
            sys.stderr.write("hello %r was accepted\n" % first)
            sys.exit(1)


def hello_and_message(port):
    s = connect(port)
    s.sendall(b"Fcarol\r\nI\r\n")
    r = Lines(s)
    expect(r.line(), b"H\r\n", "welcome")
    expect(r.line(), b"J\r\n", "pong for the line after the hello")


def duplicate(port):
    a, ra = hello(port, b"owner")
    time.sleep(0.1)
    b = connect(port)
    b.sendall(b"Fowner\r\n")
    if not Lines(b).closed():
        sys.stderr.write("second client with the owner's name was welcomed\n")
        sys.exit(1)
    a.sendall(b"Ystill here\r\n")
    expect(ra.line(), b"Ystill here\r\n", "first client still served")
    print("done", flush=True)
    time.sleep(0.3)


def long_line(port):
    a, ra = hello(port, b"big")
    try:
        a.sendall(b"Z" + b"x" * (1100 * 1024))
    except OSError:
        return
    if not ra.closed():
        sys.stderr.write("overlong line did not drop the client\n")
        sys.exit(1)


SCENARIOS = {f.__name__: f for f in (basic, broadcast, late_hello, bad_hello,
                                     hello_and_message, duplicate, long_line)}

if __name__ == "__main__":
    try:
        SCENARIOS[sys.argv[1]](int(sys.argv[2]))
    except (OSError, EOFError) as e:
        sys.stderr.write("%s: %s\n" % (sys.argv[1], e))
        sys.exit(1)
    sys.exit(0)
