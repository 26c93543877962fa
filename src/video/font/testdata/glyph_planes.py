#!/usr/bin/env python3
"""Reads a glyph source of src/assets/fonts on its own and prints, for each
code asked, the normal and the inverse row bytes (dot X of row Y sets bit
X mod 7 of byte Y mod 8), one line per code: "<code> <8 hex> <8 hex>".

usage: glyph_planes.py <source.txt> <code>...
"""
import sys


def glyphs(path):
    out, width, height = {}, 0, 0
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if words[:1] == ["font"]:
            width, height = int(words[1]), int(words[2])
        elif words[:1] == ["char"]:
            out[int(words[1], 0)] = lines[i:i + height]
            i += height
    return out, width, height


def main():
    table, width, height = glyphs(sys.argv[1])
    for code in map(int, sys.argv[2:]):
        # A code the source does not draw is a clear cell of the sheet.
        rows = table.get(code, ["." * width] * height)
        normal, inverse = [0] * 8, [0] * 8
        for y in range(height):
            for x in range(width):
                target = normal if rows[y][x] == "#" else inverse
                target[y % 8] |= 1 << (x % 7)
        print(code, "".join("%02x" % b for b in normal), "".join("%02x" % b for b in inverse))


if __name__ == "__main__":
    main()
