#!/usr/bin/env python3
"""Draws the status lamps of the window's overlay as PNG pictures: the two
disk-activity lights (24 x 24) and the four recorder icons (48 x 48).
Every shape is worked out here, with a one-pixel soft edge; outside the
shape the picture is transparent.

usage: make_lamps.py <output images folder>
"""
import math
import os
import sys

from make_fonts import png


def picture(size, inside, colour):
    """inside(x, y) -> coverage 0..1 at the pixel centre (x, y in 0..1)."""
    pix = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            # Four samples a pixel smooth the edges.
            cover = sum(inside((x + dx) / size, (y + dy) / size)
                        for dx in (0.25, 0.75) for dy in (0.25, 0.75)) / 4
            if cover <= 0:
                continue
            r, g, b = colour(x / size, y / size)
            o = (y * size + x) * 4
            pix[o:o + 4] = bytes((r, g, b, round(255 * cover)))
    return png(size, size, pix)


def disc(cx, cy, radius):
    return lambda x, y: 1.0 if math.hypot(x - cx, y - cy) <= radius else 0.0


def lamp(base, light):
    """A round lamp lit from the upper left."""
    def colour(x, y):
        t = max(0.0, 1 - math.hypot(x - 0.38, y - 0.36) / 0.5)
        return tuple(round(b + (l - b) * t) for b, l in zip(base, light))
    return colour


def triangle(a, b, c):
    def inside(x, y):
        def side(p, q):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        s = (side(a, b), side(b, c), side(c, a))
        return 1.0 if all(v >= 0 for v in s) or all(v <= 0 for v in s) else 0.0
    return inside


def union(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def box(x0, y0, x1, y1):
    return lambda x, y: 1.0 if x0 <= x <= x1 and y0 <= y <= y1 else 0.0


def flat(rgb):
    return lambda x, y: rgb


PICTURES = {
    "ledalt.png": (24, disc(0.5, 0.5, 0.42), lamp((150, 20, 10), (255, 150, 90))),
    "ledgreen.png": (24, disc(0.5, 0.5, 0.42), lamp((10, 110, 30), (140, 255, 150))),
    "recordicon.png": (48, disc(0.5, 0.5, 0.36), flat((220, 30, 30))),
    "playicon.png": (48, triangle((0.3, 0.2), (0.8, 0.5), (0.3, 0.8)), flat((230, 230, 230))),
    "pauseicon.png": (48, union(box(0.25, 0.2, 0.42, 0.8), box(0.58, 0.2, 0.75, 0.8)),
                      flat((230, 230, 230))),
    "rewindicon.png": (48, union(triangle((0.5, 0.2), (0.5, 0.8), (0.12, 0.5)),
                                 triangle((0.88, 0.2), (0.88, 0.8), (0.5, 0.5))),
                       flat((230, 230, 230))),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, (size, inside, colour) in PICTURES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(picture(size, inside, colour))


if __name__ == "__main__":
    main()
