#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into the folder given, one folder per
target, from the fixture writers of our own tests (the Apple disk and WOZ
writers) and from small well-formed files made here. Seeds are made on every
run instead of being committed, since disk images are large; the committed
fuzz/corpus holds the small regression inputs.

usage: seeds.py OUT
"""
import importlib.util
import gzip
import io
import lzma
import os
import struct
import sys
import wave
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, os.path.join(ROOT, path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def put(out, target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def disks(out):
    disk = load("appledisk", "src/disk/testdata/appledisk.py")
    woz = load("wozcheck", "src/core/hardware/apple2/woz/testdata/wozcheck.py")
    dos = disk.dos_new()
    for f in [{"name": "HELLO", "type": 2, "hex": "0a080a00ba22484922000000"},
              {"name": "NOTES", "type": 0, "size": 3000},
              {"name": "PIC", "type": 4, "size": 9000}]:
        disk.dos_add(dos, f)
    pd = disk.pd_new(280, "SEEDS")
    for f in [{"path": "SEED", "type": 4, "size": 300},
              {"path": "GAMES/BIG", "type": 6, "size": 20000},
              {"path": "GAMES/IN/DEEP", "type": 0xFC, "size": 700}]:
        disk.pd_add(pd, f)
    # The disk target's first byte picks the file name: 0 .dsk, 2 .po, 3 .2mg.
    put(out, "disk", "dos33.dsk", b"\x00" + bytes(dos.img))
    put(out, "disk", "prodos.po", b"\x02" + bytes(pd.img))
    header = b"2IMG" + b"AMBR" + struct.pack("<HHIIIII", 64, 1, 1, 0, 280, 64, len(pd.img))
    put(out, "disk", "prodos.2mg", b"\x03" + header + bytes(64 - len(header)) + bytes(pd.img))
    put(out, "woz", "dos33.woz", bytes(woz.make1(bytes(dos.img))))
    put(out, "woz", "dos33-v2.woz", bytes(woz.make2(bytes(dos.img), 32)))
    # The drive target's first byte picks the kind: 0 .woz, 2 .2mg, 3 .dsk,
    # 4 .po; a WOZ cut short has damaged tracks.
    v2 = bytes(woz.make2(bytes(dos.img), 32))
    put(out, "drive", "dos33.woz", b"\x00" + v2)
    put(out, "drive", "dos33-cut.woz", b"\x00" + v2[:len(v2) // 3])
    put(out, "drive", "dos33.dsk", b"\x03" + bytes(dos.img))
    put(out, "drive", "prodos.po", b"\x04" + bytes(pd.img))
    put(out, "drive", "prodos.2mg", b"\x02" + header + bytes(64 - len(header)) + bytes(pd.img))


def listings(out):
    # 10 PRINT "HI": 20 GOTO 10, tokenised as Applesoft keeps it at $801.
    line10 = struct.pack("<HH", 0x080C, 10) + b"\xba\"HI\"\x00"
    line20 = struct.pack("<HH", 0x0814, 20) + b"\xab10\x00"
    put(out, "listing", "applesoft", line10 + line20 + b"\x00\x00")


def audio(out):
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(b"".join(struct.pack("<hh", (i % 50) * 600 - 15000, 0) for i in range(400)))
    put(out, "audio", "stereo.wav", buf.getvalue())
    put(out, "tape", "stereo.wav", buf.getvalue())


def png(out):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes([x * 60, 255 - x * 60, 128, 255]) * 1 * 4 for x in range(4))
    ihdr = struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0)
    put(out, "png", "rgba4x4.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
        chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def numbers(out):
    for i, text in enumerate(["1.5E+10", "-.25", "$FF", "0x7fffffff", "012", "1E38", "  3  "]):
        put(out, "numbers", "n%d" % i, text)


def recordings(out):
    # Framed records: 24-bit delta and length, the body, the length again.
    def record(delta, body):
        n = struct.pack(">I", len(body))[1:]
        return struct.pack(">I", delta)[1:] + n + body + n
    sync = b"CPU " + struct.pack(">10I", 0x801, 0x30, 0xFF, 1, 2, 3, 0, 0, 1, 17030)
    delta = b"CPD " + bytes([0, 0x08, 0x09, 1, 0x42])
    empty = struct.pack(">I", 500)[1:] + bytes(3)
    # The first byte splits the rest into two block files.
    put(out, "recording", "sync-delta", b"\x80" + record(0, sync) + record(17030, delta) + empty)


def bson_doc(items):
    """A BSON document of (key, value) pairs: text, int32, bool, list, dict."""
    out = b""
    for key, value in items:
        k = key.encode() + b"\x00"
        if isinstance(value, bool):
            out += b"\x08" + k + (b"\x01" if value else b"\x00")
        elif isinstance(value, int):
            out += b"\x10" + k + struct.pack("<i", value)
        elif isinstance(value, str):
            v = value.encode() + b"\x00"
            out += b"\x02" + k + struct.pack("<i", len(v)) + v
        elif isinstance(value, list):
            out += b"\x04" + k + bson_doc([(str(i), x) for i, x in enumerate(value)])
        else:
            out += b"\x03" + k + bson_doc(list(value.items()))
    return struct.pack("<i", len(out) + 5) + out + b"\x00"


def tracker(out):
    # The first byte picks the reader: 0 the BSON (gzipped by the target),
    # 1 the song file, 2 an instrument's JSON.
    note = {"N": "C#", "O": 3, "I": 1, "V": 10, "C": 0, "c": 0}
    song = bson_doc([("N", "seed"), ("T", 6),
                     ("P", [{"S": 16, "T": [{"N": [note, {"N": "E", "O": 4}]}, {"N": []}]}]),
                     ("p", [0, 0, -1]),
                     ("i", [{"N": "bell", "O": {"UT": True, "UE": True, "EC": 64, "AM": 15}}])])
    put(out, "tracker", "song.bson", b"\x00" + song)
    put(out, "tracker", "song.sng", b"\x01" + gzip.compress(song))
    put(out, "tracker", "crash.snd", b"\x02" + b'{"instrumentName":"crash","Oscillators":'
        b'{"useNoise":true,"useEnv":true,"envCoarse":64,"amp":15}}')


def z80(out):
    def rle(data):
        packed, i = b"", 0
        while i < len(data):
            j = i
            while j < len(data) and j - i < 255 and data[j] == data[i]:
                j += 1
            if j - i >= 5 or (data[i] == 0xED and j - i >= 2):
                packed += bytes([0xED, 0xED, j - i, data[i]])
                i = j
            else:
                packed += bytes([data[i]])
                i += 1
        return packed
    ram = bytearray(49152)
    ram[0x4000:0x4004] = b"\xf3\x18\xfe\x00"  # DI; JR $ at 0x8000
    regs = struct.pack("<BBHHHHBBB", 0x3F, 0x44, 0x1234, 0x5678, 0x8000, 0xFF00, 0x3F, 0x12, 0x20 | 2)
    regs += struct.pack("<HHHHBBHHBBB", 1, 2, 3, 4, 5, 6, 0x5C3A, 7, 0, 0, 1)
    put(out, "z80", "v1.z80", regs + rle(bytes(ram)) + b"\x00\xed\xed\x00")
    # Version 3, 48K: PC 0 in the first header, 54 more bytes, then pages
    # 8, 4 and 5 (0x4000, 0x8000, 0xC000), the first stored raw.
    v3 = bytearray(regs)
    v3[6:8] = b"\x00\x00"
    extra = bytearray(54)
    extra[0:2] = struct.pack("<H", 0x8000)
    pages = b""
    for number, base in ((8, 0), (4, 0x4000), (5, 0x8000)):
        page = bytes(ram[base:base + 0x4000])
        body = page if number == 8 else rle(page)
        pages += struct.pack("<HB", 0xFFFF if number == 8 else len(body), number) + body
    put(out, "z80", "v3.z80", bytes(v3) + struct.pack("<H", 54) + bytes(extra) + pages)


def synth(out):
    # 13-byte events: 24-bit time, voice, opcode, 64-bit value.
    def event(ms, voice, op, value):
        return struct.pack("<I", ms)[:3] + bytes([voice, op]) + struct.pack("<Q", value)
    events = b"".join(event(t * 10, v, op, val) for t, (v, op, val) in enumerate(
        [(0, 128, 1), (0, 129, 440), (1, 128, 1), (1, 130, 200), (0, 131, 15), (2, 128, 0)]))
    put(out, "bru", "voices.bru", events)
    put(out, "bru", "voices-xz.bru", lzma.compress(events, format=lzma.FORMAT_XZ))


def texts(out):
    turtle = (b'{"homePosition":[0,0,0],"position":[0,10,0],"viewDir":[0,1,0],"upDir":[0,0,-1],'
              b'"rightDir":[1,0,0],"track":[{"commandType":20,"Hidden":false},'
              b'{"commandType":5,"floatVal":10,"tag":"wing","Hidden":false},'
              b'{"commandType":26,"vecVal":[0.5,0.5,0.5],"Hidden":true}],'
              b'"hideTurtle":true,"colorPen":23,"colorFill":23,"fontSize":10,"TurtleDefinition":[]}')
    put(out, "qvf", "turtle.json", turtle)
    put(out, "qvf", "turtle.qvf", lzma.compress(turtle, format=lzma.FORMAT_XZ))
    put(out, "debugger_state", "state.json",
        b'{"Config":{"CPUInstructionBacklog":4,"CPUInstructionLookahead":8,"CPUStateInterval":100,'
        b'"ScreenRefreshMS":500,"CPURecordTiming":10,"FullCPURecord":false,"BreakOnBRK":true},'
        b'"CPU":{"A":1,"X":2,"Y":3,"PC":768,"SP":255,"P":48},"SWMEM":[],"SWVID":[],'
        b'"Breakpoints":[{"Conditions":[{"Target":"PC","Value":768}],"Action":{"ID":5,"Arg0":4096}}],'
        b'"LastPC":[768,770],"LastBPMessage":"hello"}')
    put(out, "assembler_answer", "bytes.json", b'{"name":"main.s","addr":768,"data":"qQCNAMBg"}')
    put(out, "assembler_answer", "errors.json",
        b'{"err":[{"line":3,"filename":"main.s","message":"unknown opcode"}]}')
    for name, text in [
            ("initialize", '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}}'),
            ("list", '{"jsonrpc":"2.0","id":"two","method":"tools/list"}'),
            ("call", '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":'
                     '{"n":5,"x":1.5,"s":"hi","b":true,"l":[1,2,3],"o":7}}}'),
            ("notification", '{"jsonrpc":"2.0","method":"notifications/initialized"}')]:
        put(out, "mcp_json", name, text)
    # Debugger command frames, one per kind of argument the commands read.
    for name, frame in [
            ("setbp", '{"Type":"setbp","Args":["PC=$300","A=5","ACTID=2","ACTTXT=HI_THERE","MAXCNT=3"]}'),
            ("updbp", '{"type":"updbp","args":["0","WA=0x2000","ACTID=4","ACTSPD=2.5"]}'),
            ("clrbp", '{"TYPE":"clrbp","ARGS":["*"]}'),
            ("counter", '{"Type":"setbpcounter","Args":["0","7"]}'),
            ("decode", '{"Type":"decode","Args":["$FF00","16"]}'),
            ("memsearch", '{"Type":"memsearch","Args":["768","0","169","?","141"]}'),
            ("setval", '{"Type":"set-val","Args":["CPUInstructionBacklog","12"]}'),
            ("warp", '{"Type":"setwarp","Args":["2.5"]}'),
            ("heatmap", '{"Type":"set-heatmap","Args":["1","0"]}'),
            ("rewind", '{"Type":"live-rewind","Args":["jump","5"]}')]:
        put(out, "debugger_command", name, frame)
    # The first byte picks the route (see the target).
    for i, text in enumerate(['{"x":10,"y":20,"w":640,"h":480}', '{"key":65,"scancode":30,"action":1,"modifiers":0}',
                              '{"x":5,"y":6,"button":1,"action":1}', '{"path":"video.mode"}',
                              '{"message":"hello","seconds":2}']):
        put(out, "control_json", "route%d" % i, bytes([i]) + text.encode())
    # A pushed row into the watched statement "db.t".
    put(out, "online_answers", "row", b'db:t:{"name":"a","score":5,"tags":["x",{"y":[1,2]}]}')
    # Program files: 0 Applesoft, 1 Logo, 2 the shell, 3 Integer BASIC.
    put(out, "sources", "hello.bas", b'\x0010 HOME\r\n20 FOR I = 1 TO 3: PRINT "HI ";I: NEXT\r\n'
        b'30 DIM A$(5): A$(1) = "X"\r\n40 GOSUB 100: END\r\n100 PRINT A$(1): RETURN\r\n')
    put(out, "sources", "square.lgo", b'\x01TO SQUARE :N\nREPEAT 4 [FD :N RT 90]\nEND\n'
        b'TO SPIRAL :N\nIF :N > 50 [STOP]\nFD :N RT 45 SPIRAL :N + 5\nEND\n')
    put(out, "sources", "script.z", b'\x02echo hello\ncd /local\nls\n')
    put(out, "sources", "hello.i", b'\x0310 PRINT "HI"\n20 A=5: B=A*2\n30 IF B>5 THEN 10\n')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    disks(out)
    listings(out)
    audio(out)
    png(out)
    numbers(out)
    recordings(out)
    tracker(out)
    z80(out)
    synth(out)
    texts(out)


if __name__ == "__main__":
    main()
