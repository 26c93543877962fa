"""What the Python test peers share: their time-out and the ffpak byte
encoding, written here from the wire format (not from our C++ encoder), so
that a peer checks our bytes independently. Peers import it with
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../testsupport"))
"""

# Generous: only a failing exchange waits this long, and sanitizer builds
# on a busy machine read a long line slowly.
TIMEOUT = 30.0


def ffpack(data):
    out = bytearray()
    for b in data:
        if b < 0x20 or b == 0xFF:
            out += bytes([0xFF, (b + 0x80) & 0xFF])
        else:
            out.append(b)
    return bytes(out)


def ffunpack(data):
    out, i = bytearray(), 0
    while i < len(data):
        if data[i] == 0xFF and i + 1 < len(data):
            out.append((data[i + 1] + 0x80) & 0xFF)
            i += 2
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


class Lines:
    """A connection read line by line: each line ends with CR LF, kept."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("connection closed with %r pending" % self.buf)
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line + b"\r\n"

    def closed(self):
        """True when the server closes without sending another byte."""
        try:
            data = self.sock.recv(4096)
        except ConnectionResetError:
            return True
        return data == b"" and self.buf == b""
