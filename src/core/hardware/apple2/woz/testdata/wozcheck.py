#!/usr/bin/env python3
"""Independent writer and checker of WOZ 1.0 and WOZ 2.0 disk images.

Written from the published layouts (12-byte header with CRC-32 of the rest,
INFO/TMAP/TRKS chunks; WOZ 1 track records of 6656 bytes, WOZ 2 TRK entries
pointing at 512-byte blocks) and the DOS 3.3 6-and-2 encoding, sharing no
code with the C++ side.

Commands:
  make1 DSK OUT              WOZ 1 from a 143,360-byte DOS-order image
  make2 DSK OUT TIMING       WOZ 2 likewise, with that optimal bit timing
  check1 WOZ DSK             check a WOZ 1 against the sectors it must hold
  check2 WOZ                 check a WOZ 2's header CRC
  nibbles WOZ QTRACK N       the first N nibbles a byte-reading loop collects
                             from bit 0 (hex)
  serve                      one JSON list of arguments a line, as the
                             disk tests' tool
"""
import json
import struct
import sys
import zlib

DISK62 = [0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
          0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
          0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
          0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF]
READ62 = {b: i for i, b in enumerate(DISK62)}
PHYS_TO_DOS = [0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15]


def encode44(v):
    return [((v >> 1) | 0xAA) & 0xFF, (v | 0xAA) & 0xFF]


def encode_sector(data):
    """342 six-bit values plus checksum as disk bytes: value i < 86 holds the
    low two bits (swapped) of bytes i, i + 86 and i + 172."""
    vals = [aux_bits(data, i) for i in range(86)] + [b >> 2 for b in data]
    out, prev = [], 0
    for v in vals:
        out.append(DISK62[v ^ prev])
        prev = v
    out.append(DISK62[prev])
    return out


def aux_bits(data, i):
    v = 0
    for j, k in enumerate((i, i + 86, i + 172)):
        if k < 256:
            b = data[k]
            v |= (((b & 1) << 1) | ((b >> 1) & 1)) << (2 * j)
    return v


def track_bits(dsk, t, volume=254):
    """A track as a list of bits: sync bytes are ten bits."""
    bits = []

    def byte(b, sync=False):
        bits.extend((b >> (7 - i)) & 1 for i in range(8))
        if sync:
            bits.extend([0, 0])

    for _ in range(48):
        byte(0xFF, True)
    for p in range(16):
        for b in [0xD5, 0xAA, 0x96] + encode44(volume) + encode44(t) + encode44(p) + \
                encode44(volume ^ t ^ p) + [0xDE, 0xAA, 0xEB]:
            byte(b)
        for _ in range(6):
            byte(0xFF, True)
        s = PHYS_TO_DOS[p]
        data = dsk[t * 4096 + s * 256:t * 4096 + s * 256 + 256]
        for b in [0xD5, 0xAA, 0xAD] + encode_sector(data) + [0xDE, 0xAA, 0xEB]:
            byte(b)
        for _ in range(16):
            byte(0xFF, True)
    return bits


def pack(bits):
    out = bytearray((len(bits) + 7) // 8)
    for i, b in enumerate(bits):
        if b:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)


def info(version, timing=32):
    d = bytearray(60)
    d[0], d[1], d[2], d[3], d[4] = version, 1, 0, 1, 0
    d[5:37] = b"wozcheck".ljust(32)
    if version >= 2:
        d[37], d[38], d[39] = 1, 1, timing
    return d


def chunk(cid, data):
    return cid + struct.pack("<I", len(data)) + bytes(data)


def with_header(magic, body):
    return magic + b"\xFF\x0A\x0D\x0A" + struct.pack("<I", zlib.crc32(body)) + body


def make1(dsk):
    tmap = bytearray([255] * 160)
    recs = bytearray()
    for t in range(35):
        for q in range(max(0, 4 * t - 1), min(160, 4 * t + 2)):
            tmap[q] = t
        bits = track_bits(dsk, t)
        data = pack(bits)
        rec = bytearray(6656)
        rec[:len(data)] = data
        struct.pack_into("<HH", rec, 6646, len(data), len(bits))
        recs += rec
    body = chunk(b"INFO", info(1)) + chunk(b"TMAP", tmap) + chunk(b"TRKS", recs)
    return with_header(b"WOZ1", body)


def make2(dsk, timing):
    tmap = bytearray([255] * 160)
    entries = bytearray(1280)
    blocks = bytearray()
    first = 3  # header + INFO + TMAP + TRK entries fit in the first 1,536 bytes
    for t in range(35):
        for q in range(max(0, 4 * t - 1), min(160, 4 * t + 2)):
            tmap[q] = t
        bits = track_bits(dsk, t)
        data = pack(bits)
        n = (len(data) + 511) // 512
        struct.pack_into("<HHI", entries, 8 * t, first + len(blocks) // 512, n, len(bits))
        blocks += data + bytes(n * 512 - len(data))
    head = chunk(b"INFO", info(2, timing)) + chunk(b"TMAP", tmap)
    # TRKS's size covers the entries and the blocks after them.
    pad = first * 512 - (12 + len(head) + 8 + 1280)
    trks = b"TRKS" + struct.pack("<I", 1280 + pad + len(blocks)) + entries + bytes(pad) + blocks
    return with_header(b"WOZ2", head + trks)


def fail(msg):
    raise ValueError(msg)


def bits_of(data, count):
    return [(data[i // 8] >> (7 - i % 8)) & 1 for i in range(count)]


def nibbles_of(bits):
    out, reg = [], 0
    for b in bits:
        reg = (reg << 1) | b
        if reg & 0x80:
            out.append(reg)
            reg = 0
    return out


def decode_track(nibs, t):
    sectors = {}
    i = 0
    n = len(nibs)
    while i + 3 <= n:
        if nibs[i:i + 3] == [0xD5, 0xAA, 0x96] and i + 14 <= n:
            f = nibs[i + 3:i + 11]
            trk = ((f[2] << 1) | 1) & f[3]
            sec = ((f[4] << 1) | 1) & f[5]
            if trk != t:
                fail("track %d holds track %d" % (t, trk))
            j = i + 14
            while j + 3 <= n and nibs[j:j + 3] != [0xD5, 0xAA, 0xAD]:
                j += 1
            if j + 3 + 343 > n:
                break
            vals, prev = [], 0
            for k in range(343):
                v = READ62[nibs[j + 3 + k]] ^ prev
                vals.append(v)
                prev = v
            if vals[342] != 0:
                fail("checksum of track %d sector %d" % (t, sec))
            aux, main = vals[:86], vals[86:342]
            data = bytearray(256)
            for k in range(256):
                a = aux[k % 86] >> (2 * (k // 86))
                data[k] = (main[k] << 2) | ((a & 1) << 1) | ((a >> 1) & 1)
            sectors[sec] = bytes(data)
            i = j + 346
        else:
            i += 1
    return sectors


def check1(woz, dsk):
    if len(woz) != 233216:
        fail("length %d" % len(woz))
    if woz[:8] != b"WOZ1\xFF\x0A\x0D\x0A":
        fail("magic")
    if struct.unpack_from("<I", woz, 8)[0] != zlib.crc32(woz[12:]):
        fail("crc")
    for off, cid, size in ((12, b"INFO", 60), (80, b"TMAP", 160), (248, b"TRKS", 232960)):
        if woz[off:off + 4] != cid or struct.unpack_from("<I", woz, off + 4)[0] != size:
            fail("chunk %s" % cid)
    inf = woz[20:80]
    if inf[0] != 1 or inf[1] != 1 or inf[2] != 0:
        fail("info fields")
    tmap = woz[88:248]
    for q in range(160):
        want = q // 4 if q < 140 else 255
        if tmap[q] != want:
            fail("tmap %d = %d" % (q, tmap[q]))
    for t in range(35):
        rec = woz[256 + t * 6656:256 + (t + 1) * 6656]
        used, count = struct.unpack_from("<HH", rec, 6646)
        if used > 6646 or count > used * 8:
            fail("track %d fields" % t)
        bits = bits_of(rec, count)
        # The track is a loop: read it twice so a sector across the end counts.
        sectors = decode_track(nibbles_of(bits + bits), t)
        for p in range(16):
            s = PHYS_TO_DOS[p]
            if sectors.get(p) != dsk[t * 4096 + s * 256:t * 4096 + s * 256 + 256]:
                fail("track %d sector %d differs" % (t, p))
    return "ok"


def check2(woz):
    if woz[:8] != b"WOZ2\xFF\x0A\x0D\x0A":
        fail("magic")
    if struct.unpack_from("<I", woz, 8)[0] != zlib.crc32(woz[12:]):
        fail("crc")
    return "ok"


def reader_nibbles(woz, qtrack, count, start):
    """What a byte-reading loop collects: the latch fills from the bit at
    start, a nibble is complete when its top bit is set."""
    if woz[:4] == b"WOZ1":
        t = woz[88 + qtrack]
        rec = woz[256 + t * 6656:256 + (t + 1) * 6656]
        bitc = struct.unpack_from("<H", rec, 6648)[0]
        data = rec
    else:
        t = woz[88 + qtrack]
        sb, nb, bitc = struct.unpack_from("<HHI", woz, 256 + 8 * t)
        data = woz[sb * 512:(sb + nb) * 512]
    bits = bits_of(data, bitc)
    out, reg, i = [], 0, start
    while len(out) < count:
        reg = ((reg << 1) | bits[i % bitc]) & 0xFF
        i += 1
        if reg & 0x80:
            out.append(reg)
            reg = 0
    return " ".join("%02X" % b for b in out)


def run(args):
    cmd = args[0]
    if cmd == "make1":
        open(args[2], "wb").write(make1(open(args[1], "rb").read()))
        return "ok"
    if cmd == "make2":
        open(args[2], "wb").write(make2(open(args[1], "rb").read(), int(args[3])))
        return "ok"
    if cmd == "check1":
        return check1(open(args[1], "rb").read(), open(args[2], "rb").read())
    if cmd == "check2":
        return check2(open(args[1], "rb").read())
    if cmd == "nibbles":
        return reader_nibbles(open(args[1], "rb").read(), int(args[2]), int(args[3]),
                              int(args[4]) if len(args) > 4 else 0)
    fail("unknown command " + cmd)


def main():
    if sys.argv[1:] == ["serve"]:
        for line in sys.stdin:
            try:
                out, rc = run(json.loads(line)), 0
            except Exception as e:  # every line gets an answer
                out, rc = str(e), 1
            sys.stdout.write(json.dumps({"rc": rc, "out": out}) + "\n")
            sys.stdout.flush()
        return
    try:
        print(run(sys.argv[1:]))
    except ValueError as e:
        print(e, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
