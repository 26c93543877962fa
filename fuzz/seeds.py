#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into the folder given, one folder per
target, from the fixture writers of our own tests (the Apple disk and WOZ
writers) and from small well-formed files made here. Seeds are made on every
run instead of being committed, since disk images are large; the committed
fuzz/corpus holds the small regression inputs.

usage: seeds.py OUT
"""
import importlib.util
import io
import os
import struct
import sys
import wave
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, os.path.join(ROOT, path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def put(out, target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def disks(out):
    disk = load("appledisk", "src/disk/testdata/appledisk.py")
    woz = load("wozcheck", "src/core/hardware/apple2/woz/testdata/wozcheck.py")
    dos = disk.dos_new()
    for f in [{"name": "HELLO", "type": 2, "hex": "0a080a00ba22484922000000"},
              {"name": "NOTES", "type": 0, "size": 3000},
              {"name": "PIC", "type": 4, "size": 9000}]:
        disk.dos_add(dos, f)
    pd = disk.pd_new(280, "SEEDS")
    for f in [{"path": "SEED", "type": 4, "size": 300},
              {"path": "GAMES/BIG", "type": 6, "size": 20000},
              {"path": "GAMES/IN/DEEP", "type": 0xFC, "size": 700}]:
        disk.pd_add(pd, f)
    # The disk target's first byte picks the file name: 0 .dsk, 2 .po, 3 .2mg.
    put(out, "disk", "dos33.dsk", b"\x00" + bytes(dos.img))
    put(out, "disk", "prodos.po", b"\x02" + bytes(pd.img))
    header = b"2IMG" + b"AMBR" + struct.pack("<HHIIIII", 64, 1, 1, 0, 280, 64, len(pd.img))
    put(out, "disk", "prodos.2mg", b"\x03" + header + bytes(64 - len(header)) + bytes(pd.img))
    put(out, "woz", "dos33.woz", bytes(woz.make1(bytes(dos.img))))
    put(out, "woz", "dos33-v2.woz", bytes(woz.make2(bytes(dos.img), 32)))
    # The drive target's first byte picks the kind: 0 .woz, 2 .2mg, 3 .dsk,
    # 4 .po; a WOZ cut short has damaged tracks.
    v2 = bytes(woz.make2(bytes(dos.img), 32))
    put(out, "drive", "dos33.woz", b"\x00" + v2)
    put(out, "drive", "dos33-cut.woz", b"\x00" + v2[:len(v2) // 3])
    put(out, "drive", "dos33.dsk", b"\x03" + bytes(dos.img))
    put(out, "drive", "prodos.po", b"\x04" + bytes(pd.img))
    put(out, "drive", "prodos.2mg", b"\x02" + header + bytes(64 - len(header)) + bytes(pd.img))


def listings(out):
    # 10 PRINT "HI": 20 GOTO 10, tokenised as Applesoft keeps it at $801.
    line10 = struct.pack("<HH", 0x080C, 10) + b"\xba\"HI\"\x00"
    line20 = struct.pack("<HH", 0x0814, 20) + b"\xab10\x00"
    put(out, "listing", "applesoft", line10 + line20 + b"\x00\x00")


def audio(out):
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(b"".join(struct.pack("<hh", (i % 50) * 600 - 15000, 0) for i in range(400)))
    put(out, "audio", "stereo.wav", buf.getvalue())
    put(out, "tape", "stereo.wav", buf.getvalue())


def png(out):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes([x * 60, 255 - x * 60, 128, 255]) * 1 * 4 for x in range(4))
    ihdr = struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0)
    put(out, "png", "rgba4x4.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
        chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def numbers(out):
    for i, text in enumerate(["1.5E+10", "-.25", "$FF", "0x7fffffff", "012", "1E38", "  3  "]):
        put(out, "numbers", "n%d" % i, text)


def recordings(out):
    # Framed records: 24-bit delta and length, the body, the length again.
    def record(delta, body):
        n = struct.pack(">I", len(body))[1:]
        return struct.pack(">I", delta)[1:] + n + body + n
    sync = b"CPU " + struct.pack(">10I", 0x801, 0x30, 0xFF, 1, 2, 3, 0, 0, 1, 17030)
    delta = b"CPD " + bytes([0, 0x08, 0x09, 1, 0x42])
    empty = struct.pack(">I", 500)[1:] + bytes(3)
    # The first byte splits the rest into two block files.
    put(out, "recording", "sync-delta", b"\x80" + record(0, sync) + record(17030, delta) + empty)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    disks(out)
    listings(out)
    audio(out)
    png(out)
    numbers(out)
    recordings(out)


if __name__ == "__main__":
    main()
