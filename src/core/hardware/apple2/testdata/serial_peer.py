#!/usr/bin/env python3
"""Network peers for the serial back-end tests.

echo PORTFILE GREETING_HEX
    Listens on 127.0.0.1 (a port the system picks, written to PORTFILE),
    takes one client, sends GREETING, then echoes every byte back until the
    client closes; prints the hex of all bytes received.

client PORT SEND_HEX COUNT
    Connects to 127.0.0.1:PORT, sends SEND, reads COUNT bytes (30 s at
    most) and prints their hex.

replace PORT
    Connects a first client and sends "1"; connects a second one and sends
    "2"; prints "closed" when the first connection is closed by the server.
"""
import os
import socket
import sys
import time


def write_port(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, path)


def echo(portfile, greeting):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    srv.settimeout(60)
    write_port(portfile, srv.getsockname()[1])
    conn, _ = srv.accept()
    conn.settimeout(60)
    conn.sendall(bytes.fromhex(greeting))
    got = bytearray()
    try:
        while True:
            b = conn.recv(256)
            if not b:
                break
            got += b
            conn.sendall(b)
    except OSError:
        pass
    print(got.hex())


def connect(port):
    deadline = time.time() + 30
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=30)
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.05)


def client(port, send, count):
    c = connect(port)
    c.sendall(bytes.fromhex(send))
    got = bytearray()
    while len(got) < count:
        b = c.recv(count - len(got))
        if not b:
            break
        got += b
    print(got.hex())


def replace(port):
    a = connect(port)
    a.sendall(b"1")
    time.sleep(0.5)
    b = connect(port)
    time.sleep(0.5)
    b.sendall(b"2")
    a.settimeout(30)
    try:
        closed = a.recv(1) == b""
    except OSError:
        closed = True
    print("closed" if closed else "open")
    time.sleep(1)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "echo":
        echo(sys.argv[2], sys.argv[3])
    elif mode == "client":
        client(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
    elif mode == "replace":
        replace(int(sys.argv[2]))
