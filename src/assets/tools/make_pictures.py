#!/usr/bin/env python3
"""Draws the window's whole-screen pictures as PNG files: the splash shown
while the machines are built (1440 x 1080, the normal and the special
edition) and the frames of the drop animation (800 x 450): the drive drop
with its two halves marked 1 and 2 (neutral, left lit, right lit), and two
frames each for hard-disk images (HDV), paks (PAK) and tapes (TAPE).
Letters come from the small block font below, scaled up.

usage: make_pictures.py <output images folder>
"""
import os
import sys

from make_fonts import png

GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    " ": ["00000"] * 7,
}


class Picture:
    def __init__(self, w, h, rgba):
        self.w, self.h = w, h
        self.pix = bytearray(bytes(rgba) * (w * h))

    def rect(self, x0, y0, x1, y1, rgba):
        x0, x1 = max(0, x0), min(self.w, x1)
        row = bytes(rgba) * max(0, x1 - x0)
        for y in range(max(0, y0), min(self.h, y1)):
            o = (y * self.w + x0) * 4
            self.pix[o:o + len(row)] = row

    def text(self, s, cx, cy, scale, rgba):
        width = (len(s) * 6 - 1) * scale
        x = cx - width // 2
        y = cy - 7 * scale // 2
        for ch in s:
            for r, line in enumerate(GLYPHS[ch]):
                for c, bit in enumerate(line):
                    if bit == "1":
                        self.rect(x + c * scale, y + r * scale,
                                  x + (c + 1) * scale, y + (r + 1) * scale, rgba)
            x += 6 * scale

    def frame(self, x0, y0, x1, y1, t, rgba):
        self.rect(x0, y0, x1, y0 + t, rgba)
        self.rect(x0, y1 - t, x1, y1, rgba)
        self.rect(x0, y0, x0 + t, y1, rgba)
        self.rect(x1 - t, y0, x1, y1, rgba)

    def data(self):
        return png(self.w, self.h, self.pix)


def splash(title, colours):
    p = Picture(1440, 1080, (0, 0, 0, 255))
    # Horizontal bands of the edition's colours behind the title.
    band = 1080 // (len(colours) * 3)
    for i, c in enumerate(colours):
        p.rect(0, 700 + i * band, 1440, 700 + (i + 1) * band, c + (255,))
    p.text(title, 720, 420, 24, (235, 235, 235, 255))
    return p.data()


def drive_drop(lit):
    alpha = 153
    p = Picture(800, 450, (20, 20, 40, alpha))
    for half, x0 in ((1, 0), (2, 400)):
        colour = (80, 160, 255, alpha) if lit == half else (60, 60, 90, alpha)
        p.rect(x0 + 20, 20, x0 + 380, 430, colour)
        p.frame(x0 + 20, 20, x0 + 380, 430, 6, (230, 230, 230, 255))
        p.text(str(half), x0 + 200, 225, 30, (255, 255, 255, 255))
    return p.data()


def word_drop(word, alpha, phase):
    p = Picture(800, 450, (20, 20, 40, alpha))
    p.frame(20, 20, 780, 430, 6 + 6 * phase, (230, 230, 230, 255))
    p.text(word, 400, 225, 20 + 4 * phase, (255, 255, 255, 255))
    return p.data()


PICTURES = {
    "helisplash.png": lambda: splash("AMBREL", [(200, 40, 40), (230, 140, 30), (230, 210, 40),
                                                (60, 170, 60), (40, 110, 200), (120, 60, 170)]),
    "fensplash.png": lambda: splash("AMBREL FEN", [(40, 110, 60), (90, 150, 80), (150, 190, 110)]),
    "dropdiskoverlay.png": lambda: drive_drop(0),
    "dropdiskoverlay1.png": lambda: drive_drop(1),
    "dropdiskoverlay2.png": lambda: drive_drop(2),
    "hdv1.png": lambda: word_drop("HDV", 204, 0),
    "hdv2.png": lambda: word_drop("HDV", 204, 1),
    "pak0.png": lambda: word_drop("PAK", 179, 0),
    "pak1.png": lambda: word_drop("PAK", 179, 1),
    "tape1.png": lambda: word_drop("TAPE", 204, 0),
    "tape2.png": lambda: word_drop("TAPE", 204, 1),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in PICTURES.items():
        data = draw()
        target = os.path.join(out, name)
        if not os.path.exists(target) or open(target, "rb").read() != data:
            with open(target, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
