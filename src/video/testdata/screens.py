#!/usr/bin/env python3
"""Writes screen fixtures and what they show, decoded here from the
published layouts of the Apple II hi-res and double hi-res pages, the
Apple IIgs super hi-res screen and the ZX Spectrum screen, independently of
the emulator's own decoders. One run writes every file into the folder
given as the only argument.

Files (raw bytes):
  hgr.bin 8192 page bytes      hgr_dots.bin 280x192 (1 lit, 0 dark)
  dhgr_main.bin, dhgr_aux.bin  dhgr_dots.bin 560x192
  shr.bin 32768 bytes          shr_rgb.bin 640x200 little-endian 16-bit 0xRGB
  zx.bin 6912 bytes            zx_index.bin 256x192 (colour index 0-15)
"""
import os
import random
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rnd = random.Random(20)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes(data))


def hires_row_address(y):
    # The page's rows: eight groups of eight interleaved by 0x80, thirds by 0x28.
    return 0x400 * (y % 8) + 0x80 * ((y // 8) % 8) + 0x28 * (y // 64)


# ---- hi-res, monochrome dots
page = [rnd.randrange(256) for _ in range(8192)]
write("hgr.bin", page)
dots = []
for y in range(192):
    base = hires_row_address(y)
    for col in range(40):
        b = page[base + col]
        dots += [(b >> bit) & 1 for bit in range(7)]
write("hgr_dots.bin", dots)

# ---- double hi-res, monochrome dots: aux byte then main byte per column
main = [rnd.randrange(256) for _ in range(8192)]
aux = [rnd.randrange(256) for _ in range(8192)]
write("dhgr_main.bin", main)
write("dhgr_aux.bin", aux)
dots = []
for y in range(192):
    base = hires_row_address(y)
    for col in range(40):
        for b in (aux[base + col], main[base + col]):
            dots += [(b >> bit) & 1 for bit in range(7)]
write("dhgr_dots.bin", dots)

# ---- super hi-res: 320 mode rows, one 640 mode row, one fill-mode row
shr = [0] * 32768
for i in range(32000):
    shr[i] = rnd.randrange(256)
for y in range(200):
    shr[32000 + y] = y % 16
shr[32000 + 7] = 0x80 | 3      # 640 mode, palette 3
shr[32000 + 9] = 0x20 | 5      # fill mode, palette 5
for i in range(160):           # row 9: one colour, then zeros to fill
    shr[9 * 160 + i] = 0x60 if i == 0 else 0x00
for p in range(16):
    for c in range(16):
        rgb = rnd.randrange(1, 4096)
        shr[0x7E00 + 32 * p + 2 * c] = rgb & 0xFF          # green << 4 | blue
        shr[0x7E00 + 32 * p + 2 * c + 1] = (rgb >> 8) & 15  # red
write("shr.bin", shr)


def colour(pal, i):
    gb = shr[0x7E00 + 32 * pal + 2 * i]
    r = shr[0x7E00 + 32 * pal + 2 * i + 1] & 15
    return r * 256 + gb


rgb = []
for y in range(200):
    scb = shr[32000 + y]
    pal = scb & 15
    row = []
    if scb & 0x80:
        for x in range(160):
            b = shr[y * 160 + x]
            for part, entry in ((b >> 6, 8), ((b >> 4) & 3, 12), ((b >> 2) & 3, 0), (b & 3, 4)):
                row.append(colour(pal, entry + part))
    else:
        last = 0
        for x in range(160):
            b = shr[y * 160 + x]
            for nib in (b >> 4, b & 15):
                if scb & 0x20 and nib == 0:
                    nib = last
                last = nib
                row += [colour(pal, nib)] * 2
    rgb += row
write("shr_rgb.bin", b"".join(struct.pack("<H", v) for v in rgb))

# ---- ZX Spectrum: no flashing attributes, so the picture is time-free
zx = [rnd.randrange(256) for _ in range(6144)] + [rnd.randrange(128) for _ in range(768)]
write("zx.bin", zx)
index = []
for y in range(192):
    third, cell_row, line = y // 64, (y // 8) % 8, y % 8
    for c in range(32):
        b = zx[third * 2048 + line * 256 + cell_row * 32 + c]
        a = zx[6144 + (y // 8) * 32 + c]
        bright = (a >> 6) & 1
        ink, paper = bright * 8 + (a & 7), bright * 8 + ((a >> 3) & 7)
        index += [ink if b & (0x80 >> k) else paper for k in range(8)]
write("zx_index.bin", index)
