#!/usr/bin/env python3
"""Independent writer and reader of Apple II disk images for the disk tests.

Written from the published formats (DOS 3.3: VTOC, catalog sectors,
track/sector lists; ProDOS: volume directory, bitmap, seedling, sapling and
tree files, subdirectories; the 6-and-2 nibble encoding), without sharing
any code with the C++ side, so that each checks the other.

Commands (all output is JSON on standard output unless a file is named):
  dos-make  LAYOUT.json OUT.img    make a DOS 3.3 volume
  dos-list  IMG [order]            list the catalog
  dos-read  IMG NAME [order]       read a file: type, address and payload
  dos-check IMG [order]            check the bitmap against every file
  pd-make   LAYOUT.json OUT.img    make a ProDOS volume
  pd-list   IMG PATH [order]       list a directory
  pd-read   IMG PATH [order]       read a file
  pd-check  IMG [order]            check bitmap, block use and file counts
  nib-decode NIB OUT.img           decode a 6-and-2 nibble stream (DOS order)
  nib-sector NIB TRACK PHYS        the decoded data of one physical sector
  serve                            answer commands read from standard input

serve keeps one process for a whole test program: every input line is a
JSON list of the arguments of one command, and every answer is one JSON
line {"rc": exit status, "out": what the command printed}.

order is "do" (DOS order, the default for DOS) or "po" (ProDOS order, the
default for ProDOS). A LAYOUT gives {"order", "volume", "blocks", "files": [
{"name"/"path", "type", "address"/"aux", "hex" or "text" or "size"}]}.
"""
import json
import sys

# ProDOS block halves within a track, as DOS logical sectors.
BLOCK_TO_DOS = [(0, 14), (13, 12), (11, 10), (9, 8), (7, 6), (5, 4), (3, 2), (1, 15)]
# Physical sector -> DOS logical sector of the DOS 3.3 interleave.
PHYS_TO_DOS = [0, 7, 14, 6, 13, 5, 12, 4, 11, 3, 10, 2, 9, 1, 8, 15]


def po_to_do(po):
    do = bytearray(len(po))
    for t in range(len(po) // 4096):
        for b, (s1, s2) in enumerate(BLOCK_TO_DOS):
            src = t * 4096 + b * 512
            do[t * 4096 + s1 * 256:t * 4096 + s1 * 256 + 256] = po[src:src + 256]
            do[t * 4096 + s2 * 256:t * 4096 + s2 * 256 + 256] = po[src + 256:src + 512]
    return do


def do_to_po(do):
    po = bytearray(len(do))
    for t in range(len(do) // 4096):
        for b, (s1, s2) in enumerate(BLOCK_TO_DOS):
            dst = t * 4096 + b * 512
            po[dst:dst + 256] = do[t * 4096 + s1 * 256:t * 4096 + s1 * 256 + 256]
            po[dst + 256:dst + 512] = do[t * 4096 + s2 * 256:t * 4096 + s2 * 256 + 256]
    return po


def payload(f):
    if "hex" in f:
        return bytes.fromhex(f["hex"])
    if "text" in f:
        return f["text"].encode("ascii")
    n = f.get("size", 0)
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


# ---------------------------------------------------------------- DOS 3.3

class Dos:
    def __init__(self, img):
        self.img = img

    def sec(self, t, s):
        o = (t * 16 + s) * 256
        return self.img[o:o + 256]

    def put(self, t, s, data):
        o = (t * 16 + s) * 256
        self.img[o:o + 256] = bytes(data).ljust(256, b"\0")

    def free(self, t, s):
        v = self.sec(17, 0)
        b = v[0x38 + 4 * t + (0 if s >= 8 else 1)]
        return (b >> (s & 7)) & 1

    def set_free(self, t, s, on):
        o = (17 * 16) * 256 + 0x38 + 4 * t + (0 if s >= 8 else 1)
        if on:
            self.img[o] |= 1 << (s & 7)
        else:
            self.img[o] &= ~(1 << (s & 7)) & 0xFF

    def entries(self):
        v = self.sec(17, 0)
        t, s = v[1], v[2]
        seen = set()
        while t != 0 and (t, s) not in seen:
            seen.add((t, s))
            c = self.sec(t, s)
            for k in range(7):
                o = 0x0B + 35 * k
                yield (t, s, o, bytes(c[o:o + 35]))
            t, s = c[1], c[2]

    @staticmethod
    def name_of(e):
        return bytes(b & 0x7F for b in e[3:33]).decode("ascii").rstrip()

    def files(self):
        for t, s, o, e in self.entries():
            if e[0] not in (0, 0xFF):
                yield e

    def data_sectors(self, e):
        """The list sectors and the file's sector map: (0, 0) pairs are holes
        (sectors never written, as random-access text files leave them) and
        do not end the list; trailing holes are dropped."""
        t, s = e[0], e[1]
        lists, data, seen = [], [], set()
        while (t, s) != (0, 0) and (t, s) not in seen:
            seen.add((t, s))
            lists.append((t, s))
            ts = self.sec(t, s)
            for k in range(122):
                data.append((ts[0x0C + 2 * k], ts[0x0D + 2 * k]))
            t, s = ts[1], ts[2]
        while data and data[-1] == (0, 0):
            data.pop()
        return lists, data


def dos_new():
    img = bytearray(143360)
    d = Dos(img)
    v = bytearray(256)
    v[1], v[2], v[3], v[6] = 17, 15, 3, 254
    v[0x27], v[0x30], v[0x31], v[0x34], v[0x35], v[0x36], v[0x37] = 122, 17, 1, 35, 16, 0, 1
    d.put(17, 0, v)
    for t in range(35):
        if t not in (0, 1, 2, 17):
            for s in range(16):
                d.set_free(t, s, True)
    for s in range(15, 0, -1):
        c = bytearray(256)
        if s > 1:
            c[1], c[2] = 17, s - 1
        d.put(17, s, c)
    return d


def dos_add(d, f):
    """Adds a file as DOS 3.3 writes it: the sector count counts the
    track/sector lists, and every list after the first stores at $05-$06 the
    index of the first data sector it covers. "holes" names data sectors
    left out of a text file ((0, 0) pairs), "locked" sets the lock bit."""
    ftype = f.get("type", 0)
    body = payload(f)
    holes = set(f.get("holes", []))
    if ftype == 4:
        a = f.get("address", 0x2000)
        body = bytes([a & 255, a >> 8, len(body) & 255, len(body) >> 8]) + body
    elif ftype != 0:
        body = bytes([len(body) & 255, len(body) >> 8]) + body
    nsec = max(1, (len(body) + 255) // 256)
    nlist = (nsec + 121) // 122
    nreal = nsec - len([h for h in holes if h < nsec])
    free = [(t, s) for t in range(3, 35) for s in range(16) if t != 17 and d.free(t, s)]
    if len(free) < nreal + nlist:
        raise SystemExit("fixture volume full")
    lists, spare = free[:nlist], free[nlist:]
    data = []
    for i in range(nsec):
        if i in holes:
            data.append((0, 0))
            continue
        t, s = spare.pop(0)
        d.put(t, s, body[i * 256:i * 256 + 256])
        d.set_free(t, s, False)
        data.append((t, s))
    for j, (t, s) in enumerate(lists):
        ts = bytearray(256)
        if j + 1 < nlist:
            ts[1], ts[2] = lists[j + 1]
        ts[5], ts[6] = (j * 122) & 255, (j * 122) >> 8
        for k, (pt, ps) in enumerate(data[j * 122:(j + 1) * 122]):
            ts[0x0C + 2 * k], ts[0x0D + 2 * k] = pt, ps
        d.put(t, s, ts)
        d.set_free(t, s, False)
    nsec = nreal + nlist
    for t, s, o, e in d.entries():
        if e[0] in (0, 0xFF):
            name = f["name"].upper().encode("ascii")[:30].ljust(30, b" ")
            e = bytes([lists[0][0], lists[0][1], ftype | (0x80 if f.get("locked") else 0)])
            e += bytes(b | 0x80 for b in name) + bytes([nsec & 255, nsec >> 8])
            base = (t * 16 + s) * 256 + o
            d.img[base:base + 35] = e
            return
    raise SystemExit("catalog full")


def dos_read(d, name):
    for e in d.files():
        if Dos.name_of(e).lower() == name.lower():
            _, data = d.data_sectors(e)
            raw = b"".join(bytes(d.sec(t, s)) if (t, s) != (0, 0) else bytes(256) for t, s in data)
            ftype = e[2] & 0x7F
            out = {"type": ftype, "address": 0, "sectors": e[33] | (e[34] << 8)}
            if ftype == 0:
                out["hex"] = raw.hex()
            elif ftype == 4:
                out["address"] = raw[0] | (raw[1] << 8)
                n = raw[2] | (raw[3] << 8)
                out["hex"] = raw[4:4 + n].hex()
            else:
                n = raw[0] | (raw[1] << 8)
                out["hex"] = raw[2:2 + n].hex()
            return out
    return {"error": "not found"}


def dos_check(d):
    """Every sector owned once and marked used, nothing on track 0, no
    sector marked used that nothing owns, counts and list offsets as DOS
    writes them, and every file read back."""
    used = {}
    problems = []
    v = d.sec(17, 0)
    per = v[0x27] or 122
    for t in (0, 1, 2):
        for s in range(16):
            used[(t, s)] = "DOS"
    catalog = [(17, 0)]
    t, s = v[1], v[2]
    while t and (t, s) not in catalog:
        catalog.append((t, s))
        t, s = d.sec(t, s)[1], d.sec(t, s)[2]
    if t:
        problems.append("catalog chain loops at %r" % ((t, s),))
    for ts in catalog:
        used[ts] = "catalog"
    files = []
    for e in d.files():
        name = Dos.name_of(e)
        lists, data = d.data_sectors(e)
        real = [ts for ts in data if ts != (0, 0)]
        if (e[33] | (e[34] << 8)) != len(real) + len(lists):
            problems.append("%s: sector count %d, %d data and %d list sectors" % (
                name, e[33] | (e[34] << 8), len(real), len(lists)))
        for j, ts in enumerate(lists):
            got = d.sec(*ts)[5] | (d.sec(*ts)[6] << 8)
            if got != j * per:
                problems.append("%s: list %d covers from sector %d, says %d" % (name, j, j * per, got))
        for ts in lists + real:
            if ts[0] == 0:
                problems.append("%s: sector %r on track 0" % (name, ts))
            if ts in used:
                problems.append("%s: sector %r also used by %s" % (Dos.name_of(e), ts, used[ts]))
            used[ts] = name
            if d.free(*ts):
                problems.append("%s: sector %r marked free" % (name, ts))
        files.append(dict(dos_read(d, name), name=name))
    for t in range(35):
        for s in range(16):
            if (t, s) not in used and not d.free(t, s) and t != 17:
                problems.append("sector %r marked used but not owned" % ((t, s),))
    return {"problems": problems, "used": len(used), "files": files}


# ---------------------------------------------------------------- ProDOS

class Pd:
    def __init__(self, img):
        self.img = img

    def blk(self, n):
        return self.img[n * 512:n * 512 + 512]

    def put(self, n, data):
        self.img[n * 512:n * 512 + 512] = bytes(data).ljust(512, b"\0")

    def total(self):
        b = self.blk(2)
        return b[4 + 37] | (b[4 + 38] << 8)

    def bitmap_block(self):
        b = self.blk(2)
        return b[4 + 35] | (b[4 + 36] << 8)

    def is_free(self, n):
        o = self.bitmap_block() * 512 + n // 8
        return (self.img[o] >> (7 - n % 8)) & 1

    def set_used(self, n):
        o = self.bitmap_block() * 512 + n // 8
        self.img[o] &= ~(0x80 >> (n % 8)) & 0xFF

    def alloc(self):
        for n in range(self.total()):
            if self.is_free(n):
                self.set_used(n)
                return n
        raise SystemExit("fixture volume full")

    def dir_entries(self, key):
        n, first, seen = key, True, set()
        while n and n not in seen:
            seen.add(n)
            b = self.blk(n)
            for k in range(0 if not first else 1, 13):
                o = 4 + 39 * k
                yield n, o, bytes(b[o:o + 39])
            first = False
            n = b[2] | (b[3] << 8)

    @staticmethod
    def name_of(e):
        return e[1:1 + (e[0] & 15)].decode("ascii")

    def find(self, path):
        key, entry = 2, None
        for part in [p for p in path.split("/") if p]:
            entry = None
            for n, o, e in self.dir_entries(key):
                if e[0] >> 4 and Pd.name_of(e).lower() == part.lower():
                    entry = (n, o, e)
                    break
            if entry is None:
                return None
            key = entry[2][17] | (entry[2][18] << 8)
        return entry

    def blocks_of(self, e):
        st, key, eof = e[0] >> 4, e[17] | (e[18] << 8), e[21] | (e[22] << 8) | (e[23] << 16)
        if st == 1:
            return [key], [key]
        if st == 2:
            ix = self.blk(key)
            data = [ix[i] | (ix[256 + i] << 8) for i in range(256)]
            need = (eof + 511) // 512
            return [key] + [b for b in data if b], data[:need]
        if st == 3:
            top = self.blk(key)
            meta, data = [key], []
            for j in range(128):
                ixn = top[j] | (top[256 + j] << 8)
                if ixn:
                    meta.append(ixn)
                    ix = self.blk(ixn)
                    data += [ix[i] | (ix[256 + i] << 8) for i in range(256)]
                else:
                    data += [0] * 256
            need = (eof + 511) // 512
            return meta + [b for b in data[:need] if b], data[:need]
        if st == 0xD:
            out, n, seen = [], key, set()
            while n and n not in seen:
                seen.add(n)
                out.append(n)
                n = self.blk(n)[2] | (self.blk(n)[3] << 8)
            return out, []
        return [], []

    def read(self, e):
        st, key, eof = e[0] >> 4, e[17] | (e[18] << 8), e[21] | (e[22] << 8) | (e[23] << 16)
        if st == 1:
            return bytes(self.blk(key))[:eof]
        _, data = self.blocks_of(e)
        return b"".join(bytes(self.blk(b)) if b else bytes(512) for b in data)[:eof]


def pd_new(blocks, volume):
    img = bytearray(blocks * 512)
    d = Pd(img)
    for n in range(2, 6):
        b = bytearray(512)
        b[0:2] = (n - 1 if n > 2 else 0).to_bytes(2, "little")
        b[2:4] = (n + 1 if n < 5 else 0).to_bytes(2, "little")
        d.put(n, b)
    nbitmap = (blocks + 4095) // 4096
    h = bytearray(39)
    name = volume.upper().encode("ascii")[:15]
    h[0] = 0xF0 | len(name)
    h[1:1 + len(name)] = name
    h[28], h[29], h[30], h[31], h[32] = 0, 0, 0xC3, 0x27, 0x0D
    h[35:37] = (6).to_bytes(2, "little")
    h[37:39] = blocks.to_bytes(2, "little")
    img[2 * 512 + 4:2 * 512 + 43] = h
    for n in range(blocks):
        if n >= 6 + nbitmap:
            img[6 * 512 + n // 8] |= 0x80 >> (n % 8)
    return d


def pd_mkdir(d, parent_key, name):
    key = d.alloc()
    entry_block, entry_off = pd_free_entry(d, parent_key)
    b = bytearray(512)
    h = bytearray(39)
    nm = name.upper().encode("ascii")
    h[0] = 0xE0 | len(nm)
    h[1:1 + len(nm)] = nm
    h[16] = 0x75
    h[30], h[31], h[32] = 0xC3, 0x27, 0x0D
    h[35:37] = entry_block.to_bytes(2, "little")
    h[37] = (entry_off - 4) // 39 + 1
    h[38] = 0x27
    b[4:43] = h
    d.put(key, b)
    e = bytearray(39)
    e[0] = 0xD0 | len(nm)
    e[1:1 + len(nm)] = nm
    e[16] = 0x0F
    e[17:19] = key.to_bytes(2, "little")
    e[19:21] = (1).to_bytes(2, "little")
    e[21:24] = (512).to_bytes(3, "little")
    e[30] = 0xE3
    e[37:39] = parent_key.to_bytes(2, "little")
    pd_set_entry(d, parent_key, entry_block, entry_off, e)
    return key


def pd_free_entry(d, key):
    for n, o, e in d.dir_entries(key):
        if e[0] >> 4 == 0:
            return n, o
    raise SystemExit("fixture directory full")


def pd_set_entry(d, key, n, o, e):
    d.img[n * 512 + o:n * 512 + o + 39] = e
    c = key * 512 + 4 + 33
    cnt = d.img[c] | (d.img[c + 1] << 8)
    d.img[c:c + 2] = (cnt + 1).to_bytes(2, "little")


def pd_add(d, f):
    parts = [p for p in f["path"].split("/") if p]
    key = 2
    for i, part in enumerate(parts[:-1]):
        found = d.find("/".join(parts[:i + 1]))
        key = (found[2][17] | (found[2][18] << 8)) if found else pd_mkdir(d, key, part)
    data = payload(f)
    nblocks = max(1, (len(data) + 511) // 512)
    if len(data) <= 512:
        st, keyb = 1, d.alloc()
        d.put(keyb, data)
        used = 1
    elif nblocks <= 256:
        # "sparse" names data blocks never written: their index entry is 0.
        sparse = set(f.get("sparse", []))
        st, keyb = 2, d.alloc()
        ix = bytearray(512)
        for i in range(nblocks):
            if i in sparse:
                continue
            b = d.alloc()
            d.put(b, data[i * 512:i * 512 + 512])
            ix[i], ix[256 + i] = b & 255, b >> 8
        d.put(keyb, ix)
        used = nblocks + 1 - len([i for i in sparse if i < nblocks])
    else:
        st, keyb = 3, d.alloc()
        top = bytearray(512)
        used = 1
        for j in range((nblocks + 255) // 256):
            ixn = d.alloc()
            used += 1
            ix = bytearray(512)
            for i in range(min(256, nblocks - j * 256)):
                b = d.alloc()
                used += 1
                k = j * 256 + i
                d.put(b, data[k * 512:k * 512 + 512])
                ix[i], ix[256 + i] = b & 255, b >> 8
            d.put(ixn, ix)
            top[j], top[256 + j] = ixn & 255, ixn >> 8
        d.put(keyb, top)
    n, o = pd_free_entry(d, key)
    e = bytearray(39)
    nm = parts[-1].upper().encode("ascii")
    e[0] = (st << 4) | len(nm)
    e[1:1 + len(nm)] = nm
    e[16] = f.get("type", 6)
    e[17:19] = keyb.to_bytes(2, "little")
    e[19:21] = used.to_bytes(2, "little")
    e[21:24] = len(data).to_bytes(3, "little")
    e[24:28] = bytes([0x61, 0x30, 0x2D, 0x0D])
    e[30] = f.get("access", 0xE3)
    e[31:33] = f.get("aux", 0).to_bytes(2, "little")
    e[33:37] = bytes([0x61, 0x30, 0x2D, 0x0D])
    e[37:39] = key.to_bytes(2, "little")
    pd_set_entry(d, key, n, o, e)


def pd_check(d):
    problems, owner = [], {}
    total = d.total()
    nbitmap = (total + 4095) // 4096
    for n in list(range(0, 2)) + list(range(6, 6 + nbitmap)):
        owner[n] = "system"
    n, seen = 2, set()
    while n and n not in seen:
        seen.add(n)
        owner[n] = "volume directory"
        if d.is_free(n):
            problems.append("volume directory block %d marked free" % n)
        n = d.blk(n)[2] | (d.blk(n)[3] << 8)

    def walk(key, path, depth):
        if depth > 20:
            problems.append("nesting too deep at " + path)
            return
        active = 0
        for n, o, e in d.dir_entries(key):
            if e[0] >> 4 == 0:
                continue
            active += 1
            name = path + "/" + Pd.name_of(e)
            meta, data = d.blocks_of(e)
            owned = meta + [b for b in data if b and b not in meta]
            blocks_used = e[19] | (e[20] << 8)
            if blocks_used != len(owned):
                problems.append("%s: blocks used %d, owns %d" % (name, blocks_used, len(owned)))
            if e[0] >> 4 == 0xD and (e[21] | (e[22] << 8) | (e[23] << 16)) != 512 * len(owned):
                problems.append("%s: end of file %d for %d blocks" % (name, e[21] | (e[22] << 8), len(owned)))
            for b in owned:
                if b in owner and owner[b] != name:
                    problems.append("%s: block %d also used by %s" % (name, b, owner[b]))
                owner[b] = name
                if d.is_free(b):
                    problems.append("%s: block %d marked free" % (name, b))
            if e[0] >> 4 == 0xD:
                walk(e[17] | (e[18] << 8), name, depth + 1)
        hb = d.blk(key)
        count = hb[4 + 33] | (hb[4 + 34] << 8)
        if count != active:
            problems.append("%s: file count %d, %d active entries" % (path or "/", count, active))
    walk(2, "", 0)
    if len(seen) != 4:
        problems.append("volume directory has %d blocks" % len(seen))
    for n in range(total):
        if not d.is_free(n) and n not in owner:
            problems.append("block %d marked used but not owned" % n)
    files = []

    def read_all(key, path, depth):
        for n, o, e in d.dir_entries(key):
            if e[0] >> 4 == 0 or depth > 20:
                continue
            name = path + "/" + Pd.name_of(e)
            if e[0] >> 4 == 0xD:
                read_all(e[17] | (e[18] << 8), name, depth + 1)
            elif e[0] >> 4 in (1, 2, 3):
                files.append({"path": name.lstrip("/"), "type": e[16], "aux": e[31] | (e[32] << 8),
                              "hex": d.read(e).hex()})
    read_all(2, "", 0)
    return {"problems": problems, "files": files}


# ---------------------------------------------------------------- nibbles

TABLE62 = [0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
           0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
           0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
           0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF]
UNTABLE = {v: i for i, v in enumerate(TABLE62)}


def decode_data_field(nib, p):
    vals, prev = [], 0
    for i in range(342):
        prev ^= UNTABLE[nib[p + i]]
        vals.append(prev)
    if UNTABLE[nib[p + 342]] != prev:
        raise SystemExit("checksum error at %d" % p)
    aux, main = vals[:86], vals[86:]
    out = bytearray(256)
    for i in range(256):
        out[i] = main[i] << 2
    for k in range(86):
        a = aux[85 - k]  # aux[85 - k] holds a[k]
        for idx, shift in (((1 - k) & 255, 4), ((171 - k) & 255, 2), ((85 - k) & 255, 0)):
            two = (a >> shift) & 3
            bits = ((two & 1) << 1) | (two >> 1)
            out[idx] = (out[idx] & 0xFC) | bits
    return out


def nib_decode(nib):
    img = bytearray(143360)
    found = 0
    p = 0
    n = len(nib)
    while p < n - 20:
        if nib[p] == 0xD5 and nib[p + 1] == 0xAA and nib[p + 2] == 0x96:
            f = [((nib[p + 3 + 2 * i] << 1) | 1) & nib[p + 4 + 2 * i] for i in range(4)]
            vol, trk, sec, chk = f
            if vol ^ trk ^ sec != chk:
                raise SystemExit("address checksum at %d" % p)
            q = p + 14
            while not (nib[q] == 0xD5 and nib[q + 1] == 0xAA and nib[q + 2] == 0xAD):
                q += 1
            data = decode_data_field(nib, q + 3)
            logical = PHYS_TO_DOS[sec]
            img[(trk * 16 + logical) * 256:(trk * 16 + logical + 1) * 256] = data
            found += 1
            p = q + 3 + 343
        else:
            p += 1
    if found != 560:
        raise SystemExit("found %d sectors" % found)
    return img


# ---------------------------------------------------------------- main

def load(path, order, default):
    img = bytearray(open(path, "rb").read())
    order = order or default
    if len(img) == 143360:
        if default == "do" and order == "po":
            img = po_to_do(img)
        if default == "po" and order == "do":
            img = do_to_po(img)
    return img


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    cmd = argv[1]
    if cmd == "dos-make":
        layout = json.load(open(argv[2]))
        d = dos_new()
        for f in layout.get("files", []):
            dos_add(d, f)
        if layout.get("track0_free"):
            # Some formatters leave track 0 free in the VTOC; DOS never puts
            # a file there, since a pair on track 0 means "none".
            for s in range(16):
                d.set_free(0, s, True)
        if layout.get("catalog_loop"):
            # The last catalog sector links back to the first.
            c = d.sec(17, 1)
            c[1], c[2] = 17, 15
            d.put(17, 1, c)
        img = d.img if layout.get("order", "do") == "do" else do_to_po(d.img)
        open(argv[3], "wb").write(img)
        return
    if cmd == "pd-make":
        layout = json.load(open(argv[2]))
        d = pd_new(layout.get("blocks", 280), layout.get("volume", "TEST"))
        for f in layout.get("files", []):
            pd_add(d, f)
        img = d.img
        if layout.get("order", "po") == "do":
            img = po_to_do(img)
        open(argv[3], "wb").write(img)
        return
    if cmd == "nib-sector":
        # The decoded data field of one physical sector of one track.
        nib = open(argv[2], "rb").read()
        trk, phys = int(argv[3]), int(argv[4])
        p = 0
        while p < len(nib) - 20:
            if nib[p:p + 3] == bytes([0xD5, 0xAA, 0x96]):
                f = [((nib[p + 3 + 2 * i] << 1) | 1) & nib[p + 4 + 2 * i] for i in range(4)]
                if f[1] == trk and f[2] == phys:
                    q = p + 14
                    while nib[q:q + 3] != bytes([0xD5, 0xAA, 0xAD]):
                        q += 1
                    json.dump({"hex": decode_data_field(nib, q + 3).hex()}, sys.stdout)
                    return
            p += 1
        json.dump({"error": "not found"}, sys.stdout)
        return
    if cmd == "nib-decode":
        open(argv[3], "wb").write(nib_decode(open(argv[2], "rb").read()))
        return
    opt = lambda i: argv[i] if len(argv) > i else None
    if cmd.startswith("dos-"):
        d = Dos(load(argv[2], opt(4) if cmd == "dos-read" else opt(3), "do"))
        if cmd == "dos-list":
            out = [{"name": Dos.name_of(e), "type": e[2] & 0x7F, "sectors": e[33] | (e[34] << 8)}
                   for e in d.files()]
        elif cmd == "dos-read":
            out = dos_read(d, argv[3])
        else:
            out = dos_check(d)
    else:
        d = Pd(load(argv[2], opt(4) if cmd != "pd-check" else opt(3), "po"))
        if cmd == "pd-list":
            key = 2
            if argv[3].strip("/"):
                ent = d.find(argv[3])
                key = ent[2][17] | (ent[2][18] << 8)
            out = [{"name": Pd.name_of(e), "type": e[16], "storage": e[0] >> 4,
                    "eof": e[21] | (e[22] << 8) | (e[23] << 16), "aux": e[31] | (e[32] << 8),
                    "access": e[30]}
                   for n, o, e in d.dir_entries(key) if e[0] >> 4]
        elif cmd == "pd-read":
            ent = d.find(argv[3])
            out = {"error": "not found"} if ent is None else {
                "hex": d.read(ent[2]).hex(), "type": ent[2][16], "aux": ent[2][31] | (ent[2][32] << 8),
                "storage": ent[2][0] >> 4, "access": ent[2][30]}
        else:
            out = pd_check(d)
    json.dump(out, sys.stdout)


def serve():
    import io
    answers = sys.stdout
    for line in sys.stdin:
        if not line.strip():
            continue
        out, rc = io.StringIO(), 0
        sys.stdout = out
        try:
            main(["appledisk.py"] + json.loads(line))
        except SystemExit as e:
            if e.code not in (None, 0):
                rc = 1
                if not isinstance(e.code, int):
                    out.write(str(e.code))
        except Exception as e:  # a fault of one command must not end the others
            rc = 1
            out.write("%s: %s" % (type(e).__name__, e))
        finally:
            sys.stdout = answers
        answers.write(json.dumps({"rc": rc, "out": out.getvalue()}) + "\n")
        answers.flush()


if __name__ == "__main__":
    if sys.argv[1:] == ["serve"]:
        serve()
    else:
        main(sys.argv)
