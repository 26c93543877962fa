#!/usr/bin/env python3
"""Writes the WAV and block-image fixtures of the machine tests into the
given folder, in one run: a 1 kHz square wave (44,100 Hz, mono, 16 bit,
1 s), the same in stereo with silence on the right, and a header that claims
no channels; 2MG images (the published 2IMG layout: 64-byte header,
ProDOS order) of 1,600 blocks with the assembled boot block spboot.bin in
block 0, plain and locked, and the same blocks as a headerless .po.
"""
import os
import struct
import sys
import wave


def square(path, channels):
    rate = 44100
    frames = bytearray()
    for i in range(rate):
        v = 12000 if (i * 2000 // rate) % 2 == 0 else -12000
        frames += struct.pack("<h", v)
        if channels == 2:
            frames += struct.pack("<h", 0)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


def no_channels(path):
    data = b"\x00\x00" * 16
    fmt = struct.pack("<HHIIHH", 1, 0, 44100, 0, 0, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
        struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def block(n):
    return bytes((i * 3 + n * 17) & 0xFF for i in range(512))


def block_images(out):
    boot = open(os.path.join(out, "spboot.bin"), "rb").read()
    blocks = bytearray(boot.ljust(512, b"\0"))
    for n in range(1, 1600):
        blocks += block(n)
    # A ProDOS volume directory's total-blocks field (block 2, byte 41).
    blocks[2 * 512 + 41:2 * 512 + 43] = struct.pack("<H", 1600)
    for name, flags in (("sp.2mg", 0), ("sp_locked.2mg", 0x80000000)):
        header = b"2IMG" + b"AMBT" + struct.pack("<HHIIIII", 64, 1, 1, flags, 1600, 64, len(blocks))
        header = header.ljust(64, b"\0")
        with open(os.path.join(out, name), "wb") as f:
            f.write(header + blocks)
    with open(os.path.join(out, "sp.po"), "wb") as f:
        f.write(blocks)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    square(os.path.join(out, "square1k.wav"), 1)
    block_images(out)
    square(os.path.join(out, "square1k_stereo.wav"), 2)
    no_channels(os.path.join(out, "nochannels.wav"))


if __name__ == "__main__":
    main()
