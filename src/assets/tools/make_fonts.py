#!/usr/bin/env python3
"""Turns the glyph sources of src/assets/fonts into the PNG glyph sheets of
the built-in fonts. A source names its sheet, the sheet's size, the first
code and the gaps between cells; glyph i (code - first) sits in cell
(i mod per-row, i div per-row) of (width + xpad) x (height + ypad) pixels.
Lit dots are opaque white, everything else fully transparent.

usage: make_fonts.py <output folder> <source.txt>...
"""
import os
import struct
import sys
import zlib


class FontSource:
    def __init__(self, path):
        self.path = path
        self.glyphs = {}
        self.width = self.height = None
        lines = open(path, encoding="utf-8").read().split("\n")
        i = 0
        while i < len(lines):
            line = lines[i].strip()
            i += 1
            if not line or line.startswith("#"):
                continue
            words = line.split()
            if words[0] == "font":
                self.width, self.height = int(words[1]), int(words[2])
            elif words[0] == "sheet":
                self.sheet = words[1]
                self.sheet_w, self.sheet_h = int(words[2]), int(words[3])
                opts = dict(zip(words[4::2], words[5::2]))
                self.start = int(opts["start"])
                self.xpad, self.ypad = int(opts["xpad"]), int(opts["ypad"])
            elif words[0] == "char":
                code = int(words[1], 0)
                rows = [r.strip() for r in lines[i:i + self.height]]
                i += self.height
                if len(rows) != self.height or any(len(r) != self.width or set(r) - set("#.") for r in rows):
                    sys.exit(f"{path}: glyph {code} is not {self.width}x{self.height} of '#' and '.'")
                if code in self.glyphs:
                    sys.exit(f"{path}: glyph {code} drawn twice")
                self.glyphs[code] = rows
            else:
                sys.exit(f"{path}: unknown line {line!r}")

    def cell(self, code):
        per_row = self.sheet_w // (self.width + self.xpad)
        index = code - self.start
        return ((index % per_row) * (self.width + self.xpad),
                (index // per_row) * (self.height + self.ypad))

    def pixels(self):
        pix = bytearray(self.sheet_w * self.sheet_h * 4)
        for code, rows in self.glyphs.items():
            if code < self.start:
                sys.exit(f"{self.path}: glyph {code} lies before the sheet's first code")
            x0, y0 = self.cell(code)
            if x0 + self.width > self.sheet_w or y0 + self.height > self.sheet_h:
                sys.exit(f"{self.path}: glyph {code} does not fit the sheet")
            for y, row in enumerate(rows):
                for x, dot in enumerate(row):
                    if dot == "#":
                        o = ((y0 + y) * self.sheet_w + x0 + x) * 4
                        pix[o:o + 4] = b"\xff\xff\xff\xff"
        return pix


def png(width, height, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        src = FontSource(path)
        data = png(src.sheet_w, src.sheet_h, src.pixels())
        target = os.path.join(out, src.sheet)
        if not os.path.exists(target) or open(target, "rb").read() != data:
            with open(target, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
