#!/usr/bin/env python3
"""Cuts one asset out of an assembled image: the bytes of the image from
<from> (hex CPU address of the image's first byte is <base>) up to its end,
with <pad> zero bytes in front, and checks the result's size.

usage: cut_rom.py <image> <base> <from> <pad> <size> <output>
"""
import sys


def main():
    image, base, start, pad, size, out = sys.argv[1:7]
    base, start, pad, size = int(base, 16), int(start, 16), int(pad), int(size)
    with open(image, "rb") as f:
        data = f.read()
    body = data[start - base:]
    result = bytes(pad) + body
    if len(result) != size:
        sys.exit(f"{out}: {len(result)} bytes, expected {size}")
    with open(out, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main()
