#!/usr/bin/env python3
"""Writes the WAV fixtures of the machine tests into the given folder, in
one run: a 1 kHz square wave (44,100 Hz, mono, 16 bit, 1 s), the same in
stereo with silence on the right, and a header that claims no channels.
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


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    square(os.path.join(out, "square1k.wav"), 1)
    square(os.path.join(out, "square1k_stereo.wav"), 2)
    no_channels(os.path.join(out, "nochannels.wav"))


if __name__ == "__main__":
    main()
