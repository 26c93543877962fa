#!/usr/bin/env python3
"""Makes the dithering test pictures with the standard library alone and
computes, independently of the C++ code, the colour numbers that each
diffusion matrix (and the ordered Bayer matrix) must write.

usage: dither_ref.py <output folder>
Writes <name>.png pictures, palettes.txt ("<set> r g b ..." per colour set)
and expected.txt ("<case> <x> <y> <colour>" for sampled pixels).
"""
import array
import math
import os
import struct
import sys
import zlib

MATRICES = {
    0: (32, [(1, 0, 5), (2, 0, 3), (3, 0, 1), (-1, 1, 3), (0, 1, 5), (1, 1, 3), (2, 1, 1), (0, 2, 3), (1, 2, 1)]),
    1: (8, [(1, 0, 1), (2, 0, 1), (-1, 1, 1), (0, 1, 1), (1, 1, 1), (0, 2, 1)]),
    2: (32, [(1, 0, 8), (2, 0, 4), (-2, 1, 2), (-1, 1, 4), (0, 1, 8), (1, 1, 4), (2, 1, 2)]),
    3: (42, [(1, 0, 8), (2, 0, 4), (-2, 1, 2), (-1, 1, 4), (0, 1, 8), (1, 1, 4), (2, 1, 2),
             (-2, 2, 1), (-1, 2, 2), (0, 2, 4), (1, 2, 2), (2, 2, 1)]),
    4: (16, [(1, 0, 7), (-1, 1, 3), (0, 1, 5), (1, 1, 1)]),
    5: (32, [(1, 0, 5), (2, 0, 3), (-2, 1, 2), (-1, 1, 4), (0, 1, 5), (1, 1, 4), (2, 1, 2),
             (-1, 2, 2), (0, 2, 3), (1, 2, 2)]),
    6: (48, [(1, 0, 7), (2, 0, 5), (-2, 1, 3), (-1, 1, 5), (0, 1, 7), (1, 1, 5), (2, 1, 3),
             (-2, 2, 1), (-1, 2, 3), (0, 2, 5), (1, 2, 3), (2, 2, 1)]),
    -1: (1, [(1, 0, 0), (2, 0, 0), (-2, 1, 0), (-1, 1, 0), (0, 1, 0), (1, 1, 0), (2, 1, 0)]),
}
BAYER = [[1, 9, 3, 11], [13, 5, 15, 7], [4, 12, 2, 10], [16, 8, 14, 6]]

PALETTES = {
    "hgr": [(0, 0, 0), (20, 245, 60), (255, 68, 253), (255, 255, 255),
            (0, 0, 0), (255, 106, 60), (20, 207, 253), (255, 255, 255)],
    "sixteen": [(0, 0, 0), (227, 30, 96), (96, 78, 189), (255, 68, 253), (0, 163, 96), (156, 156, 156),
                (20, 207, 253), (208, 195, 255), (96, 114, 3), (255, 106, 60), (156, 156, 156),
                (255, 160, 208), (20, 245, 60), (208, 221, 141), (114, 255, 208), (255, 255, 255)],
}

_t = array.array("f", [0.0])


def f32(x):
    _t[0] = x
    return _t[0]


def png(path, w, h, pix):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(pix[y * w * 4:(y + 1) * w * 4]) for y in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def gradient(w, h):
    pix = bytearray()
    for y in range(h):
        for x in range(w):
            pix += bytes((x * 255 // (w - 1), y * 255 // (h - 1), (x + y) * 255 // (w + h - 2), 255))
    return pix


def noise(w, h):
    # A photo-like picture: smooth shapes with grain, from a fixed LCG.
    seed = 12345
    pix = bytearray()
    for y in range(h):
        for x in range(w):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            grain = (seed >> 16) % 64 - 32
            base = 128 + 100 * math.sin(x / 17.0) * math.cos(y / 23.0)
            r = max(0, min(255, int(base + grain)))
            g = max(0, min(255, int(255 - base + grain // 2)))
            b = max(0, min(255, int((x * 3 + y * 5) % 256)))
            pix += bytes((r, g, b, 255))
    return pix


def nearest(pal, r, g, b):
    best, dist = -1, 999999999.0
    for i, (pr, pg, pb) in enumerate(pal):
        d = math.sqrt(((r - pr) / 255.0) ** 2 + ((g - pg) / 255.0) ** 2 + ((b - pb) / 255.0) ** 2)
        if d < dist:
            best, dist = i, d
    return best


def diffuse(pix, w, h, pal, method, hgr):
    div, weights = MATRICES[method]
    div = f32(div)
    planes = [array.array("f", [0.0]) * (w * h) for _ in range(3)]
    for i in range(w * h):
        for c in range(3):
            planes[c][i] = pix[i * 4 + c] * 257
    out = {}
    for x in range(w):
        for y in range(h):
            i = x + y * w
            v = [min(65535.0, max(0.0, planes[c][i])) for c in range(3)]
            k = nearest(pal, int(v[0]) >> 8, int(v[1]) >> 8, int(v[2]) >> 8)
            out[(x, y)] = 0 if hgr and k == 4 else k
            for c in range(3):
                q = pal[k][c] * 256 + 255
                planes[c][i] = q
                err = f32(v[c] - q)
                for dx, dy, wt in weights:
                    px, py = x + dx, y + dy
                    if 0 <= px < w and 0 <= py < h:
                        j = px + py * w
                        planes[c][j] = f32(planes[c][j] + f32(f32(wt * err) / div))
    return out


def bayer(pix, w, h, pal):
    out = {}
    for x in range(w):
        for y in range(h):
            i = x + y * w
            wt = BAYER[x % 4][y % 4]
            v = []
            for c in range(3):
                c16 = f32(pix[i * 4 + c] * 257)
                v.append(int(min(65535.0, max(0.0, f32(c16 + f32(f32(c16 * wt) / 17.0))))))
            out[(x, y)] = nearest(pal, v[0] >> 8, v[1] >> 8, v[2] >> 8)
    return out


def samples(w, h):
    pts = [(0, 0), (w - 1, h - 1), (w // 2, h // 2), (1, 0), (0, 1), (w - 1, 0), (0, h - 1)]
    seed = 7
    while len(pts) < 40:
        seed = (seed * 69069 + 1) & 0xFFFFFFFF
        pts.append(((seed >> 8) % w, (seed >> 20) % h))
    return pts


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "palettes.txt"), "w") as f:
        for name, pal in PALETTES.items():
            f.write(name + " " + " ".join("%d %d %d" % c for c in pal) + "\n")
    pictures = {}
    for kind, make in (("gradient", gradient), ("noise", noise)):
        for w, h in ((280, 192), (140, 192), (40, 48)):
            name = "%s_%dx%d" % (kind, w, h)
            pictures[name] = (make(w, h), w, h)
            png(os.path.join(out, name + ".png"), w, h, pictures[name][0])
    # case: (name, page, picture, method or "bayer")
    cases = [("hgr_fs_gradient", "HGR1", "gradient_280x192", 4), ("hgr_fs_noise", "HGR1", "noise_280x192", 4),
             ("hgr_atkinson_noise", "HGR1", "noise_280x192", 1), ("hgr_default_gradient", "HGR1", "gradient_280x192", 0),
             ("hgr_zero_noise", "HGR1", "noise_280x192", -1), ("dhr_jjn_noise", "DHR1", "noise_140x192", 6),
             ("logr_burkes_gradient", "LOGR", "gradient_40x48", 2), ("logr_stucki_noise", "LOGR", "noise_40x48", 3),
             ("logr_sierra_noise", "LOGR", "noise_40x48", 5), ("hgr_bayer_gradient", "HGR1", "gradient_280x192", "bayer")]
    with open(os.path.join(out, "expected.txt"), "w") as f:
        for name, page, pic, method in cases:
            pix, w, h = pictures[pic]
            pal = PALETTES["hgr" if page == "HGR1" else "sixteen"]
            res = bayer(pix, w, h, pal) if method == "bayer" else diffuse(pix, w, h, pal, method, page == "HGR1")
            f.write("case %s %s %s %s\n" % (name, page, pic, method))
            for x, y in samples(w, h):
                f.write("%d %d %d\n" % (x, y, res[(x, y)]))


if __name__ == "__main__":
    main()
