#!/usr/bin/env python3
"""Tethra server peer for the session's tests: speaks the wire bytes by hand.

usage: tethra_peer.py SCENARIO PORTFILE
Listens on a free loopback port, writes the port number to PORTFILE, and
plays the scenario. Exits 0 when every exchange matched, 1 otherwise.
"""
import os
import socket
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testsupport"))
from peer_wire import TIMEOUT, Lines, ffpack  # noqa: E402


def expect(got, want, what):
    if os.environ.get("PEER_DEBUG"):
        sys.stderr.write("peer: %s %r\n" % (what, got))
    if got != want:
        sys.stderr.write("%s: got %r, want %r\n" % (what, got, want))
        sys.exit(1)


def listen(portfile):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    srv.settimeout(TIMEOUT)
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(tmp, portfile)
    return srv


def accept(srv):
    c, _ = srv.accept()
    c.settimeout(TIMEOUT)
    return c, Lines(c)


TOKEN = bytes(range(0x05, 0x15))


def session(portfile):
    srv = listen(portfile)
    c, r = accept(srv)
    expect(r.line(), bytes.fromhex("51 43 4B 20") + b"myname\r\n", "hello")
    c.sendall(b"WCM#" + ffpack(TOKEN) + b"\r\n")
    expect(r.line(), b"REQ ask\r\n", "first request")
    c.sendall(b"ANS answer\r\n")
    expect(r.line(), b"REQ again\r\n", "second request")
    c.sendall(b"ERR bad thing\r\n")
    expect(r.line(), b"REQ never\r\n", "unanswered request")
    # The bundle with a four-letter ID is never written.
    expect(r.line(), b"OK1#\xff\x80\r\n", "bundle after the bad ID")
    c.sendall(b"WCM abc\r\nRCV a,b,a\r\nIGN c\r\nANS late\r\nZZZ \r\nFOO bar\r\n")
    expect(r.line(), b"PIG .\r\n", "answer to ZZZ")
    expect(r.line(), b"PIG .\r\n", "heartbeat")
    # Stay silent (but connected) while the session gives up on us.
    srv.settimeout(TIMEOUT)
    c2, r2 = accept(srv)
    expect(r2.line(), b"QCK myname\r\n", "hello on the new link")
    c2.sendall(b"POG \r\n")
    expect(r2.line(), b"AGN x\r\n", "bundle after reconnecting")
    c.close()
    c2.close()


def silent(portfile):
    srv = listen(portfile)
    c, r = accept(srv)
    expect(r.line(), b"QCK myname\r\n", "hello")
    c.settimeout(3.0)
    try:
        r.line()
    except (socket.timeout, EOFError):
        pass


def cls(portfile):
    srv = listen(portfile)
    c, r = accept(srv)
    expect(r.line(), b"QCK myname\r\n", "hello")
    c.sendall(b"POG \r\n")
    expect(r.line(), b"GOO x\r\n", "message after the welcome")
    c.sendall(b"CLS \r\n")
    try:
        while c.recv(4096):
            pass
    except socket.timeout:
        sys.stderr.write("CLS did not close the connection\n")
        sys.exit(1)


if __name__ == "__main__":
    try:
        {"session": session, "silent": silent, "cls": cls}[sys.argv[1]](sys.argv[2])
    except (OSError, EOFError) as e:
        sys.stderr.write("%s: %s\n" % (sys.argv[1], e))
        sys.exit(1)
    sys.exit(0)
