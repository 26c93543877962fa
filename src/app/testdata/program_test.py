#!/usr/bin/env python3
"""The program seen from outside, as a table of user scenarios: each row
starts the real program (or takes its informational flags without a
display), types or presses keys with xdotool, or passes flags, and checks
what a user would see or get. The kinds of check have one helper each:
screen text (a drag over the text screen and the clipboard, read with
xclip), screenshot regions (the snap hot key's picture), files written,
and audio output files.

The rows are listed in SCENARIOS at the end; a row names a function
(exe, home), or (faulty, home) with faulty=True, so a later capability
adds one function and one row. Applesoft's answers are a table of their
own (APPLESOFT), typed in one session.

usage: program_test.py AMBREL AMBREL_FAULTY

With AMBREL_WRITE_GOLDEN=1 the prompt's picture is written to the golden
file instead of being compared with it (for a deliberate change of look).
"""
import array
import contextlib
import glob
import hashlib
import itertools
import json
import operator
import ctypes
import os
import re
import resource
import shutil
import socket
import subprocess
import urllib.request
import sys
import tempfile
import struct
import threading
import time
import zlib

SKIP = 77
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args, home, timeout=60):
    env = dict(os.environ, HOME=home)
    env.pop("DISPLAY", None)
    p = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def flags_without_display(exe, home):
    rc, out, _ = run([exe, "-verbose", "-version"], home)
    lines = out.splitlines()
    check(rc == 0 and len(lines) == 1, "-verbose -version prints one line: %r" % out)
    check(re.fullmatch(r"Ambrel version \S+, build \d{12} \(built on \S+ \(UTC\) from git "
                       r"revision [0-9a-f]{40}\)", lines[0] if lines else "") is not None,
          "version banner form: %r" % out)
    rc, out, err = run([exe, "-version"], home)
    check(rc == 0 and out == "" and err == "", "-version alone is silent")
    rc, out, _ = run([exe, "-verbose", "-arch"], home)
    check(rc == 0 and out == "Platform: linux/amd64\n", "-arch: %r" % out)
    rc, out, _ = run([exe, "-list-profiles"], home)
    check(rc == 0 and out.startswith("Machine types (use with -profile):\n")
          and " apple2e-en           Apple //e Enhanced\n" in out, "-list-profiles: %r" % out)
    for bad in (["-nosuchflag"], ["-fps", "abc"], ["-fps", "61"], ["-abuffer", "-1"],
                ["-sport-3", "70000"], ["-goto", "65536"]):
        rc, out, err = run([exe] + bad, home)
        check(rc != 0 and "Usage" in err and out == "", "%s refused: rc=%d" % (bad, rc))
    # A machine profile that does not exist is refused as a bad flag is,
    # with the list of those that do.
    rc, out, err = run([exe, "-profile", "nosuch"], home)
    check(rc == 2 and "Usage" in err and "nosuch" in err and " apple2e-en " in err and out == "",
          "-profile nosuch refused with the profile list: rc=%d %r" % (rc, err[-300:]))
    rc, out, _ = run([exe, "-verbose", "-goto", "768", "-drive1", "x.dsk", "-version"], home)
    check("Boot address" not in out, "-version ends the process before -goto prints")
    rc, out, _ = run([exe, "-verbose", "-goto", "768", "-drive1", "x.dsk", "-arch"], home)
    check(out == "Platform: linux/amd64\n", "-arch ends the process before -goto prints: %r" % out)


class Lines:
    """Reads a process's output lines with the time each arrived."""

    def __init__(self, stream):
        self.lines = []
        self.cv = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.cv:
                self.lines.append((time.monotonic(), line.rstrip("\n")))
                self.cv.notify_all()

    def wait_for(self, text, timeout):
        end = time.monotonic() + timeout
        with self.cv:
            while not any(l == text for _, l in self.lines):
                left = end - time.monotonic()
                if left <= 0:
                    return False
                self.cv.wait(left)
        return True

    def wait_match(self, pattern, timeout):
        """Waits for a line that matches the regular expression whole."""
        end = time.monotonic() + timeout
        with self.cv:
            while not any(re.fullmatch(pattern, l) for _, l in self.lines):
                left = end - time.monotonic()
                if left <= 0:
                    return False
                self.cv.wait(left)
        return True

    def texts(self):
        with self.cv:
            return [l for _, l in self.lines]

    def when(self, text):
        with self.cv:
            return [t for t, l in self.lines if l == text]


def send_delete_window(wid):
    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(None)
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = wid
    ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(d, wid, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


def find_window(name, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        p = subprocess.run(["xdotool", "search", "--name", "^%s$" % name],
                           capture_output=True, text=True)
        ids = p.stdout.split()
        if ids:
            return int(ids[0])
        time.sleep(0.2)
    return None


RELEASE_MARKER = os.path.join("Documents", "Ambrel", ".lastRelease")
RELEASE_STAMP = '{"version":"202508200717"}'


def start_program(exe, home, extra=(), notes=False):
    """Starts the program offline as a new user does, in a home with nothing
    written into it by the row; returns it, its output and its window's id
    once start-up has handed over (None when no window appeared). The
    release notes, shown on the first start in the home, are left with
    Escape as a user leaves them, unless `notes` keeps them for the row."""
    first = not os.path.exists(os.path.join(home, RELEASE_MARKER))
    env = dict(os.environ, HOME=home)
    p = subprocess.Popen([exe, "-verbose", "-server", "127.0.0.1", "-port", "9", *extra], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                         cwd=home)
    out = Lines(p.stdout)
    check(out.wait_for("Letting gfx core take over...", 120), "start-up reached the hand-over")
    wid = find_window("Ambrel", 30)
    check(wid is not None, "a window titled exactly Ambrel")
    if first and not notes and wid is not None:
        leave_notes(wid, out)
    return p, out, wid


def leave_notes(wid, out, timeout=120):
    """Presses Escape on the release notes once they show, again while they
    stay (a key pressed as they open may come before they read keys)."""
    if not out.wait_for("Release notes shown", timeout):
        return False
    xdo(wid, "windowfocus", "--sync", str(wid))
    for _ in range(10):
        time.sleep(0.5)
        xdo(wid, "key", "--window", str(wid), "Escape")
        if out.wait_for("Release notes closed", 3):
            return True
    check(False, "Escape leaves the release notes")
    return False


@contextlib.contextmanager
def running(exe, home, extra=(), notes=False):
    """The program started as start_program does, for a with-block that gets
    (process, output, window id or None); the window is closed when the
    block ends, and the process killed if it did not end by itself."""
    p, out, wid = start_program(exe, home, extra, notes)
    try:
        yield p, out, wid
        if wid is not None:
            send_delete_window(wid)
            p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def window_run(exe, home):
    p, out, wid = start_program(exe, home)
    try:
        if wid is None:
            return
        info = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True).stdout
        check("Width: 1024" in info and "Height: 576" in info, "window is 1024x576: " + info)
        send_delete_window(wid)
        rc = p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    texts = out.texts()
    check(rc == 0, "closing the window ends with status 0, got %s" % rc)
    # The first start writes the online settings, private to the user.
    online = os.path.join(home, "Documents", "Ambrel", "settings", "online.cfg")
    check(os.path.exists(online) and os.stat(online).st_mode & 0o777 == 0o600,
          "the first start writes settings/online.cfg, mode 0600")
    order = ["i have a window", "in w.Run()", "waiting for window", "got window",
             "Going to fallback mode as we don't have network...", "meminit", "audioinit",
             "Letting gfx core take over...", "GFX loop has exited Run()"]
    for line in order:
        check(line in texts, "line %r printed" % line)
    main_lines = [l for l in texts if l in ("i have a window", "in w.Run()", "GFX loop has exited Run()")]
    check(main_lines == ["i have a window", "in w.Run()", "GFX loop has exited Run()"],
          "main-thread lines in order: %r" % main_lines)
    task = [l for l in texts if l in order[2:8]]
    check(task == order[2:8], "start-up task lines in order: %r" % task)
    fallback = out.when("Going to fallback mode as we don't have network...")
    got = out.when("got window")
    check(len(fallback) == 1, "fallback announced once")
    if fallback and got:
        check(fallback[0] - got[0] < 1.0, "fallback within a second of got window")


def decode_png(data):
    """Width, height and RGBA rows of an 8-bit RGBA PNG (what screenshots are)."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "screenshot is a PNG")
    pos, idat, w, h = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            check(depth == 8 and colour == 6, "screenshot is 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * 4, [], bytearray(w * 4)
    # "Up", the program's one filter, adds each byte to the one above: seven
    # bits of every byte at once in a whole-row integer, the top bit by xor.
    top = int.from_bytes(b"\x80" * stride, "little")
    low = int.from_bytes(b"\x7f" * stride, "little")
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if f == 2:
            a, b = int.from_bytes(line, "little"), int.from_bytes(prev, "little")
            line = bytearray((((a & low) + (b & low)) ^ ((a ^ b) & top)).to_bytes(stride, "little"))
        for i in range(stride if f in (1, 3, 4) else 0):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, rows


HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "prompt_golden.png")
SHRINK = 4  # the golden picture keeps one pixel of each 4 x 4 block
# Places in the 1024 x 576 window: the text screen is 40 columns of 21
# pixels from x = 92 and 24 rows of 24 pixels; boxes in shrunk pictures are
# x0, y0, x1, y1 at a quarter of the size.
LAMP_BOX = (200, 0, 256, 16)  # the status lamps, top right
# The tile's left and right edges, where the paddle reads 0 and 255 (the
# slot's picture spans x = 92 to 932, less a margin of 16).
PADDLE_LOW_X, PADDLE_HIGH_X = 100, 924
# The prompt's banner, the first row's six letters, in full-size pixels.
BANNER = "AMBREL"
BANNER_BOX = (92, 0, 92 + 6 * 21, 24)
# The menu icon: cells 1 to 7 of the on-screen display's 80 x 48 grid.
MENU_ICON_BOX = (13, 12, 90, 84)
# The hi-res picture above the four text lines of the mixed screen, in
# full-size pixels.
HIRES_BOX = (92, 0, 932, 460)


def encode_png(w, h, rows):
    """An 8-bit RGBA PNG of the rows (unfiltered, as decode_png reads back)."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def shrink(picture, f=SHRINK):
    """The picture at 1/f of its size: each pixel the mean colour of its block."""
    w, h, rows = picture
    n, out = w // f, []
    for by in range(h // f):
        block = rows[by * f:(by + 1) * f]
        line = bytearray(b"\xff" * (4 * n))
        for c in range(3):
            # The channel's sums over the blocks of the row, a column of
            # the blocks at a time.
            sums = [0] * n
            for row in block:
                channel = row[c::4]
                for k in range(f):
                    sums = list(map(operator.add, sums, channel[k::f]))
            line[c::4] = bytes(map(operator.floordiv, sums, itertools.repeat(f * f)))
        out.append(bytes(line))
    return n, h // f, out


def difference(a, b):
    """The mean channel difference of two pictures of one size, and the share
    of their pixels that differ by more than 64 in some channel."""
    (w, h, ra), (_, _, rb) = a, b
    total, off = 0, 0
    for la, lb in zip(ra, rb):
        d = [list(map(abs, map(operator.sub, la[c:w * 4:4], lb[c:w * 4:4]))) for c in range(3)]
        total += sum(map(sum, d))
        off += sum(map(operator.gt, map(max, *d), itertools.repeat(64)))
    return total / (w * h * 3), off / (w * h)


def channels(row, x0, x1):
    """The red, green and blue bytes of the pixels x0 to x1 of a row."""
    part = row[x0 * 4:x1 * 4]
    return part[0::4], part[1::4], part[2::4]


def changed(a, b, box=None):
    """How many pixels differ between two screenshots, inside box
    (x0, y0, x1, y1) when given."""
    w, h, ra = a
    x0, y0, x1, y1 = box or (0, 0, w, h)
    rb = b[2]
    total = 0
    for y in range(y0, y1):
        if ra[y][x0 * 4:x1 * 4] == rb[y][x0 * 4:x1 * 4]:
            continue
        ca, cb = channels(ra[y], x0, x1), channels(rb[y], x0, x1)
        # A pixel one picture has and the other lacks differs too.
        total += sum(map(max, *(map(operator.ne, u, v) for u, v in zip(ca, cb)))) + abs(len(ca[0]) - len(cb[0]))
    return total


def counted(picture, box, pixel):
    """How many pixels inside the box (x0, y0, x1, y1) pixel(red, green,
    blue) holds for."""
    x0, y0, x1, y1 = box
    rows = picture[2]
    return sum(sum(map(pixel, *channels(rows[y], x0, x1))) for y in range(y0, y1))


def lit(picture, box):
    """How many pixels inside the box are brighter than the dark background."""
    return counted(picture, box, lambda r, g, b: max(r, g, b) > 96)


def new_files(folder, before, suffix=""):
    """The files in the folder that were not in `before`, ending in suffix
    (files written: screenshots, prints, recordings, audio)."""
    if not os.path.isdir(folder):
        return []
    return sorted(f for f in os.listdir(folder) if f.endswith(suffix) and f not in before)


def audio_rms(path):
    """The RMS level of an audio output file: a WAV file of 16-bit samples,
    or raw 32-bit float samples (what the file audio output writes)."""
    data = open(path, "rb").read()
    if data[:4] == b"RIFF":
        pos = data.find(b"data") + 8
        samples = struct.unpack("<%dh" % ((len(data) - pos) // 2), data[pos:pos + (len(data) - pos) // 2 * 2])
        scale = 32768.0
    else:
        samples = struct.unpack("<%df" % (len(data) // 4), data[:len(data) // 4 * 4])
        scale = 1.0
    if not samples:
        return 0.0
    return (sum((v / scale) ** 2 for v in samples) / len(samples)) ** 0.5


def snap(wid, out, shots, before):
    """Presses the snap hot key and decodes the new file it writes."""
    taken = len([l for l in out.texts() if l == "Layer snaps taken"])
    subprocess.run(["xdotool", "key", "--window", str(wid), "ctrl+shift+backslash"])
    end = time.monotonic() + 60
    files = []
    while time.monotonic() < end and not files:
        if len([l for l in out.texts() if l == "Layer snaps taken"]) > taken:
            files = new_files(shots, before, ".png")
        time.sleep(0.2)
    check(len(files) == 1 and re.fullmatch(
        r"screenshot-\d{4}-[A-Z][a-z]+-\d\d-\d\d-\d\d-\d\d(-\d+)?\.png", files[0] if files else ""),
        "one new dated screenshot: %r" % files)
    if not files:
        return None
    path = os.path.join(shots, files[0])
    check(any(l == path for l in out.texts()), "the screenshot's path is printed")
    data = whole_png(path)
    check(data is not None, "the screenshot %s is written whole" % path)
    return decode_png(data) if data is not None else None


def whole_png(path, timeout=30):
    """The file's bytes once they end with the PNG's closing chunk (the
    frame that writes it may still be at work), or None."""
    def ended():
        with open(path, "rb") as f:
            data = f.read()
        return data if data.endswith(b"IEND\xaeB`\x82") else None
    return wait_until(ended, timeout)


def wait_until(probe, timeout, step=0.2):
    """Calls probe until it answers something true or the time is up; its
    last answer. A loaded machine answers late, so a row waits for what it
    looks for rather than for a fixed time."""
    end = time.monotonic() + timeout
    while True:
        answer = probe()
        if answer or time.monotonic() > end:
            return answer
        time.sleep(step)


@contextlib.contextmanager
def at_prompt(exe, home, extra=()):
    """The program started (with the extra flags) and booted to its prompt,
    its window focused: (window id, a function that takes the next snap), or
    None when no window appeared. The pointer and keys reach the machines
    only once the slots' host is up, which a loaded machine may take many
    seconds to build: the row starts when the window shows the first
    prompt (the golden picture; with a flag that colours the screen the
    row waits for its own first picture)."""
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with running(exe, home, extra) as (p, out, wid):
        if wid is None:
            yield None
            return
        coloured = any(flag in extra for flag in ("-monogreen", "-monoamber", "-bw"))
        xdo(wid, "windowfocus", "--sync", str(wid))
        # Pictures of an earlier run in the same home are not this run's.
        seen = os.listdir(shots) if os.path.isdir(shots) else []

        def take():
            picture = snap(wid, out, shots, list(seen))
            seen[:] = os.listdir(shots) if os.path.isdir(shots) else []
            return picture
        if not coloured:
            golden = decode_png(open(GOLDEN, "rb").read())
            retake(take, lambda pic: difference(shrink(pic), golden)[1] < 0.02, 90)
        yield wid, take


def retake(take, good, seconds=20):
    """Pictures taken one after another until one is good (or None), or the
    time is up: the last one. A slow or loaded machine answers late, so a
    row waits for what it looks for rather than for a fixed time."""
    end = time.monotonic() + seconds
    picture = take()
    while picture is not None and not good(picture) and time.monotonic() < end:
        time.sleep(1)
        picture = take()
    return picture


def screenshot_run(exe, home):
    """The machine's frame reaches the window: the snap hot key writes a
    1024x576 picture of it into the user's screenshot folder, the slot's
    prompt is on it, and typed keys show in a later one."""
    port = free_port()
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with running(exe, home, ["-inst-vms", "-inst-port", "127.0.0.1:%d" % port]) as (p, out, wid):
        if wid is None:
            return
        # The machine is built and drawn a few frames later; a loaded
        # machine draws slowly, so the wait for the prompt is generous.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], capture_output=True)
        # What the start-up shows for a moment (a message of the display)
        # is gone by the time the prompt matches as closely as checked.
        golden = decode_png(open(GOLDEN, "rb").read())
        first = retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
                       lambda pic: matches_golden(difference(shrink(pic), golden)), 90)
        if first is None:
            return
        w, h, rows = first
        check((w, h) == (1024, 576), "screenshot is 1024x576: %dx%d" % (w, h))
        colours = {row[x:x + 3] for row in rows[::8] for x in range(0, w * 4, 32)}
        check(len(colours) > 1, "the screenshot is not one colour")
        # The slot's text screen: left of the status lamps in the top right.
        back = rows[h - 1][:3]
        samples = sum(1 for row in rows[:h * 3 // 4:2] for x in range(0, 800 * 4, 8)
                      if row[x:x + 3] != back)
        check(samples > 50, "the slot's screen shows its prompt: %d lit samples" % samples)
        compare_with_golden(first)
        # No drive's motor runs at the prompt, so no lamp is lit; the disk
        # run sees one lit while its boot code keeps the motor on.
        unlit = lit(shrink(first), LAMP_BOX)
        check(unlit == 0, "no drive lamp is lit at the prompt: %d lit pixels" % unlit)
        subprocess.run(["xdotool", "type", "--delay", "150", "PRINT 6*7"])

        def typed_samples(picture):
            return sum(1 for a, b in zip(rows, picture[2]) for x in range(0, 800 * 4, 8)
                       if a[x:x + 3] != b[x:x + 3])
        second = retake(lambda: snap(wid, out, shots, os.listdir(shots)), lambda pic: typed_samples(pic) > 50)
        if second is not None:
            changed = typed_samples(second)
            check(changed > 50, "typed keys show on the screen: %d samples changed" % changed)
        # Asked for with -inst-vms, the machine-status page answers on the
        # loopback address with slot 0's row.
        page = urllib.request.urlopen("http://127.0.0.1:%d/any/path" % port, timeout=30).read().decode()
        check("<td>0</td>" in page, "the machine-status page lists slot 0")
        speed_commands(wid, out, shots, second)


def matches_golden(difference_found):
    """Whether a (mean, share off) difference from the golden picture is
    within the tolerance: the prompt's text is a small share of the
    picture, one line less or more is about 0.2 % of its pixels, the
    blinking cursor 0.01 %."""
    mean, off = difference_found
    return mean < 1 and off < 0.001


def compare_with_golden(picture):
    """The booted prompt looks as it did when the golden picture was made:
    compared at a quarter of the size, so that the blinking cursor and the
    rounding of a different renderer stay within the tolerance."""
    small = shrink(picture)
    if os.environ.get("AMBREL_WRITE_GOLDEN") == "1":
        with open(GOLDEN, "wb") as f:
            f.write(encode_png(*small))
        print("wrote", GOLDEN)
        return
    golden = decode_png(open(GOLDEN, "rb").read())
    check(golden[:2] == small[:2], "golden picture size %r" % (golden[:2],))
    if golden[:2] != small[:2]:
        return
    mean, off = difference(small, golden)
    check(matches_golden((mean, off)),
          "the prompt matches the golden picture: mean difference %.2f, %.1f%% of pixels off"
          % (mean, off * 100))


def speed_commands(wid, out, shots, shown_before):
    """The two-key CPU speed command: ctrl+shift+w then a digit sets the
    speed and says so, on the console and on the slot's on-screen display
    (a message in the top left corner of the picture); a letter instead
    closes the command without a speed."""
    def displayed():
        return len([l for l in out.texts() if l == "OSD Shown on slot 0"])
    for digit, line in (("6", "Slot #0 CPU at 800"), ("3", "Slot #0 CPU at 100")):
        before = displayed()
        subprocess.run(["xdotool", "key", "--window", str(wid), "ctrl+shift+w", digit])
        check(out.wait_for(line, 10), "ctrl+shift+w, %s prints %r" % (digit, line))
        end = time.monotonic() + 10
        while time.monotonic() < end and displayed() == before:
            time.sleep(0.1)
        check(displayed() > before, "ctrl+shift+w, %s shows its message on the display" % digit)
        if digit == "6" and shown_before is not None:
            # The message stays for three seconds: the next frame has it.
            pic = snap(wid, out, shots, os.listdir(shots))
            if pic is not None:
                corner = sum(1 for a, b in zip(shown_before[2][:12], pic[2][:12])
                             for x in range(0, 128 * 4, 4) if a[x:x + 3] != b[x:x + 3])
                check(corner > 50, "the speed message shows in the picture: %d pixels" % corner)
    before = [l for l in out.texts() if l.startswith("Slot #0 CPU at")]
    subprocess.run(["xdotool", "key", "--window", str(wid), "ctrl+shift+w", "q"])
    # Keys are taken in order: once the speed command typed after the
    # letter has printed its line, the letter's would have come before it.
    subprocess.run(["xdotool", "key", "--window", str(wid), "ctrl+shift+w", "3"])
    wait_until(lambda: len([l for l in out.texts() if l.startswith("Slot #0 CPU at")]) > len(before), 10)
    after = [l for l in out.texts() if l.startswith("Slot #0 CPU at")]
    check(after == before + ["Slot #0 CPU at 100"], "ctrl+shift+w then a letter prints no speed line: %r"
          % after[len(before):])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def xdo(wid, *args):
    subprocess.run(["xdotool", *args], capture_output=True)


# Milliseconds between typed keys. The slot's key queue keeps every key in
# order however fast they come, so rows whose claim is the answer to a
# typed line, not the typing, type at QUEUED_KEYS; the others keep a
# person's pace.
TYPING, QUEUED_KEYS = "100", "20"


def type_keys(wid, text, delay):
    """Types `text` with xdotool, `delay` ms between keys. The X server
    stamps a synthetic key with the time it takes the request, so on a busy
    host a burst of queued keys shares one millisecond, and the window
    library drops a press of a key already pressed in the same millisecond
    (its filter for input-method duplicates): a person never presses one key
    twice a millisecond apart. So fast typing goes in runs that press no key
    twice, one xdotool each; each waits for the server to take its keys when
    it closes, so the next run's come later."""
    if delay != FAST_KEYS:
        xdo(wid, "type", "--delay", delay, text)
        return
    # A key's shifted symbols are that key (the server's US layout).
    key = str.maketrans('!@#$%^&*()_+{}|:"<>?~', "1234567890-=[]\\;',./`")
    run, pressed = "", set()
    for ch in text:
        k = ch.lower().translate(key)
        if k in pressed:
            xdo(wid, "type", "--delay", delay, run)
            run, pressed = "", set()
        run += ch
        pressed.add(k)
    if run:
        xdo(wid, "type", "--delay", delay, run)


def enter(wid, text, delay=TYPING):
    """Types a line and presses Return (xdotool's typed newline is no key)."""
    type_keys(wid, text, delay)
    xdo(wid, "key", "--window", str(wid), "Return")


def input_run(exe, home):
    """The pointer and the wheel reach the machine as a user would use them:
    the pointer's place sets the paddles (a line printed only when paddle 0
    reads high), and the wheel, with no camera under control, steps through
    the line history as the arrow keys do."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        xdo(wid, "mousemove", "--window", str(wid), "512", "300")
        enter(wid, "HOME")
        time.sleep(3)
        command = 'IF PDL(0) > 200 THEN PRINT "%s"' % ("X" * 30)
        start = take()
        if start is None:
            return
        xdo(wid, "mousemove", "--window", str(wid), str(PADDLE_LOW_X), "300")
        time.sleep(0.5)
        enter(wid, command)
        # The line typed and answered: the prompt comes back below it.
        time.sleep(3)
        left = retake(take, lambda pic: changed(start, pic) > 0)
        if left is None:
            return
        low = changed(start, left)
        xdo(wid, "mousemove", "--window", str(wid), str(PADDLE_HIGH_X), "300")
        time.sleep(0.5)
        enter(wid, command)
        right = retake(take, lambda pic: changed(left, pic) > low + 2000)
        if right is None:
            return
        high = changed(left, right)
        check(high > low + 2000, "the pointer drives paddle 0: %d pixels changed with the pointer "
              "left, %d with it right" % (low, high))

        xdo(wid, "click", "4")  # the wheel up: the up-arrow key, the last line again
        recalled = retake(take, lambda pic: changed(right, pic) > 1000, 10)
        if recalled is None:
            return
        check(changed(right, recalled) > 1000, "the wheel recalls the last line")


def clipboard_text():
    """The X clipboard's text, or None without xclip."""
    if shutil.which("xclip") is None:
        return None
    p = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                       timeout=10)
    return p.stdout.decode("utf-8", "replace")


def selection_run(exe, home):
    """The pointer over the window shows the menu icon, and a drag over the
    prompt's banner selects it as a user would: the cells under the pointer
    are drawn inverted while the button is held, and the release puts the
    banner's text on the clipboard."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        # From the banner's last letter leftwards: a selection starting on
        # the top-left cell would read as none (its corner words are all 0).
        y = (BANNER_BOX[1] + BANNER_BOX[3]) // 4  # the banner row's upper half
        area = (BANNER_BOX[2] - BANNER_BOX[0]) * (BANNER_BOX[3] - BANNER_BOX[1])
        xdo(wid, "mousemove", "--window", str(wid), str(BANNER_BOX[2] - 4), str(y))
        before = retake(take, lambda pic: lit(pic, MENU_ICON_BOX) > 100)
        xdo(wid, "mousedown", "1")
        for x in range(BANNER_BOX[2] - 24, BANNER_BOX[0] + 3, -24):
            xdo(wid, "mousemove", "--window", str(wid), str(x), str(y))
            time.sleep(0.1)
        xdo(wid, "mousemove", "--window", str(wid), str(BANNER_BOX[0] + 4), str(y))
        # The whole banner highlighted once the pointer's last move is drawn.
        during = retake(take, lambda pic: lit(pic, BANNER_BOX) > area // 2)
        xdo(wid, "mouseup", "1")
        after = retake(take, lambda pic: lit(pic, BANNER_BOX) < area // 2)
        if None in (before, during, after):
            return
        icon = lit(before, MENU_ICON_BOX)
        check(icon > 100, "the pointer over the window shows the menu icon: %d lit pixels" % icon)
        plain, held, released = (lit(pic, BANNER_BOX) for pic in (before, during, after))
        check(0 < plain < area // 2, "the banner's letters are lit: %d of %d pixels" % (plain, area))
        check(held > area // 2 and held > 2 * plain,
              "the dragged-over banner is drawn inverted: %d lit pixels, %d before" % (held, plain))
        check(abs(released - plain) < area // 20,
              "the highlight goes with the release: %d lit pixels, %d before" % (released, plain))
        text = clipboard_text()
        if text is None:
            print("SKIP: no xclip, so the clipboard's text is not checked")
            return
        check(text == BANNER, "the release copies the banner: %r" % text)


def camera_run(exe, home):
    """In the "Camera" mouse mode a drag with the left button orbits the
    slot's layer camera, and the hi-res picture drawn through it turns."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        xdo(wid, "mousemove", "--window", str(wid), "512", "200")
        for line in ("HGR", "HCOLOR=3", "HPLOT 0,0 TO 279,159", "HPLOT 0,159 TO 279,0"):
            enter(wid, line)
        time.sleep(3)
        before = take()
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+m", "5")  # mouse mode "Camera"
        time.sleep(1)
        xdo(wid, "mousedown", "1")
        for x in range(516, 552, 4):  # a yaw of 36 degrees, a degree a pixel
            xdo(wid, "mousemove", "--window", str(wid), str(x), "200")
            time.sleep(0.05)
        xdo(wid, "mouseup", "1")
        if before is None:
            return
        after = retake(take, lambda pic: changed(before, pic, HIRES_BOX) > 2000, 15)
        if after is None:
            return
        turned = changed(before, after, HIRES_BOX)
        check(turned > 2000, "the drag turns the hi-res picture: %d pixels changed" % turned)


BOOT_MESSAGE = "FIXTURE DISK BOOTED"


def check_booted(wid, what):
    """Reads the text screen (selection copy) until the fixture disk's line
    is on it, for up to 30 s, and checks that it came; None without xclip,
    which the selection copy needs."""
    rows = screen_text(wid)
    if rows is None:
        return None
    end = time.monotonic() + 30
    while time.monotonic() < end and not any(BOOT_MESSAGE in r for r in rows):
        time.sleep(2)
        rows = screen_text(wid) or []
    booted = any(BOOT_MESSAGE in r for r in rows)
    check(booted, "%s: %r" % (what, rows[:3]))
    return booted


def write_fixture_disk(path):
    """A 140K disk image in DOS order whose boot sector writes a line on the
    text screen and then keeps reading the drive's data latch, so that the
    drive's motor and lamp stay on."""
    code = bytes([0x01,              # one sector to load, at $0800
                  0xA0, 0x00,        # $0801 LDY #0
                  0xB9, 0x20, 0x08,  # $0803 LDA $0820,Y
                  0xF0, 0x06,        # $0806 BEQ $080E
                  0x99, 0x00, 0x04,  # $0808 STA $0400,Y
                  0xC8,              # $080B INY
                  0xD0, 0xF5,        # $080C BNE $0803
                  0xBD, 0x8C, 0xC0,  # $080E LDA $C08C,X (X: the slot times 16)
                  0x4C, 0x0E, 0x08])  # $0811 JMP $080E
    write_boot_disk(path, code, {0x20: BOOT_MESSAGE})


def write_boot_disk(path, code, messages):
    """A 140K disk image whose boot sector holds the code and, at the
    offsets given, the texts in screen codes, each ended by a 0."""
    sector = bytearray(256)
    sector[:len(code)] = code
    for at, text in messages.items():
        message = bytes(ord(c) | 0x80 for c in text) + b"\x00"
        sector[at:at + len(message)] = message
    with open(path, "wb") as f:
        f.write(bytes(sector) + bytes(35 * 16 * 256 - 256))


def launch_announced(out, path):
    """Waits for -launch's file to be announced as a drop, which comes once
    slot 0 is up (keys sent before, such as the snap hot key, may be lost);
    whether it came."""
    announced = out.wait_match(r"Dropped \[%s\] at .*" % re.escape(path), 30)
    check(announced, "the launch is announced as a drop: %r" % [l for l in out.texts() if "Dropped" in l])
    return announced


def disk_run(exe, home):
    """-launch with a disk image: the drop is announced, slot 0 is rebuilt to
    boot drive 1 and, while the boot code keeps the motor running, the
    drive lamp is lit."""
    disk = os.path.join(home, "fixture.dsk")
    write_fixture_disk(disk)
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with running(exe, home, ["-launch", disk]) as (p, out, wid):
        if wid is None:
            return
        launch_announced(out, disk)
        # The slot's host rebuilds it on its next restart round and its
        # firmware boots the disk. The boot sector's line overwrites the
        # firmware's banner on row 0 ("STAND-IN ROM (NO BASIC)"), and the
        # firmware's note covers the top rows for a few seconds, so the
        # pictures are retaken until row 0 reads as the boot line: the 40
        # text cells span 832 pixels in the middle of the window; cell 16
        # holds a letter of the line where the banner has a blank, and
        # cell 7 a blank where the banner has a letter.
        def cell(c):
            x = 96 + c * 20.8
            return (int(x) + 3, 3, int(x + 20.8) - 3, 18)
        picture = retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
                         lambda pic: lit(pic, cell(16)) > 10 and lit(pic, cell(7)) == 0, 24)
        if picture is None:
            return
        letter, blank = lit(picture, cell(16)), lit(picture, cell(7))
        check(letter > 10 and blank == 0,
              "row 0 shows the boot sector's line: %d lit pixels in cell 16, %d in cell 7"
              % (letter, blank))
        now = shrink(picture)
        check(lit(now, LAMP_BOX) > 3, "the drive lamp is lit: %d lit pixels" % lit(now, LAMP_BOX))


def beam_bands(picture, x):
    """The rows of column x of the picture that are white and those that are
    black, between the top lines (the firmware's note) and the bottom."""
    rows = picture[2]
    white = black = 0
    for y in range(40, picture[1] - 8):
        p = rows[y][x * 4:x * 4 + 3]
        white += min(p) > 180
        black += max(p) < 40
    return white, black


def midframe_run(exe, home):
    """A booted disk that switches from text to hi-res and back at the same
    lines of every frame shows both modes at once: the machine's picture
    follows the beam, not the mode in force when the window draws."""
    sector = assemble(home, "midframe.s", "boot.cfg")
    disk = os.path.join(home, "midframe.dsk")
    with open(disk, "wb") as f:
        f.write(sector + bytes(35 * 16 * 256 - len(sector)))
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with running(exe, home, ["-launch", disk]) as (p, out, wid):
        if wid is None:
            return
        def bands_of(picture):
            seen = [beam_bands(picture, x) for x in (300, 512, 700)]
            return min(w for w, _ in seen), min(b for _, b in seen)
        if not launch_announced(out, disk):
            return
        picture = retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
                         lambda pic: min(bands_of(pic)) > 90, 30)
        if picture is None:
            return
        bands = bands_of(picture)
        check(bands[0] > 90 and bands[1] > 90,
              "white hi-res rows and black text rows in one picture: %d and %d" % bands)


def floatbus_run(exe, home):
    """a2audit's floatbus.dsk, launched, keeps a split screen by reading the
    floating bus: text down to row 11 (grey dots on black), lo-res colour
    bars below it. Skipped without the published suites."""
    suites = os.environ.get("AMBREL_CONFORMANCE_DIR") or os.path.join(HERE, "../../../../shared/conformance")
    source = os.path.join(suites, "apple2", "a2audit", "floatbus.dsk")
    if not os.path.exists(source):
        print("SKIP: no %s, so the floating-bus demo is not booted" % source)
        return
    disk = os.path.join(home, "floatbus.dsk")
    shutil.copyfile(source, disk)
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with running(exe, home, ["-launch", disk]) as (p, out, wid):
        if wid is None:
            return
        def coloured(picture, top, bottom):
            rows, w, h = picture[2], picture[0], picture[1]
            n = hits = 0
            for y in range(int(h * top), int(h * bottom), 4):
                for x in range(0, w, 8):
                    px = rows[y][x * 4:x * 4 + 3]
                    n += 1
                    hits += max(px) - min(px) > 60
            return hits / max(n, 1)
        def split(picture):
            return coloured(picture, 0.08, 0.42), coloured(picture, 0.56, 0.9)
        if not launch_announced(out, disk):
            return
        picture = retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
                         lambda pic: split(pic)[0] < 0.02 and split(pic)[1] > 0.5, 40)
        if picture is None:
            return
        top, bottom = split(picture)
        check(top < 0.02 and bottom > 0.5,
              "text above, lo-res colour below: %.2f and %.2f of the pixels coloured" % (top, bottom))


def editor_tools_run(exe, home):
    """The release notes on the first start only; the file manager lists a
    folder and boots the disk chosen in it; the help viewer opens its first
    page."""
    game_disk_in_my_disks(home)
    marker = os.path.join(home, RELEASE_MARKER)
    with running(exe, home, notes=True) as (p, out, wid):
        if wid is None:
            return
        end = time.monotonic() + 30
        while time.monotonic() < end and not os.path.exists(marker):
            time.sleep(0.2)
        with open(marker) as f:
            check(f.read() == RELEASE_STAMP, "the first start writes the release marker")
        time.sleep(2)
        xdo(wid, "windowfocus", "--sync", str(wid))
        xdo(wid, "key", "Escape")
        time.sleep(1)
        xdo(wid, "key", "ctrl+shift+h")
        check(out.wait_for("HELP INTERRUPT SENT TO SLOT #0", 10), "the help key reaches slot 0")
        check(out.wait_for("Looking for file: /boot/help/quickhelp.hlp", 10), "help opens its first page")
        time.sleep(1)
        xdo(wid, "key", "Escape")
        time.sleep(1)
        xdo(wid, "key", "ctrl+shift+grave")
        check(out.wait_for("SLOT INTERRUPT SENT TO SLOT #0", 10), "the catalog key reaches slot 0")
        check(out.wait_match(r">>> READING DIR: path=\[\], pattern=\[\*\.\(.*", 10), "the root is listed")
        for typed in ("lo", "mydi", "ga"):
            time.sleep(1.5)  # a new search, not a longer prefix
            xdo(wid, "type", "--delay", "50", typed)
            time.sleep(0.5)
            xdo(wid, "key", "Return")
        check(out.wait_match(r"GOT A DISK game.*", 10), "Return on game.dsk boots it")
        check_booted(wid, "the disk booted")
    # Notes shown are written to the marker first; a second start leaves it.
    os.utime(marker, (1, 1))
    with running(exe, home, notes=True) as (p, out, wid):
        if wid is None:
            return
        # The notes come before the prompt: once it shows, none were shown.
        shown_prompt(wid)
        check(os.stat(marker).st_mtime == 1, "the second start shows no notes")


def open_in_file_manager(wid, out, typed):
    """The file manager on slot 0, the cursor moved to the MyDisks entry
    that `typed` starts."""
    xdo(wid, "windowfocus", "--sync", str(wid))
    xdo(wid, "key", "ctrl+shift+grave")
    check(out.wait_for("SLOT INTERRUPT SENT TO SLOT #0", 10), "the catalog key reaches slot 0")
    check(out.wait_match(r">>> READING DIR: path=\[\], pattern=\[\*\.\(.*", 10), "the root is listed")
    for name in ("lo", "mydi"):
        time.sleep(1.5)  # a new search, not a longer prefix
        xdo(wid, "type", "--delay", "50", name)
        time.sleep(0.5)
        xdo(wid, "key", "Return")
    check(out.wait_match(r">>> READING DIR: path=\[local/MyDisks/\].*", 10), "MyDisks is listed")
    time.sleep(1.5)
    xdo(wid, "type", "--delay", "50", typed)
    time.sleep(0.5)


def editor_selection_run(exe, home):
    """The file manager's Edit key opens a text in the full-screen editor:
    a selection copied goes onto the clipboard, Where finds a word, Paste
    puts the copy in and Quit, answered Yes, writes the text back."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the clipboard's text is not checked")
        return
    disks = os.path.join(home, "Documents", "Ambrel", "MyDisks")
    os.makedirs(disks, exist_ok=True)
    note = os.path.join(disks, "note.txt")
    with open(note, "w") as f:
        f.write("hello there\r\nsay world\r\n")
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        time.sleep(2)
        open_in_file_manager(wid, out, "no")
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=10)

        def keys(*names):
            for n in names:
                xdo(wid, "key", n)
                time.sleep(0.3)

        def copied():
            end, text = time.monotonic() + 5, ""
            while time.monotonic() < end and not text:
                time.sleep(0.3)
                text = clipboard_text() or ""
            return text

        keys("ctrl+shift+e")
        time.sleep(1)
        keys("ctrl+shift+s", "Right", "Right", "Right", "Right", "ctrl+shift+c")
        text = copied()
        check(text == "hello", "a selection of five characters is copied: %r" % text)
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=10)
        keys("ctrl+shift+w")
        # The editor looks at the keys every 50 ms and takes the newest, as
        # the machine's keyboard latch does: type slower than that.
        xdo(wid, "type", "--delay", "150", "WORLD")
        keys("Return", "ctrl+shift+s", "Right", "Right", "Right", "Right", "ctrl+shift+c")
        text = copied()
        check(text == "world", "Where moved to the word found: %r" % text)
        # The text opens in the slot language's own EDIT, whose Quit asks
        # whether to save a changed text.
        keys("End", "ctrl+shift+v", "ctrl+shift+q", "y")
        end = time.monotonic() + 10
        saved = ""
        while time.monotonic() < end and "worldworld" not in saved:
            time.sleep(0.5)
            with open(note, newline="") as f:
                saved = f.read()
        check(saved == "hello there\r\nsay worldworld", "the pasted text is written back: %r" % saved)


def pak_in_file_manager(wid, out):
    """The file manager on slot 0, its Pak key pressed on MyDisks/game.dsk:
    the pak is /local/game.pak."""
    open_in_file_manager(wid, out, "ga")
    xdo(wid, "key", "ctrl+shift+p")
    check(out.wait_for("Created pak /local/game.pak", 10), "Pak wraps the disk into a pak")


def game_disk_in_my_disks(home):
    """The fixture disk as MyDisks/game.dsk in the user's folder."""
    disks = os.path.join(home, "Documents", "Ambrel", "MyDisks")
    os.makedirs(disks, exist_ok=True)
    write_fixture_disk(os.path.join(disks, "game.dsk"))


def catalog_drive_run(exe, home):
    """Pak wraps the disk under the cursor into a pak in the user's folder;
    Mount puts it into the selected drive and Boot restarts the slot, which
    boots it."""
    game_disk_in_my_disks(home)
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        time.sleep(2)
        pak_in_file_manager(wid, out)
        pak = os.path.join(home, "Documents", "Ambrel", "game.pak")
        if shutil.which("unzip") is not None:
            listing = subprocess.run(["unzip", "-l", pak], capture_output=True, text=True).stdout
            for entry in ("heliid", "boot.cfg", "control.cfg", "game.dsk"):
                check(entry in listing, "the pak holds %s: %r" % (entry, listing))
            boot = subprocess.run(["unzip", "-p", pak, "boot.cfg"], capture_output=True, text=True).stdout
            check(all(w in boot for w in ("game.dsk", "_.nib", "apple2e-en")),
                  "the pak boots game.dsk: %r" % boot)
        time.sleep(3)  # the pop-up, then the folder listed again
        xdo(wid, "type", "--delay", "50", "ga")
        time.sleep(0.5)
        xdo(wid, "key", "ctrl+shift+m")
        time.sleep(3)  # the status pop-up
        xdo(wid, "key", "ctrl+shift+b")
        if check_booted(wid, "the mounted disk booted") is None:
            print("SKIP: no xclip, so the booted disk's line is not read")


def catalog_pak_boot_run(exe, home):
    """A pak chosen in the file manager's list boots in slot 0: Pak wraps
    the disk into /local/game.pak, and Return on that pak boots the disk it
    holds."""
    game_disk_in_my_disks(home)
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        time.sleep(2)
        pak_in_file_manager(wid, out)
        time.sleep(3)  # the pop-up, then the folder listed again
        xdo(wid, "key", "Escape")
        check(out.wait_match(r".*>>> READING DIR: path=\[local/\].*", 10), "Escape goes up to local/")
        time.sleep(1.5)
        xdo(wid, "type", "--delay", "50", "ga")
        time.sleep(0.5)
        xdo(wid, "key", "Return")
        check(out.wait_for("In pak handler", 10), "Return on game.pak takes it as a pak")
        # Slot 0 restarts into the pak: the pak's boot section is read
        # after the choice.
        chosen = out.when("In pak handler")[-1]
        section = '    "pakfile of game.dsk"'
        end = time.monotonic() + 20
        while time.monotonic() < end and not any(t > chosen for t in out.when(section)):
            time.sleep(0.5)
        check(any(t > chosen for t in out.when(section)), "slot 0 restarts into the pak")
        # The pak names the music its start-up state was made with, which
        # it does not hold: the disk boots all the same.
        if check_booted(wid, "the pak's disk booted") is None:
            print("SKIP: no xclip, so the booted disk's line is not read")
            return
        check(p.poll() is None, "the program runs on after the pak boots")


def control_run(exe, home):
    """-control builds slot 1 beside slot 0 for the program: the
    machine-status page lists slot 1's machine, while the window still
    shows slot 0."""
    program = os.path.join(home, "ctl.apl")
    with open(program, "w") as f:
        f.write("10 N = N + 1\n20 GOTO 10\n")
    port = free_port()
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    extra = ["-control", program, "-inst-vms", "-inst-port", "127.0.0.1:%d" % port]
    with running(exe, home, extra) as (p, out, wid):
        if wid is None:
            return
        page, end = "", time.monotonic() + 30
        while time.monotonic() < end and "<tr><td>1</td>" not in page:
            time.sleep(1)
            page = urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=30).read().decode()
        check("<tr><td>1</td>" in page, "slot 1 has a machine for the control program")
        time.sleep(2)
        picture = snap(wid, out, shots, [])
        if picture is not None:
            mean, off = difference(shrink(picture), decode_png(open(GOLDEN, "rb").read()))
            check(off < 0.02, "the window still shows slot 0's prompt: %.1f%% off" % (off * 100))


def crash_log(faulty, home):
    env = dict(os.environ, HOME=home)
    p = subprocess.run([faulty], env=env, capture_output=True, text=True, timeout=120, cwd=home)
    check(p.returncode == 0, "a crash in a window callback still ends with 0: %d" % p.returncode)
    logs = os.path.join(home, "Documents", "Ambrel", "logs")
    found = [f for f in os.listdir(logs) if f.endswith("-app-crash.log")] if os.path.isdir(logs) else []
    check(len(found) == 1 and re.fullmatch(r"\d{4}(-\d\d){5}-app-crash\.log", found[0] if found else ""),
          "one dated crash log: %r" % found)
    if found:
        text = open(os.path.join(logs, found[0])).read()
        check("fault hook in the render callback" in text and "Level: application\n" in text
              and "\nBuild: " in text, "crash log content")


def crash_banner_run(faulty, home):
    """A fault in slot 0's machine (the test twin raises one as the slot
    menu opens, with AMBREL_FAULT=slot) is captured: the slot's screen shows
    the banner (seven bands of colour across the text screen) until the
    slot restarts to its first prompt, and a dated vm crash log names the
    fault."""
    notice = "An exception has occurred - capturing then restarting"
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with environment("AMBREL_FAULT", "slot"), running(faulty, home) as (p, out, wid):
        if wid is None:
            return
        xdo(wid, "windowfocus", "--sync", str(wid))
        # The slot menu opens once the slot is up: its prompt is drawn.
        golden = decode_png(open(GOLDEN, "rb").read())
        retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
               lambda pic: difference(shrink(pic), golden)[1] < 0.02, 90)
        before = os.listdir(shots) if os.path.isdir(shots) else []
        # The reboot service looks for the restart twice a second: the
        # banner is there until it does, so snaps are taken one after
        # another from the fault until a moment after it is reported.
        taken = len([l for l in out.texts() if l == "Layer snaps taken"])
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+period")
        pressed, reported_at, end = 0, None, time.monotonic() + 30
        while time.monotonic() < end and (reported_at is None or time.monotonic() < reported_at + 1.5):
            subprocess.run(["xdotool", "key", "--window", str(wid), "ctrl+shift+backslash"])
            pressed += 1
            if reported_at is None and notice in out.texts():
                reported_at = time.monotonic()
            time.sleep(0.1)
        check(reported_at is not None, "the capture is reported on the console")
        settle = time.monotonic() + 30
        while time.monotonic() < settle and \
                len([l for l in out.texts() if l == "Layer snaps taken"]) - taken < pressed:
            time.sleep(0.2)
        bands = set()
        for name in new_files(shots, before, ".png"):
            data = whole_png(os.path.join(shots, name))
            if data is None:
                continue
            w, h, rows = decode_png(data)
            x0, x1 = TEXT_X0 * w // 1024, (TEXT_X0 + TEXT_COLUMNS * CELL_W) * w // 1024
            y = h // 4
            seen = set()
            for k in range(7):
                x = x0 + (2 * k + 1) * (x1 - x0) // 14
                px = tuple(rows[y][4 * x:4 * x + 3])
                if max(px) > 64:
                    seen.add(px)
            if len(seen) > len(bands):
                bands = seen
        check(len(bands) >= 6, "the banner's bands of colour: %r" % sorted(bands))
        # The restarted slot shows the first prompt again.
        # A sanitizer build on a loaded machine rebuilds the slot slowly.
        off, end = 1.0, time.monotonic() + 120
        while off >= 0.02 and time.monotonic() < end:
            time.sleep(2)
            picture = snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else [])
            if picture is None:
                break
            off = difference(shrink(picture), golden)[1]
        check(off < 0.02, "the slot restarts to its first prompt: %.1f%% off" % (off * 100))
    logs = os.path.join(home, "Documents", "Ambrel", "logs")
    found = [f for f in os.listdir(logs) if f.endswith("-vm-crash.log")] if os.path.isdir(logs) else []
    check(any("fault hook in the slot's menu" in open(os.path.join(logs, f)).read() and
              "Level: vm\n" in open(os.path.join(logs, f)).read() for f in found),
          "a vm crash log names the fault: %r" % found)


# --- Screen text: what a user copies off the screen.

TEXT_COLUMNS, TEXT_ROWS = 40, 24
TEXT_X0, CELL_W, CELL_H = 92, 21, 24


def screen_text(wid):
    """The text screen's rows, trailing blanks and empty rows dropped, as a
    user reads them: a drag from the last cell to the first (a selection
    that starts on the top-left cell reads as none) and the clipboard's
    text. None without xclip."""
    if shutil.which("xclip") is None:
        return None
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=10)
    x1 = TEXT_X0 + TEXT_COLUMNS * CELL_W - 4
    y1 = TEXT_ROWS * CELL_H - 6
    xdo(wid, "mousemove", "--window", str(wid), str(x1), str(y1))
    time.sleep(0.3)
    xdo(wid, "mousedown", "1")
    steps = 8
    for k in range(1, steps + 1):
        x = x1 + (TEXT_X0 + 4 - x1) * k // steps
        y = y1 + (6 - y1) * k // steps
        xdo(wid, "mousemove", "--window", str(wid), str(x), str(y))
        time.sleep(0.05)
    time.sleep(0.3)
    xdo(wid, "mouseup", "1")
    text = wait_until(lambda: clipboard_text() or "", 5, 0.1)
    # The pointer leaves the screen so that it hides no cell of the next read.
    xdo(wid, "mousemove", "--window", str(wid), "1010", "570")
    rows = [r.rstrip() for r in text.replace("\r\n", "\n").replace("\r", "\n").split("\n")]
    return [r for r in rows if r]


def rows_from(rows, first):
    """The rows from the last one that begins with `first` on."""
    for i in range(len(rows) - 1, -1, -1):
        if rows[i].startswith(first):
            return rows[i:]
    return []


class Key:
    """A key pressed in a typed sequence (xdotool's name for it)."""

    def __init__(self, name):
        self.name = name


class Shown:
    """In a typed sequence, a wait until the screen's rows from the last one
    that begins as `rows[0]` are `rows`: RUN, an INPUT's question and an
    error message each empty the key queue, so the keys after them wait
    for them to show."""

    def __init__(self, *rows):
        self.rows = list(rows)


def type_sequence(wid, sequence, delay=TYPING):
    """Types the lines and keys in order. The slot's key queue keeps typed
    keys in order, so only a Shown item waits (for the screen)."""
    for item in sequence:
        if isinstance(item, Key):
            xdo(wid, "key", "--window", str(wid), item.name)
        elif isinstance(item, Shown):
            machine_wait_text(wid, lambda ls: rows_from(ls, item.rows[0]) == item.rows, 15)
        else:
            enter(wid, item, delay)


# Applesoft as the machine answers: what is typed at the prompt (lines, or
# keys), and the screen from the row that begins as the answer's first row.
APPLESOFT = [
    ("square root of a negative", ["PRINT SQR(-1)"],
     ["]PRINT SQR(-1)", "?ILLEGAL QUANTITY ERROR", "]"]),
    ("logarithm of zero", ["PRINT LOG(0)"], ["]PRINT LOG(0)", "?ILLEGAL QUANTITY ERROR", "]"]),
    ("string plus number", ['PRINT "A"+1'], [']PRINT "A"+1', "?TYPE MISMATCH ERROR", "]"]),
    ("number too large", ["PRINT 1E39"], ["]PRINT 1E39", "?OVERFLOW ERROR", "]"]),
    ("number too small reads as 0", ["PRINT 1E-40"], ["]PRINT 1E-40", "0", "]"]),
    ("operator without operand", ["PRINT 1+"], ["]PRINT 1+", "?SYNTAX ERROR", "]"]),
    ("direct GOTO to a missing line", ["GOTO 999"],
     ["]GOTO 999", "?LINE DOES NOT EXIST (999)", "]"]),
    ("ON and GOTO past the integer range", ["ON 1E30 GOTO 10:GOTO 1E30"],
     ["]ON 1E30 GOTO 10:GOTO 1E30", "?LINE DOES NOT EXIST (1E30)", "]"]),
    ("small numbers keep nine digits", ["PRINT 2/300"], ["]PRINT 2/300", "6.66666667e-03", "]"]),
    ("INPUT asks again for a number", ["NEW", "10 INPUT A", "20 PRINT A*2", "RUN", Shown("]RUN", "?"), "ABC",
                                       Shown("]RUN", "?ABC", "?REENTER", "?"), "5"],
     ["]RUN", "?ABC", "?REENTER", "?5", "10", "]"]),
    # GO shows that the program runs, so that Ctrl+C comes after RUN emptied the keys.
    ("CONT after Ctrl+C goes on", ["NEW", '5 PRINT "GO"', "10 IF X<1 THEN 10", '20 PRINT "ON"', "RUN",
                                   Shown("]RUN", "GO"), Key("ctrl+c"), Shown("]RUN", "GO", "?BREAK AT LINE 10", "]"),
                                   "X=1", "CONT"],
     ["]RUN", "GO", "?BREAK AT LINE 10", "]X=1", "]CONT", "ON", "]"]),
    ("an error ONERR takes prints nothing",
     ["NEW", "10 ONERR GOTO 100", '20 PRINT "A";:X=1/0', '100 PRINT "B"', "RUN"],
     ["]RUN", "AB", "]"]),
    # The drawing state where the machine keeps it.
    ("zero page of the drawing statements",
     ["HCOLOR=3:A=PEEK(228):HCOLOR=5:B=PEEK(228):COLOR=3:C=PEEK(48):COLOR=17:D=PEEK(48)",
      'SCALE=300:ROT=70:PRINT A;" ";B;" ";C;" ";D;" ";PEEK(231);" ";PEEK(249)'],
     ["127 170 51 17 44 70", "]"]),
    ("HPLOT leaves its last point at $E0-$E2",
     ["HGR:HPLOT 0,0 TO 279,191:A=PEEK(224):B=PEEK(225):C=PEEK(226):TEXT",
      'PRINT A;" ";B;" ";C'], ["23 1 191", "]"]),
    ("POKE 230,64 makes HPLOT draw on page 2",
     ["HGR2:HGR:HCOLOR=3:POKE 230,64:HPLOT 0,0:A=PEEK(16384):B=PEEK(8192):POKE 230,32:TEXT",
      'PRINT A;" ";B'], ["1 0", "]"]),
    ("PLOT in text mode draws nothing; PLOT 3", ["TEXT:PLOT 1,1", "PLOT 3"],
     ["]TEXT:PLOT 1,1", "]PLOT 3", "?PLOT EXPECTS 2 OR 3 PARAMETERS", "]"]),
    # The table 01 00 04 00 2D 00 at $6000: one shape of two plotting moves.
    ("XDRAW twice, DRAW of a missing shape",
     ["HGR:POKE 24576,1:POKE 24577,0:POKE 24578,4:POKE 24579,0:POKE 24580,45:POKE 24581,0",
      "POKE 232,0:POKE 233,96:SCALE=1:ROT=0:XDRAW 1 AT 10,10:A=PEEK(234):XDRAW 1 AT 10,10:B=PEEK(234)",
      "DRAW 2 AT 20,20:C=PEEK(234):HPLOT TO 25,20:D=PEEK(224):TEXT",
      'PRINT A;B;C;D', "DRAW 1 AT 10"],
     ["20025", "]DRAW 1 AT 10", "?SYNTAX ERROR", "]"]),
    # The same shape on row 10 ($2881 holds x = 7 to 13, $2C81 the same on
    # row 11): SCALE=2 doubles its two steps, ROT=16 turns them down a
    # quarter, ROT=7 rounds to no turn.
    ("SCALE= and ROT= stretch and turn an XDRAW",
     ["HGR:POKE 24576,1:POKE 24577,0:POKE 24578,4:POKE 24579,0:POKE 24580,45:POKE 24581,0:POKE 232,0:POKE 233,96",
      "SCALE=2:ROT=0:XDRAW 1 AT 10,10:A=PEEK(10369):B=PEEK(234):XDRAW 1 AT 10,10",
      "SCALE=1:ROT=16:XDRAW 1 AT 10,10:C=PEEK(10369):D=PEEK(11393):XDRAW 1 AT 10,10",
      "ROT=7:XDRAW 1 AT 10,10:E=PEEK(10369):TEXT", 'PRINT A;" ";B;" ";C;" ";D;" ";E'],
     ["120 4 8 8 24", "]"]),
    ("POKE keeps a byte; its argument's error", ["POKE 768,300:PRINT PEEK(768)", "POKE 768,1/0"],
     ["]POKE 768,300:PRINT PEEK(768)", "44", "]POKE 768,1/0", "?DIVIDE BY ZERO ERROR", "]"]),
    ("TRACE, NOTRACE, NODSP", ["NEW", "TRACE", "10 PRINT 1", "RUN", Shown("]RUN", "#10 1", "]"), "NOTRACE", "NODSP"],
     ["]TRACE", "TRACE ON", "]10 PRINT 1", "]RUN", "#10 1", "]NOTRACE", "TRACE OFF", "]NODSP",
      "DSP OFF", "]"]),
    ("a remark's label is a GOTO target",
     ["NEW", "100 REM !LOOP", '110 PRINT "HERE"', "10 GOTO !LOOP", "RUN"], ["]RUN", "HERE", "]"]),
    ("BOOP, THEN alone, IN#6", ["BOOP", "THEN", Shown("]THEN", "?SYNTAX ERROR", "]"), "IN#6"],
     ["]BOOP", "init", "exec", "done", "]THEN", "?SYNTAX ERROR", "]IN#6", "]"]),
    ("MON only as a direct line", ["NEW", "10 MON", "RUN"], ["]RUN", "?SYNTAX ERROR AT LINE 10", "]"]),
]


@contextlib.contextmanager
def reading_screen(exe, home, what):
    """at_prompt for a row that reads the screen's text: None, saying so,
    without xclip."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so %s cannot be read off the screen" % what)
        yield None
        return
    with at_prompt(exe, home) as session:
        yield session


def applesoft_run(exe, home):
    """Every answer of the APPLESOFT table, typed on a cleared screen."""
    with reading_screen(exe, home, "Applesoft's answers") as session:
        if session is None:
            return
        wid, take = session
        for name, typed, answer in APPLESOFT:
            enter(wid, "HOME", QUEUED_KEYS)
            type_sequence(wid, typed, QUEUED_KEYS)
            # Each answer ends at the prompt: once it reads whole, the line is done.
            rows = machine_wait_text(wid, lambda ls: rows_from(ls, answer[0]) == answer, 15) or []
            check(rows_from(rows, answer[0]) == answer,
                  "Applesoft, %s: %r" % (name, rows))


def dos_files_run(exe, home):
    """A program writes a DOS text file and reads it back; SAVE writes the
    program's text form, LOAD reads it again."""
    with reading_screen(exe, home, "a DOS text file") as session:
        if session is None:
            return
        wid, take = session
        work = os.path.join(home, "Documents", "Ambrel")
        enter(wid, "HOME")
        time.sleep(0.5)
        type_sequence(wid, ["NEW", '10 D$=CHR$(4):PRINT D$"OPEN T":PRINT D$"WRITE T"',
                            '20 PRINT "HELLO":PRINT D$"CLOSE T"',
                            '30 PRINT D$"OPEN T":PRINT D$"READ T":INPUT A$',
                            '40 PRINT D$"CLOSE":PRINT A$', "RUN"])
        rows = machine_wait_text(wid, lambda ls: rows_from(ls, "]RUN")[-1:] == ["]"]) or []
        check(rows_from(rows, "]RUN") == ["]RUN", "HELLO", "]"], "DOS text file read back: %r" % rows)
        path = os.path.join(work, "t.dat")
        data = open(path, "rb").read() if os.path.exists(path) else None
        check(data == b"HELLO\r\n", "t.dat holds HELLO and CR LF: %r" % data)
        type_sequence(wid, ["SAVE T"])
        rows = machine_wait_text(wid, lambda ls: rows_from(ls, "]SAVE T")[-1:] == ["]"]) or []
        check(rows_from(rows, "]SAVE T") == ["]SAVE T", 'Ok: Saved "/local/t.apl"', "]"],
              "SAVE names the file: %r" % rows)
        path = os.path.join(work, "t.apl")
        data = open(path, "rb").read() if os.path.exists(path) else b""
        check(data.startswith(b"10  ") and data.count(b"\r\n") == 3 and not data.endswith(b"\n"),
              "t.apl holds four lines joined by CR LF: %r" % data)
        type_sequence(wid, ["HOME", "NEW", "LOAD T", "LIST 40"])
        rows = machine_wait_text(wid, lambda ls: rows_from(ls, "]LIST 40")[-1:] == ["]"]) or []
        check(rows_from(rows, "]LIST 40") == ["]LIST 40", '40  PRINT D$"CLOSE": PRINT A$', "]"]
              or any(r.startswith("40 ") for r in rows), "LOAD T lists line 40: %r" % rows)


def full_screen_edit_run(exe, home):
    """EDIT of a program saved unchanged, with a line deleted, and after a
    change that Quit asks about (C keeps the text); EDIT of a text file,
    then a selection copied to the clipboard, a word found and the copy
    pasted after it; XLIST left with Escape and with F2, which opens EDIT."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the edited program cannot be read off the screen")
        return
    work = os.path.join(home, "Documents", "Ambrel")
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))

        def keys(*names):
            for n in names:
                xdo(wid, "key", "--window", str(wid), n)
                time.sleep(0.4)

        def listing():
            type_sequence(wid, ["HOME", "LIST"])
            # The listing ends at the prompt.
            lines = machine_wait_text(wid, lambda ls: len(rows_from(ls, "]LIST")) > 1 and ls[-1:] == ["]"])
            return rows_from(lines or [], "]LIST")

        def saved(*names):
            """Presses the keys that end in Save and waits for the program
            to be taken back ("EDIT parsed by" printed)."""
            count = lambda: len([l for l in out.texts() if l.startswith("EDIT parsed by")])
            seen = count()
            keys(*names)
            check(wait_until(lambda: count() > seen, 20), "the editor saves the program: %r" % (names,))

        def written(path, want):
            """The file's bytes once they are `want` or 10 s have passed."""
            read = lambda: open(path, "rb").read() if os.path.exists(path) else None
            return wait_until(lambda: read() == want and want, 10) or read()

        shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")

        def editor(shown):
            """Waits for the editor's title bar to be drawn or gone. The
            editor empties the key queue as it starts and draws the bar
            after, so the keys for it wait for the bar."""
            x0, y0, x1, y1 = EDITOR_BAR_BOX
            bar = lambda pic: lit(pic, EDITOR_BAR_BOX) > (x1 - x0) * (y1 - y0) * 9 // 10
            pic = retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
                         lambda pic: bar(pic) == shown, 20)
            check(pic is not None and bar(pic) == shown, "the editor %s" % ("is drawn" if shown else "is left"))

        type_sequence(wid, ["NEW", '10 PRINT "ONE"', '20 PRINT "TWO"', '30 PRINT "THREE"'])
        before = listing()
        check(len(before) == 5, "three lines listed: %r" % before)
        enter(wid, "EDIT")
        check(out.wait_for("EDIT []", 10), "EDIT opens the editor")
        editor(True)
        saved("ctrl+shift+o")
        check(listing() == before, "EDIT saved unchanged keeps the listing")
        enter(wid, "EDIT")
        editor(True)
        saved("Down", "Down", "Delete", "ctrl+shift+o")
        rows = listing()
        check(rows == [before[0], before[1], before[3], "]"], "the deleted line is gone: %r" % rows)
        enter(wid, "EDIT")
        editor(True)
        saved("End", "0", "ctrl+shift+q", "c", "ctrl+shift+o")
        rows = listing()
        check(any(r.replace(" ", "").startswith('10PRINT"ONE"0') for r in rows),
              "after Quit and C the change is still there and saved: %r" % rows)
        enter(wid, "EDIT NOTES.TXT")
        editor(True)
        xdo(wid, "type", "--delay", "100", "HI")
        keys("Return")
        xdo(wid, "type", "--delay", "100", "THERE")
        keys("ctrl+shift+o")
        path = os.path.join(work, "notes.txt")
        data = written(path, b"HI\r\nTHERE")
        check(data == b"HI\r\nTHERE", "EDIT NOTES.TXT saves CR LF lines: %r" % data)
        editor(False)
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=10)
        enter(wid, "EDIT NOTES.TXT")
        editor(True)
        keys("ctrl+shift+s", "Right", "Right", "ctrl+shift+c")
        end, copied = time.monotonic() + 5, ""
        while time.monotonic() < end and not copied:
            time.sleep(0.3)
            copied = clipboard_text() or ""
        check(copied == "HI", "Select and Copy in EDIT put the selection on the clipboard: %r" % copied)
        keys("ctrl+shift+w")
        xdo(wid, "type", "--delay", "100", "THERE")
        keys("Return", "End", "ctrl+shift+v", "ctrl+shift+o")
        data = written(path, b"HI\r\nTHEREHI")
        check(data == b"HI\r\nTHEREHI", "Where found the word and Paste put the copy after it: %r" % data)
        editor(False)
        type_sequence(wid, ["40 A=1:B=2"])
        enter(wid, "XLIST")
        editor(True)
        keys("Escape")
        editor(False)
        type_sequence(wid, ["HOME", "PRINT 6*7"])
        rows = rows_from(machine_wait_text(wid, lambda ls: rows_from(ls, "]PRINT 6*7")[:2] == ["]PRINT 6*7", "42"])
                         or [], "]PRINT 6*7")
        check(rows[:2] == ["]PRINT 6*7", "42"], "Escape leaves XLIST for the prompt: %r" % rows)
        enter(wid, "XLIST")
        editor(True)
        keys("Down", "Down", "Down", "F2")
        check(out.wait_match(r"EDIT \[\d+\]", 10), "F2 in XLIST runs EDIT with a line")
        # XLIST's bar stays while EDIT takes over: no picture tells them apart.
        time.sleep(2)
        keys("ctrl+shift+q")
        editor(False)
        rows = listing()
        check(len(rows) == 5, "leaving the editor unchanged keeps the program: %r" % rows)


def hgr_text_run(exe, home):
    """After HGR what the user types shows in the four text lines under the
    picture."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        shown = lit_after(wid, take, ("HOME", "HGR", "PRINT 12345"), MIXED_TEXT_BOX, 300)
        if shown is not None:
            check(shown > 300, "typed lines show under the hi-res picture: %d lit pixels" % shown)


def lit_after(wid, take, lines, box, least):
    """The lit pixels in the box once the lines are typed, pictures taken
    until more than `least` are lit or the time is up; None without a
    screenshot."""
    for line in lines:
        enter(wid, line)
    picture = retake(take, lambda pic: lit(pic, box) > least)
    return None if picture is None else lit(picture, box)


# The graphics modes as the //e status switches read them back ($C01A text,
# $C01B mixed, $C01C page 2, $C01D hi-res, $C01F 80 columns), with the top
# of the text window at $22 where the mode sets it, and what the plotting
# statements leave in the machine's memory.
SWITCHES = ":T=PEEK(49178)>127:M=PEEK(49179)>127:P=PEEK(49180)>127:H=PEEK(49181)>127:W=PEEK(49183)>127"
GRAPHICS = [
    ("GR", "GR:A=PEEK(34)" + SWITCHES, "20 01000"),
    ("GR2", "GR2:A=0" + SWITCHES, "0 00000"),
    ("GR3", "GR3:A=PEEK(34)" + SWITCHES, "20 01001"),
    ("GR4", "GR4:A=0" + SWITCHES, "0 00001"),
    ("HGR", "HGR:A=PEEK(34)" + SWITCHES, "0 01010"),
    ("HGR2", "HGR2:A=PEEK(34)" + SWITCHES, "0 00110"),
    ("HGR3", "HGR3:A=0" + SWITCHES, "0 01011"),
    ("HGR4", "HGR4:A=0" + SWITCHES, "0 00011"),
    # The cube turns the text on and hi-res and double resolution off, and
    # keeps the other switches: from a 40-column mode it shows 40 columns,
    # after HGR4 80. Super hi-res sets its control byte at $C029 and leaves
    # the switches as they were (here the text screen's).
    ("GR5", "GR2:GR5:A=0" + SWITCHES, "0 10000"),
    ("GR6", "GR2:GR6:A=0" + SWITCHES, "0 10000"),
    ("GR7", "GR2:GR7:A=0" + SWITCHES, "0 10000"),
    ("GR5 after HGR4", "HGR4:GR5:A=0" + SWITCHES, "0 10001"),
    ("HGR5", "GR2:TEXT:HGR5:A=PEEK(49193)" + SWITCHES, "192 10000"),
    ("HGR6", "GR2:TEXT:HGR6:A=PEEK(49193)" + SWITCHES, "192 10000"),
    ("TEXT after HGR6", "HGR6:TEXT:A=PEEK(49193)" + SWITCHES, "0 10000"),
    ("hi-res line bytes", "HGR:HCOLOR=3:HPLOT 0,0 TO 279,0:T=0:FOR I=8192 TO 8231:T=T+PEEK(I):NEXT:A=0:M=0:P=0:H=0:W=0",
     "0 50800000"),
    ("lo-res points", "GR:COLOR=1:PLOT 0,0:HLIN 30,10 AT 5:T=SCRN(0,0):M=SCRN(10,5):P=SCRN(30,5):H=0:W=0:A=0",
     "0 11100"),
]


def graphics_run(exe, home):
    """Every graphics mode throws the machine's switches; HPLOT and PLOT
    leave the machine's bytes; a diagonal after HGR shows in the window."""
    with reading_screen(exe, home, "the graphics modes") as session:
        if session is None:
            return
        wid, take = session
        for name, line, answer in GRAPHICS:
            # The key queue holds the second line until the first is done.
            enter(wid, line, QUEUED_KEYS)
            enter(wid, "TEXT:HOME:PRINT A;\" \";T;M;P;H;W", QUEUED_KEYS)
            rows = machine_wait_text(wid, lambda ls: rows_from(ls, answer) == [answer, "]"], 15) or []
            check(rows_from(rows, answer) == [answer, "]"], "%s: %r" % (name, rows))
        shown = lit_after(wid, take, ("HGR:HCOLOR=3:HPLOT 0,0 TO 279,159",), HIRES_DIAGONAL_BOX, 100)
        if shown is not None:
            check(shown > 100, "the diagonal shows on the hi-res page: %d lit pixels" % shown)


# The middle of the hi-res picture, which a corner-to-corner line crosses.
HIRES_DIAGONAL_BOX = (412, 190, 612, 290)
# The full-screen editor's title bar (the top row of its 80 x 48 grid), lit
# across while the editor shows.
EDITOR_BAR_BOX = (92, 0, 932, 12)
# The four text lines of the mixed screen, in full-size pixels.
MIXED_TEXT_BOX = (92, 480, 932, 576)
# The on-screen display's message line, top left.
OSD_LINE_BOX = (0, 0, 256, 22)


def launch_failure_run(exe, home):
    """-launch of a file that cannot be opened names the file and the
    reason, on stderr and on the slot's display."""
    empty = os.path.join(home, "empty.dsk")
    open(empty, "wb").close()
    garbage = os.path.join(home, "garbage.dsk")
    with open(garbage, "wb") as f:
        f.write(b"this is no disk" * 50)
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    for path, reason in ((os.path.join(home, "nosuch.dsk"), "no such file"),
                         (empty, "the file is empty"), (garbage, "not a disk image (750 bytes)")):
        with running(exe, home, ["-launch", path]) as (p, out, wid):
            if wid is None:
                return
            said = "ambrel: -launch %s: %s" % (path, reason)
            check(out.wait_for(said, 30), "-launch says %r: %r" % (said, out.texts()[-5:]))
            check(out.wait_for("OSD Shown on slot 0", 10), "-launch's reason shows on the display")
            picture = snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else [])
            if picture is not None:
                check(lit(picture, OSD_LINE_BOX) > 100, "the reason is drawn: %d lit pixels"
                      % lit(picture, OSD_LINE_BOX))


def launch_failure_after_notes_run(exe, home):
    """On a first start the release notes cover the display; the reason a
    -launch file cannot be opened is shown again once they close, after the
    first showing has been cleared under them."""
    path = os.path.join(home, "nosuch.dsk")
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with running(exe, home, ["-launch", path], notes=True) as (p, out, wid):
        if wid is None:
            return
        check(out.wait_for("Release notes shown", 120), "the release notes show on a first start")
        said = "ambrel: -launch %s: no such file" % path
        check(out.wait_for(said, 30), "-launch says %r: %r" % (said, out.texts()[-5:]))
        check(out.wait_for("OSD Cleared on slot 0", 10), "the first showing is cleared under the notes")
        shown = len(out.when("OSD Shown on slot 0"))
        if not leave_notes(wid, out, 10):
            return
        end = time.monotonic() + 10
        while len(out.when("OSD Shown on slot 0")) <= shown and time.monotonic() < end:
            time.sleep(0.1)
        closed = out.when("Release notes closed")[0]
        again = [t for t in out.when("OSD Shown on slot 0") if t >= closed]
        check(len(again) == 1, "the reason shows once more after the notes close: %r" % out.texts()[-8:])
        picture = snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else [])
        if picture is not None:
            check(lit(picture, OSD_LINE_BOX) > 100, "the reason is drawn after the notes: %d lit pixels"
                  % lit(picture, OSD_LINE_BOX))


def empty_bson_run(exe, home):
    """A song that is a valid gzip of nothing, given to -launch, and an
    empty network-cache object given to -cache-extract are refused by name
    and reason; the program keeps running and the slot keeps its prompt."""
    import gzip
    song = os.path.join(home, "empty.sng")
    with open(song, "wb") as f:
        f.write(gzip.compress(b""))
    with running(exe, home, ["-launch", song]) as (p, out, wid):
        if wid is None:
            return
        launch_announced(out, song)
        lines = machine_wait_text(wid, lambda ls: any("empty.sng" in l for l in ls), 60)
        if lines is not None:
            check(any("EMPTY.SNG: NOT A SONG FILE" in l.upper() for l in lines),
                  "the song is refused by name and reason on the screen: %r" % lines[-6:])
        time.sleep(3)
        check(p.poll() is None, "the program keeps running after the empty song")
    entry = os.path.join(home, "EMPTY.obj")
    open(entry, "wb").close()
    r = subprocess.run([exe, "-verbose", "-cache-extract", entry], cwd=home, capture_output=True, text=True,
                       env=dict(os.environ, HOME=home), timeout=60)
    check(r.returncode == 0 and "Extract failed: %s: empty BSON document" % entry in r.stdout,
          "-cache-extract refuses the empty object by name: %d %r" % (r.returncode, r.stdout[-200:]))
    check(not os.path.exists(os.path.join(home, "EMPTY")), "nothing is written for it")


def white(picture, box):
    """How many pixels inside the box are light grey or white."""
    return counted(picture, box, lambda r, g, b: min(r, g, b) > 150)


def contrast_run(exe, home):
    """With -contrast the on-screen display's messages are black on white;
    without, they are coloured."""
    counts = {}
    for extra in ((), ("-contrast",)):
        with at_prompt(exe, home, extra) as session:
            if session is None:
                return
            wid, take = session
            xdo(wid, "key", "--window", str(wid), "ctrl+shift+w", "6")
            time.sleep(0.5)
            picture = take()
            if picture is None:
                return
            counts[extra] = white(picture, OSD_LINE_BOX)
    check(counts[("-contrast",)] > 500 and counts[()] < 100,
          "the display's message follows high contrast: %d white pixels with -contrast, %d without"
          % (counts[("-contrast",)], counts[()]))


def tint(picture, box):
    """The mean red, green and blue of the lit pixels in the box."""
    x0, y0, x1, y1 = box
    rows, sums, n = picture[2], [0, 0, 0], 0
    for y in range(y0, y1):
        for x in range(x0 * 4, x1 * 4, 4):
            px = rows[y][x:x + 3]
            if max(px) > 96:
                n += 1
                for c in range(3):
                    sums[c] += px[c]
    return [v / max(n, 1) for v in sums]


def monogreen_run(exe, home):
    """-monogreen draws the screen in green."""
    with at_prompt(exe, home, ["-monogreen"]) as session:
        if session is None:
            return
        wid, take = session
        green = lambda r, g, b: g > 96 and g > 1.5 * r and g > 1.5 * b
        # The banner shows once the slot is up.
        picture = retake(take, lambda pic: green(*tint(pic, BANNER_BOX)), 90)
        if picture is None:
            return
        r, g, b = tint(picture, BANNER_BOX)
        check(green(r, g, b),
              "-monogreen shows the banner in green: mean colour %.0f, %.0f, %.0f" % (r, g, b))


def hot_keys_run(exe, home):
    """The README's hot keys: ctrl+shift+v pastes the clipboard as typed
    keys, ctrl+shift+2 shows slot 1 (made then, at a clean prompt) and
    ctrl+shift+1 slot 0 again, and ctrl+shift+backspace restarts the slot
    to a fresh prompt."""
    with reading_screen(exe, home, "what the hot keys do") as session:
        if session is None:
            return
        wid, take = session
        enter(wid, "HOME")
        # Cells 2 to 5 of the top row: dark at the cleared prompt, lit once
        # the paste types there.
        typed_box = (TEXT_X0 + 2 * CELL_W, 0, TEXT_X0 + 6 * CELL_W, CELL_H)
        retake(take, lambda pic: lit(pic, typed_box) == 0)
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"PRINT 77*11\n",
                       timeout=10)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+v")
        # Reading the screen empties the clipboard: the program has to have
        # taken the text first, which the typing shows.
        retake(take, lambda pic: lit(pic, typed_box) > 20, 30)
        pasted = ["]PRINT 77*11", "847", "]"]
        rows = machine_wait_text(wid, lambda ls: rows_from(ls, "]PRINT 77*11") == pasted) or []
        check(rows_from(rows, "]PRINT 77*11") == pasted, "ctrl+shift+v types the clipboard: %r" % rows)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+2")
        # Another slot's prompt, without slot 0's answer.
        machine_wait_text(wid, lambda ls: "847" not in ls and ls[-1:] == ["]"])
        other = take()
        # The slot made on demand starts at a clean prompt: its program
        # pointers are set (FRE(0) is positive, a variable is stored).
        enter(wid, "A=5:PRINT FRE(0)>0;A")
        clean = ["]A=5:PRINT FRE(0)>0;A", "15", "]"]
        made = machine_wait_text(wid, lambda ls: ls == clean) or []
        check(made == clean, "a slot made on demand starts at a clean prompt: %r" % made)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+1")
        back = machine_wait_text(wid, lambda ls: "847" in ls) or []
        check("847" in back, "ctrl+shift+1 shows slot 0 again: %r" % back)
        if other is not None:
            mean, off = difference(shrink(other), decode_png(open(GOLDEN, "rb").read()))
            check(off > 0.0005 or rows_from(back, "]PRINT 77*11") != [],
                  "ctrl+shift+2 shows another slot: %.2f%% off the prompt" % (off * 100))
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+BackSpace")
        fresh = machine_wait_text(wid, lambda ls: "847" not in ls and ls[-1:] == ["]"], 60) or []
        check("847" not in fresh and fresh[-1:] == ["]"],
              "ctrl+shift+backspace restarts the slot to a fresh prompt: %r" % fresh)


def state_restore_prompt_run(exe, home):
    """ctrl+shift+s then 1 saves the slot's state at the prompt, ctrl+shift+l
    then 1 brings it back: the screen of the save, and the next typed line
    below it, not over the banner."""
    with reading_screen(exe, home, "the restored screen") as session:
        if session is None:
            return
        wid, take = session
        enter(wid, "PRINT 5")
        saved = ["]PRINT 5", "5", "]"]
        machine_wait_text(wid, lambda ls: rows_from(ls, "]PRINT 5") == saved)
        state = os.path.join(home, "Documents", "Ambrel", "MySaves", "nodisk", "Ambrel0.frz")
        for k in ("ctrl+shift+s", "1"):
            xdo(wid, "key", "--window", str(wid), k)
        check(wait_until(lambda: os.path.exists(state), 20), "ctrl+shift+s then 1 writes %s" % state)
        enter(wid, "PRINT 6")
        machine_wait_text(wid, lambda ls: "6" in ls)
        for k in ("ctrl+shift+l", "1"):
            xdo(wid, "key", "--window", str(wid), k)
        restored = machine_wait_text(wid, lambda ls: "6" not in ls and ls[-1:] == ["]"], 60) or []
        check(restored[:4] == ["AMBREL"] + saved, "ctrl+shift+l then 1 shows the saved screen: %r" % restored)
        enter(wid, "PRINT 7")
        rows = machine_wait_text(wid, lambda ls: rows_from(ls, "]PRINT 7") == ["]PRINT 7", "7", "]"]) or []
        check(rows[:4] == ["AMBREL"] + saved and rows_from(rows, "]PRINT 7") == ["]PRINT 7", "7", "]"],
              "after the restore a typed line goes below the saved screen: %r" % rows)


# The scenarios, one row per capability a user reaches: a name and the
# function that checks it. A row with faulty=True runs the build that fails
# in its render callback.

DEBUG_PORT = 9502


def debugger_row_ready(browser):
    """Whether a debugger row can run: Debian's Chromium there when it needs
    a browser (setup installs it, so its lack fails), and the debugger's port
    free (a program of someone else's there is a skip)."""
    if browser and not os.path.exists(CHROMIUM):
        check(False, "Debian's chromium is installed (run scripts/setup.sh)")
        return False
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", DEBUG_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % DEBUG_PORT)
            return False
    return True


def debugger_run(exe, home):
    """The debugger listens on the loopback's port 9502 from start-up: its
    WebSocket attaches to slot 1's 6502 and answers commands, a page of
    another origin is refused, and its HTTP routes load and dump memory."""
    try:
        import asyncio
        import json
        import websockets
    except ImportError:
        print("SKIP: no python3-websockets, so the debugger's socket is not driven")
        return
    if not debugger_row_ready(browser=False):
        return
    # The emulated machine runs its 6502 (a built-in interpreter's prompt
    # would leave a step waiting).
    with running(exe, home, ["-profile", "apple2"]) as (p, out, wid):
        if wid is None:
            return
        base = "http://127.0.0.1:%d" % DEBUG_PORT
        deadline = time.time() + 60
        while time.time() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", DEBUG_PORT)) == 0:
                    break
            time.sleep(0.5)
        listening = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
        ours = [l.split()[3] for l in listening.splitlines() if l.split()[3].endswith(":%d" % DEBUG_PORT)]
        check(ours and all(a.startswith("127.0.0.1:") or a.startswith("[::1]:") for a in ours),
              "the debugger listens on the loopback only: %r" % ours)

        async def talk():
            uri = "ws://127.0.0.1:%d/api/websocket/debug" % DEBUG_PORT
            try:
                async with websockets.connect(uri, origin="http://evil.example"):
                    check(False, "a page of another origin is refused")
            except websockets.exceptions.InvalidStatusCode as e:
                check(e.status_code == 403, "another origin gets 403: %d" % e.status_code)
            async with websockets.connect(uri) as ws:
                seen = []

                async def pushed(want, since=0):
                    # The first frame of that type from `since` on: a push
                    # may come before the reply it follows.
                    for m in seen[since:]:
                        if m and m.get("Type") == want:
                            return m
                    while True:
                        m = json.loads(await asyncio.wait_for(ws.recv(), 30))
                        seen.append(m)
                        if m and m.get("Type") == want:
                            return m

                async def ask(kind, args, want):
                    since = len(seen)
                    await ws.send(json.dumps({"Type": kind, "Args": args}))
                    return await pushed(want, since)

                m = await ask("attach", ["0"], "attach-response")
                check(m == {"Type": "attach-response", "Payload": 0, "Ok": True}, "attach answers: %r" % m)
                m = await pushed("switch-video-response")
                names = [sw["Name"] for sw in m["Payload"]["Switches"]]
                check("TEXT" in names, "the soft switches are pushed at attach: %r" % names)
                m = await pushed("screen-update-response")
                check(m["Payload"] == "/api/debug/screen/", "the screen is announced: %r" % m)
                m = await ask("ping", [], "error")
                check(m == {"Type": "error", "Payload": "Unrecognised command", "Ok": False}, "ping: %r" % m)
                m = await ask("attach", ["10"], "attach-response")
                check(m["Ok"] is False and m["Payload"].startswith("Failed to attach"), "attach 10: %r" % m)
                await ask("attach", ["0"], "attach-response")
                m = await ask("setbp", ["pc=$300", "EPH=1"], "listbp-response")
                bp = m["Payload"]["Breakpoints"][-1]
                check(bp["ValuePC"] == 768 and bp["Ephemeral"] is True and bp["ValueA"] is None,
                      "setbp lists the breakpoint: %r" % bp)
                m = await ask("pause", [], "pause-response")
                pc = m["Payload"]["PC"] if m["Ok"] else None
                # A loaded machine may take a while to run its first
                # instructions; the step is asked again until then.
                for _ in range(10):
                    m = await ask("step", [], "step-response")
                    if m["Ok"]:
                        break
                check(m["Ok"] and m["Payload"]["PC"] != pc, "step moves the PC: %r from %r" % (m, pc))
                m = await ask("memory", ["$BFF0", "32"], "memory-response")
                mem = m["Payload"]["Memory"]
                check(len(mem) == 32 and mem[16:] == [0] * 16, "memory reads the I/O page as zeros: %r" % mem)
                m = await ask("set-heatmap", ["6"], "enable-heatmap-response")
                check(m["Payload"] == "Mode invalid", "set-heatmap 6: %r" % m)
                m = await ask("set-heatmap", ["1"], "heatmap-response")
                check(m["Ok"] and m["Payload"] == [0] * 256, "set-heatmap 1 clears the map: %r" % m)
                await ask("set-heatmap", ["0"], "heatmap-response")
                m = await ask("state-save", [], "state-save-response")
                check(m["Ok"] and m["Payload"] == "Save ok", "state-save: %r" % m)
                await ask("continue", [], "continue-response")

        # The slot's 6502 is started before the socket is driven.
        check(out.wait_match(r"Inited CPU for exec @ 0x[0-9a-f]{4}", 60), "the machine starts its 6502")
        asyncio.run(talk())

        def http(method, path, body=b"", headers=None):
            req = urllib.request.Request(base + path, data=body if method == "POST" else None, method=method,
                                         headers=headers or {})
            try:
                with urllib.request.urlopen(req, timeout=30) as r:
                    return r.status, r.read(), r.headers
            except urllib.error.HTTPError as e:
                return e.code, e.read(), e.headers

        status, _, _ = http("POST", "/api/debug/upload", bytes(range(1, 11)), {"X-LoadAddress": "$0300"})
        check(status == 200, "upload answers 200: %d" % status)
        status, body, headers = http("GET", "/api/debug/download/txt/$0300/10")
        check(body == b"0300: 01 02 03 04 05 06 07 08 \r\n0308: 09 0a \r\n", "the dump: %r" % body)
        check(headers.get("Content-Disposition") == 'inline; filename="debug-dump#0x0300.txt"',
              "the dump's file name: %r" % headers.get("Content-Disposition"))
        status, body, headers = http("GET", "/api/debug/download/hex/0/16")
        check(status == 200 and body == b"" and headers.get("Content-Disposition") is None, "an unknown mode")
        status, body, _ = http("POST", "/api/debug/upload", b"x" * 65537, {"X-LoadAddress": "$0300"})
        check(status == 507 and body == b"File data too large", "65,537 bytes: %d %r" % (status, body))
        status, _, _ = http("GET", "/api/debug/upload")
        check(status == 405, "GET upload: %d" % status)
        status, body, _ = http("GET", "/api/debug/download/bin/0/99999999999")
        check(len(body) == 65536, "a download is capped at 64K: %d" % len(body))
        with socket.create_connection(("127.0.0.1", DEBUG_PORT), timeout=30) as s:
            s.sendall(b"GET /../x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            reply = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
        check(reply.startswith(b"HTTP/1.1 301") and b"Location: /x\r\n" in reply, "/../x moves to /x: %r" % reply[:120])
        status, body, headers = http("GET", "/api/debug/screen/")
        check(status == 200 and body[1:4] == b"PNG", "the screen is a PNG")
        status, body, _ = http("GET", "/")
        check(status == 200 and b'id="reg-pc"' in body, "the page is served")
        import glob
        saved = glob.glob(os.path.join(home, "**", "debug-*.dbz", "state.json"), recursive=True)
        check(len(saved) == 1 and os.path.exists(os.path.join(os.path.dirname(saved[0]), "vm.frz")),
              "the debug state is saved with its machine: %r" % saved)
        if saved:
            with open(saved[0]) as f:
                state = json.load(f)
            check(list(state) == ["Config", "CPU", "SWMEM", "SWVID", "Breakpoints", "LastPC", "LastBPMessage"],
                  "state.json's keys: %r" % list(state))
            check(any(b["ValuePC"] == 768 for b in state["Breakpoints"]), "the breakpoints are saved")


def browser_stand_in(home):
    """A $BROWSER that only appends the address it is handed to a file;
    returns (that file, the script)."""
    urls = os.path.join(home, "browser-urls")
    browser = os.path.join(home, "browser")
    with open(browser, "w") as f:
        f.write('#!/bin/sh\necho "$1" >> %s\n' % urls)
    os.chmod(browser, 0o755)
    return urls, browser


# --- the debugger's page in a real browser (Debian's headless Chromium,
# driven over its DevTools protocol by a small client of our own).

CHROMIUM = "/usr/bin/chromium"


class Browser:
    """Headless Chromium with one page, driven over the DevTools WebSocket."""

    def __init__(self, home):
        import json
        import urllib.request
        self.profile = os.path.join(home, "chromium-profile")
        self.p = subprocess.Popen([CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                   "--remote-debugging-port=0", "--user-data-dir=" + self.profile, "about:blank"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        end = time.monotonic() + 30
        while not os.path.exists(port_file) and time.monotonic() < end:
            time.sleep(0.1)
        time.sleep(0.5)
        port = open(port_file).read().split()[0]
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port, timeout=10))
        self.url = [t for t in targets if t.get("type") == "page"][0]["webSocketDebuggerUrl"]
        self.n = 0

    async def call(self, ws, method, **params):
        import asyncio
        import json
        self.n += 1
        await ws.send(json.dumps({"id": self.n, "method": method, "params": params}))
        while True:
            m = json.loads(await asyncio.wait_for(ws.recv(), 30))
            if m.get("id") == self.n:
                return m.get("result", {})

    async def js(self, ws, expression):
        r = await self.call(ws, "Runtime.evaluate", expression=expression, returnByValue=True)
        return r.get("result", {}).get("value")

    def close(self):
        self.p.kill()
        self.p.wait()


def debugger_page_run(exe, home):
    """-debug hands the page's address for slot 1 to $BROWSER; opened there
    in headless Chromium, the page attaches over its WebSocket: #reg-pc
    shows the PC, #btn-step moves it by the instruction's length, a
    breakpoint typed into the form shows in #bp-list; ctrl+shift+b in the
    window then detaches the debugger and lets the machine run on, and
    pressed again opens the page for slot 1 anew."""
    try:
        import asyncio
        import websockets
    except ImportError:
        print("SKIP: no python3-websockets, so the page cannot be driven")
        return
    if not debugger_row_ready(browser=True):
        return
    urls, browser = browser_stand_in(home)
    os.environ["BROWSER"] = browser
    try:
        with running(exe, home, ["-profile", "apple2", "-debug"]) as (p, out, wid):
            if wid is None:
                return
            check(out.wait_match(r"Inited CPU for exec @ 0x[0-9a-f]{4}", 60), "the machine starts its 6502")
            end = time.monotonic() + 30
            while not os.path.exists(urls) and time.monotonic() < end:
                time.sleep(0.2)
            opened = open(urls).read().split() if os.path.exists(urls) else []
            check(opened == ["http://localhost:%d/?attach=1" % DEBUG_PORT], "-debug opens the page for slot 1: %r" % opened)
            if not opened:
                return
            # The machine builds its slot once more early on; the page is
            # opened once that is over.
            time.sleep(3)
            chrome = Browser(home)
            try:
                async def drive():
                    async with websockets.connect(chrome.url, max_size=None) as ws:
                        await chrome.call(ws, "Page.navigate", url=opened[0])

                        async def until(expression, want, seconds):
                            end = time.monotonic() + seconds
                            value = None
                            while time.monotonic() < end:
                                value = await chrome.js(ws, expression)
                                if want(value):
                                    return value
                                await asyncio.sleep(0.1)
                            return value

                        pc_of = "document.querySelector('#reg-pc') ? document.querySelector('#reg-pc').textContent : ''"
                        pc = await until(pc_of, lambda v: bool(v) and re.fullmatch(r"[0-9A-Fa-f]{4}", v), 5)
                        check(bool(pc) and re.fullmatch(r"[0-9A-Fa-f]{4}", pc) is not None, "#reg-pc shows a PC within 5 s: %r" % pc)
                        if not pc or not re.fullmatch(r"[0-9A-Fa-f]{4}", pc):
                            return
                        # The page fills its fields from separate answers.
                        slot = await until("document.querySelector('#slot') ? document.querySelector('#slot').textContent : ''",
                                           lambda v: v == "slot 1", 5)
                        check(slot == "slot 1", "the page attached slot 1: %r" % slot)
                        # What the step should do: the instruction at the PC.
                        with urllib.request.urlopen("http://127.0.0.1:%d/api/debug/download/dasm/$%s/1" % (DEBUG_PORT, pc),
                                                    timeout=10) as r:
                            line = r.read().decode().split("\r\n")[0]
                        fields = line.split(":", 1)[1].strip().split("  ")
                        length = len(fields[0].split())
                        mnemonic = fields[-1].strip().split()[0] if fields[-1].strip() else ""
                        await chrome.js(ws, "document.querySelector('#btn-step').click()")
                        after = await until(pc_of, lambda v: v != pc, 5)
                        if mnemonic in ("JMP", "JSR", "RTS", "RTI", "BRK", "BPL", "BMI", "BVC", "BVS", "BCC", "BCS",
                                        "BNE", "BEQ", "BRA"):
                            check(after != pc, "#btn-step moves the PC past %s: %r -> %r" % (line, pc, after))
                        else:
                            check(after is not None and int(after, 16) == (int(pc, 16) + length) & 0xFFFF,
                                  "#btn-step moves the PC by the instruction's length (%s): %r -> %r" % (line, pc, after))
                        await chrome.js(ws, "document.querySelector('#bp-input').value = 'PC=$0300';"
                                            "document.querySelector('#btn-bp-add').click()")
                        listed = await until("document.querySelector('#bp-list').textContent", lambda v: v and "PC=$0300" in v, 5)
                        check(bool(listed) and "PC=$0300" in listed, "the breakpoint shows in #bp-list: %r" % listed)

                asyncio.run(drive())
                # While the page is attached, the hot key detaches and lets
                # the machine go on ...
                xdo(wid, "windowfocus", "--sync", str(wid))
                xdo(wid, "key", "--window", str(wid), "ctrl+shift+b")
                time.sleep(2)
                check(open(urls).read().split() == opened, "detaching opens no page")
            finally:
                chrome.close()

            async def running_on():
                async with websockets.connect("ws://127.0.0.1:%d/api/websocket/debug" % DEBUG_PORT) as ws:
                    import json

                    async def ask(kind, args, want):
                        await ws.send(json.dumps({"Type": kind, "Args": args}))
                        while True:
                            m = json.loads(await asyncio.wait_for(ws.recv(), 30))
                            if m and m.get("Type") == want:
                                return m
                    await ask("attach", ["0"], "attach-response")
                    first = await ask("pause", [], "pause-response")
                    await ask("continue", [], "continue-response")
                    time.sleep(0.5)
                    second = await ask("pause", [], "pause-response")
                    return first["Payload"]["CC"], second["Payload"]["CC"]
            before, after = asyncio.run(running_on())
            check(after > before, "after ctrl+shift+b the machine runs: cycles %d then %d" % (before, after))
            # ... and, pressed again while detached, opens the page anew.
            xdo(wid, "key", "--window", str(wid), "ctrl+shift+b")
            time.sleep(2)
            opened = open(urls).read().split()
            check(opened[-1:] == ["http://localhost:%d/?attach=1" % DEBUG_PORT] and len(opened) >= 2,
                  "ctrl+shift+b opens the page for slot 1 again: %r" % opened)
    finally:
        os.environ.pop("BROWSER", None)



async def debug_socket(port=DEBUG_PORT):
    """The debugger's WebSocket and a call that sends a command and waits
    for a frame of a type, keeping every frame seen in `seen`."""
    import websockets
    ws = await websockets.connect("ws://127.0.0.1:%d/api/websocket/debug" % port, max_size=None)
    seen = []

    async def ask(kind, args, want, seconds=30):
        import asyncio
        import json
        if kind is not None:
            await ws.send(json.dumps({"Type": kind, "Args": args}))
        for m in seen:
            if m.get("Type") == want and not m.get("_taken"):
                m["_taken"] = True
                return m
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            m = json.loads(await asyncio.wait_for(ws.recv(), seconds))
            if not m:
                continue
            seen.append(m)
            if m.get("Type") == want:
                m["_taken"] = True
                return m
        return None
    return ws, ask, seen


def debugger_state_reopens_run(exe, home):
    """A debug state saved from the WebSocket (slot 1 attached, which the
    socket hears as a pause-response push, two breakpoints set) goes to
    the MyDebug folder; after a restart, @system.launchdebug typed at the
    prompt restores it: the rebuild prints its reset state, the page for
    slot 1 is handed to $BROWSER, and opened in headless Chromium it shows
    the CPU paused with both breakpoints listed; a step there moves it on."""
    try:
        import asyncio
        import websockets  # noqa: F401
    except ImportError:
        print("SKIP: no python3-websockets, so the debugger's socket is not driven")
        return
    if not debugger_row_ready(browser=True):
        return
    with running(exe, home, ["-profile", "apple2"]) as (p, out, wid):
        if wid is None:
            return
        check(out.wait_match(r"Inited CPU for exec @ 0x[0-9a-f]{4}", 60), "the machine starts its 6502")
        time.sleep(3)

        async def save():
            ws, ask, seen = await debug_socket()
            try:
                await ask("attach", ["0"], "attach-response")
                pushed = await ask(None, [], "pause-response", 10)
                check(pushed is not None and isinstance(pushed.get("Payload"), dict),
                      "attaching pushes the paused CPU: %r" % [m.get("Type") for m in seen])
                for bp in ("PC=$1234", "PC=$2345"):
                    await ask("setbp", [bp], "listbp-response")
                listed = await ask("listbp", [], "listbp-response")
                check(len(listed["Payload"]["Breakpoints"]) == 2, "two breakpoints: %r" % listed)
                r = await ask("state-save", [], "state-save-response")
                return r
            finally:
                await ws.close()
        r = asyncio.run(save())
        check(r is not None and r.get("Ok"), "state-save answers: %r" % r)
    import glob
    states = glob.glob(os.path.join(home, "Documents", "Ambrel", "MyDebug", "debug-*.dbz"))
    check(len(states) == 1 and os.path.isfile(os.path.join(states[0], "state.json"))
          and os.path.isfile(os.path.join(states[0], "vm.frz")),
          "saved in the MyDebug folder: %r" % os.listdir(os.path.join(home, "Documents", "Ambrel")))
    if len(states) != 1:
        return
    saved = "/local/MyDebug/" + os.path.basename(states[0])
    urls, browser = browser_stand_in(home)
    os.environ["BROWSER"] = browser
    try:
        with running(exe, home) as (p, out, wid):
            if wid is None:
                return
            xdo(wid, "windowfocus", "--sync", str(wid))
            # The keys wait in the slot's queue once its host is up.
            time.sleep(10)
            enter(wid, '@system.launchdebug{file="%s"}' % saved, QUEUED_KEYS)
            check(out.wait_for("==============RESET STATE==================", 60), "the restart prints its reset state")
            check(out.wait_for(" Has PB state restore = true", 10), "... restoring a machine")
            end = time.monotonic() + 30
            while not os.path.exists(urls) and time.monotonic() < end:
                time.sleep(0.2)
            opened = open(urls).read().split() if os.path.exists(urls) else []
            check(opened == ["http://localhost:%d/?attach=1" % DEBUG_PORT], "the page for slot 1 is opened: %r" % opened)
            if not opened:
                return
            chrome = Browser(home)
            try:
                async def look():
                    async with websockets.connect(chrome.url, max_size=None) as ws:
                        await chrome.call(ws, "Page.navigate", url=opened[0])
                        end = time.monotonic() + 15
                        status = bps = None
                        while time.monotonic() < end:
                            status = await chrome.js(ws, "document.querySelector('#status').textContent")
                            bps = await chrome.js(ws, "document.querySelector('#bp-list').textContent")
                            if status == "paused" and bps and "PC=$1234" in bps and "PC=$2345" in bps:
                                break
                            await asyncio.sleep(0.2)
                        check(status == "paused", "the page shows the CPU paused: %r" % status)
                        check(bool(bps) and "PC=$1234" in bps and "PC=$2345" in bps, "both breakpoints are back: %r" % bps)
                        # The restored machine is the debugger's to run: a
                        # step moves its PC on.
                        pc = await chrome.js(ws, "document.querySelector('#reg-pc').textContent")
                        await chrome.js(ws, "document.querySelector('#btn-step').click()")
                        stepped = pc
                        end = time.monotonic() + 10
                        while stepped == pc and time.monotonic() < end:
                            await asyncio.sleep(0.2)
                            stepped = await chrome.js(ws, "document.querySelector('#reg-pc').textContent")
                        said = await chrome.js(ws, "document.querySelector('#break-message').textContent")
                        check(stepped != pc, "a step moves the restored CPU on: $%s, then $%s (%r)" % (pc, stepped, said))
                asyncio.run(look())
            finally:
                chrome.close()
    finally:
        os.environ.pop("BROWSER", None)



def debugger_live_rewind_run(exe, home):
    """A loop at $0300 counting its rounds runs under the debugger's page in
    headless Chromium: Record on the live-rewind panel, Continue, and 8 s
    later Back plays the recording backwards, so the machine stands at an
    earlier point of the loop (fewer rounds counted than before); Resume
    then runs it on from there, recording again."""
    try:
        import asyncio
        import websockets
    except ImportError:
        print("SKIP: no python3-websockets, so the page cannot be driven")
        return
    if not debugger_row_ready(browser=True):
        return
    with running(exe, home, ["-profile", "apple2"]) as (p, out, wid):
        if wid is None:
            return
        check(out.wait_match(r"Inited CPU for exec @ 0x[0-9a-f]{4}", 60), "the machine starts its 6502")
        time.sleep(3)
        # $0300 counts its rounds in $10-$12 (INC $10; BNE; INC $11; BNE;
        # INC $12; JMP $0300), run from the socket, which lets it go on as
        # it leaves.
        loop = bytes([0xE6, 0x10, 0xD0, 0x06, 0xE6, 0x11, 0xD0, 0x02, 0xE6, 0x12, 0x4C, 0x00, 0x03])
        req = urllib.request.Request("http://127.0.0.1:%d/api/debug/upload" % DEBUG_PORT, data=loop,
                                     headers={"X-LoadAddress": "$0300"}, method="POST")
        urllib.request.urlopen(req, timeout=10).read()

        def rounds():
            with urllib.request.urlopen("http://127.0.0.1:%d/api/debug/download/bin/$0010/3" % DEBUG_PORT,
                                        timeout=10) as r:
                b = r.read()
            return b[0] | b[1] << 8 | b[2] << 16 if len(b) == 3 else -1

        async def start():
            ws, ask, seen = await debug_socket()
            try:
                await ask("attach", ["0"], "attach-response")
                r = await ask("setpc", ["$0300"], "setpc-response")
                check(r is not None and r.get("Ok"), "the PC is set: %r" % r)
                await ask("continue", [], "continue-response")
            finally:
                await ws.close()
        asyncio.run(start())
        time.sleep(1)
        chrome = Browser(home)
        try:
            async def drive():
                async with websockets.connect(chrome.url, max_size=None) as ws:
                    await chrome.call(ws, "Page.navigate", url="http://localhost:%d/?attach=1" % DEBUG_PORT)

                    async def until(expression, want, seconds):
                        end = time.monotonic() + seconds
                        value = None
                        while time.monotonic() < end:
                            value = await chrome.js(ws, expression)
                            if want(value):
                                return value
                            await asyncio.sleep(0.1)
                        return value

                    def text(id):
                        return "document.querySelector('#%s').textContent" % id

                    def click(id):
                        return chrome.js(ws, "document.querySelector('#%s').click()" % id)

                    in_loop = lambda v: bool(v) and re.fullmatch(r"030[0-9A-Ca-c]", v) is not None
                    status = await until(text("status"), lambda v: v == "paused", 10)
                    check(status == "paused", "the page attaches and pauses: %r" % status)
                    pc = await until(text("reg-pc"), in_loop, 5)
                    check(in_loop(pc), "paused in the loop: %r" % pc)
                    await click("btn-rw-on")
                    rec = await until(text("rewind-state"), lambda v: v == "recording", 5)
                    check(rec == "recording", "the panel records: %r" % rec)
                    await click("btn-continue")
                    await asyncio.sleep(8)
                    await click("btn-pause")
                    await until(text("status"), lambda v: v == "paused", 5)
                    before = rounds()
                    check(before > 100000, "the loop ran for seconds: %d rounds" % before)
                    await click("btn-rw-back")
                    playing = await until(text("rewind-state"), lambda v: bool(v) and v.startswith("playing"), 20)
                    check(bool(playing) and "backwards" in playing, "Back plays the recording backwards: %r" % playing)
                    await asyncio.sleep(3)
                    # What plays is the machine of a moment before: its
                    # memory counts fewer rounds.
                    back_pc = await chrome.js(ws, text("reg-pc"))
                    back_rounds = rounds()
                    said = await chrome.js(ws, text("break-message"))
                    check(in_loop(back_pc) and 0 <= back_rounds < before,
                          "the PC is an earlier point of the loop: $%s after %d rounds (from %d; %r)"
                          % (back_pc, back_rounds, before, said))
                    # Resume goes live where the playback stands and runs
                    # the loop on from there: live again (the panel leaves
                    # playback), it counts fewer rounds than at the pause,
                    # then counts on, and live rewind records again.
                    await click("btn-rw-resume")
                    live = await until(text("rewind-state"), lambda v: bool(v) and not v.startswith("playing"), 20)
                    resumed = rounds()
                    await asyncio.sleep(3)
                    on_pc = await chrome.js(ws, text("reg-pc"))
                    on_rounds = rounds()
                    status = await chrome.js(ws, text("status"))
                    again = await chrome.js(ws, text("rewind-state"))
                    check(bool(live) and again == "recording" and status == "running",
                          "Resume goes live and records again: %r, then %r, %r" % (live, again, status))
                    check(resumed < before and on_rounds > resumed + 50000 and in_loop(on_pc),
                          "Resume runs the loop on from an earlier point: %d (paused at %d, back at %d), then %d "
                          "rounds at $%s" % (resumed, before, back_rounds, on_rounds, on_pc))
            asyncio.run(drive())
        finally:
            chrome.close()



def debugger_screen_of_attached_slot_run(exe, home):
    """The debugger's screen task sends the attached slot's own picture
    while the window shows another: slot 1 attached from the socket, its
    text page filled with inverse spaces (a white screen) and its 6502 run
    on in a loop, while ctrl+shift+2 shows slot 2's prompt; each picture
    the socket is told of is slot 1's white screen at 560 x 384 (doubled
    to scan lines), not the window's dark prompt."""
    try:
        import asyncio
        import websockets  # noqa: F401
    except ImportError:
        print("SKIP: no python3-websockets, so the debugger's socket is not driven")
        return
    if shutil.which("xclip") is None:
        return machine_no_xclip()
    if not debugger_row_ready(browser=False):
        return
    with running(exe, home, ["-profile", "apple2"]) as (p, out, wid):
        if wid is None:
            return
        check(out.wait_match(r"Inited CPU for exec @ 0x[0-9a-f]{4}", 60), "the machine starts its 6502")
        xdo(wid, "windowfocus", "--sync", str(wid))
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+2")
        shown = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "]", 60) or []
        check(shown[-1:] == ["]"], "ctrl+shift+2 shows slot 2 at its prompt: %r" % shown[-3:])

        def upload(address, data):
            req = urllib.request.Request("http://127.0.0.1:%d/api/debug/upload" % DEBUG_PORT, data=data,
                                         headers={"X-LoadAddress": "$%04X" % address}, method="POST")
            urllib.request.urlopen(req, timeout=10).read()

        def picture():
            with urllib.request.urlopen("http://127.0.0.1:%d/api/debug/screen/" % DEBUG_PORT, timeout=10) as r:
                return decode_png(r.read())

        async def drive():
            ws, ask, seen = await debug_socket()
            try:
                await ask("attach", ["0"], "attach-response")
                # Text page 1 all inverse spaces, and JMP $0300 to run on
                # without touching it.
                upload(0x0400, bytes([0x20]) * 0x400)
                upload(0x0300, bytes([0x4C, 0x00, 0x03]))
                r = await ask("setpc", ["$0300"], "setpc-response")
                check(r is not None and r.get("Ok"), "the PC is set: %r" % r)
                await ask("continue", [], "continue-response")
                # The pictures told of once the CPU runs on (one a second):
                # the first may have been taken before the page was filled.
                for m in seen:
                    m["_taken"] = True
                told = []
                for _ in range(3):
                    m = await ask(None, [], "screen-update-response", 10)
                    if m is None:
                        break
                    told.append(picture())
                return told[1:]
            finally:
                await ws.close()
        told = asyncio.run(drive())
        check(len(told) == 2, "the screen task tells of a picture a second while the CPU runs: %d" % len(told))
        for w, h, rows in told:
            whole = (0, 0, w, h)
            check((w, h) == (560, 384) and lit((w, h, rows), whole) > 0.9 * w * h,
                  "the picture is slot 1's white text page: %d x %d, %d of %d pixels lit"
                  % (w, h, lit((w, h, rows), whole), w * h))
        still = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "]", 10) or []
        check(still[-1:] == ["]"], "the window still shows slot 2's prompt: %r" % still[-3:])


def debugger_hot_key_at_prompt_run(exe, home):
    """ctrl+shift+b at the interpreter's ] prompt hands the debugger's page
    for slot 1 to $BROWSER, and the page's socket attaches to that slot's
    6502."""
    try:
        import asyncio
        import websockets  # noqa: F401
    except ImportError:
        print("SKIP: no python3-websockets, so the debugger's socket is not driven")
        return
    if not debugger_row_ready(browser=False):
        return
    urls, browser = browser_stand_in(home)
    os.environ["BROWSER"] = browser
    try:
        with at_prompt(exe, home) as session:
            if session is None:
                return
            wid, _ = session
            xdo(wid, "key", "--window", str(wid), "ctrl+shift+b")
            end = time.monotonic() + 20
            while not os.path.exists(urls) and time.monotonic() < end:
                time.sleep(0.2)
            opened = open(urls).read().split() if os.path.exists(urls) else []
            check(opened == ["http://localhost:%d/?attach=1" % DEBUG_PORT], "the page for slot 1 is opened: %r" % opened)

            async def attach():
                ws, ask, seen = await debug_socket()
                try:
                    r = await ask("attach", ["0"], "attach-response")
                    paused = await ask(None, [], "pause-response", 10)
                    shown = await ask(None, [], "screen-update-response", 10)
                    await ask("continue", [], "continue-response")
                    return r, paused, shown
                finally:
                    await ws.close()
            r, paused, shown = asyncio.run(attach())
            check(r is not None and r.get("Ok"), "the socket attaches to slot 1: %r" % r)
            check(paused is not None, "and hears the CPU paused")
            check(shown is not None, "and is told of the slot's picture")
            # The slot's own picture, doubled to scan lines, not the window's.
            with urllib.request.urlopen("http://127.0.0.1:%d/api/debug/screen/" % DEBUG_PORT, timeout=10) as reply:
                png = reply.read()
            size = struct.unpack(">II", png[16:24]) if png[:8] == b"\x89PNG\r\n\x1a\n" else None
            check(size == (560, 384), "the screen is the slot's 560x384 picture: %r" % (size,))
    finally:
        os.environ.pop("BROWSER", None)


CONTROL_PORT = 38911


def control_api_call(path, body=None):
    """One request to the control API on CONTROL_PORT: a POST of the JSON
    text `body`, or a GET without one; gives the answer's text."""
    import urllib.request
    req = urllib.request.Request("http://127.0.0.1:%d/api/control/%s" % (CONTROL_PORT, path),
                                 data=None if body is None else body.encode())
    if body is not None:
        req.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(req, timeout=60) as r:
        return r.read().decode(errors="replace")


def fake_assembler(folder, cert, key):
    """A stand-in for the remote assembler web service over HTTPS on the
    loopback: it keeps every request body it is sent and answers the next
    of its `answers`. Returns (server, port, bodies, answers)."""
    import http.server
    import ssl
    import threading
    bodies, answers = [], []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            n = int(self.headers.get("Content-Length", "0"))
            bodies.append((self.path, self.rfile.read(n)))
            answer = answers.pop(0) if answers else b"{}"
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1], bodies, answers


def make_test_certificates(folder):
    """A test CA with a certificate for localhost, and a self-signed
    localhost certificate no CA vouches for. Returns the paths (ca, cert,
    key, untrusted cert, untrusted key)."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Ambrel test CA",
        "-keyout", "ca.key", "-out", "ca.pem")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "svc.key", "-out", "svc.csr")
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost\n")
    run("x509", "-req", "-in", "svc.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
        "-extfile", "ext.cnf", "-out", "svc.pem")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
        "-addext", "subjectAltName=DNS:localhost", "-keyout", "bad.key", "-out", "bad.pem")
    return [os.path.join(folder, n) for n in ("ca.pem", "svc.pem", "svc.key", "bad.pem", "bad.key")]


def control_api_run(exe, home):
    """-control-port serves the control API on the loopback's port 38911:
    slots, memory, paste and the text screen of the selected slot, settings
    read, set and persisted, the recorder, keys through the window request
    queue (answered at once while the slot is paused), the window's picture
    written only below the user folder, cross-site requests refused, the
    remote assembler over HTTPS with its certificate checked, and quit
    closing the window with status 0."""
    import base64
    import json
    import urllib.error
    import urllib.request
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", CONTROL_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % CONTROL_PORT)
            return
    base = "http://127.0.0.1:%d/api/control/" % CONTROL_PORT

    def call(path, body=None, headers=None, ctype="application/json"):
        data = None if body is None else (body if isinstance(body, bytes) else body.encode())
        req = urllib.request.Request(base + path, data=data, headers=dict(headers or {}))
        if data is not None:
            req.add_header("Content-Type", ctype)
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, r.read().decode(errors="replace")
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode(errors="replace")

    def setting(path):
        return call("settings/get", json.dumps({"path": path}))

    # The assembler's certificate is checked against the system's roots;
    # SSL_CERT_FILE points the program's TLS library at a store holding
    # only the test CA, so the machine's own store stays as it is.
    certs = os.path.join(home, "certs")
    os.makedirs(certs, exist_ok=True)
    ca, cert, key, bad_cert, bad_key = make_test_certificates(certs)
    service, service_port, sent, answers = fake_assembler(certs, cert, key)
    untrusted, untrusted_port, untrusted_sent, _ = fake_assembler(certs, bad_cert, bad_key)

    def start_trusting(port):
        old = os.environ.get("SSL_CERT_FILE")
        os.environ["SSL_CERT_FILE"] = ca
        try:
            return start_program(exe, home, ["-control-port", "-asm-service", "localhost:%d" % port])
        finally:
            if old is None:
                del os.environ["SSL_CERT_FILE"]
            else:
                os.environ["SSL_CERT_FILE"] = old

    p, out, wid = start_trusting(service_port)
    try:
        if wid is None:
            return
        check(call("health") == (200, "ok"), "health answers ok")
        listening = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout
        ours = [l.split()[3] for l in listening.splitlines() if l.split()[3].endswith(":%d" % CONTROL_PORT)]
        check(ours and all(a.startswith("127.0.0.1:") or a.startswith("[::1]:") for a in ours),
              "the control server listens on the loopback only: %r" % ours)
        check(call("vm", b"")[0] == 405, "POST to vm is 405")
        check(call("nosuch")[0] == 404, "an unknown route is 404")
        check(call("vm/3") == (200, "3") and call("vm") == (200, "3"), "slot 3 is selected")
        check(call("vm/0")[0] == 400 and call("vm") == (200, "3"), "slot 0 is refused, slot 3 stays")
        # The rest of the row drives the first slot, as the window shows it.
        check(call("vm/1") == (200, "1"), "slot 1 is selected again")
        status, body = call("system/launch", "x")
        check(status == 400 and "JSON" in body, "a launch body that is not JSON: %d %r" % (status, body))
        answer = call("memory/write/768/169")
        check(answer == (200, "169"), "memory write answers the value: %r" % (answer,))
        check(call("memory/read/0x300") == (200, "169"), "memory read of 0x300")
        check(call("memory/read/01400") == (200, "169"), "a leading 0 is octal: 01400 is address 768")
        check(call("memory/read/0300") == call("memory/read/192"), "0300 reads address 192")
        check(call("memory/read/zz") == call("memory/read/0"), "text that is no number reads address 0")
        check(call("memory/read/0x100000")[0] == 400, "an address past 0xFFFFF is refused")
        check(call("memory/write/768/1", headers={"Sec-Fetch-Site": "cross-site"})[0] == 403,
              "a cross-site request is refused")
        check(call("memory/read/768") == (200, "169"), "the refused write changed nothing")
        check(call("paste", "PRINT 6*7\r", ctype="text/plain")[0] == 200, "paste accepted")
        deadline, text = time.time() + 60, ""
        while time.time() < deadline:
            text = call("memory/screen/text")[1]
            if "42" in screen_lines(text):
                break
            time.sleep(0.3)
        check("42" in screen_lines(text), "the pasted line ran: %r" % screen_lines(text))
        # The running core changes chip: $1A is INC A on the 65C02 and a
        # no-operation on the 6502 (LDA #5, $1A, STA $FA, RTS at $300).
        for i, byte in enumerate((0xA9, 5, 0x1A, 0x85, 0xFA, 0x60)):
            call("memory/write/%d/%d" % (768 + i, byte))
        for chip, want in (("6502", "5"), ("65C02", "6")):
            call("settings/update", json.dumps({"path": "hardware/current.cpu.model", "value": chip}))
            check(setting("hardware/current.cpu.model") == (200, chip), "the model reads %s" % chip)
            call("paste", "CALL 768:PRINT PEEK(250)\r", ctype="text/plain")
            deadline, lines = time.time() + 30, []
            while time.time() < deadline:
                lines = screen_lines(call("memory/screen/text")[1])
                if lines[-3:-1] == ["]CALL 768:PRINT PEEK(250)", want]:
                    break
                time.sleep(0.3)
            check(lines[-3:-1] == ["]CALL 768:PRINT PEEK(250)", want],
                  "the %s runs $1A as its own: %r" % (chip, lines[-3:]))
        # The recorder: in memory (1), to a file (2), stopped (0).
        for action, state in (("start-live-recording", "1"), ("start-file-recording", "2"),
                              ("stop-recording", "0")):
            check(call("recorder/" + action)[0] == 200, "recorder/%s answers" % action)
            deadline, got = time.time() + 10, None
            while time.time() < deadline and got != (200, state):
                got = call("recorder")
                time.sleep(0.2)
            check(got == (200, state), "after %s the recorder reads %s: %r" % (action, state, got))
        recordings = os.path.join(home, "Documents", "Ambrel", "MyRecordings")
        check(os.path.isdir(recordings) and "video001.rec" in os.listdir(recordings),
              "the file recording is video001.rec")
        for ch in "HELLO":
            check(call("input/keyevent", json.dumps({"key": ord(ch), "action": 1}))[0] == 200, "key queued")
        deadline = time.time() + 30
        while time.time() < deadline and screen_lines(call("memory/screen/text")[1])[-1:] != ["]HELLO"]:
            time.sleep(0.3)
        lines = screen_lines(call("memory/screen/text")[1])
        check(lines[-1:] == ["]HELLO"], "keys typed through the queue: %r" % lines[-3:])
        # Choosing the interpreter restarts it, and the answer comes once
        # the rebuilt slot has set itself up: a setting changed right after
        # it stays changed.
        check(call("interpreter/fp")[0] == 200, "Applesoft chosen")
        check(call("settings/update", json.dumps({"path": "Video/Init.Video.HgrMode", "value": "0x1"})) == (200, ""),
              "a setting changed right after the restart")
        def restarted():
            lines = screen_lines(call("memory/screen/text")[1])
            return "]HELLO" not in lines and lines[-1:] == ["]"]
        deadline = time.time() + 30
        while time.time() < deadline and not restarted():
            time.sleep(0.2)
        check(restarted(), "the restarted interpreter shows its prompt: %r" % screen_lines(call("memory/screen/text")[1]))
        check(setting("video/init.video.hgrmode") == (200, "1"), "the restart did not undo the setting")

        # Settings: read back, persisted into the default settings.
        folder = os.path.join(home, "Documents", "Ambrel")
        os.makedirs(folder, exist_ok=True)
        change = {"path": "Video/Init.Video.HgrMode", "value": "0x3", "persist": True}
        check(call("settings/update", json.dumps(change)) == (200, ""), "a setting changed and persisted")
        check(setting("video/init.video.hgrmode") == (200, "3"), "the setting reads back")
        defaults = os.path.join(folder, "settings", "default")
        with open(os.path.join(defaults, "video.cfg")) as f:
            cfg = f.read().split()
        check("hgrmode" in cfg and cfg[cfg.index("hgrmode") + 1] == "3", "the default settings hold it")
        call("settings/update", json.dumps({"path": "hardware/init.liverecording", "value": "true"}))
        check(setting("hardware/init.liverecording") == (200, "0"), "only 1 sets a flag")
        model = {"path": "hardware/current.cpu.model", "value": "65C02", "persist": True}
        check(call("settings/update", json.dumps(model)) == (200, ""), "the CPU model changed")
        print("the CPU model reads %r" % (setting("hardware/current.cpu.model"),))
        with open(os.path.join(defaults, "hardware.cfg")) as f:
            check("65C02" in f.read().split(), "the model is persisted as text")
        freezedir = setting("system/current.freezedir")
        check(freezedir[0] == 200 and freezedir[1] != "", "the freeze folder reads: %r" % (freezedir,))
        call("settings/update", json.dumps({"path": "system/current.freezedir", "value": "/tmp"}))
        check(setting("system/current.freezedir") == freezedir, "the freeze folder cannot be set")
        check(setting("no/such") == (200, ""), "an unknown setting is empty")
        for path, value in (("audio/init.master.mute", "1"), ("video/current.mousemovecamera.enabled", "1"),
                            ("system/current.suppressmenu", "1"), ("video/init.video.shrmode", "2")):
            call("settings/update", json.dumps({"path": path, "value": value}))
            check(setting(path) == (200, value), "%s reads back %s" % (path, value))
        call("settings/update", json.dumps({"path": "audio/init.master.mute", "value": "0"}))
        call("settings/update", json.dumps({"path": "video/current.mousemovecamera.enabled", "value": "0"}))
        check(setting("video/current.fullscreen") == (200, "0"), "the window is windowed")
        check(setting("video/current.rendermode") == (200, "2"), "the text screen has no render mode")

        # The window's picture.
        shot = os.path.join(folder, "s.png")
        check(call("window/screen", json.dumps({"path": shot})) == (200, ""), "window/screen answers")
        with open(shot, "rb") as f:
            w, h, _ = decode_png(f.read())
        check((w, h) == (1024, 576), "the picture is the whole window: %dx%d" % (w, h))
        verdict = subprocess.run(["pngcheck", shot], capture_output=True, text=True)
        check(verdict.returncode == 0, "pngcheck passes the picture: %s" % verdict.stdout.strip())
        outside = "/var/tmp/ambrel-control-%d.png" % os.getpid()
        status, body = call("window/screen", json.dumps({"path": outside}))
        check(status == 403 and "not below" in body and not os.path.exists(outside),
              "a path outside the user folder is refused: %d %r" % (status, body))
        check(call("window/screen", "notjson") == (400, ""), "a body that is not JSON is 400")
        shots = os.path.join(folder, "MyScreenshots")
        check(call("window/screenshot") == (200, ""), "window/screenshot answers")
        deadline = time.time() + 30
        while time.time() < deadline and not (os.path.isdir(shots) and any(
                n.startswith("screenshot-") and n.endswith(".png") for n in os.listdir(shots))):
            time.sleep(0.3)
        check(os.path.isdir(shots) and any(n.startswith("screenshot-") for n in os.listdir(shots)),
              "a screenshot in MyScreenshots")
        check(call("pause")[0] == 200, "pause")
        slowest = 0.0
        for _ in range(20):
            t = time.time()
            check(call("input/keyevent", json.dumps({"key": 65, "action": 1}))[0] == 200, "key while paused")
            slowest = max(slowest, time.time() - t)
        check(slowest < 0.1, "key requests on a paused slot answer within 100 ms: %.3f s" % slowest)
        check(call("window/screen", json.dumps({"path": "paused.png"}))[0] == 200, "a picture while paused")
        check(call("pause")[0] == 200, "resume")

        # The remote assembler: the source and the makefile go out as text
        # files; the bytes come back into memory.
        answers.append(json.dumps({"name": "main", "addr": 768, "data": "qQE=", "disk": False,
                                   "err": None}).encode())
        status, body = call("assembly/assemble", "LDA #1", ctype="text/plain")
        check(status == 200 and body == '{"address":768,"hex":["A9","01"],"length":2,"message":"main: 2 bytes '
              'assembled to memory address $0300","success":true}\n', "the assembly's answer: %d %r" % (status, body))
        path, request = sent[-1] if sent else ("", b"{}")
        files = json.loads(request).get("files", [])
        check(path == "/api/v1/asm/multifile" and [f["name"] for f in files] == ["main.s", "makefile"]
              and base64.b64decode(files[0]["data"]) == b"LDA #1"
              and files[1]["data"] == "Cm1haW4gPSAibWFpbi5zIgoJ" and not any(f["binary"] for f in files),
              "the service was sent main.s and the makefile as text: %r %r" % (path, files))
        check(call("memory/read/768") == (200, "169"), "the assembled byte is in memory")
        answers.append(json.dumps({"name": "main", "addr": 768, "data": "", "err": [
            {"message": "bad", "filename": "main.s", "line": 3}]}).encode())
        check(call("assembly/assemble", json.dumps({"code": "LDA"})) ==
              (400, "Assembly error(s):\nLine 3 in main.s: bad\n"), "assembly errors are 400")
        answers.append(json.dumps({"name": "io", "addr": 49152, "data": "qQE="}).encode())
        call("memory/write/49152/0")
        status, body = call("assembly/assemble", "LDA #1", ctype="text/plain")
        check(status == 500 and "I/O page" in body, "code for the I/O page is refused: %d %r" % (status, body))
        check(call("quit")[0] == 200, "quit answers")
        rc = p.wait(timeout=60)
        check(rc == 0, "quit ends the program with status 0, got %s" % rc)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    # A service whose certificate no trusted root vouches for.
    p, out, wid = start_trusting(untrusted_port)
    try:
        if wid is None:
            return
        status, body = call("assembly/assemble", "LDA #1", ctype="text/plain")
        check(status == 500 and body.startswith("Failed to call assembler API: ") and not untrusted_sent,
              "an untrusted certificate is refused before anything is sent: %d %r" % (status, body))
        check(call("quit")[0] == 200, "quit answers")
        p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        service.shutdown()
        untrusted.shutdown()


# The page a site elsewhere serves: an image and a text/plain fetch aimed
# at the control API on the loopback.
CROSS_SITE_PAGE = """<!doctype html><title>elsewhere</title>
<img src="http://127.0.0.1:%d/api/control/memory/write/768/1">
<script>
fetch("http://127.0.0.1:%d/api/control/paste", {method: "POST", mode: "no-cors",
      headers: {"Content-Type": "text/plain"}, body: "POKE 768,2\\r"})
  .finally(() => { document.title = "sent"; });
</script>"""


def cdp_evaluate(port, url, expression, deadline):
    """Opens `url` in the headless browser listening for the DevTools
    protocol on `port` and evaluates `expression` until it is true or the
    deadline passes; gives its last value."""
    import asyncio
    import json
    import urllib.request
    import websockets
    with urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:%d/json/new?about:blank" % port,
                                                       method="PUT"), timeout=30) as r:
        target = json.load(r)

    async def drive():
        async with websockets.connect(target["webSocketDebuggerUrl"], max_size=None) as ws:
            ids = iter(range(1, 1 << 30))

            async def send(method, params):
                i = next(ids)
                await ws.send(json.dumps({"id": i, "method": method, "params": params}))
                while True:
                    m = json.loads(await ws.recv())
                    if m.get("id") == i:
                        return m.get("result", {})

            await send("Page.navigate", {"url": url})
            value = None
            while time.time() < deadline:
                r = await send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
                value = r.get("result", {}).get("value")
                if value is True:
                    break
                await asyncio.sleep(0.3)
            return value
    return asyncio.run(drive())


def screen_lines(text):
    """The screen text route's lines without their trailing fill (blanks and
    DEL cells), and without the empty lines at the end."""
    lines = [line.rstrip(" \x7f") for line in text.split("\r\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def control_api_refusals_run(exe, home):
    """What the control API and the machine-status page refuse from outside:
    a foreign Host, requests a browser sent for a page of this machine (an
    Origin of another port, Sec-Fetch-Site same-site), a 33-bit address, a
    freeze file outside the user's folder, and an unknown profile, which is
    named with the known ones while the slot keeps its own and reboots to
    its prompt. With -inst-vms on its default port the status page answers
    beside the debugger (9503 and 9502), and refuses a foreign Host too."""
    import http.client
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", CONTROL_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % CONTROL_PORT)
            return

    def call(path, body=None, headers=None, port=CONTROL_PORT, prefix="/api/control/"):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        try:
            h = {"Host": "127.0.0.1:%d" % port}
            h.update(headers or {})
            c.request("GET" if body is None else "POST", prefix + path, body=body, headers=h)
            r = c.getresponse()
            return r.status, r.read().decode(errors="replace")
        finally:
            c.close()

    with running(exe, home, ["-control-port", "-inst-vms"]) as (p, out, wid):
        if wid is None:
            return
        end = time.monotonic() + 60
        while time.monotonic() < end and call("memory/write/768/42")[0] != 200:
            time.sleep(0.5)
        check(call("memory/read/768") == (200, "42"), "the slot's memory is set")
        for what, headers in (("a foreign Host", {"Host": "evil.example:%d" % CONTROL_PORT}),
                              ("a page of another port", {"Origin": "http://127.0.0.1:8000"}),
                              ("a same-site page", {"Sec-Fetch-Site": "same-site"})):
            status, _ = call("memory/write/768/169", headers=headers)
            check(status == 403, "%s is refused: %d" % (what, status))
        check(call("memory/read/768") == (200, "42"), "refused requests changed nothing")
        before = call("memory/read/0")
        status, text = call("memory/write/4294967296/65")
        check(status == 400 and "outside the 32-bit range" in text, "a 33-bit address is refused: %d %r" % (status, text))
        check(call("memory/read/0") == before, "address 0 is unchanged")
        status, text = call("system/freeze/restore", json.dumps({"path": "/etc/passwd"}))
        check(status == 403 and "not below the user folder" in text, "a host file is not restored: %d %r" % (status, text))
        profile = call("system/profile/get")
        status, text = call("system/profile/set/nonexistent")
        check(status == 400 and 'unknown profile "nonexistent"' in text and profile[1] in text,
              "an unknown profile is refused with the known ones: %d %r" % (status, text))
        check(call("system/profile/get") == profile, "the slot keeps its profile: %r" % (call("system/profile/get"),))
        check(call("system/reboot")[0] == 200, "the slot reboots")
        end = time.monotonic() + 90
        screen = ""
        while time.monotonic() < end:
            time.sleep(1)
            status, screen = call("memory/screen/text")
            if status == 200 and screen.rstrip().endswith("]"):
                break
        check(screen.rstrip().endswith("]"), "after the reboot the slot shows its prompt: %r" % screen[-200:])
        # The status page beside the debugger.
        status, page = call("", port=9503, prefix="/")
        check(status == 200 and "<table" in page, "the status page answers on 9503: %d" % status)
        with socket.socket() as s:
            check(s.connect_ex(("127.0.0.1", 9502)) == 0, "the debugger listens on 9502 beside it")
        check(not any(t.startswith("debugger: ") for t in out.texts()), "the debugger started: %r" %
              [t for t in out.texts() if "debugger" in t][:3])
        status, page = call("", port=9503, prefix="/", headers={"Host": "evil.example"})
        check(status != 200 and "<tr>" not in page, "the status page refuses a foreign Host: %d" % status)


def control_api_browser_run(exe, home):
    """A page of another site, opened in a real headless browser, fires an
    image and a text/plain POST at the control API on the loopback: both
    are refused, so the slot's memory is unchanged and nothing was pasted."""
    import shutil
    import urllib.request
    browser = shutil.which("chromium")
    if browser is None:
        print("SKIP: no chromium (scripts/setup.sh installs it)")
        return
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", CONTROL_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % CONTROL_PORT)
            return
    base = "http://127.0.0.1:%d/api/control/" % CONTROL_PORT

    def get(path):
        with urllib.request.urlopen(base + path, timeout=60) as r:
            return r.read().decode()

    site = os.path.join(home, "site")
    os.makedirs(site, exist_ok=True)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(CROSS_SITE_PAGE % (CONTROL_PORT, CONTROL_PORT))
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        site_port = s.getsockname()[1]
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        cdp_port = s.getsockname()[1]
    web = subprocess.Popen([sys.executable, "-m", "http.server", str(site_port), "--bind", "127.0.0.1"],
                           cwd=site, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    chrome = None
    with running(exe, home, ["-control-port"]) as (p, out, wid):
        try:
            if wid is None:
                return
            check(get("memory/write/768/169") == "169", "the slot's memory is set")
            profile = os.path.join(home, "chromium-profile")
            chrome = subprocess.Popen(
                [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-address=127.0.0.1",
                 "--remote-debugging-port=%d" % cdp_port,
                 "--host-resolver-rules=MAP evil.example 127.0.0.1", "about:blank"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 60
            while time.time() < deadline:
                with socket.socket() as s:
                    if s.connect_ex(("127.0.0.1", cdp_port)) == 0:
                        break
                time.sleep(0.3)
            sent = cdp_evaluate(cdp_port, "http://evil.example:%d/" % site_port,
                                'document.title === "sent" && document.images[0].complete', time.time() + 60)
            check(sent is True, "the page loaded and fired both requests: %r" % sent)
            # Pastes are typed in the order they came: once a line pasted
            # now has run, the page's POKE would have run before it.
            req = urllib.request.Request(base + "paste", data=b'PRINT "MA"+"RK"\r',
                                         headers={"Content-Type": "text/plain"})
            urllib.request.urlopen(req, timeout=60).close()
            marked = wait_until(lambda: "MARK" in screen_lines(get("memory/screen/text")), 60, 0.5)
            check(marked, "a paste of this site's own runs")
            check(get("memory/read/768") == "169", "the image's write and the posted POKE were refused")
            check("POKE 768,2" not in get("memory/screen/text"), "nothing was pasted")
        finally:
            if chrome is not None:
                chrome.terminate()
                chrome.wait(timeout=30)
            web.terminate()
            web.wait(timeout=30)


def file_appears(path, timeout, settle=1):
    """Waits up to `timeout` seconds for a file the program writes, then
    `settle` more for it to be written whole; whether it is there."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and not os.path.exists(path):
        time.sleep(0.5)
    time.sleep(settle)
    return os.path.exists(path)


def recording_records(data, limit=None):
    """The records of one recording block file, read by its framing: a list
    of (delta, kind, payload), each trailer checked against its header; the
    first `limit` of them when it is given."""
    records, i = [], 0
    while i < len(data) and (limit is None or len(records) < limit):
        check(i + 6 <= len(data), "a whole record header at %d" % i)
        delta = int.from_bytes(data[i:i + 3], "big")
        n = int.from_bytes(data[i + 3:i + 6], "big")
        body = data[i + 6:i + 6 + n]
        trailer = int.from_bytes(data[i + 6 + n:i + 9 + n], "big")
        if not (len(body) == n and trailer == n and n >= 4 and body[3:4] == b"#"):
            check(False, "record at %d framed whole (N %d, trailer %d)" % (i, n, trailer))
        # An escape is $FF and the byte less 128; the byte after one is never $FF.
        payload = body[4:]
        if b"\xff" in payload:
            parts = payload.split(b"\xff")
            out = bytearray(parts[0])
            for part in parts[1:]:
                out.append((part[0] + 128) % 256)
                out += part[1:]
            payload = out
        records.append((delta, body[:3].decode("latin-1"), bytes(payload)))
        i += 9 + n
    return records


def recording_syncs(records):
    """(cycles since the first record, PC) of every sync point."""
    at, out = 0, []
    for delta, kind, payload in records:
        at += delta
        if kind == "CPU":
            out.append((at, int.from_bytes(payload[:4], "big")))
    return out


def recording_run(exe, home):
    """A program's machine code recorded to disk with the recordings meta
    command: the first block file holds the full state (gzipped xz), then
    sync points of "MCK", "CPU", "MCK" with the loop's PC, the second sync
    point about 17,030 cycles after the first and then ten per emulated
    second, and the loop's stores to $2000 as memory records of old and new."""
    folder = os.path.join(home, "Documents", "Ambrel", "MyRecordings", "video001.rec")
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        enter(wid, "10 FOR I=0 TO 8: READ B: POKE 768+I,B: NEXT: CALL 768")
        enter(wid, "20 DATA 162,0,142,0,32,232,76,2,3")
        enter(wid, "RUN")
        time.sleep(2)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+r", "r")
        time.sleep(2)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+r", "space")
        first = os.path.join(folder, "block000001.s")
        written = file_appears(first, 30, settle=2)
        check(written, "the recording wrote %s: %r" % (first, os.listdir(home)))
        if not written:
            return
        names = sorted(n for n in os.listdir(folder) if n.endswith(".s"))
        # The blocks read whole until they hold a dozen sync points (the two
        # seconds fill hundreds of blocks); the rest only by their first record.
        records, synced = [], 0
        for name in names:
            block = recording_records(open(os.path.join(folder, name), "rb").read())
            records += block
            synced += sum(k == "CPU" for _, k, _ in block)
            if synced >= 12:
                break
        check(records and records[0][1] == "FUL", "the first record is the full state")
        if not records or records[0][1] != "FUL":
            return
        check(zlib.decompress(records[0][2], 16 + zlib.MAX_WBITS)[:6] == b"\xfd7zXZ\x00",
              "the full state is a gzipped xz freeze image")
        kinds = [k for _, k, _ in records[1:6]]
        check(kinds == ["DII", "MCK", "CPU", "MCK", "DII"], "a sync point follows: %r" % kinds)
        cpus = [p for _, k, p in records if k == "CPU"]
        check(all(len(p) == 40 for p in cpus), "sync points carry 40 bytes")
        syncs = recording_syncs(records)
        looping = [pc for _, pc in syncs[1:]]
        check(looping and all(0x302 <= pc <= 0x306 for pc in looping),
              "the sync points are in the loop: %r" % [hex(pc) for pc in looping[:8]])
        if len(syncs) >= 3:
            check(abs(syncs[1][0] - syncs[0][0] - 17030) < 200,
                  "the second sync point comes 17,030 cycles after the first: %d" % (syncs[1][0] - syncs[0][0]))
            # The last sync point is the stop's, whenever it came.
            gaps = [b[0] - a[0] for a, b in zip(syncs[1:-1], syncs[2:-1])]
            check(all(abs(g - 102048) < 200 for g in gaps), "then ten per emulated second: %r" % gaps[:5])
        stores = [p for _, k, p in records if k == "BMU" and p[:3] == b"\x00\x00\x02"]
        ok = 0
        for p in stores:
            # Two mempak records: header, address (2 bytes little-endian), value.
            if len(p) >= 11 and p[3] & 0x1F == 0x08 and p[4:6] == b"\x00\x20":
                new, old = p[6], p[10]
                ok += new == (old + 1) % 256
        check(ok > 100, "the loop's stores to $2000 are recorded as new = old + 1: %d" % ok)
        mocks = [p for _, k, p in records if k == "MCK"]
        check(mocks and all(len(p) == 30 for p in mocks),
              "the Mockingboard's two 6522 states ride on each sync point: %r" % sorted({len(p) for p in mocks}))
        for name in names[1:]:
            later = recording_records(open(os.path.join(folder, name), "rb").read(), limit=1)
            check(later and later[0][1] == "CPU", "%s begins with a sync point" % name)


def record_where_told_run(exe, home):
    """@video.record into a folder outside MyRecordings records there: the
    block files land in it, @scan.jumps lists the machine code's loop
    target (255 JMPs back to $0302) and an unknown recording is named once."""
    folder = os.path.join(home, "Documents", "Ambrel", "rec2")
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        enter(wid, '@video.record{"/local/rec2"}')
        # LDX #0 / INX / BEQ +3 / JMP $0302 / RTS: 255 jumps to $0302.
        enter(wid, "10 FOR I=0 TO 8: READ B: POKE 768+I,B: NEXT: CALL 768")
        enter(wid, "20 DATA 162,0,232,240,3,76,2,3,96")
        enter(wid, "RUN")
        time.sleep(1)
        enter(wid, "@video.stop{}")
        written = file_appears(os.path.join(folder, "block000001.s"), 30, settle=2)
        check(written, "the recording is in /local/rec2: %r" % os.listdir(os.path.join(home, "Documents", "Ambrel")))
        check(not os.path.exists(os.path.join(home, "Documents", "Ambrel", "MyRecordings", "rec2")),
              "nothing was recorded into MyRecordings/rec2")
        if not written:
            return
        enter(wid, '@scan.jumps{"/local/rec2",255}')
        rows = wait_until(lambda: (lambda r: r if r and any("$0302  255 times" in l for l in r) else None)(screen_text(wid)), 20, step=1)
        check(rows is not None, "@scan.jumps lists the loop's target: %r" % [l for l in (screen_text(wid) or []) if l.strip()][-6:])
        enter(wid, '@video.play{"/local/nosuch"}')
        time.sleep(2)
        rows = screen_text(wid) or []
        check(sum("No recording in /local/nosuch" in l for l in rows) == 1,
              "a missing recording is named once: %r" % [l for l in rows if l.strip()][-6:])


def slice_run(exe, home):
    """@video.slice typed at the prompt copies a stretch of a recording on
    disk into a new one: the slot's full state at the start, then the
    records up to the end, the first counted from the start."""
    source = os.path.join(home, "Documents", "Ambrel", "MyRecordings", "src.rec")
    os.makedirs(source)
    data = bytearray()
    for v in range(1, 10):
        # A store of v over v - 1 at $0300, a second after the one before.
        payload = bytes([0, 0, 2, 0x08, 0x00, 0x03, v, 0x08, 0x00, 0x03, v - 1])
        body = b"BMU#" + bytes(b for c in payload for b in ((0xFF, (c - 128) % 256) if c < 0x20 or c == 0xFF else (c,)))
        data += (1000000).to_bytes(3, "big") + len(body).to_bytes(3, "big") + body + len(body).to_bytes(3, "big")
    with open(os.path.join(source, "block000001.s"), "wb") as f:
        f.write(bytes(data))
    cut = os.path.join(home, "Documents", "Ambrel", "MyRecordings", "cut.rec", "block000001.s")
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        # Positional: END is a keyword and names no argument.
        enter(wid, '@video.slice{"/local/MyRecordings/src.rec","cut.rec",2500,6500}')
        written = file_appears(cut, 30)
        check(written, "the slice wrote %s: %r" % (cut, [r for r in screen_text(wid) if r.strip()][-4:]))
        if not written:
            return
        records = recording_records(open(cut, "rb").read())
        check(records and records[0][1] == "FUL", "the slice starts with the slot's full state")
        stores = [(d, p[6]) for d, k, p in records if k == "BMU"]
        check([v for _, v in stores] == [3, 4, 5, 6], "the stores of the stretch are copied: %r" % stores)
        check(stores and stores[0][0] == 500000, "the first counts from the start of the stretch: %r" % stores[:1])


def write_counting_disk(path):
    """A 140K boot disk whose boot sector counts at $2000, about three times
    a second, the count also in A (for the status page)."""
    code = bytes([0x01,
                  0xBD, 0x88, 0xC0,  # $0801 LDA $C088,X (the drive's motor off)
                  0xA9, 0x00,        # $0804 LDA #0
                  0x8D, 0x00, 0x20,  # $0806 STA $2000
                  0xA2, 0x00,        # $0809 LDX #0
                  0xA0, 0x00,        # $080B LDY #0
                  0x88,              # $080D DEY
                  0xD0, 0xFD,        # $080E BNE $080D
                  0xCA,              # $0810 DEX
                  0xD0, 0xF8,        # $0811 BNE $080B
                  0xEE, 0x00, 0x20,  # $0813 INC $2000
                  0xAD, 0x00, 0x20,  # $0816 LDA $2000
                  0x4C, 0x09, 0x08])  # $0819 JMP $0809
    sector = bytearray(256)
    sector[:len(code)] = code
    with open(path, "wb") as f:
        f.write(bytes(sector) + bytes(35 * 16 * 256 - 256))


def rewind_run(exe, home):
    """Live rewind: with -live-record a booted program is recorded in
    memory; Shift+Left plays the recording back five seconds and the
    machine runs on live from there, its memory as it was then; the live
    blocks saved with the recordings meta command are a recording a reader
    walks, in which recording went on after the rewind from the same state."""
    disk = os.path.join(home, "count.dsk")
    write_counting_disk(disk)
    port = free_port()

    def count():
        """The count in A while the machine is in the counting loop, read
        from the status page; None before it gets there."""
        try:
            page = urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10).read().decode("utf-8", "replace")
        except OSError:
            return None
        m = re.search(r"PC = \$([0-9a-f]{4}).*?this\.A = \$([0-9a-f]{2})", page)
        return int(m.group(2), 16) if m and 0x809 <= int(m.group(1), 16) <= 0x81B else None

    with running(exe, home, ["-live-record", "-inst-vms", "-inst-port", "127.0.0.1:%d" % port,
                             "-launch", disk]) as (p, out, wid):
        if wid is None:
            return
        shown = time.monotonic()
        # Five seconds back must still land after the first counts: 20
        # counts are about 6.5 s of the machine's time, however slowly it
        # runs.
        counted = wait_until(lambda: (count() or 0) >= 20, 120)
        check(counted, "the machine counted 20 times in its first 120 s: %r" % count())
        if not counted:
            return
        xdo(wid, "windowfocus", "--sync", str(wid))
        pressed = time.monotonic()
        xdo(wid, "key", "--window", str(wid), "shift+Left")
        check(out.wait_for("CPU State at resume: {", 30), "the rewind resumed live")
        # The state's lines follow the heading; a loaded machine prints them a
        # moment later.
        out.wait_match(r"\s*PC: \d+.*", 10)
        resumed = out.texts()
        at = resumed.index("CPU State at resume: {") if "CPU State at resume: {" in resumed else -1
        pc = re.search(r"PC: (\d+)", " ".join(resumed[at:at + 3])) if at >= 0 else None
        check(pc is not None and 0x809 <= int(pc.group(1)) <= 0x81B,
              "live execution resumed in the counting loop: %r" % resumed[at:at + 3])
        check(any(l.startswith("---> Buffering from memblock") for l in out.texts()),
              "the rewind read the live blocks")
        page = urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10).read().decode("utf-8", "replace")
        check("6502" in page, "the status page shows the slot on the 6502")
        # Recording goes on from the rewind point: two more counts are in it.
        resumed_at = (wait_until(lambda: [c for c in [count()] if c is not None], 30) or [None])[0]
        went_on = resumed_at is not None and \
            wait_until(lambda: (((count() or resumed_at) - resumed_at) % 256) >= 2, 60)
        check(went_on, "the machine counted on after the rewind: from %r to %r" % (resumed_at, count()))
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+r", "s")
        folder = os.path.join(home, "Documents", "Ambrel", "video001.rec")
        first = os.path.join(folder, "block00000.s")
        # The line follows the last block's file.
        out.wait_match(r"Created live -> disk recording .*", 30)
        saved = os.path.exists(first)
        check(saved, "the live blocks were saved as %s" % first)
        if not saved:
            return
        records = []
        for name in sorted(n for n in os.listdir(folder) if n.endswith(".s")):
            records += recording_records(open(os.path.join(folder, name), "rb").read())
        fulls = [i for i, r in enumerate(records) if r[1] == "FUL"]
        check(len(fulls) >= 2, "recording went on after the rewind with a full state: %d" % len(fulls))
        if len(fulls) < 2:
            return
        kept = sum(d for d, _, _ in records[:fulls[1]])
        check(kept < (pressed - shown - 4) * 1020484,
              "five seconds were taken back: %d cycles kept of at most %.1f s recorded" % (kept, pressed - shown))

        def counter(records, last):
            values = [p for _, k, p in records if k == "BMU" and len(p) >= 7 and p[4:6] == b"\x00\x20"]
            return values[-1][6] if last and values else (values[0][10] if values and len(values[0]) >= 11 else None)
        before = counter(records[:fulls[1]], True)
        after = counter(records[fulls[1]:], False)
        check(before is not None and after is not None and before == after,
              "the counter goes on from its value at the rewind point: %r then %r" % (before, after))


class Row:
    """A scenario: its name, its function, whether it runs the faulty build,
    and whether it is long (it types a long table or waits out a long
    stretch on purpose), which a parallel run starts first so that it does
    not end the run alone."""

    def __init__(self, name, fn, faulty=False, long=False):
        self.name, self.fn, self.faulty, self.long = name, fn, faulty, long


RATE = 44100  # the mixer's output rate: the file output and -pcm-out


@contextlib.contextmanager
def environment(name, value):
    """The environment variable set for the programs started in the block."""
    old = os.environ.get(name)
    os.environ[name] = value
    try:
        yield
    finally:
        if old is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = old


def audio_to_file(path):
    """The program's sound goes to a file (float32 stereo) while the block
    runs: AMBREL_AUDIO=file:PATH, as a user sets it."""
    return environment("AMBREL_AUDIO", "file:" + path)


def assemble(home, source, cfg):
    """The bytes of a ca65 source in testdata, linked with its ld65 config."""
    obj, out = os.path.join(home, "fixture.o"), os.path.join(home, "fixture.bin")
    subprocess.run(["ca65", "-o", obj, os.path.join(HERE, source)], check=True)
    subprocess.run(["ld65", "-C", os.path.join(HERE, cfg), "-o", out, obj], check=True)
    return open(out, "rb").read()


class Recording:
    """A raw stereo file the program writes, read as it grows: fmt "f"
    (float32, the file output) or "h" (16-bit, -pcm-out). `samples` holds the
    mean of the two channels; each read takes only the bytes written since
    the last one, so a wait that reads it every half second costs no more
    as the file grows."""

    def __init__(self, path, fmt):
        self.path, self.fmt, self.offset = path, fmt, 0
        self.samples = array.array("d")
        self.half = 0.5 / 32768.0 if fmt == "h" else 0.5

    def read(self):
        """Takes in what was written since the last read; the samples."""
        if not os.path.exists(self.path):
            return self.samples
        frame = 2 * struct.calcsize(self.fmt)
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        data = data[:len(data) - len(data) % frame]
        self.offset += len(data)
        both = array.array(self.fmt)
        both.frombytes(data)
        # The mean of the channel pairs, one C-level pass each (the same
        # values as (left + right) / 2 per pair).
        self.samples.extend(map(operator.mul, map(operator.add, both[0::2], both[1::2]),
                                itertools.repeat(self.half)))
        return self.samples


def mono(path, fmt):
    """The mean of the two channels of a raw stereo file: fmt "f" (float32,
    the file output) or "h" (16-bit, -pcm-out)."""
    return Recording(path, fmt).read()


def heard(samples, home, want):
    """sox's RMS amplitude and rough frequency of the longest stretch of
    sound in the samples (10 ms windows louder than 0.02, less one window at
    each end, its mean taken off), or None when there is no sound at all.
    sox estimates the frequency of a sine, so a square wave's harmonics are
    filtered off above 1.5 times the wanted pitch for that estimate."""
    win = RATE // 100
    loud = []
    for i in range(0, len(samples) - win, win):
        w = samples[i:i + win]
        m = sum(w) / win
        d = list(map(operator.sub, w, itertools.repeat(m)))
        loud.append((sum(map(pow, d, itertools.repeat(2))) / win) ** 0.5 > 0.02)
    best, start = (0, 0), None
    for i, on in enumerate(loud + [False]):
        if on and start is None:
            start = i
        elif not on and start is not None:
            best = max(best, (i - start, start))
            start = None
    length, first = best
    if length < 4:
        return None
    seg = samples[(first + 1) * win:(first + length - 1) * win]
    m = sum(seg) / len(seg)
    seg = list(map(operator.sub, seg, itertools.repeat(m)))
    rms = sox_stat(seg, home).get("RMS amplitude", 0.0)
    # The pitch is that of the pieces between the output's dropouts (on a
    # loaded machine the output may fill a late buffer with silence), each
    # piece weighted by its length.
    total, weighted = 0, 0.0
    for piece in between_dropouts(seg):
        f = sox_stat(piece, home, "sinc", "-%d" % int(want * 1.5)).get("Rough frequency", 0.0)
        total, weighted = total + len(piece), weighted + f * len(piece)
    return rms, (weighted / total if total else 0.0), length * 10


def between_dropouts(seg, gap=400, shortest=RATE // 50):
    """The pieces of a stretch between its dropouts (runs of at least `gap`
    equal samples: a buffer the output filled with silence), the pieces
    shorter than 20 ms left out."""
    # The runs of equal samples lie between the places where a sample
    # differs from the one before it.
    changes = itertools.compress(itertools.count(1), map(operator.ne, seg[1:], seg[:-1]))
    pieces, start, prev = [], 0, 0
    for i in itertools.chain(changes, [len(seg)]):
        if i - prev >= gap:
            pieces.append(seg[start:prev])
            start = i
        prev = i
    pieces.append(seg[start:])
    return [p for p in pieces if len(p) >= shortest]


def sox_stat(seg, home, *effects):
    """sox's RMS amplitude and rough frequency of mono samples, after the
    effects."""
    path = os.path.join(home, "stretch.raw")
    with open(path, "wb") as f:
        f.write(struct.pack("<%df" % len(seg), *seg))
    p = subprocess.run(["sox", "-t", "raw", "-r", str(RATE), "-e", "floating-point", "-b",
                        "32", "-c", "1", "-L", path, "-n", *effects, "stat"],
                       capture_output=True, text=True)
    found = re.findall(r"^(RMS\s+amplitude|Rough\s+frequency):\s+(\S+)", p.stderr, re.M)
    return {re.sub(r"\s+", " ", k): float(v) for k, v in found}


def sounds(samples, floor=0.01, gap_ms=30, first=0, found=None):
    """The stretches of sound in mono samples, as (first, end) sample
    indexes: samples louder than the floor, apart by less than the gap.
    With `found` (a list of [first, end] of the samples before `first`), the
    stretches of samples[first:] are added to it, as if all were scanned."""
    out, gap = ([] if found is None else found), RATE * gap_ms // 1000
    part = samples[first:] if first else samples
    loud = list(itertools.compress(itertools.count(first),
                                   map(operator.gt, map(abs, part), itertools.repeat(floor))))
    if loud:
        # A stretch ends where the next loud sample is a gap or more away.
        breaks = itertools.compress(itertools.count(1), map(operator.ge, map(operator.sub, loud[1:], loud[:-1]),
                                                            itertools.repeat(gap)))
        start = 0
        for end in itertools.chain(breaks, [len(loud)]):
            if out and loud[start] - out[-1][1] < gap:
                out[-1][1] = loud[end - 1] + 1
            else:
                out.append([loud[start], loud[end - 1] + 1])
            start = end
    return out if found is not None else [tuple(r) for r in out]


def recorded(path, fmt, wanted, timeout=30, floor=0.01):
    """Reads the recording the program writes until wanted(stretches of
    sound, samples) holds or the time is up; whether it held."""
    recording, found = Recording(path, fmt), []

    def holds():
        first = len(recording.samples)
        samples = recording.read()
        sounds(samples, floor, first=first, found=found)
        return wanted([tuple(r) for r in found], len(samples))
    return wait_until(holds, timeout, 0.5)


def ended(count, shortest_ms=0):
    """For recorded: `count` stretches of sound at least `shortest_ms` long,
    the last one over (the quiet after it longer than the gap that joins
    stretches)."""
    def wanted(got, length):
        got = [(a, b) for a, b in got if (b - a) * 1000 >= shortest_ms * RATE]
        return len(got) >= count and length - got[-1][1] > RATE // 10
    return wanted


def lasting(ms):
    """For recorded: a stretch of sound at least `ms` long (a tone that goes on)."""
    return lambda got, length: any((b - a) * 1000 >= ms * RATE for a, b in got)


def crossings(seg):
    """The pitch of a square wave from its rising zero crossings."""
    m = sum(seg) / len(seg)
    up = [i for i in range(1, len(seg)) if seg[i - 1] - m < 0 <= seg[i] - m]
    return (len(up) - 1) * RATE / (up[-1] - up[0]) if len(up) > 2 else 0.0


def tone_of(samples, first, end, home, want):
    """Pitch (sox, harmonics filtered off), length in ms and plateau (the
    largest level, in 16-bit steps) of one stretch of sound."""
    seg = samples[first:end]
    freq = sox_stat(seg, home, "sinc", "-%d" % int(want * 1.5)).get("Rough frequency", 0.0)
    return freq, (end - first) * 1000.0 / RATE, round(max(map(abs, seg)) * 32768)


def check_tone(samples, home, want, tolerance, what):
    """The recording holds a tone of the wanted pitch, louder than 0.05 RMS."""
    got = heard(samples, home, want)
    check(got is not None, "%s: the recording is not silent" % what)
    if got is None:
        return
    rms, freq, ms = got
    check(rms > 0.05, "%s: RMS %.3f above 0.05 (%d ms of sound)" % (what, rms, ms))
    check(abs(freq - want) <= tolerance,
          "%s: %.1f Hz, wanted %.1f +- %.1f" % (what, freq, want, tolerance))


def beep_run(exe, home):
    """PRINT CHR$(7) rings the bell: the file output and the -pcm-out
    recording both hold a 933 Hz tone (the bell's pitch)."""
    raw, pcm = os.path.join(home, "out.raw"), os.path.join(home, "out.pcm")
    with audio_to_file(raw), running(exe, home, ["-pcm-out", pcm]) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "PRINT CHR$(7)")
        for path, fmt in ((raw, "f"), (pcm, "h")):
            check(recorded(path, fmt, ended(1, 50)), "the bell is over in %s" % path)
    check(not any("Could not find voice" in l for l in out.texts()), "the slot has its voices")
    check_tone(mono(raw, "f"), home, 933, 933 * 0.02, "CHR$(7) in the file output")
    check_tone(mono(pcm, "h"), home, 933, 933 * 0.02, "CHR$(7) in the -pcm-out recording")


def music_run(exe, home):
    """The tone commands sound on the slot's voices, measured in the
    -pcm-out recording: a 1,000 Hz tone of 200 ms at the plateau of the
    master level 0.5, the same at half the plateau after @mixer.master{0.25},
    and after @mixer.mute{} the noise is silent while the default tone (the
    bell's voice) sounds 440 Hz for 500 ms."""
    pcm = os.path.join(home, "out.pcm")
    with running(exe, home, ["-pcm-out", pcm]) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        for line in ("@music.tone{1000,200}", "@mixer.master{0.25}", "@music.tone{1000,200}",
                     "@mixer.mute{}", "@music.noise{}", "@music.tone{}"):
            enter(wid, line)
            time.sleep(2)
    samples = mono(pcm, "h")
    got = sounds(samples)
    check(len(got) == 3, "three tones heard, the noise silent: %r" %
          [(a * 1000 // RATE, b * 1000 // RATE) for a, b in got])
    for (first, end), (hz, ms, level) in zip(got, ((1000, 200, 12287), (1000, 200, 6143),
                                                   (440, 500, None))):
        freq, length, plateau = tone_of(samples, first, end, home, hz)
        check(abs(freq - hz) <= 2, "tone of %d Hz: %.1f Hz" % (hz, freq))
        check(abs(length - ms) <= 20, "tone of %d ms: %.0f ms" % (ms, length))
        if level is not None:
            check(abs(plateau - level) <= 1, "plateau +-%d: +-%d" % (level, plateau))


def music_other_slot_run(exe, home):
    """A tone script run on another slot (@vm.exec) plays on that slot's
    voice: the shown slot's output stays silent, and the same tone typed in
    the shown slot is heard there."""
    pcm = os.path.join(home, "out.pcm")
    with running(exe, home, ["-pcm-out", pcm]) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, '@vm.exec{2,"@music.tone{800,400}"}')
        time.sleep(3)
        enter(wid, "@music.tone{800,400}")
        time.sleep(2)
    samples = mono(pcm, "h")
    got = sounds(samples)
    check(len(got) == 1, "one tone heard, the shown slot's own: %r" %
          [(a * 1000 // RATE, b * 1000 // RATE) for a, b in got])


def audio_stream_run(exe, home):
    """@audio.stream plays background music files, looping, in the -pcm-out
    recording: a 500 Hz WAV, then its Ogg Vorbis twin named with an
    upper-case extension in its place; a file of another kind answers 0 and
    stops the music."""
    folder = os.path.join(home, "Documents", "Ambrel")
    os.makedirs(folder, exist_ok=True)
    wav = os.path.join(folder, "tone.wav")
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "2", "sine", "500",
                    "vol", "0.5"], check=True)
    subprocess.run(["oggenc", "-Q", "-o", os.path.join(folder, "TONE.OGG"), wav], check=True)
    with open(os.path.join(folder, "notes.txt"), "w") as f:
        f.write("not music\n")
    pcm = os.path.join(home, "out.pcm")
    with at_prompt(exe, home, ["-pcm-out", pcm]) as session:
        if session is None:
            return
        wid, take = session
        for name in ("tone.wav", "TONE.OGG"):
            enter(wid, 'PRINT @audio.stream{file="/local/%s"}' % name)
            time.sleep(4)
        enter(wid, 'PRINT @audio.stream{file="/local/notes.txt"}')
        answer = lambda ls: [r.strip() for r in ls if r.strip()][-2:-1] == ["0"]
        rows = [r.strip() for r in machine_wait_text(wid, answer, 15) or [] if r.strip()]
        check(rows[-2:-1] == ["0"], "a file that is no music answers 0: %r" % rows[-4:])
    samples = mono(pcm, "h")
    got = [(a, b) for a, b in sounds(samples) if b - a > RATE]
    check(len(got) == 1 and got[0][1] - got[0][0] > 6 * RATE,
          "the music plays on from the first file through the second until the third: %r" %
          [(a * 1000 // RATE, b * 1000 // RATE) for a, b in sounds(samples)][:6])
    if got:
        first, end = got[0]
        # The WAV's first second, then the Ogg file's last before it stopped.
        for a, b, what in ((first + RATE // 5, first + RATE, "WAV"), (end - RATE, end - RATE // 5, "Ogg")):
            freq, ms, plateau = tone_of(samples, a, b, home, 500)
            check(abs(freq - 500) <= 1, "the %s music sounds 500 Hz: %.1f Hz" % (what, freq))
            check(plateau > 4000, "the %s music is not turned down: %d" % (what, plateau))


def speaker_loops_run(exe, home):
    """Applesoft's speaker loops run as tones of the synthesiser, heard in
    the -pcm-out recording: a FOR loop of 100 speaker reads sounds 86 Hz
    for 600 ms and leaves its variable at 101; a loop from 010 to 19 (a
    leading 0 is no octal) 60 ms; a sum of three reads 66 Hz for 24 ms."""
    pcm = os.path.join(home, "out.pcm")
    with at_prompt(exe, home, ["-pcm-out", pcm]) as session:
        if session is None:
            return
        wid, take = session
        programs = (["NEW", "10 FOR I = 1 TO 100 : S = PEEK(-16336) : NEXT I", "HOME", "RUN"],
                    ["NEW", "10 FOR I = 010 TO 19 : S = PEEK(-16336) : NEXT", "RUN"],
                    ["NEW", "10 S = PEEK(-16336) + PEEK(-16336) - PEEK(-16336)", "RUN"])
        for n, lines in enumerate(programs):
            for line in lines:
                enter(wid, line)
            time.sleep(2)
            if n == 0:
                # Typed once the run is over: RUN empties the key buffer
                # as it starts, so keys typed ahead of it may be lost.
                enter(wid, "PRINT I")
                time.sleep(1)
                rows = screen_text(wid)
                if rows is not None:
                    check(rows_from(rows, "]RUN") == ["]RUN", "]PRINT I", "101", "]"],
                          "the loop leaves I at 101: %r" % rows)
    samples = mono(pcm, "h")
    got = sounds(samples)
    check(len(got) == 3, "three tones heard: %r" % [(a * 1000 // RATE, b * 1000 // RATE) for a, b in got])
    for (first, end), (hz, ms) in zip(got, ((86, 600), (86, 60), (66, 24))):
        length = (end - first) * 1000.0 / RATE
        check(abs(length - ms) <= 20, "tone of %d ms: %.0f ms" % (ms, length))
        # Only the long tone has cycles enough for a pitch.
        if ms >= 600:
            freq = crossings(samples[first:end])
            check(abs(freq - hz) <= 0.5, "tone of %d Hz: %.2f Hz" % (hz, freq))


def bru_run(exe, home):
    """A synthesiser recording given to -launch plays on the slot's voices:
    port 1 at 660 Hz, volume 0.5 at 0 ms and 0 at 500 and 1,000 ms, heard
    as 500 ms bursts every second while the recording repeats."""
    def event(ms, op, value):
        return struct.pack("<I", ms)[:3] + bytes([1, op]) + value
    f64 = lambda v: struct.pack("<d", v)
    tune = os.path.join(home, "tune.bru")
    with open(tune, "wb") as f:
        f.write(event(0, 133, struct.pack("<q", 500)) + event(0, 130, f64(660)) +
                event(0, 129, f64(0.5)) + event(500, 129, f64(0)) + event(1000, 129, f64(0)))
    pcm = os.path.join(home, "out.pcm")
    with running(exe, home, ["-pcm-out", pcm, "-launch", tune]) as (p, out, wid):
        if wid is None:
            return
        # Eight bursts over, for six to measure (the first and the last left out).
        check(recorded(pcm, "h", ended(8), 40), "eight bursts heard")
    samples = mono(pcm, "h")
    got = sounds(samples)[:-1]  # the last may be cut off by the end
    check(len(got) >= 3, "the recording repeats: %d bursts" % len(got))
    for first, end in got[1:]:
        freq, length, _ = tone_of(samples, first, end, home, 660)
        check(abs(freq - 660) <= 2, "burst of 660 Hz: %.1f Hz" % freq)
        check(abs(length - 500) <= 20, "burst of 500 ms: %.0f ms" % length)
    # Spaced from the second burst on, as the lengths are: what sounds first
    # may be a blip of the slot's start-up before the recording's own first
    # burst, seen once in a loaded run 128 ms ahead of it.
    # The player times its events by the wall clock and the output is
    # written as the mixer renders: on a starved machine one gap can come
    # late by a scheduling delay. The period is the median gap; each gap
    # only has to show no burst lost or doubled.
    starts = [first * 1000.0 / RATE for first, _ in got[1:]]
    gaps = sorted(b - a for a, b in zip(starts, starts[1:]))
    if gaps:
        median = gaps[len(gaps) // 2]
        check(abs(median - 1000) <= 20, "bursts 1,000 ms apart: the median gap is %.0f ms" % median)
        check(all(abs(g - 1000) <= 250 for g in gaps), "every burst a second after the last: %r" % gaps)


def speaker_run(exe, home):
    """A booted disk whose boot sector toggles the speaker every 510 cycles
    is heard as a 1,000 Hz square wave."""
    sector = assemble(home, "speaker1k.s", "boot.cfg")
    disk = os.path.join(home, "speaker.dsk")
    with open(disk, "wb") as f:
        f.write(sector + bytes(35 * 16 * 256 - len(sector)))
    raw = os.path.join(home, "out.raw")
    with audio_to_file(raw), running(exe, home, ["-launch", disk]) as (p, out, wid):
        if wid is None:
            return
        check(recorded(raw, "f", lasting(3000), 60), "the speaker loop sounds for 3 s")
    check_tone(mono(raw, "f"), home, 1000, 10, "the booted speaker loop")


def mockingboard_run(exe, home):
    """A routine POKEd in from DATA lines and CALLed programs the
    Mockingboard's first PSG: its tone is heard at the programmed pitch."""
    code = list(assemble(home, "mbtone.s", "call.cfg"))
    raw = os.path.join(home, "out.raw")
    with audio_to_file(raw), running(exe, home) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        for n, i in enumerate(range(0, len(code), 20)):
            enter(wid, "%d DATA %s" % (100 + n, ",".join(str(b) for b in code[i:i + 20])))
        enter(wid, "10 FOR I = 768 TO %d: READ B: POKE I,B: NEXT: CALL 768" % (767 + len(code)))
        enter(wid, "RUN")
        check(recorded(raw, "f", lasting(2000), 60), "the Mockingboard's tone sounds for 2 s")
    check_tone(mono(raw, "f"), home, 1020484 / (16 * 128), 1020484 / (16 * 128) * 0.02,
               "the Mockingboard's channel A")


def tracker_run(exe, home):
    """-tracker opens the tracker: z sounds C4 (261.39 Hz, the period 244 of
    the Mockingboard's chip), Ctrl+Shift+S and Return save
    ~/Documents/Ambrel/untitled.sng (gzip of BSON holding that note), and
    Esc, Backspace, y, Return quit to the prompt, where an organ music
    string plays A4 (439.86 Hz) for 500 ms on the chip."""
    raw = os.path.join(home, "out.raw")
    song = os.path.join(home, "Documents", "Ambrel", "untitled.sng")
    with audio_to_file(raw), running(exe, home, ["-tracker"]) as (p, out, wid):
        if wid is None:
            return
        time.sleep(8)
        xdo(wid, "windowfocus", "--sync", str(wid))
        xdo(wid, "key", "--window", str(wid), "z")
        time.sleep(2)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+s")
        time.sleep(1)
        xdo(wid, "key", "--window", str(wid), "Return")
        time.sleep(2)
        for k in ("Escape", "BackSpace", "y", "Return"):
            xdo(wid, "key", "--window", str(wid), k)
            time.sleep(1)
        time.sleep(2)
        enter(wid, '@music.instrument{"/boot/templates/instruments/01_organ.snd"}')
        time.sleep(1)
        enter(wid, '@music.notes{"L3A4"}')
        time.sleep(3)
    check("Got note C0" in out.texts(), "z entered a note")
    check(os.path.exists(song), "the song was saved at %s" % song)
    if os.path.exists(song):
        check(subprocess.run(["gzip", "-t", song]).returncode == 0, "the song file is gzip")
        try:
            import bson
        except ImportError:
            bson = None
            print("SKIP: no python3-bson, the song's cells are not read")
        if bson is not None:
            import gzip
            doc = bson.decode(gzip.open(song).read())
            check(doc["P"][0]["T"][0]["N"][0] == {"N": "C", "O": 4, "I": 0, "V": 15},
                  "the saved cell: %r" % doc["P"][0]["T"][0]["N"][0])
    samples = mono(raw, "f")
    got = sounds(samples, floor=0.02)
    check(len(got) >= 2, "two notes heard: %r" % [(a * 1000 // RATE, b * 1000 // RATE) for a, b in got])
    if len(got) >= 2:
        first, end = got[0]
        freq = crossings(samples[first + RATE // 50:min(end, first + RATE // 4)])
        check(abs(freq - 261.39) <= 0.5, "z sounds C4 on the chip: %.2f Hz" % freq)
        first, end = got[-1]
        ms = (end - first) * 1000.0 / RATE
        freq = crossings(samples[first + RATE // 50:end - RATE // 50])
        check(abs(freq - 439.86) <= 0.5, "the music string's A4 on the chip: %.2f Hz" % freq)
        check(abs(ms - 500) <= 30, "the A4 of L3 lasts 500 ms: %.0f ms" % ms)


def tracker_export_run(exe, home):
    """In the tracker, z puts C4 on row 0; Ctrl+Shift+A exports the song as
    source (~/Documents/Ambrel/song-untitled.asm, CR LF lines), Ctrl+Shift+F
    and Return (address 4000) its data assembled alone, Ctrl+Shift+E and
    Return player and song together (the same file name, the jump table
    first)."""
    docs = os.path.join(home, "Documents", "Ambrel")
    src = os.path.join(docs, "song-untitled.asm")
    binary = os.path.join(docs, "untitled#0x4000.bin")
    data = b""
    with running(exe, home, ["-tracker"]) as (p, out, wid):
        if wid is None:
            return
        time.sleep(8)
        xdo(wid, "windowfocus", "--sync", str(wid))
        xdo(wid, "key", "--window", str(wid), "z")
        time.sleep(1)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+a")
        file_appears(src, 20)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+f")
        time.sleep(1)
        xdo(wid, "key", "--window", str(wid), "Return")
        # The song's data once its header and the C4 record are written.
        read = lambda: open(binary, "rb").read() if os.path.exists(binary) else b""
        record = bytes([0x00, 0xF4, 0xFF, 0x1F, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0x05])
        data = wait_until(lambda: read() if read().startswith(b"QSNGuntitled\x00") and record in read() else b"",
                          20) or read()
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+e")
        time.sleep(1)
        xdo(wid, "key", "--window", str(wid), "Return")
        time.sleep(3)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+backslash")  # the success pop-up
        time.sleep(4)
        for k in ("Escape", "BackSpace", "y", "Return"):
            xdo(wid, "key", "--window", str(wid), k)
            time.sleep(1)
        time.sleep(2)
    check(os.path.exists(src), "the source was exported to %s" % src)
    if os.path.exists(src):
        text = open(src, "rb").read()
        check(text.startswith(b"; This listing is generated by Cadenzio\r\n"), "the listing's first line")
        check(text.count(b"\n") == text.count(b"\r\n"), "the listing's lines end in CR LF")
    check(data[:13] == b"QSNGuntitled\x00" and data[13:16] == b"\x01\x00\x00",
          "the song data at $4000: %r" % data[:16])
    check(record in data, "the C4 piano record is in the song data")
    combined = open(binary, "rb").read() if os.path.exists(binary) else b""
    check(combined[:15:3] == b"\x4c" * 5 and record in combined,
          "player and song at $4000 begin with the jump table: %r" % combined[:16])


def mouse_capture_run(exe, home):
    """The stick mouse modes capture the cursor: the window keeps it at its
    centre whatever the pointer does, and the other modes set it free."""
    def pointer():
        p = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True)
        m = re.match(r"x:(\d+) y:(\d+)", p.stdout)
        return (int(m.group(1)), int(m.group(2))) if m else None
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, _ = session
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+m", "3")  # "GEOS stick"
        time.sleep(1)
        xdo(wid, "mousemove", "--window", str(wid), "40", "40")
        time.sleep(1)
        captured = pointer()
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+m", "6")  # "Off"
        time.sleep(1)
        xdo(wid, "mousemove", "--window", str(wid), "40", "40")
        time.sleep(1)
        free = pointer()
    check(captured is not None and abs(captured[0] - 512) < 8 and abs(captured[1] - 288) < 8,
          "a stick mode holds the cursor at the window's centre: %r" % (captured,))
    check(free == (40, 40), "mode Off frees the cursor: %r" % (free,))


def machine_wait_text(wid, wanted, timeout=30):
    """Reads the screen until wanted(lines) holds or the time is up; the
    last lines read (None without xclip)."""
    end = time.monotonic() + timeout
    lines = []
    while True:
        lines = screen_text(wid)
        if lines is None:
            return None
        if wanted(lines) or time.monotonic() > end:
            return lines
        time.sleep(0.5)


def shown_prompt(wid, prompt="]", timeout=60):
    """Reads the screen until its last row is the prompt, the slot booted
    and taking keys, and checks that it came; the lines read (None without
    xclip)."""
    lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == prompt, timeout)
    if lines is not None:
        check(lines[-1:] == [prompt], "the slot shows its %s prompt: %r" % (prompt, lines[-3:]))
    return lines


def machine_no_xclip():
    print("SKIP: no xclip, so the screen's text is not read")


def monitor_run(exe, home):
    """CALL -151 opens the monitor: the "*" prompt, a dump of a range in
    two lines, twenty disassembled lines, then Ctrl+C back to "]"; a second
    visit leaves through 3D0G."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        enter(wid, "CALL -151")
        lines = machine_wait_text(wid, lambda ls: any(l == "*" for l in ls))
        if lines is None:
            return machine_no_xclip()
        check("*" in lines, "CALL -151 shows the monitor's * prompt: %r" % lines[-6:])
        enter(wid, "300:A9 C1 20 ED FD 60")
        enter(wid, "300.30F")
        lines = machine_wait_text(wid, lambda ls: any(l.startswith("0308-") for l in ls))
        dump = [l for l in lines if re.fullmatch(r"030[08]-( [0-9A-F]{2}){8}", l)]
        check(len(dump) == 2 and dump[0].startswith("0300- A9 C1 20 ED FD 60"),
              "300.30F dumps two lines: %r" % dump)
        enter(wid, "300L")
        lines = machine_wait_text(wid, lambda ls: sum(1 for l in ls if re.match(r"03[0-9A-F]{2}- ", l)) >= 20)
        listed = [l for l in lines if re.match(r"03[0-9A-F]{2}- [0-9A-F]{2}( [0-9A-F]{2})* +[A-Z?]{3}", l)]
        check(len(listed) == 20 and listed[0].startswith("0300- A9 C1") and "LDA" in listed[0]
              and "JSR" in listed[1], "L lists twenty instructions: %d, %r" % (len(listed), listed[:3]))
        xdo(wid, "key", "--window", str(wid), "ctrl+c")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1].startswith("]"))
        check(bool(lines) and lines[-1].startswith("]"), "Ctrl+C returns to ]: %r" % lines[-3:])
        # Typed ahead while the monitor starts, the line still reaches it.
        enter(wid, "CALL -151")
        enter(wid, "3D0G")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1].startswith("]"))
        check(bool(lines) and lines[-1].startswith("]"), "3D0G typed ahead returns to ]: %r" % lines[-4:])


def machine_statements_run(exe, home):
    """WAIT ends once a key is pressed; CALL -936 clears the window; MON
    opens the monitor's "*" prompt, Ctrl+C leaves it to 40-column text;
    POKE 51 sets the prompt's character."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        enter(wid, "HOME")
        enter(wid, 'WAIT -16384,128:POKE -16368,0:PRINT "KEY"')
        time.sleep(2)
        lines = screen_text(wid)
        if lines is None:
            return machine_no_xclip()
        check("KEY" not in lines, "WAIT holds the line until a key: %r" % lines[-3:])
        xdo(wid, "key", "--window", str(wid), "a")
        lines = machine_wait_text(wid, lambda ls: "KEY" in ls)
        check("KEY" in lines, "WAIT ends after a key: %r" % lines[-3:])
        enter(wid, 'PRINT "GONE":CALL -936')
        lines = machine_wait_text(wid, lambda ls: "GONE" not in ls and bool(ls) and ls[-1] == "]")
        check("GONE" not in lines and lines[-1:] == ["]"], "CALL -936 clears the window: %r" % lines)
        enter(wid, "MON")
        lines = machine_wait_text(wid, lambda ls: "*" in ls)
        check("*" in lines, "MON shows the monitor's * prompt: %r" % lines[-3:])
        xdo(wid, "key", "--window", str(wid), "ctrl+c")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1].startswith("]"))
        check(bool(lines) and lines[-1].startswith("]"), "Ctrl+C leaves MON to ]: %r" % lines[-3:])
        # Back in 40 columns: 45 letters take two rows.
        enter(wid, 'HOME:PRINT "%s"' % ("X" * 45))
        lines = machine_wait_text(wid, lambda ls: "X" * 5 in ls)
        check(rows_from(lines, "X" * 40) == ["X" * 40, "X" * 5, "]"], "MON leaves to 40 columns: %r" % lines)
        enter(wid, "POKE 51,62")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == ">")
        check(lines[-1:] == [">"], "POKE 51,62 makes the prompt >: %r" % lines[-3:])


def control_port_taken():
    """True, with a SKIP line, when another program holds the control port."""
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", CONTROL_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % CONTROL_PORT)
            return True
    return False


def api_screen_text(wanted, timeout=20):
    """Reads the text screen through the control API (-control-port) until
    wanted(lines) holds or the time is up; the last lines read."""
    end, lines = time.monotonic() + timeout, []
    while True:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/api/control/memory/screen/text" % CONTROL_PORT,
                                        timeout=30) as r:
                lines = screen_lines(r.read().decode(errors="replace"))
        except OSError:
            lines = []
        if wanted(lines) or time.monotonic() > end:
            return lines
        time.sleep(0.5)


@contextlib.contextmanager
def at_api_prompt(exe, home):
    """The program with its control API (-control-port), once slot 0 shows
    its "]" prompt: (process, output, window id), or None when the port is
    taken or no window appeared."""
    if control_port_taken():
        yield None
        return
    with running(exe, home, ["-control-port"]) as (p, out, wid):
        if wid is None:
            yield None
            return
        check(api_screen_text(lambda ls: ls[-1:] == ["]"], 60)[-1:] == ["]"], "the slot shows its ] prompt")
        yield p, out, wid


def control_api_interpreters_run(exe, home):
    """The control API's interpreter route starts each interpreter it names,
    the shell among them, with its prompt once; another name is refused."""
    with at_api_prompt(exe, home) as session:
        if session is None:
            return
        p, out, wid = session
        for name, prompt in (("shell", "$"), ("logo", "?"), ("int", ">"), ("fp", "]")):
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/api/control/interpreter/%s" % (CONTROL_PORT, name),
                                            timeout=60) as r:
                    status = r.status
            except urllib.error.HTTPError as e:
                status = e.code
            check(status == 200, "interpreter/%s answers 200: %d" % (name, status))
            time.sleep(2)
            rows = [l for l in api_screen_text(lambda ls: ls[-1:] == [prompt], 20) if l.strip()]
            check(rows[-1:] == [prompt] and rows[-2:-1] != [prompt],
                  "interpreter/%s shows its prompt once: %r" % (name, rows[-3:]))
        try:
            urllib.request.urlopen("http://127.0.0.1:%d/api/control/interpreter/nosuch" % CONTROL_PORT, timeout=30)
            status = 200
        except urllib.error.HTTPError as e:
            status = e.code
        check(status == 404, "an unknown interpreter is refused: %d" % status)


def menu_disk_at_prompt_run(exe, home):
    """The menu's Insert blank acts at once at the "]" prompt: the drive
    holds the blank disk before any machine code runs."""
    with at_api_prompt(exe, home) as session:
        if session is None:
            return
        p, out, wid = session
        xdo(wid, "windowfocus", "--sync", str(wid))
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+period")
        time.sleep(1)
        # Hardware > Disks > Drive 1 > Insert blank.
        for key in ["Down"] * 4 + ["Return"] + ["Down"] * 3 + ["Return"] + ["Down"] * 4 + ["Return"] + \
                ["Down"] * 2 + ["Return"]:
            xdo(wid, "key", "--window", str(wid), key)
            time.sleep(0.15)
        time.sleep(1)
        enter(wid, "PRINT @disk.info{0}")
        rows = api_screen_text(lambda ls: any("blank_" in l.lower() for l in ls), 20)
        check(any("blank_" in l.lower() for l in rows),
              "the drive holds the blank disk at once: %r" % [l for l in rows if l.strip()][-4:])


def xlist_edit_run(exe, home):
    """F2 in XLIST's viewer hands the program to EDIT at the line shown:
    the program editor opens on the program (not on an empty file "0"),
    and the arrow keys move the viewer's cursor over a short program."""
    with at_api_prompt(exe, home) as session:
        if session is None:
            return
        p, out, wid = session
        xdo(wid, "windowfocus", "--sync", str(wid))
        for line in ("10 PRINT 1", "20 PRINT 2", "30 PRINT 3", "XLIST"):
            enter(wid, line)
        shown = api_screen_text(lambda ls: any("30  PRINT 3" in l for l in ls), 20)
        check(any("30  PRINT 3" in l for l in shown), "XLIST shows the program: %r" % shown[:6])
        for key in ("Down", "Down", "F2"):
            xdo(wid, "key", "--window", str(wid), key)
            time.sleep(0.3)
        edited = api_screen_text(lambda ls: any("EDIT" in l for l in ls[:2]) and any("20  PRINT 2" in l.upper() for l in ls), 20)
        check(any("20  PRINT 2" in l.upper() for l in edited) and not any("/local/0" in l.lower() for l in edited),
              "F2 opens the program editor on the program: %r" % [l for l in edited if l.strip()][:6])
        check(not os.path.exists(os.path.join(home, "Documents", "Ambrel", "0")), "no file named 0 is made")
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+q")
        back = api_screen_text(lambda ls: ls[-1:] == ["]"], 20)
        check(back[-1:] == ["]"], "the editor leaves to the prompt: %r" % back[-3:])


def applesoft_tools_run(exe, home):
    """HELP opens Applesoft's help page in the viewer, CAT the file manager
    on the work folder. Both run in the full-screen editor, which switches
    the text layer's copy flag off (the pointer is its own there), so their
    screens are read through the control API's text screen route. Escape
    leaves the viewer; in the file manager it climbs to the root and leaves
    from there; LANG alone is a syntax error."""
    if control_port_taken():
        return
    api_text = api_screen_text

    def at_prompt_again(what):
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "]", 20)
        if lines is not None:
            check(lines[-1:] == ["]"], "%s: %r" % (what, lines[-3:]))

    with running(exe, home, ["-control-port"]) as (p, out, wid):
        if wid is None:
            return
        check(api_screen_text(lambda ls: ls[-1:] == ["]"], 60)[-1:] == ["]"], "the slot shows its ] prompt")
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "HELP")
        check(out.wait_for("Looking for file: /boot/help/dialect/fp.hlp", 20), "HELP opens /boot/help/dialect/fp.hlp")
        lines = api_text(lambda ls: any("Floating Point BASIC Help" in l for l in ls)
                         and any(l.startswith("Graphics:") for l in ls))
        check(any("Floating Point BASIC Help" in l for l in lines) and any(l.startswith("Graphics:") for l in lines),
              "the viewer shows the page under its title: %r" % lines[:4])
        xdo(wid, "key", "--window", str(wid), "Escape")
        at_prompt_again("Escape leaves the viewer to ]")
        enter(wid, "CAT")
        check(out.wait_match(r">>> READING DIR: path=\[/?local/?\], pattern=\[\*\.\(.*", 20),
              "CAT lists the work folder")
        lines = api_text(lambda ls: any("lumoFile File Manager" in l for l in ls)
                         and any(l.startswith("MyScreenshots") for l in ls))
        check(any("lumoFile File Manager" in l for l in lines) and any(l.startswith("MyScreenshots") for l in lines),
              "the file manager lists the work folder: %r" % lines[:4])
        xdo(wid, "key", "--window", str(wid), "Escape")
        lines = api_text(lambda ls: any(l.startswith("local ") for l in ls))
        check(any(l.startswith("local ") for l in lines), "Escape climbs to the root: %r" % lines[:6])
        xdo(wid, "key", "--window", str(wid), "Escape")
        at_prompt_again("Escape at the root leaves the file manager to ]")
        enter(wid, "HOME:LANG")
        lines = machine_wait_text(wid, lambda ls: "?SYNTAX ERROR" in ls, 20)
        if lines is not None:
            # HOME has cleared the screen before LANG fails.
            check(lines == ["?SYNTAX ERROR", "]"], "LANG alone: %r" % lines)


def write_writer_disk(path):
    """A 140K disk image in DOS order whose boot sector shows READY, stops
    the motor and waits for a key, then starts the motor, writes $FF bytes
    over more than a whole track (Q7 high, a store to Q6 high per byte),
    stops the motor and shows DONE."""
    code = bytes([0x01,              # one sector to load, at $0800
                  0xA0, 0x00,        # $0801 LDY #0
                  0xB9, 0x80, 0x08,  # $0803 LDA $0880,Y
                  0xF0, 0x06,        # $0806 BEQ $080E
                  0x99, 0x00, 0x04,  # $0808 STA $0400,Y
                  0xC8,              # $080B INY
                  0xD0, 0xF5,        # $080C BNE $0803
                  0xBD, 0x88, 0xC0,  # $080E LDA $C088,X (motor off; X: the slot times 16)
                  0xAD, 0x00, 0xC0,  # $0811 LDA $C000
                  0x10, 0xFB,        # $0814 BPL $0811
                  0x8D, 0x10, 0xC0,  # $0816 STA $C010
                  0xBD, 0x89, 0xC0,  # $0819 LDA $C089,X (motor on)
                  0xBD, 0x8D, 0xC0,  # $081C LDA $C08D,X (Q6 high)
                  0xA9, 0xFF,        # $081F LDA #$FF
                  0x9D, 0x8F, 0xC0,  # $0821 STA $C08F,X (Q7 high: write mode)
                  0xA0, 0x20,        # $0824 LDY #32 (32 x 256 bytes)
                  0x84, 0x06,        # $0826 STY $06
                  0xA0, 0x00,        # $0828 LDY #0
                  0xA9, 0xFF,        # $082A LDA #$FF
                  0x9D, 0x8D, 0xC0,  # $082C STA $C08D,X
                  0x1D, 0x8C, 0xC0,  # $082F ORA $C08C,X
                  0x88,              # $0832 DEY
                  0xD0, 0xF5,        # $0833 BNE $082A
                  0xC6, 0x06,        # $0835 DEC $06
                  0xD0, 0xF1,        # $0837 BNE $082A
                  0xBD, 0x8E, 0xC0,  # $0839 LDA $C08E,X (read mode)
                  0xBD, 0x88, 0xC0,  # $083C LDA $C088,X (motor off)
                  0xA0, 0x00,        # $083F LDY #0
                  0xB9, 0x88, 0x08,  # $0841 LDA $0888,Y
                  0xF0, 0x06,        # $0844 BEQ $084C
                  0x99, 0x28, 0x04,  # $0846 STA $0428,Y
                  0xC8,              # $0849 INY
                  0xD0, 0xF5,        # $084A BNE $0841
                  0x4C, 0x4C, 0x08])  # $084C JMP $084C
    write_boot_disk(path, code, {0x80: "READY", 0x88: "DONE"})


def write_protect_run(exe, home):
    """A disk the user write-protects (the control API's toggle, as the menu
    has it) is neither changed nor saved: the booted writer's bytes leave
    the host file as it was and no image is written beside it, while the
    same writer on the unprotected disk has its disk saved once the motor
    stops."""
    import urllib.request
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", CONTROL_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % CONTROL_PORT)
            return
    if shutil.which("xclip") is None:
        return machine_no_xclip()

    def call(path):
        with urllib.request.urlopen("http://127.0.0.1:%d/api/control/%s" % (CONTROL_PORT, path),
                                    timeout=60) as r:
            return r.read().decode(errors="replace")

    def images(root):
        found = set()
        for folder, _, names in os.walk(root):
            found.update(os.path.join(folder, n) for n in names if n.lower().endswith((".woz", ".nib")))
        return found

    for protect in (False, True):
        what = "write-protected" if protect else "writable"
        run_home = os.path.join(home, what)
        # In the user folder, where a written disk may be saved.
        disks = os.path.join(run_home, "Documents", "Ambrel", "MyDisks")
        os.makedirs(disks)
        disk = os.path.join(disks, "writer.dsk")
        write_writer_disk(disk)
        with open(disk, "rb") as f:
            original = f.read()
        with running(exe, run_home, ["-control-port", "-launch", disk]) as (p, out, wid):
            if wid is None:
                return
            def shown(word):
                return lambda ls: any(l.startswith(word) for l in ls)
            lines = machine_wait_text(wid, shown("READY"), 60) or []
            check(shown("READY")(lines), "%s: the writer boots and waits: %r" % (what, lines[:3]))
            if not shown("READY")(lines):
                continue
            # A toggle asked for while the motor runs is carried out once it
            # has stopped (the writer stopped it before waiting).
            state = call("hardware/disk/wp/0/toggle" if protect else "hardware/disk/wp/0")
            end = time.monotonic() + 20
            while state != ("1" if protect else "0") and time.monotonic() < end:
                time.sleep(0.5)
                state = call("hardware/disk/wp/0")
            check(state == ("1" if protect else "0"), "%s: the drive says %r" % (what, state))
            before = images(run_home)
            xdo(wid, "windowfocus", "--sync", str(wid))
            xdo(wid, "key", "--window", str(wid), "space")
            lines = machine_wait_text(wid, shown("DONE"), 60) or []
            check(shown("DONE")(lines), "%s: the writer has written: %r" % (what, lines[:3]))
            # The motor stops two seconds after the writer let it go; a
            # changed disk is saved then. The protected disk's wait ends a
            # little after its lamp went dark, when a save would have come.
            if protect:
                shots = os.path.join(run_home, "Documents", "Ambrel", "MyScreenshots")
                dark = retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
                              lambda pic: lit(shrink(pic), LAMP_BOX) == 0, 30)
                check(dark is not None and lit(shrink(dark), LAMP_BOX) == 0, "%s: the motor stops" % what)
            made = wait_until(lambda: images(run_home) - before, 3 if protect else 20, 0.5)
            with open(disk, "rb") as f:
                kept = f.read() == original
            if protect:
                check(not made, "%s: no image is written: %r" % (what, sorted(made)))
                check(kept, "%s: the host file is as it was" % what)
            else:
                check(len(made) == 1, "%s: the written disk is saved: %r" % (what, sorted(made)))


def slot_pens_run(exe, home):
    """Each slot keeps its own last hi-res point: typed into slot 1 through
    the control API, HPLOT TO 5,1 continues from slot 1's (1,1), not from
    the (100,100) slot 0 drew in between, so row 1 of slot 1's page holds
    x = 1 to 6 (126 in its first byte: the line sets the dot after each of
    its points; one from (100,100) would end there with x = 5 and 6, 96)."""
    import urllib.request
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", CONTROL_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % CONTROL_PORT)
            return
    base = "http://127.0.0.1:%d/api/control/" % CONTROL_PORT

    def call(path, body=None):
        data = None if body is None else body.encode()
        req = urllib.request.Request(base + path, data=data)
        if data is not None:
            req.add_header("Content-Type", "text/plain")
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.read().decode(errors="replace")

    def typed(vm, line, answer):
        """Pastes the line into the slot and waits until its screen shows
        the answer (a paste types about ten keys a second)."""
        call("vm/%d" % vm)
        call("paste", line + "\r")
        end, lines = time.monotonic() + 60, []
        while time.monotonic() < end:
            lines = screen_lines(call("memory/screen/text"))
            if answer in lines:
                break
            time.sleep(0.5)
        return lines

    with running(exe, home, ["-control-port"]) as (p, out, wid):
        if wid is None:
            return
        check(api_screen_text(lambda ls: ls[-1:] == ["]"], 60)[-1:] == ["]"], "the slot shows its ] prompt")
        typed(2, 'HGR:HCOLOR=3:HPLOT 1,1:PRINT "ONE"', "ONE")
        typed(1, 'HGR:HCOLOR=3:HPLOT 100,100:PRINT "ZERO"', "ZERO")
        lines = typed(2, "HPLOT TO 5,1:PRINT PEEK(9216)", "126")
        check("126" in lines, "slot 1's HPLOT TO starts at its own (1,1): %r" % lines[-3:])
        call("vm/1")
        check(call("memory/read/9216") == "0", "slot 0's row 1 stays dark")


def zero_page_run(exe, home):
    """The zero page follows the interpreter's screen: PEEK(36) is the
    cursor's column, and a CALLed routine that prints through COUT ($FDED)
    prints on the interpreter's screen."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        enter(wid, "HOME")
        enter(wid, 'PRINT "ABCDEFGHIJ";:PRINT PEEK(36)')
        lines = machine_wait_text(wid, lambda ls: any(l.startswith("ABCDEFGHIJ") for l in ls))
        if lines is None:
            return machine_no_xclip()
        check("ABCDEFGHIJ10" in lines, "PEEK(36) after ten letters is 10: %r" % lines[:6])
        enter(wid, "HOME")
        enter(wid, "POKE 768,169:POKE 769,193:POKE 770,32:POKE 771,237:POKE 772,253:"
                   "POKE 773,96:CALL 768")
        lines = machine_wait_text(wid, lambda ls: "A" in ls or any(l.startswith("A]") for l in ls))
        check("A" in lines or any(l.startswith("A]") for l in lines),
              "a CALLed LDA #$C1 / JSR $FDED / RTS prints A: %r" % lines[:6])


def first_prompt_run(exe, home):
    """The boot program is gone at the first prompt: a one-line program
    runs alone and lists alone. A line typed while the splash shows is
    kept and runs at the prompt."""
    p, out, wid = start_program(exe, home)
    try:
        if wid is None:
            return
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "PRINT 6*7")
        lines = machine_wait_text(wid, lambda ls: "42" in ls)
        if lines is None:
            return machine_no_xclip()
        check("42" in lines, "a line typed during the splash runs at the prompt: %r" % lines[:6])
        enter(wid, "HOME")
        enter(wid, '10 PRINT "HI"')
        enter(wid, "RUN")
        lines = machine_wait_text(wid, lambda ls: "HI" in ls)
        check("HI" in lines and not any("AMBREL" in l for l in lines[1:]),
              "RUN prints HI and nothing of the boot program: %r" % lines[:6])
        enter(wid, "HOME")
        enter(wid, "LIST")
        lines = machine_wait_text(wid, lambda ls: any(l.startswith("10") for l in ls))
        numbered = [l for l in lines if re.match(r"\d+ ", l)]
        check(len(numbered) == 1 and numbered[0].startswith("10 "),
              "LIST shows the one line: %r" % numbered)
    finally:
        if wid is not None:
            send_delete_window(wid)
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def disk_folder_run(exe, home):
    """A disk given with -drive2 (no boot disk, so slot 0 stays at its
    prompt) is the file system's /disk1/: DOS 3.3's RWTS entry at $BD00,
    called from code the monitor deposits, reads its track 17, sector 0,
    and a write of sector 1 reaches the host file."""
    disk = os.path.join(home, "folder.dsk")
    sector = bytes((i * 5 + 3) & 0xFF for i in range(256))
    image = bytearray(35 * 16 * 256)
    image[17 * 16 * 256:17 * 16 * 256 + 256] = sector
    with open(disk, "wb") as f:
        f.write(bytes(image))
    with running(exe, home, ["-drive2", disk]) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "CALL -151")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "*")
        if lines is None:
            return machine_no_xclip()
        # The IOB at $0300: slot 6, drive 2, track 17, sector 0, buffer
        # $2000, read; the routine at $0320 hands it to RWTS.
        enter(wid, "300:01 60 02 00 11 00 00 00 00 20 00 00 01 FF")
        enter(wid, "320:A9 03 A0 00 20 00 BD 60")
        enter(wid, "320G")
        enter(wid, "30D")
        enter(wid, "2000.2007")
        lines = machine_wait_text(wid, lambda ls: any(l.startswith("2000-") for l in ls))
        want = "2000-" + "".join(" %02X" % b for b in sector[:8])
        check(want in lines, "RWTS reads the disk in drive 2: %r, want %r" % (lines[-6:], want))
        check("030D- 00" in lines, "RWTS answers success: %r" % lines[-8:])
        # A write of sector 1 goes back to the host file the disk came from.
        enter(wid, "2000:AA BB CC")
        enter(wid, "305:01")
        enter(wid, "30C:02 FF")
        enter(wid, "320G")
        enter(wid, "30D")
        lines = machine_wait_text(wid, lambda ls: any(l.startswith("030D- ") and l != "030D- FF"
                                                      for l in ls[-3:]))
        check("030D- 00" in lines[-3:], "the RWTS write answers success: %r" % lines[-6:])
        offset = (17 * 16 + 1) * 256
        end = time.monotonic() + 20
        written = b""
        while time.monotonic() < end and written != b"\xaa\xbb\xcc":
            written = open(disk, "rb").read()[offset:offset + 3]
            time.sleep(0.5)
        check(written == b"\xaa\xbb\xcc", "the sector reached the host file: %r" % written)


def rom_monitor_run(exe, home):
    """In machine mode (-profile apple2) the stand-in ROM's own monitor
    takes deposits, dumps a range eight bytes to a line and lists code."""
    with running(exe, home, ["-profile", "apple2"]) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid, "*")
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "300:A9 C1 20 ED FD 60")
        enter(wid, "300.30A")
        enter(wid, "300L")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "*" and
                                  any(l.startswith("0316-") for l in ls))
        if lines is None:
            return machine_no_xclip()
        check("0300- A9 C1 20 ED FD 60 00 00" in lines and "0308- 00 00 00" in lines,
              "the ROM's monitor dumps 300.30A in two lines: %r" % lines[:4])
        listed = [l for l in lines if re.match(r"03[0-9A-F]{2}-   ", l)]
        check(len(listed) == 20 and listed[0] == "0300-   A9 C1      LDA #$C1"
              and listed[1] == "0302-   20 ED FD   JSR $FDED" and listed[2].endswith("RTS"),
              "the ROM's monitor lists twenty instructions: %r" % listed[:3])


# Keys as automation, a pasting tool or a fast typist sends them: 1 ms apart.
FAST_KEYS = "1"


def fast_pattern(n):
    return "".join("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 36] for i in range(n))


def joined_from(rows, first):
    """The line on the screen from the last row that begins with `first`:
    that row and the rows it wrapped onto (each row before them full, 40 or
    80 columns)."""
    rows = rows_from(rows or [], first)
    text = rows[0] if rows else ""
    for prev, r in zip(rows, rows[1:]):
        if len(prev) not in (TEXT_COLUMNS, 2 * TEXT_COLUMNS):
            break
        text += r
    return text


def fast_typing_run(exe, home):
    """Every key typed 1 ms apart arrives, in order: 200 characters at the
    "]" prompt, a line typed while an error message shows, 60 characters
    into a running program's INPUT and the GET after it, and 60 into the
    monitor."""
    with reading_screen(exe, home, "typed lines") as session:
        if session is None:
            return
        wid, _ = session
        enter(wid, "HOME")
        shown_prompt(wid)
        line = "REM" + fast_pattern(197)
        enter(wid, line, FAST_KEYS)
        enter(wid, "XYZ", FAST_KEYS)  # a syntax error; the next line comes while it shows
        enter(wid, "PRINT 6*7", FAST_KEYS)
        rows = machine_wait_text(wid, lambda ls: ls[-2:] == ["42", "]"], 20)
        check(joined_from(rows, "]REM") == "]" + line,
              "200 characters typed 1 ms apart arrive whole: %r" % joined_from(rows, "]REM"))
        check(rows_from(rows, "]XYZ") == ["]XYZ", "?SYNTAX ERROR", "]PRINT 6*7", "42", "]"],
              "a line typed while an error shows arrives whole: %r" % rows_from(rows, "]XYZ"))

        enter(wid, "HOME")
        for typed in ("NEW", "10 INPUT A$", "20 PRINT LEN(A$)", "30 GET K$", '40 PRINT "GOT "K$', "RUN"):
            enter(wid, typed, FAST_KEYS)
        machine_wait_text(wid, lambda ls: ls[-1:] == ["?"], 20)
        answer = fast_pattern(60)
        enter(wid, answer, FAST_KEYS)
        xdo(wid, "type", "--delay", FAST_KEYS, "Q")
        rows = machine_wait_text(wid, lambda ls: ls[-1:] == ["]"] and "GOT Q" in ls, 20)
        check(rows_from(rows, "?")[-3:] == ["60", "GOT Q", "]"] and joined_from(rows, "?") == "?" + answer,
              "60 characters typed 1 ms apart reach INPUT, and the next key GET: %r" % rows_from(rows, "]RUN"))

        enter(wid, "CALL -151", FAST_KEYS)
        machine_wait_text(wid, lambda ls: ls[-1:] == ["*"], 20)
        deposit = "300:" + " ".join("%02X" % (i + 1) for i in range(16))
        enter(wid, deposit, FAST_KEYS)
        enter(wid, "300.30F", FAST_KEYS)
        rows = machine_wait_text(wid, lambda ls: any(l.startswith("0308-") for l in ls) and ls[-1:] == ["*"], 20)
        check(joined_from(rows, "*300:") == "*" + deposit and "0300- 01 02 03 04 05 06 07 08" in rows
              and "0308- 09 0A 0B 0C 0D 0E 0F 10" in rows,
              "60 characters typed 1 ms apart reach the monitor: %r" % rows[-6:])


def fast_typing_booted_run(exe, home):
    """On a booted machine (the stand-in ROM's monitor reading its keyboard
    latch) keys typed 1 ms apart wait until the machine takes them."""
    with running(exe, home, ["-profile", "apple2"]) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid, "*")
        xdo(wid, "windowfocus", "--sync", str(wid))
        deposit = "300:" + " ".join("%02X" % (i + 1) for i in range(16))
        enter(wid, deposit, FAST_KEYS)
        enter(wid, "300.30F", FAST_KEYS)
        rows = machine_wait_text(wid, lambda ls: any(l.startswith("0308-") for l in ls) and ls[-1:] == ["*"], 20)
        if rows is None:
            return machine_no_xclip()
        check(joined_from(rows, "*300:") == "*" + deposit and "0300- 01 02 03 04 05 06 07 08" in rows
              and "0308- 09 0A 0B 0C 0D 0E 0F 10" in rows,
              "60 characters typed 1 ms apart reach the booted machine's monitor: %r" % rows[-6:])


def plus_run(exe, home):
    """Extended commands typed at slot 0's prompt: @system.log writes its
    line on standard error under the slot's number, the redirection
    commands move the slot they act on and back, and a dropped .asm file
    assembles into memory, where CALL runs it."""
    source = os.path.join(home, "prog.asm")
    with open(source, "wb") as f:
        f.write(b"        LDA #$C1\r\n        STA $0428\r\n        RTS\r\n")
    stamp = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "
    with running(exe, home, ("-launch", source)) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, '@system.log{"a",1,"b"}')
        check(out.wait_match(stamp + "vm#1: a 1 b", 20), "@system.log writes its line")
        enter(wid, "@vm.redirect{3}")
        enter(wid, "@system.log{@vm.target{},@vm.id{}}")
        check(out.wait_match(stamp + "vm#\\d+: 3 3", 20), "redirected: target and id are slot 3")
        enter(wid, "@vm.default{}")
        enter(wid, "@system.log{@vm.target{},@vm.id{}}")
        check(out.wait_match(stamp + "vm#1: 1 1", 20), "back on slot 1")
        # The routine's store to the text page ($0428, row 8) outlives its
        # line: the next line, typed on row 1, leaves row 8 alone.
        enter(wid, "HOME")
        enter(wid, "CALL 16384")
        enter(wid, "@system.log{@mem.peek{16384},@mem.peek{1064}}")
        check(out.wait_match(stamp + "vm#1: 169 193", 20), "the launched program was assembled and ran")


def plus_machine_run(exe, home):
    """Extended commands on the slot's machine, read back through
    @system.log: the CPU's speed, an event counter bumped by 6502 stores, a
    condition trigger that calls its line once, the Disk II's drives
    (insert, info, swap) at the interpreter's prompt, and the file catalogue
    opened and left."""
    stamp = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} vm#1: "
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "@cpu.speed{2}")
        enter(wid, "@system.log{@cpu.speed{}}")
        check(out.wait_match(stamp + "2", 20), "@cpu.speed reads back 2")
        enter(wid, "@cpu.speed{1}")
        # LDX #10, STA $0300, DEX, BNE back, RTS at $0310.
        code = (162, 10, 141, 0, 3, 202, 208, 250, 96)
        enter(wid, ":".join("POKE %d,%d" % (784 + i, b) for i, b in enumerate(code)))
        enter(wid, '@counter.set{"write",768,3}')
        enter(wid, "CALL 784")
        enter(wid, "@system.log{@counter.value{3},@counter.value{3}}")
        check(out.wait_match(stamp + "11 0", 20), "ten stores and the set count 11, read once")
        # The user's own disk image, in the folder the program made at its start.
        with open(os.path.join(home, "Documents", "Ambrel", "x.dsk"), "wb") as f:
            f.write(bytes(143360))
        enter(wid, '@system.log{@disk.insert{1,"/local/x.dsk"},@disk.info{1}}')
        check(out.wait_match(stamp + "1 /local/x.dsk", 20), "drive 2 names the inserted disk")
        enter(wid, "@disk.swap{}")
        enter(wid, '@system.log{@disk.info{0},"-",@disk.info{1},"-"}')
        check(out.wait_match(stamp + "/local/x.dsk -  -", 20), "after the swap drive 1 has it")
        enter(wid, '5 @trigger.def{"PEEK(768)=1",1000,0}')
        enter(wid, "10 POKE 768,0:POKE 768,1:FOR I=1 TO 50:NEXT:POKE 768,0:POKE 768,1:END")
        enter(wid, '1000 @system.log{"fired"}:RETURN')
        enter(wid, "RUN")
        check(out.wait_match(stamp + "fired", 20), "the trigger called its line")
        time.sleep(2)
        fired = [l for l in out.texts() if re.fullmatch(stamp + "fired", l)]
        check(len(fired) == 1, "the trigger called its line once: %r" % fired)
        enter(wid, "@system.catalog{}")
        check(out.wait_match(r">>> READING DIR: path=\[.*", 20), "@system.catalog opens the catalogue")
        time.sleep(1)
        xdo(wid, "key", "--window", str(wid), "Escape")
        time.sleep(1)
        enter(wid, '@system.log{"back"}')
        check(out.wait_match(stamp + "back", 20), "Escape leaves it for the prompt")


def swap_key_run(exe, home):
    """Ctrl+Shift+Y swaps the drives of a machine with Disk II drives, at
    once at the "]" prompt: a disk put into drive 2 is in drive 1 with no
    machine code run."""
    stamp = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} vm#1: "
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        # The user's own disk image, in the folder the program made at its start.
        with open(os.path.join(home, "Documents", "Ambrel", "y.dsk"), "wb") as f:
            f.write(bytes(143360))
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, '@system.log{@disk.insert{1,"/local/y.dsk"},@disk.info{1}}')
        check(out.wait_match(stamp + "1 /local/y.dsk", 20), "drive 2 names the inserted disk")
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+y")
        time.sleep(0.5)
        enter(wid, '@system.log{@disk.info{0},"-",@disk.info{1},"-"}')
        check(out.wait_match(stamp + "/local/y.dsk -  -", 20), "after the swap key drive 1 has it")


def control_api_drives_run(exe, home):
    """The control API's insert, swap, eject and blank reach the Disk II
    drives at once at the "]" prompt, with no machine code run: each is
    read back with @disk.info right after it, and the eject's answer (drive
    1's disk) is already empty."""
    import json
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", CONTROL_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % CONTROL_PORT)
            return
    call = control_api_call
    stamp = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} vm#1: "
    # The user's own disk image, in the folder the program made at its start.
    disk = "/local/drives.dsk"
    with running(exe, home, ["-control-port"]) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        with open(os.path.join(home, "Documents", "Ambrel", "drives.dsk"), "wb") as f:
            f.write(bytes(143360))
        xdo(wid, "windowfocus", "--sync", str(wid))

        def drives(step):
            enter(wid, '@system.log{"%s",@disk.info{0},"-",@disk.info{1},"-"}' % step)

        call("hardware/disk/insert", json.dumps({"drive": 1, "filename": disk}))
        drives("inserted")
        check(out.wait_match(stamp + r"inserted  - .*drives\.dsk -", 20), "the insert put the disk into drive 2")
        call("hardware/disk/swap")
        drives("swapped")
        check(out.wait_match(stamp + r"swapped .*drives\.dsk -  -", 20), "the swap moved it to drive 1")
        answer = call("hardware/disk/eject/0")
        check(answer == "", "the eject answers with drive 1 empty: %r" % answer)
        drives("ejected")
        check(out.wait_match(stamp + r"ejected  -  -", 20), "the eject emptied drive 1")
        blank = call("hardware/disk/blank/1")
        drives("blank")
        check(out.wait_match(stamp + r"blank  - .+ -", 20), "the blank disk is in drive 2 (%s)" % blank)


def outside_smartport_protect_run(exe, home):
    """At the "]" prompt, with no machine code run, MCP's insert_disk puts a
    .po image into the SmartPort drive and get_mounted_disks lists it at
    once, eject_disk takes it out and the list no longer has it; the control
    API's write-protect toggle answers with a blank disk's new state."""
    import json
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", CONTROL_PORT)) == 0:
            print("SKIP: port %d is taken by another program" % CONTROL_PORT)
            return
    with mcp_stdio_program(exe, home) as (p, lines, read_until):
        asked = [0]

        def tool(name, args):
            asked[0] += 1
            p.stdin.write((json.dumps({"jsonrpc": "2.0", "id": asked[0], "method": "tools/call",
                                       "params": {"name": name, "arguments": args}}) + "\n").encode())
            p.stdin.flush()
            read_until(asked[0], 120)
            answer = lines[-1] if len(lines) == asked[0] else {}
            return "".join(c.get("text", "") for c in answer.get("result", {}).get("content", []))

        def smartport_listed():
            listing = tool("get_mounted_disks", {})
            return re.search(r"Drive 2 \(SmartPort[^\n]*\n  Path: [^\n]*hd\.po", listing) is not None, listing

        # The user's folder is made at start-up; the image goes in once the
        # first answer came.
        tool("get_mounted_disks", {})
        image = os.path.join(home, "Documents", "Ambrel", "hd.po")
        os.makedirs(os.path.dirname(image), exist_ok=True)
        with open(image, "wb") as f:
            f.write(bytes(143360))
        inserted = ""
        end = time.monotonic() + 30
        while "Disk inserted in drive 2" not in inserted and time.monotonic() < end:
            inserted = tool("insert_disk", {"drive": 2, "filename": image})
            if "Disk inserted" not in inserted:
                time.sleep(0.5)
        check("Disk inserted in drive 2" in inserted, "MCP: the SmartPort drive takes the image: %r" % inserted)
        listed, listing = smartport_listed()
        check(listed, "MCP: the list has the image at once: %r" % listing)
        ejected = tool("eject_disk", {"drive": 2})
        check("Disk ejected from drive 2" in ejected, "MCP: the eject is answered: %r" % ejected)
        listed, listing = smartport_listed()
        check(not listed, "MCP: the list no longer has the image: %r" % listing)
        check(p.poll() is None, "MCP: the program runs on")

    call = control_api_call
    with running(exe, home, ["-control-port"]) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        call("hardware/disk/blank/0")
        check(call("hardware/disk/wp/0") == "0", "the blank disk is writable")
        state = call("hardware/disk/wp/0/toggle")
        check(state == "1", "the toggle answers with the disk protected at once: %r" % state)
        state = call("hardware/disk/wp/0/toggle")
        check(state == "0", "the second toggle answers with it writable again: %r" % state)


def plus_draw_run(exe, home):
    """Drawing and colour commands typed at the prompt: a filled box on the
    lo-res screen read back with SCRN through @system.log and seen in a
    screenshot, its colour as the command's value, an unknown palette
    word's message on screen, on slot 1's when redirected there, and a
    folder made and entered with @dos."""
    stamp = r".*\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} vm#1: "
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "GR")
        enter(wid, "@fill.box{0,10,5,2,3}")
        enter(wid, "@system.log{SCRN(5,10),SCRN(6,10),SCRN(0,1),SCRN(0,11),SCRN(0,2)}")
        check(out.wait_match(stamp + "3 0 0 0 3", 20), "@fill.box fills rows 2 to 10 from x 0 to 5")
        # The screenshot shows the box as one block of one colour: the
        # middle of each of its lo-res blocks (21 x 12 pixels from x = 92)
        # alike, and unlike the black beside it.
        shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
        picture = snap(wid, out, shots, [])
        if picture is not None:
            rows = picture[2]

            def block(bx, by):
                x, y = TEXT_X0 + 21 * bx + 10, 12 * by + 6
                return tuple(rows[y][x * 4:x * 4 + 3])
            inside = [block(bx, by) for bx in range(6) for by in range(2, 11)]
            beside = [block(8, 5), block(3, 13)]
            alike = all(max(abs(a - b) for a, b in zip(c, inside[0])) < 48 for c in inside)
            check(alike and max(inside[0]) > 64 and all(max(c) < 48 for c in beside),
                  "the screenshot shows the one block: %r inside, %r beside" % (inside[:3], beside))
        enter(wid, "@fill.screen{5}")
        enter(wid, "@system.log{SCRN(0,0),SCRN(39,39),SCRN(0,40)=5}")
        check(out.wait_match(stamp + "5 5 0", 20), "@fill.screen fills the rows above the text window")
        enter(wid, 'X = @fill.box{0,10,5,2,3}: @system.log{"X",X}')
        check(out.wait_match(stamp + "X 3", 20), "the box yields its colour")
        enter(wid, "TEXT:HOME")
        enter(wid, '@color.palette{"foo"}')

        def refused(rows):
            return any("INVALID MODE: FOO" in r.upper() for r in rows)
        rows = machine_wait_text(wid, refused)
        if rows is not None:
            check(refused(rows), "@color.palette names the unknown word: %r" % rows)
            # Redirected, the command acts on slot 1 and says so there.
            enter(wid, "HOME")
            enter(wid, "@vm.redirect{2}")
            enter(wid, '@color.palette{"foo"}')
            time.sleep(1)
            xdo(wid, "key", "--window", str(wid), "ctrl+shift+2")
            other = machine_wait_text(wid, refused) or []
            check(refused(other), "ctrl+shift+2 shows the message on slot 1: %r" % other)
            xdo(wid, "key", "--window", str(wid), "ctrl+shift+1")
            # Slot 0's screen again: the lines typed there, no message.
            machine_wait_text(wid, lambda ls: any("@vm.redirect{2}" in r for r in ls) and not refused(ls))
            enter(wid, "@vm.default{}")
        enter(wid, '@dos.mkdir{"games"}')
        enter(wid, '@dos.cd{"games"}')
        enter(wid, '@system.log{@dos.cd{}}')
        check(out.wait_match(stamp + "local/games", 20), "@dos.cd stores the folder @dos.mkdir made")
        check(os.path.isdir(os.path.join(home, "Documents", "Ambrel", "games")),
              "the folder is made in the user's documents")
        # A sequential file written through the out channel, in the folder
        # @dos.cd entered; output after the close is the screen's again.
        enter(wid, '@dos.open{"notes"} : @dos.write{"notes"} : PRINT "HELLO" : @dos.close{"notes"}')
        notes = os.path.join(home, "Documents", "Ambrel", "games", "notes")
        check(file_appears(notes, 20) and open(notes, "rb").read() == b"HELLO\r\n",
              "@dos.write sends PRINT into the file: %r" % (open(notes, "rb").read() if os.path.exists(notes) else None))
        enter(wid, '@dos.open{"notes"} : @dos.append{"notes"} : PRINT "WORLD" : @dos.close{}')
        deadline = time.time() + 20
        while time.time() < deadline and open(notes, "rb").read() != b"HELLO\r\nWORLD\r\n":
            time.sleep(0.2)
        check(open(notes, "rb").read() == b"HELLO\r\nWORLD\r\n", "@dos.append adds a line after the old ones")
        # A DOS 3.3 image in the folder mounts as drive 1's folder.
        layout = os.path.join(home, "layout.json")
        with open(layout, "w") as f:
            json.dump({"order": "do", "files": [{"name": "README", "type": 0, "text": "HI\r"}]}, f)
        image = os.path.join(home, "Documents", "Ambrel", "games", "GAME.DSK")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "disk", "testdata", "appledisk.py"),
                        "dos-make", layout, image], check=True)
        enter(wid, '@dos.mount{"GAME.DSK"}')
        enter(wid, '@system.log{@dos.cd{}}')
        check(out.wait_match(stamp + "/disk0/", 20), "@dos.mount goes to the drive's folder")


def hires_dot(picture, x, y):
    """The colour of hi-res dot (x, y) in a screenshot: 3 x 3 window pixels
    a dot from x = 92, taken in the middle of the dot."""
    at = (92 + 3 * x + 1) * 4
    return tuple(picture[2][3 * y + 1][at:at + 3])


def hgr_colour_numbers_run(exe, home):
    """A hi-res page drawn with HCOLOR=3: the colour commands take 3 as its
    colour number. @color.rgba{3,...} turns it red, @color.reset{} brings
    back the colours it started with, and after @color.palette{"HGR"} a
    zone over the top half whose colour 3 is red shows red there and the
    page's own white below; the last column shows as the others do."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        enter(wid, "HGR:HCOLOR=3:FOR Y=0 TO 159:HPLOT 0,Y TO 279,Y:NEXT")
        white = lambda c: min(c) > 180
        red = lambda c: c[0] > 200 and c[1] < 60 and c[2] < 60
        top = [(x, y) for x in (0, 140, 279) for y in (0, 40, 95)]
        bottom = [(x, y) for x in (0, 140, 279) for y in (96, 130, 159)]

        def colours(pic):
            return [hires_dot(pic, x, y) for x, y in top + bottom]
        start = retake(take, lambda pic: all(map(white, colours(pic))), 30)
        if start is None:
            return
        first = colours(start)
        check(all(map(white, first)), "HCOLOR=3 draws the page white to its last column: %r" % first)
        enter(wid, "@color.rgba{3,255,0,0}")
        turned = retake(take, lambda pic: all(map(red, colours(pic))), 20)
        if turned is None:
            return
        check(all(map(red, colours(turned))), "@color.rgba{3,...} turns the HCOLOR=3 page red: %r" % colours(turned))
        enter(wid, "@color.reset{}")
        back = retake(take, lambda pic: colours(pic) == first, 20)
        if back is None:
            return
        check(colours(back) == first, "@color.reset{} brings back the colours the page started with: %r, "
              "at first %r" % (colours(back)[:3], first[:3]))
        enter(wid, '@color.palette{"HGR"}')
        enter(wid, "@zone.create{1,0,0,279,95}")
        enter(wid, "@zone.rgba{1,3,255,0,0}")

        def banded(pic):
            c = colours(pic)
            return all(map(red, c[:len(top)])) and c[len(top):] == first[len(top):]
        zoned = retake(take, banded, 20)
        if zoned is None:
            return
        check(banded(zoned), "the zone's colour 3 is red in the top half only: %r above, %r below"
              % (colours(zoned)[:3], colours(zoned)[len(top):len(top) + 3]))


def image_draw_ordered_run(exe, home):
    """@image.draw with method 7 (the ordered dither) of an all-white
    picture fills the hi-res page to its last column: the dots at x = 279
    are lit as those at x = 0 are."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        # The user puts a white picture of the page's size in their folder.
        folder = os.path.join(home, "Documents", "Ambrel")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "white.png"), "wb") as f:
            f.write(encode_png(280, 192, [b"\xff" * 4 * 280] * 192))
        enter(wid, "HGR")
        enter(wid, '@image.draw{image="/local/white.png",method=7}')
        # Every window pixel of the first and last dots, on rows of the
        # picture above the text lines.
        rows = (5, 60, 120, 155)

        def edge(pic, x):
            return [tuple(pic[2][3 * y + k][(92 + 3 * x + j) * 4:(92 + 3 * x + j) * 4 + 3])
                    for y in rows for k in range(3) for j in range(3)]
        lit_all = lambda cs: all(min(c) > 150 for c in cs)
        picture = retake(take, lambda pic: lit_all(edge(pic, 0)) and lit_all(edge(pic, 279)), 30)
        if picture is None:
            return
        check(lit_all(edge(picture, 0)), "method 7 draws the white picture: %r" % edge(picture, 0)[:3])
        check(lit_all(edge(picture, 279)), "method 7 lights the last column, x = 279: %r" % edge(picture, 279)[:9])


def logo_prompt(wid, shown=None, timeout=60):
    """Reads the screen until Logo's ? prompt is its last row, after the row
    `shown` when given (the launched workspace's last answer), and checks
    that it came; the lines read (None without xclip)."""
    lines = machine_wait_text(wid, lambda ls: ls[-1:] == ["?"] and (shown is None or shown in ls), timeout)
    if lines is not None:
        check(lines[-1:] == ["?"] and (shown is None or shown in lines),
              "Logo ran the workspace to its ? prompt%s: %r" % (" after %s" % shown if shown else "", lines[-4:]))
    return lines


def logo_answered(lines, line, answer):
    """Whether the typed line's last showing has the answer on the row below."""
    at = [i for i, l in enumerate(lines) if l.endswith(line)]
    return bool(at) and at[-1] + 1 < len(lines) and lines[at[-1] + 1] == answer


def logo_answers(lines, typed):
    """Checks that each typed line stands on the screen with its answer on
    the row below it."""
    for line, answer in typed:
        check(logo_answered(lines, line, answer), "%s answers %s: %r" % (line, answer, lines))


def logo_reporters(exe, home):
    """Reporters on words, lists, numbers and truth values answer typed
    lines at the Logo prompt."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    typed = (("print count [a [b c] d]", "3"), ("print uppercase \"abc", "ABC"), ("print char 65", "A"),
             ("print memberp \"b [a B c]", "1"), ("show sin 30", "0.5000001943375613"),
             ("print round -2.5", "-3"), ("print and 6 3", "2"), ("print remainder -7 3", "-1"),
             ("print equalp [1] [2]", "0"), ("print numberp \"12abc", "1"),
             ("print intquotient 7 0", "DIVISION BY ZERO"))
    lines = logo_typed(exe, home, [l for l, _ in typed], answers=dict(typed))
    if lines is not None:
        logo_answers(lines, typed)


def logo_turn_past_every_range(exe, home):
    """A turn past every number range ends and leaves the turtle heading by
    the angle's remainder (RT 1E30 kept subtracting 360 before, and the
    slot answered nothing again)."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    typed = (("rt 1.0e30 print heading", "120"), ("print 3 + 4", "7"))
    lines = logo_typed(exe, home, [l for l, _ in typed], answers=dict(typed))
    if lines is not None:
        logo_answers(lines, typed)


def logo_typed(exe, home, typed, workspace=("print \"ready",), answers=None, name="start.lgo"):
    """Starts Logo from a workspace file of the given lines (CR LF ends),
    types the lines at the "?" prompt (an entry that is a tuple names keys
    pressed one after another; the next one is typed once a line's answer
    in `answers` shows) and gives the screen's rows, or None when there is
    no window or no clipboard."""
    answers = answers or {}
    start = os.path.join(home, name)
    os.makedirs(os.path.dirname(start), exist_ok=True)
    with open(start, "wb") as f:
        f.write("".join(line + "\r\n" for line in workspace).encode())
    with running(exe, home, ("-launch", start)) as (p, out, wid):
        if wid is None:
            return None
        if logo_prompt(wid, "ready" if workspace[-1:] == ("print \"ready",) else None) is None:
            machine_no_xclip()
            return None
        xdo(wid, "windowfocus", "--sync", str(wid))
        for line in typed:
            if isinstance(line, tuple):
                for key in line:
                    xdo(wid, "key", "--window", str(wid), key)
                    time.sleep(0.5)
            else:
                xdo(wid, "type", "--delay", "100", line)
                xdo(wid, "key", "--window", str(wid), "Return")
            if line in answers:
                machine_wait_text(wid, lambda ls: logo_answered(ls, line, answers[line]) and ls[-1:] == ["?"])
            else:
                time.sleep(2)
        lines = screen_text(wid)
        if lines is None:
            machine_no_xclip()
        return lines


def logo_launch_odd_names(exe, home):
    """A workspace whose folder and name hold a blank and a "-" is launched
    whole: its procedures are there at the prompt."""
    lines = logo_typed(exe, home, ["sq 7"], workspace=("to sq :n", "print :n * :n", "end", "print \"ready"),
                       answers={"sq 7": "49"}, name=os.path.join("my games", "two-up 1.lgo"))
    if lines is None:
        return
    check("FILE NOT FOUND" not in " ".join(lines).upper(), "the launched file was found: %r" % lines[-8:])
    check("49" in lines, "the launched file's procedure answers: %r" % lines[-8:])


def logo_workspace_files(exe, home):
    """A launched workspace keeps a transcript and saves the workspace with
    the exact bytes (CR LF between lines, none after the last); erall,
    then load of the saved file and of a copy with bare line feeds, define
    again; catch, make and the file commands answer as typed."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    folder = os.path.join(home, "Documents", "Ambrel")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "lf.lgo"), "wb") as f:
        f.write(b"to tri :n\noutput :n * 3\nend\n")
    workspace = ("dribble \"/local/out", "print \"hello", "print sum 2 3", "show sum 0.1 0.2",
                 "print [a [b c] d]", "show [a [b c] d]", "pprop \"p \"k [1 2]", "pps",
                 "print (word \"caf char 233)", "nodribble",
                 "to dbl :n", "output :n * 2", "end", "make \"x 5", "save \"/local/WS")
    typed = (("cleartext", None), ("catch \"oops [throw \"OOPS] print \"ok", "ok"),
             ("make \"a", "NOT ENOUGH INPUTS TO MAKE"), ("erall", None), ("load \"/local/ws", "DEFINED dbl"), ("print dbl 4", "8"),
             ("load \"/local/lf", "DEFINED tri"), ("print tri 4", "12"), ("erase :x", ":X IS NOT DEFINED"),
             ("open \"nofile print filelen \"nofile", "0"), ("setread \"nofile", "FILE NOT FOUND"))
    answered = [t for t in typed if t[1] is not None]
    lines = logo_typed(exe, home, [l for l, _ in typed], workspace, dict(answered))
    if lines is None:
        return
    logo_answers(lines, answered)
    read = lambda name: open(os.path.join(folder, name), "rb").read() \
        if os.path.exists(os.path.join(folder, name)) else None
    check(read("out") == b"hello \r\n5 \r\n0.30000000000000004 \r\na b c d \r\n[a [b c] d] \r\n"
          b"PPROP \"p \"k [1 2]\r\ncaf\xc3\xa9 \r\n",
          "the transcript holds what was shown, in UTF-8: %r" % read("out"))
    check(read("ws.lgo") == b"TO dbl :n\r\noutput :n * 2\r\nEND\r\n\r\nMAKE \"x 5",
          "save wrote the workspace's exact bytes: %r" % read("ws.lgo"))


def logo_console_input(exe, home):
    """Keys pressed in the window reach Logo's keyboard reporters through
    the slot's keyboard: readword echoes, rubs out on BackSpace and ends on
    Return; readchar takes one key without echoing it; Ctrl+C ends a
    readword and a receive that waits for ever, back at the "?" prompt."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    typed = ("make \"w readword", ("h", "BackSpace", "i", "Return"), "print :w",
             "print readchar", ("shift+a",),
             "make \"z readword", ("x", "ctrl+c"), "print \"back",
             "channel \"c", "print receive \"c", ("ctrl+c",), "print \"free")
    # The lines whose answer shows without more keys wait for it.
    lines = logo_typed(exe, home, typed, answers={"print :w": "i", "print \"back": "back", "print \"free": "free"})
    if lines is None:
        return
    logo_answers(lines, (("make \"w readword", "i"), ("print :w", "i"), ("print readchar", "A"),
                         ("make \"z readword", "x"), ("print \"back", "back"), ("print \"free", "free")))
    at = [i for i, l in enumerate(lines) if l.endswith("print readchar")]
    check(bool(at) and at[-1] + 2 < len(lines) and lines[at[-1] + 2].startswith("?"),
          "readchar echoes nothing: one A, then the prompt: %r" % lines)
    for line in ("?print \"back", "?print \"free"):
        check(line in lines, "Ctrl+C gave the prompt back for %s: %r" % (line, lines))


def logo_run_control(exe, home):
    """A running procedure ends on Ctrl+C, back at the "?" prompt; pause
    suspends a procedure and co runs it on from the statement after it;
    setwrite leaves print on the screen; exit restarts the slot in its
    default machine, at the "]" prompt."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    workspace = ("to spin", "while 1 = 1 [make \"n 1]", "end",
                 "to halves", "print 1", "pause", "print 2", "end")
    typed = ("cleartext", "spin", ("ctrl+c",), "print \"back", "halves", "print 4", "co",
             "open \"w setwrite \"w print writepos", "close \"w")
    lines = logo_typed(exe, home, typed, workspace, {"print \"back": "back", "co": "2",
                                                     "open \"w setwrite \"w print writepos": "0"})
    if lines is None:
        return
    logo_answers(lines, (("print \"back", "back"), ("print 4", "4"), ("co", "2"), ("print writepos", "0")))
    check("?print \"back" in lines, "Ctrl+C ended the running procedure at the prompt: %r" % lines)
    at = [i for i, l in enumerate(lines) if l == "?halves"]
    check(bool(at) and lines[at[-1] + 1:at[-1] + 3] == ["1", "PAUSED IN halves"],
          "pause suspends the procedure by name: %r" % lines)
    start = os.path.join(home, "start.lgo")
    with running(exe, home, ("-launch", start)) as (p, out, wid):
        if wid is None:
            return
        logo_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "exit")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "]")
        if lines is None:
            return machine_no_xclip()
        check(bool(lines) and lines[-1] == "]", "exit restarted the slot at the \"]\" prompt: %r" % lines)


def logo_property_lists(exe, home):
    """Property lists typed at the Logo prompt: keys match in any case and
    keep their first spelling, pps lists them as pprop lines, and a
    transcript started by dribble holds what pps printed; one data file
    opened under two spellings of its name is one open file."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    setup = ("pprop \"box \"Size [4 5]", "pprop \"box \"SIZE [6 7]", "dribble \"/local/props")
    typed = (("print gprop \"box \"size", "6 7"), ("print namep \"box", "1"), ("print namep \"bag", "0"),
             ("pps", "PPROP \"box \"Size [6 7]"),
             ("open \"/local/Data open \"/local/data", "FILE ALREADY OPEN"))
    lines = logo_typed(exe, home, setup + tuple(l for l, _ in typed) + ("nodribble", "closeall"),
                       answers=dict(typed))
    if lines is not None:
        logo_answers(lines, typed)
        transcript = os.path.join(home, "Documents", "Ambrel", "props")
        data = open(transcript, "rb").read() if os.path.exists(transcript) else b""
        check(b"PPROP \"box \"Size [6 7]\r\n" in data and data.startswith(b"\r\n6 7 \r\n"),
              "the transcript holds the answers: %r" % data)


def logo_lput_build(exe, home):
    """A list built one LPUT at a time in a launched workspace is read at
    the prompt; a value it grew from keeps its items."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    workspace = ("make \"l []", "repeat 2000 [make \"l lput repcount :l]", "make \"s lput \"z butfirst :l",
                 "print \"ready")
    typed = (("print count :l", "2000"), ("print item 1234 :l", "1234"), ("print last :l", "2000"),
             ("print count :s", "2000"), ("print last :s", "z"))
    lines = logo_typed(exe, home, [l for l, _ in typed], workspace, dict(typed))
    if lines is not None:
        logo_answers(lines, typed)


@contextlib.contextmanager
def logo_window(exe, home):
    """Logo launched from a one-line workspace and focused, its window's id
    given (None without a window)."""
    start = os.path.join(home, "start.lgo")
    with open(start, "wb") as f:
        f.write(b"print \"ready\r\n")
    with running(exe, home, ("-launch", start)) as (p, out, wid):
        if wid is not None:
            logo_prompt(wid, "ready")
            xdo(wid, "windowfocus", "--sync", str(wid))
        yield wid


def logo_slots_and_routines(exe, home):
    """One shared variable table serves every slot: share in slot 0 is read
    in slot 1 (switched to Logo with LANG LOGO), a make there hides it for
    that slot only, and slot 0 still reads the shared value; a routine
    transmits on a channel the typed line receives from."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    with logo_window(exe, home) as wid:
        if wid is None:
            return
        for line in ("cleartext", "share \"count 5", "channel \"c logo [transmit \"c 5] print receive \"c"):
            enter(wid, line)
        # The typed line wraps at the screen's 40 columns.
        lines = machine_wait_text(wid, lambda ls: logo_answered(ls, "eceive \"c", "5") and ls[-1:] == ["?"])
        if lines is None:
            return machine_no_xclip()
        logo_answers(lines, (("eceive \"c", "5"),))
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+2")
        # Slot 1, made now, at its own ] prompt.
        shown_prompt(wid)
        enter(wid, "LANG LOGO")
        lines = machine_wait_text(wid, lambda ls: "Welcome to Ovalind!" in ls and bool(ls) and ls[-1] == "?")
        check(bool(lines) and lines[-1] == "?", "slot 1 runs Logo: %r" % lines)
        answers = (("?print :count", "5"), ("make \"count 7 print :count", "7"))
        for line in ("print :count", "make \"count 7 print :count"):
            enter(wid, line)
        lines = machine_wait_text(wid, lambda ls: all(logo_answered(ls, l, a) for l, a in answers)) or []
        logo_answers(lines, answers)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+1")
        # Slot 0's screen again, its channel's answer on it.
        machine_wait_text(wid, lambda ls: logo_answered(ls, "eceive \"c", "5") and ls[-1:] == ["?"])
        enter(wid, "(print \"zero :count)")
        lines = machine_wait_text(wid, lambda ls: logo_answered(ls, "(print \"zero :count)", "zero 5")) or []
        logo_answers(lines, (("(print \"zero :count)", "zero 5"),))


def logo_run(exe, home):
    """A Logo workspace given to -launch restarts slot 0 in Logo: the file's
    lines run as typed (a definition, then a call of it), lines typed
    afterwards answer at the "?" prompt, and the machine-status page lists
    the slot as Logo. The screen is read back through a drag selection and
    the clipboard."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    demo = os.path.join(home, "demo.lgo")
    with open(demo, "w") as f:
        f.write("to double :n\r\noutput :n * 2\r\nend\r\nprint double 4\r\n")
    port = free_port()
    typed = (("print 3 + 4", "7"), ("print sum 1 2 + 3", "6"), ("(print 1 2 3)", "1 2 3"),
             ("sum 1 2", "I DON'T KNOW WHAT TO DO WITH 3"), ("foo", "I DON'T KNOW HOW TO FOO"),
             ("print |", "UNRECOGNIZED TOKEN AT POS 6"))
    with running(exe, home, ("-launch", demo, "-inst-vms", "-inst-port", "127.0.0.1:%d" % port)) as (p, out, wid):
        if wid is None:
            return
        logo_prompt(wid, "8")
        xdo(wid, "windowfocus", "--sync", str(wid))
        lines = []
        for line, answer in typed:
            xdo(wid, "type", "--delay", "100", line)
            xdo(wid, "key", "--window", str(wid), "Return")
            lines = machine_wait_text(wid, lambda ls: logo_answered(ls, line, answer) and ls[-1:] == ["?"])
            if lines is None:
                return machine_no_xclip()
        check("DEFINED double" in lines and "8" in lines,
              "the workspace ran: %r" % lines)
        if "8" in lines:
            check(any(l.startswith("?") for l in lines[lines.index("8") + 1:]),
                  "the ? prompt follows the output: %r" % lines)
        logo_answers(lines, typed)
        page = urllib.request.urlopen("http://127.0.0.1:%d/any/path" % port, timeout=30).read().decode()
        check("<tr><td>0</td>" in page and "<td>Logo</td>" in page.split("<tr><td>0</td>", 1)[-1].split("</tr>")[0],
              "the machine-status page lists slot 0 as Logo: %r" % page[:2000])


def logo_turtle(exe, home):
    """A launched workspace drives the turtle: the first drawing command
    shows the picture with the split text window below it, where the
    reporters answer at the track's end (a shown turtle too); the line the
    turtle drew rises from the picture's centre and nothing lies below it."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    start = os.path.join(home, "turtle.lgo")
    with open(start, "wb") as f:
        f.write(b"rt 90 print heading\r\ncs fence fd 96 print ypos\r\ncs ht fd 0.1 print ypos\r\n"
                b"window cs ht fd 10 savepic \"/local/pic\r\nsetpc 15 fd 50\r\n")
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with running(exe, home, ("-launch", start)) as (p, out, wid):
        if wid is None:
            return
        if logo_prompt(wid, "0.10000000149011612") is None:
            return machine_no_xclip()
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "print ypos")
        lines = machine_wait_text(wid, lambda ls: logo_answered(ls, "print ypos", "60") and ls[-1:] == ["?"])
        for answer in ("90", "96", "0.10000000149011612", "60"):
            check(answer in lines, "the text window shows %s: %r" % (answer, lines))
        picture = snap(wid, out, shots, [])
        if picture is None:
            return
        if os.environ.get("AMBREL_KEEP_SHOTS"):
            shutil.copy(os.path.join(shots, sorted(os.listdir(shots))[-1]), os.environ["AMBREL_KEEP_SHOTS"])
        w, h = picture[0], picture[1]
        cx, cy = w // 2, h // 2
        above = lit(picture, (cx - 6, cy - 120, cx + 6, cy - 10))
        below = lit(picture, (cx - 6, cy + 30, cx + 6, cy + 150))
        check(above > 20 and below == 0,
              "the line rises from the centre, nothing below: %d above, %d below" % (above, below))
    # The picture saved on the way: one xz stream of the turtle's record,
    # which a launch of the file draws again.
    pic = os.path.join(home, "Documents", "Ambrel", "pic.qvf")
    check(os.path.exists(pic), "savepic wrote %s" % pic)
    if not os.path.exists(pic):
        return
    import lzma
    record = lzma.decompress(open(pic, "rb").read()).decode()
    check(record.startswith('{"homePosition":[0,0,0],"position":[0,10,0],"viewDir":[0,1,0],"upDir":[0,0,-1],'
                            '"rightDir":[1,0,0],"track":[{"commandType":20,"Hidden":false},'
                            '{"commandType":5,"floatVal":10,"Hidden":false}],"hideTurtle":true,"colorPen":23,'
                            '"colorFill":23,"fontSize":10,"fontDepth":1,"fontStretch":1,"fontFill":true,'
                            '"TurtleDefinition":['), "the picture's record: %r" % record[:300])
    with running(exe, home, ("-launch", pic)) as (p, out, wid):
        if wid is None:
            return
        logo_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "print ypos")
        lines = machine_wait_text(wid, lambda ls: logo_answered(ls, "print ypos", "10") and ls[-1:] == ["?"]) or []
        logo_answers(lines, (("print ypos", "10"),))



def logo_session(exe, home, workspace=("print \"ready",)):
    """Logo started from a workspace file of the lines, at its "?" prompt
    after the last one's answer, for a with-block that gets (window id, a
    function that takes the next snap), or None without a window or xclip."""
    start = os.path.join(home, "start.lgo")
    with open(start, "wb") as f:
        f.write("".join(line + "\r\n" for line in workspace).encode())
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")

    @contextlib.contextmanager
    def session():
        with running(exe, home, ("-launch", start)) as (p, out, wid):
            if wid is None:
                yield None
                return
            if logo_prompt(wid, "ready") is None:
                machine_no_xclip()
                yield None
                return
            xdo(wid, "windowfocus", "--sync", str(wid))
            yield wid, lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else [])
    return session()


def logo_typed_answer(wid, line, answer):
    """Types the line at the "?" prompt and waits for its answer; the rows."""
    enter(wid, line)
    return machine_wait_text(wid, lambda ls: logo_answered(ls, line, answer) and ls[-1:] == ["?"]) or []


def logo_type_text(exe, home):
    """The turtle's 3-D text draws in the window with the slot's fonts: the
    word shows where the picture was blank, the turtle moves on by it, and a
    saved picture keeps it."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    with logo_session(exe, home) as got:
        if got is None:
            return
        wid, take = got
        lines = logo_typed_answer(wid, "cs ht print xpos", "0")
        blank = take()
        logo_typed_answer(wid, "settypesize 40 type \"HELLO pr 1", "1")
        lines = logo_typed_answer(wid, "print xpos > 100", "1")
        check(logo_answered(lines, "print xpos > 100", "1"), "the text moves the turtle on: %r" % lines[-4:])
        word = take()
        if blank is None or word is None:
            return
        w, h = word[0], word[1]
        # The text starts at the centre and runs to the right, above the
        # split text window.
        box = (w // 2 - 10, h // 4, w - 10, h * 3 // 4)
        check(changed(blank, word, box) > 500, "the word is drawn: %d pixels changed" % changed(blank, word, box))
        logo_typed_answer(wid, "savepic \"/local/word print \"saved", "saved")
    pic = os.path.join(home, "Documents", "Ambrel", "word.qvf")
    check(os.path.exists(pic), "savepic wrote %s" % pic)
    if os.path.exists(pic):
        import lzma
        record = lzma.decompress(open(pic, "rb").read()).decode()
        check(record.count('"commandType":46') == 5, "the picture keeps the five characters: %r" % record[:400])


def logo_camera(exe, home):
    """Logo's camera moves the picture the window draws: camzoom, camorbit,
    setcampos and camturtle (aiming at the turtle) each change it."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    with logo_session(exe, home) as got:
        if got is None:
            return
        wid, take = got
        logo_typed_answer(wid, "cs ht repeat 4 [fd 80 rt 90] print \"drawn", "drawn")
        before = take()
        pictures = []
        for line, word in (("camzoom 2", "zoomed"), ("camzoom 1 camorbit [30 0]", "orbited"),
                           ("setcampos [0 0 900]", "moved"), ("cs ht fd 150 rt 90 fd 150 camturtle", "aimed")):
            logo_typed_answer(wid, "%s print \"%s" % (line, word), word)
            pictures.append((line, take()))
        if before is None or any(pic is None for _, pic in pictures):
            return
        w, h = before[0], before[1]
        box = (0, 0, w, h * 3 // 4)
        last = before
        for line, pic in pictures:
            check(changed(last, pic, box) > 500, "%s changes the picture: %d pixels" % (line, changed(last, pic, box)))
            last = pic


def spectrum_first_start(exe, home):
    """A new user's first Spectrum start: the release notes show, one Escape
    leaves them, the machine reaches its copyright line and ctrl+shift+z
    saves it."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
        print("SKIP: spectrum_first_start needs opense-basic's ROM")
        return
    with running(exe, home, ["-profile", "zx-spectrum-48k"], notes=True) as (p, out, wid):
        if wid is None:
            return
        check(out.wait_for("Release notes shown", 120), "the first start shows the release notes")
        time.sleep(2)
        xdo(wid, "windowfocus", "--sync", str(wid))
        xdo(wid, "key", "--window", str(wid), "Escape")
        check(out.wait_for("Release notes closed", 10), "one Escape leaves the notes")
        rows = spectrum_rows_when(wid, home, ("", "\u00a9 1981 Nine Tiles Networks Ltd"))
        check(rows == ("", "\u00a9 1981 Nine Tiles Networks Ltd"), "the machine starts: %r" % (rows,))


def release_notes_every_profile(exe, home):
    """A new user's first start on every machine profile shows the release
    notes, their heading and the way out on the screen, and one Escape
    leaves them."""
    rc, listing, _ = run([exe, "-list-profiles"], home)
    profiles = re.findall(r"^ (\S+) ", listing, re.M)
    check(rc == 0 and len(profiles) >= 10, "the profiles are listed: %r" % listing)
    for profile in profiles:
        if profile.startswith("zx-") and not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
            print("SKIP: %s needs opense-basic's ROM" % profile)
            continue
        fresh = os.path.join(home, profile)
        os.mkdir(fresh)
        with running(exe, fresh, ["-profile", profile], notes=True) as (p, out, wid):
            if wid is None:
                continue
            check(out.wait_for("Release notes shown", 120), "%s: the first start shows the notes" % profile)
            xdo(wid, "windowfocus", "--sync", str(wid))
            shots = os.path.join(fresh, "Documents", "Ambrel", "MyScreenshots")
            # The notes fill the screen on their blue ground: the yellow
            # heading on the first lines, the white text below it.
            blue = lambda r, g, b: b > 80 and r < 40 and g < 40
            yellow = lambda r, g, b: r > 150 and g > 150 and b < 100
            white = lambda r, g, b: min(r, g, b) > 150
            picture = retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
                             lambda pic: counted(pic, (100, 20, 920, 560), blue) > 300000)
            if picture is not None:
                counts = (counted(picture, (100, 20, 920, 560), blue), counted(picture, (92, 18, 400, 40), yellow),
                          counted(picture, (92, 45, 920, 210), white))
                check(counts[0] > 300000 and counts[1] > 300 and counts[2] > 2000,
                      "%s: the notes show, heading and text (blue, yellow, white pixels): %r" % (profile, counts))
            xdo(wid, "key", "--window", str(wid), "Escape")
            check(out.wait_for("Release notes closed", 10), "%s: one Escape leaves the notes" % profile)

def logo_edit(exe, home):
    """EDIT in a launched workspace: a new procedure typed below its TO line
    and saved with Ctrl+Shift+O is defined without a DEFINED line and lists
    with pops; a line the reader refuses opens the editor again (its
    message in the title bar), so a line typed then is text, and Quit with
    No leaves the workspace as it was."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    with logo_window(exe, home) as wid:
        if wid is None:
            return

        def keys(*names):
            for n in names:
                xdo(wid, "key", "--window", str(wid), n)
                time.sleep(0.5)

        enter(wid, 'edit "sq')
        time.sleep(2)
        keys("Down")
        xdo(wid, "type", "--delay", "100", "fd 10")
        keys("ctrl+shift+o")
        time.sleep(2)
        lines = screen_text(wid)
        if lines is None:
            return machine_no_xclip()
        check(not any("DEFINED" in l for l in lines) and lines[-1:] == ["?"],
              "the editor saved back to the prompt without a DEFINED line: %r" % lines)
        listed = lambda ls: rows_from(ls, "?pops")[1:4] == ["TO sq", "fd 10", "END"]
        enter(wid, "pops")
        lines = rows_from(machine_wait_text(wid, listed, 15) or [], "?pops")
        check(lines[1:4] == ["TO sq", "fd 10", "END"], "pops lists the edited procedure: %r" % lines)
        enter(wid, 'edit "sq')
        time.sleep(2)
        keys("Down", "End", "Return")
        xdo(wid, "type", "--delay", "100", "print |")
        keys("ctrl+shift+o")
        time.sleep(2)
        # The editor is open again (its title bar is not read by selection,
        # the unit test reads it): a line typed now is text, not a command,
        # so Quit asks about the change, and No leaves it unrun.
        enter(wid, "print 6*7")
        keys("ctrl+shift+q")
        time.sleep(1)
        keys("n")
        time.sleep(2)
        # (The first pops may still show: this one waits a fixed time.)
        enter(wid, "pops")
        time.sleep(2)
        lines = screen_text(wid) or []
        check("42" not in lines and not any("unrecognized" in l.lower() for l in lines),
              "the refused text reopened the editor and was never reported: %r" % lines)
        lines = rows_from(lines, "?pops")
        check(lines[1:4] == ["TO sq", "fd 10", "END"], "the refused text changed nothing: %r" % lines)


def logo_sound(exe, home):
    """Logo's sounds in the raw recording (Ctrl+Shift+R P, then Space):
    toot 440 30 a 440 Hz tone of 480 ms, playnotes "L3C4E4G4 three notes of
    500 ms at the Mockingboard's pitches of C4, E4 and G4, and noise 100 10
    a burst of 160 ms, each followed by silence."""
    folder = os.path.join(home, "Documents", "Ambrel", "MyAudio")
    with logo_window(exe, home) as wid:
        if wid is None:
            return
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+r", "p")
        time.sleep(2)
        for line, pause in (("toot 440 30", 2), ('playnotes "L3C4E4G4', 3), ("noise 100 10", 2)):
            enter(wid, line)
            time.sleep(pause)
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+r", "space")
        time.sleep(2)
    raws = sorted(n for n in os.listdir(folder) if n.startswith("audio-") and n.endswith(".raw")) \
        if os.path.isdir(folder) else []
    check(len(raws) == 1, "one raw recording in MyAudio: %r" % raws)
    if not raws:
        return
    samples = mono(os.path.join(folder, raws[0]), "h")
    # The mixer's level drifts back to zero after the chip's last note: the
    # mean of each 10 ms is taken off, so only the sound itself counts.
    win = RATE // 100
    sums = [0.0]
    for x in samples:
        sums.append(sums[-1] + x)
    level = [x - (sums[min(len(samples), i + win)] - sums[max(0, i - win)]) /
             (min(len(samples), i + win) - max(0, i - win)) for i, x in enumerate(samples)]
    # The hot keys' own beeps (933 Hz on the beep voice) are left out: the
    # recording holds each for as long as its key takes to act, which on a
    # loaded machine may be longer than 1/16 s, so their pitch tells them.
    # The stop key's beep lasts until the recording ends, and a dropout in
    # it on a loaded machine lowers the pitch read from its crossings, so a
    # sound still going in the recording's last 1/10 s is that beep.
    end = len(samples) - RATE // 10
    got = [(a, b) for a, b in sounds(level)
           if b - a > RATE // 16 and crossings(samples[a:b]) < 700 and b < end]
    spans = [(a * 1000 // RATE, (b - a) * 1000 // RATE) for a, b in got]
    check(len(got) == 3, "a tone, a tune and a burst, apart: %r" % spans)
    if len(got) != 3:
        return
    (t0, t1), (n0, n1), (b0, b1) = got
    freq, ms, _ = tone_of(samples, t0, t1, home, 440)
    check(abs(freq - 440) <= 2 and abs(ms - 480) <= 20, "toot: %.1f Hz for %.0f ms" % (freq, ms))
    tune = (n1 - n0) * 1000.0 / RATE
    check(abs(tune - 1500) <= 45, "playnotes: three notes of 500 ms, %.0f ms in all" % tune)
    third = (n1 - n0) // 3
    for k, want in enumerate((261.39, 330.47, 391.29)):
        # The middle of each note, clear of its neighbours.
        a = n0 + k * third + third // 5
        pitch = crossings(samples[a:a + third * 3 // 5])
        check(abs(pitch - want) <= 0.3, "note %d: %.2f Hz, wanted %.2f" % (k + 1, pitch, want))
    burst = (b1 - b0) * 1000.0 / RATE
    check(abs(burst - 160) <= 20, "noise: a burst of %.0f ms" % burst)


def logo_lang(exe, home):
    """LANG LOGO typed at the Applesoft prompt switches the slot to Logo:
    its banner and "?" prompt; a procedure and a variable typed there list
    with poall, and save writes that listing joined by CR LF."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Logo screen is not read")
        return
    folder = os.path.join(home, "Documents", "Ambrel")
    saved = os.path.join(folder, "ws46.lgo")
    if os.path.exists(saved):
        os.remove(saved)
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, _ = session
        enter(wid, "LANG LOGO")
        lines = machine_wait_text(wid, lambda ls: "Welcome to Ovalind!" in ls and bool(ls) and ls[-1] == "?")
        if lines is None:
            return machine_no_xclip()
        check("Welcome to Ovalind!" in lines and lines[-1] == "?",
              "LANG LOGO shows Logo's banner and prompt: %r" % lines)
        for line in ("to double :n", "output :n * 2", "end", "make \"size 100", "poall", "save \"ws46"):
            enter(wid, line)
            time.sleep(1)
        lines = machine_wait_text(wid, lambda ls: "?save \"ws46" in ls and ls[-1] == "?")
        check("DEFINED double" in lines, "end defines the procedure: %r" % lines)
        at = [i for i, l in enumerate(lines) if l == "?poall"]
        check(bool(at) and lines[at[-1] + 1:at[-1] + 5] == ["TO double :n", "output :n * 2", "END", "MAKE \"size 100"],
              "poall lists the procedure and the variable: %r" % lines)
    data = open(saved, "rb").read() if os.path.exists(saved) else None
    check(data == b"TO double :n\r\noutput :n * 2\r\nEND\r\n\r\nMAKE \"size 100",
          "save wrote the listing joined by CR LF: %r" % data)


def spectrum_screen_row(snapshot, row):
    """Row `row` of the screen in a .z80 file our save writes (version 3:
    its page 8 holds the screen, bank 5 on the 128K), read back through the
    ROM's font ("?" for a cell that is no character)."""
    rom = open("/usr/share/spectrum-roms/opense.rom", "rb").read()
    pages = spectrum_pages(snapshot)
    mem = bytes(16384) + pages[8]
    text = ""
    for col in range(32):
        cell = [mem[0x4000 | ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | col]
                for y in range(row * 8, row * 8 + 8)]
        ch = "?"
        for c in range(32, 128):
            if list(rom[0x3D00 + (c - 32) * 8:0x3D00 + (c - 32) * 8 + 8]) == cell:
                ch = "\u00a9" if c == 127 else chr(c)
                break
        text += ch
    return text


def spectrum_save(wid, home):
    """Presses ctrl+shift+z and returns the path of the .z80 file the save
    wrote, or None when none comes within 20 s."""
    saves = os.path.join(home, "Documents", "Ambrel", "MySaves")
    before = set(os.listdir(saves)) if os.path.isdir(saves) else set()
    xdo(wid, "key", "ctrl+shift+z")
    end = time.monotonic() + 20
    while time.monotonic() < end:
        # A save is written beside its name first, then renamed.
        new = {f for f in (set(os.listdir(saves)) if os.path.isdir(saves) else set()) - before
               if f.endswith(".z80")}
        if new:
            time.sleep(0.5)
            return os.path.join(saves, new.pop())
        time.sleep(0.2)
    return None


def spectrum_rows_when(wid, home, wanted, timeout=30):
    """Saves every 2 s until the snapshot's rows 0 and 23 read `wanted`;
    returns the last rows read."""
    rows = ("", "")
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        time.sleep(2)
        path = spectrum_save(wid, home)
        if path is None:
            break
        data = open(path, "rb").read()
        rows = (spectrum_screen_row(data, 0).strip(), spectrum_screen_row(data, 23).strip())
        if rows == wanted:
            break
    return rows


def spectrum_snapshot_tools(home, path, model):
    """An outside reader (fuse-emulator-utils' snapdump) takes our save as
    the model, in the middle of a frame; its converter takes it to .szx and
    back with the same registers and pages."""
    if shutil.which("snapdump") is None or shutil.which("snapconv") is None:
        print("SKIP: no snapdump/snapconv, so our .z80 files are not read by another program")
        return
    dump = subprocess.run(["snapdump", path], capture_output=True, text=True, timeout=30).stdout
    name = "Spectrum 48K" if model == "48k" else "Spectrum 128K"
    tstates = "34943" if model == "48k" else "35453"
    check("machine: " + name in dump.splitlines() and "tstates: " + tstates in dump.splitlines(),
          "snapdump reads a %s in mid-frame: %r" % (name, dump[:300]))
    szx, back = os.path.join(home, "conv.szx"), os.path.join(home, "back.z80")
    ok = subprocess.run(["snapconv", path, szx], capture_output=True, timeout=30).returncode == 0 and \
        subprocess.run(["snapconv", szx, back], capture_output=True, timeout=30).returncode == 0
    check(ok, "snapconv takes our save to .szx and back")
    if ok:
        again = subprocess.run(["snapdump", back], capture_output=True, text=True, timeout=30).stdout
        check(again.splitlines()[1:] == dump.splitlines()[1:],
              "the converted file has our registers and pages: %r" % again[:300])


def spectrum_run(exe, home, model="48k"):
    """The Spectrum profile (48K or 128K) boots the ROM; ctrl+shift+z saves a .z80
    whose screen shows the copyright line; typed BASIC runs ("print 2+2"
    with Symbol Shift + K as ctrl+k) and a second save shows the answer."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
        print("SKIP: spectrum_run needs opense-basic's ROM")
        return

    def save():
        return spectrum_save(wid, home)

    with running(exe, home, ["-profile", "zx-spectrum-" + model]) as (p, out, wid):
        if wid is None:
            return
        first, data = None, b""
        end = time.monotonic() + 30
        while time.monotonic() < end:
            time.sleep(2)
            first = save()
            if first is None:
                break
            data = open(first, "rb").read()
            if "1981" in spectrum_screen_row(data, 23):
                break
        check(first is not None, "ctrl+shift+z writes a snapshot")
        if first is None:
            return
        check(re.search(r"spectrum_%s_\d{14}\.z80$" % model, first) is not None,
              "default name: " + first)
        if model == "48k":
            check(len(data) == 49248, "a 48K save is 49,248 bytes, got %d" % len(data))
        else:
            check(data[34] == 4 and data[35] & 0x10, "a 128K save with 48K BASIC paged in: %r"
                  % (data[34:36],))
        check(spectrum_screen_row(data, 23).strip() == "\u00a9 1981 Nine Tiles Networks Ltd",
              "row 23 is the copyright line: %r" % spectrum_screen_row(data, 23))
        spectrum_snapshot_tools(home, first, model)
        xdo(wid, "type", "--delay", "100", "print 2")
        xdo(wid, "key", "ctrl+k")
        xdo(wid, "type", "--delay", "100", "2")
        xdo(wid, "key", "Return")
        rows = spectrum_rows_when(wid, home, ("4", "OK, 0:1"))
        check(rows == ("4", "OK, 0:1"), "the answer and the report: %r" % (rows,))


def spectrum_paste_run(exe, home):
    """ctrl+shift+v pastes the clipboard into the Spectrum as typed keys
    (Symbol Shift's "*" among them): the line runs."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
        print("SKIP: spectrum_paste_run needs opense-basic's ROM")
        return
    if shutil.which("xclip") is None:
        return machine_no_xclip()
    with running(exe, home, ["-profile", "zx-spectrum-48k"]) as (p, out, wid):
        if wid is None:
            return
        rows = spectrum_rows_when(wid, home, ("", "\u00a9 1981 Nine Tiles Networks Ltd"))
        check(rows[1] == "\u00a9 1981 Nine Tiles Networks Ltd", "the Spectrum is up: %r" % (rows,))
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"print 6*7\n",
                       timeout=10)
        xdo(wid, "key", "ctrl+shift+v")
        # About 2 s of typing at the machine's speed: read until it is done.
        rows = spectrum_rows_when(wid, home, ("42", "OK, 0:1"))
        check(rows == ("42", "OK, 0:1"), "the pasted line's answer and report: %r" % (rows,))


def spectrum_quote_run(exe, home):
    """Typed text with double quotes (Shift+' on the host) reaches the
    Spectrum as Symbol Shift + P: a PRINT of a string runs."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
        print("SKIP: spectrum_quote_run needs opense-basic's ROM")
        return
    with running(exe, home, ["-profile", "zx-spectrum-48k"]) as (p, out, wid):
        if wid is None:
            return
        rows = spectrum_rows_when(wid, home, ("", "\u00a9 1981 Nine Tiles Networks Ltd"))
        check(rows[1] == "\u00a9 1981 Nine Tiles Networks Ltd", "the Spectrum is up: %r" % (rows,))
        xdo(wid, "type", "--delay", "100", 'print "hi"')
        xdo(wid, "key", "Return")
        rows = spectrum_rows_when(wid, home, ("hi", "OK, 0:1"))
        check(rows == ("hi", "OK, 0:1"), "the quoted string printed: %r" % (rows,))


def spectrum_beeper_run(exe, home, flags=()):
    """A launched .z80 snapshot of a loop toggling the beeper every 1,000
    T-states, interrupts off, is heard at 3,494,400 / 2,000 = 1,747.2 Hz
    (with `flags`, such as the low-quality beeper's, too)."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom") or shutil.which("z80asm") is None:
        print("SKIP: spectrum_beeper_run needs opense-basic's ROM and z80asm")
        return
    code = os.path.join(home, "beeper.bin")
    subprocess.run(["z80asm", "-o", code, os.path.join(HERE, "beeper1747_z80.asm")], check=True)
    # A version 1 file, uncompressed: registers (PC $8000, SP $FF00, IM 1,
    # border 0), then the 48K of RAM from $4000 with the loop at $8000.
    header = bytearray(30)
    header[6:8] = (0x8000).to_bytes(2, "little")
    header[8:10] = (0xFF00).to_bytes(2, "little")
    header[29] = 1
    ram = bytearray(49152)
    loop = open(code, "rb").read()
    ram[0x4000:0x4000 + len(loop)] = loop
    snap = os.path.join(home, "loop.z80")
    with open(snap, "wb") as f:
        f.write(bytes(header) + bytes(ram))
    raw = os.path.join(home, "out.raw")
    with audio_to_file(raw), running(exe, home, list(flags) + ["-launch", snap]) as (p, out, wid):
        if wid is None:
            return
        # The pitch is measured on the longest unbroken stretch, and one
        # second of it is plenty. The speaker path drops its backlog to keep
        # the delay short, so on a loaded host where the machine falls
        # behind the sound breaks at block edges (46 ms): two loaded cores
        # gave no 3 s without a break in a minute.
        check(recorded(raw, "f", lasting(1000), 60), "the beeper loop sounds for 1 s")
    # 2 %, as for the other tones: sox's rough frequency counts zero
    # crossings over the whole stretch, so a short dropout in the file
    # output on a loaded machine reads as a lower pitch.
    check_tone(mono(raw, "f"), home, 1747.2, 1747.2 * 0.02, "the Spectrum's beeper loop")


def spectrum_pages(snapshot):
    """The 16K pages of a version 2 or 3 .z80 file, by page number."""
    pages, p = {}, 32 + (snapshot[30] | snapshot[31] << 8)
    while p + 3 <= len(snapshot):
        length = snapshot[p] | snapshot[p + 1] << 8
        body = snapshot[p + 3:p + 3 + (16384 if length == 0xFFFF else length)]
        if length != 0xFFFF:  # ED ED n b: n times b
            out, i = bytearray(), 0
            while i < len(body):
                if body[i:i + 2] == b"\xed\xed" and i + 4 <= len(body):
                    out += bytes([body[i + 3]]) * body[i + 2]
                    i += 4
                else:
                    out.append(body[i])
                    i += 1
            body = bytes(out)
        pages[snapshot[p + 2]] = body
        p += 3 + (16384 if length == 0xFFFF else length)
    return pages


def spectrum_interrupts_snapshot(home, model):
    """A .z80 file of interrupts_z80.asm at $8000 (the count of interrupts
    taken in HALT at $9400, the border 2, 5 and 0 in turn) for the 48K (a
    version 1 file) or the 128K (version 2, 48K BASIC paged, bank 0 at
    $C000), the paper white with a few rows of dots; None without z80asm
    or the ROM."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom") or shutil.which("z80asm") is None:
        print("SKIP: the Spectrum interrupt rows need opense-basic's ROM and z80asm")
        return None
    code = os.path.join(home, "interrupts.bin")
    subprocess.run(["z80asm", "-o", code, os.path.join(HERE, "interrupts_z80.asm")], check=True)
    screen = bytearray(6912)
    for a in range(0, 2048, 3):
        screen[a] = 0xAA
    screen[6144:] = bytes([0x38]) * 768  # white paper, black ink
    loop = open(code, "rb").read()
    header = bytearray(30)
    header[8:10] = (0x9000).to_bytes(2, "little")  # SP
    header[12] = 7 << 1  # border 7
    header[29] = 1
    if model == "48k":
        header[6:8] = (0x8000).to_bytes(2, "little")
        ram = bytearray(49152)
        ram[0:6912] = screen
        ram[0x4000:0x4000 + len(loop)] = loop
        body = bytes(header) + bytes(ram)
    else:
        extra = bytearray(2 + 23)
        extra[0:2] = (23).to_bytes(2, "little")
        extra[2:4] = (0x8000).to_bytes(2, "little")
        extra[4] = 3  # the 128K (version 2)
        extra[5] = 0x10  # 48K BASIC, bank 0 at $C000, the screen in bank 5
        banks = [bytearray(16384) for _ in range(8)]
        banks[5][0:6912] = screen
        banks[2][0:len(loop)] = loop
        body = bytes(header) + bytes(extra) + b"".join(
            b"\xff\xff" + bytes([n + 3]) + bytes(banks[n]) for n in range(8))
    snap = os.path.join(home, "interrupts.z80")
    with open(snap, "wb") as f:
        f.write(body)
    return snap


def spectrum_halt_pacing_run(exe, home, model="48k"):
    """A launched snapshot whose main loop waits in HALT for an IM 2
    handler that counts the interrupts takes 500 +- 5 in 10 s of wall time,
    as a real Spectrum does (50.08 frames a second, 50.02 on the 128K): the
    count in two saves over the time between them (the files' times, so a
    slow save does not count)."""
    snap = spectrum_interrupts_snapshot(home, model)
    if snap is None:
        return
    page = 4 if model == "48k" else 5  # $8000-$BFFF: page 4, the 128K's bank 2

    def count():
        path = spectrum_save(wid, home)
        if path is None:
            return None
        data = open(path, "rb").read()
        mem = spectrum_pages(data).get(page, b"")
        model_ok = (data[34] in (4, 5, 6)) == (model == "128k")
        check(model_ok, "the save is of the %s: hardware byte %d" % (model, data[34]))
        return (mem[0x1400] | mem[0x1401] << 8 if len(mem) > 0x1401 else None,
                os.stat(path).st_mtime_ns)

    with running(exe, home, ["-launch", snap]) as (p, out, wid):
        if wid is None:
            return
        first = None
        end = time.monotonic() + 60
        while time.monotonic() < end:
            time.sleep(2)
            first = count()
            if first is None or (first[0] or 0) > 0:
                break
        check(first is not None and (first[0] or 0) > 0, "the program counts interrupts: %r" % (first,))
        if first is None or not first[0]:
            return
        time.sleep(10)
        second = count()
        check(second is not None and second[0] is not None, "a second save 10 s later")
        if second is None or second[0] is None:
            return
        taken = (second[0] - first[0]) & 0xFFFF
        seconds = (second[1] - first[1]) / 1e9
        per10 = taken * 10 / seconds if seconds > 0 else 0
        check(495 <= per10 <= 505,
              "%s: %d interrupts in %.2f s, %.1f in 10 s (500 +- 5)" % (model, taken, seconds, per10))


def spectrum_pause_run(exe, home):
    """10 PAUSE 50: PRINT "x": GOTO 10 prints one x a second of wall time
    (PAUSE waits in HALT for the ROM's frame interrupts): the x lines in two
    saves over the time between them."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
        print("SKIP: spectrum_pause_run needs opense-basic's ROM")
        return

    def lines():
        path = spectrum_save(wid, home)
        if path is None:
            return None
        data = open(path, "rb").read()
        return (sum(1 for row in range(22) if spectrum_screen_row(data, row).strip() == "x"),
                os.stat(path).st_mtime_ns)

    with running(exe, home, ["-profile", "zx-spectrum-48k"]) as (p, out, wid):
        if wid is None:
            return
        rows = spectrum_rows_when(wid, home, ("", "\u00a9 1981 Nine Tiles Networks Ltd"))
        check(rows[1] == "\u00a9 1981 Nine Tiles Networks Ltd", "the Spectrum is up: %r" % (rows,))
        xdo(wid, "type", "--delay", "150", '10 pause 50: print "x": goto 10')
        xdo(wid, "key", "Return")
        # The ROM lists the line and takes no key for a few seconds more.
        listed = ""
        end = time.monotonic() + 30
        while time.monotonic() < end and "PAUSE 50" not in listed:
            time.sleep(2)
            path = spectrum_save(wid, home)
            listed = spectrum_screen_row(open(path, "rb").read(), 0) if path else ""
        check("PAUSE 50" in listed, "the line is in the program: %r" % listed)
        time.sleep(5)
        xdo(wid, "type", "--delay", "150", "run")
        xdo(wid, "key", "Return")
        first = None
        end = time.monotonic() + 30
        while time.monotonic() < end:
            time.sleep(2)  # a save's name has the second it is made in
            first = lines()
            if first is None or first[0] > 0:
                break
        check(first is not None and first[0] > 0, "the program prints x: %r" % (first,))
        if first is None or first[0] == 0:
            return
        time.sleep(10)
        second = lines()
        check(second is not None, "a second save 10 s later")
        if second is None:
            return
        seconds = (second[1] - first[1]) / 1e9
        per10 = (second[0] - first[0]) * 10 / seconds if seconds > 0 else 0
        check(9 <= per10 <= 11, "%d x lines in %.2f s: %.1f in 10 s (10 +- 1)"
              % (second[0] - first[0], seconds, per10))


def spectrum_border_run(exe, home):
    """The border around the paper shows the colour OUT 254 last wrote: a
    launched snapshot cycles it through 2 (red), 5 (cyan) and 0 (black),
    and three screenshots differ only in the border, about 48 of the
    paper's 256 pixels wide on each side."""
    path = spectrum_interrupts_snapshot(home, "48k")
    if path is None:
        return
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    wanted = {2: lambda r, g, b: r > 120 and g < 60 and b < 60,
              5: lambda r, g, b: r < 60 and g > 120 and b > 120,
              0: lambda r, g, b: r < 50 and g < 50 and b < 50}

    def paper(picture):
        w, h, rows = picture
        xs, ys = [], []
        for y in range(0, h, 2):
            row = rows[y]
            for x in range(0, w, 2):
                if min(row[4 * x:4 * x + 3]) > 150:
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if len(xs) > 1000 else None

    def colour(picture, x, y):
        """The mean colour of the 5 x 5 pixels around (x, y)."""
        w, h, rows = picture
        px = [rows[j][4 * i:4 * i + 3] for j in range(max(y - 2, 0), min(y + 3, h))
              for i in range(max(x - 2, 0), min(x + 3, w))]
        return tuple(sum(p[c] for p in px) // len(px) for c in range(3))

    def border_is(picture, k):
        box = paper(picture)
        if box is None:
            return False
        x0, y0, x1, y1 = box
        bx, by = (x1 - x0) * 48 // 256, (y1 - y0) * 48 // 192
        mx, my = (x0 + x1) // 2, (y0 + y1) // 2
        points = [(x0 - bx // 2, my), (x1 + bx // 2, my), (mx, y0 - by // 2), (mx, y1 + by // 2)]
        return all(wanted[k](*colour(picture, x, y)) for x, y in points
                   if 0 <= x < picture[0] and 0 <= y < picture[1])

    with running(exe, home, ["-launch", path]) as (p, out, wid):
        if wid is None:
            return
        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], capture_output=True)
        pictures = {}
        for k in (2, 5, 0):
            pic = retake(lambda: snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else []),
                         lambda pic: border_is(pic, k), 40)
            check(pic is not None and border_is(pic, k), "the border shows colour %d" % k)
            if pic is None or not border_is(pic, k):
                return
            pictures[k] = pic
        boxes = {k: paper(pic) for k, pic in pictures.items()}
        check(len(set(boxes.values())) == 1, "the paper stays where it is: %r" % boxes)
        x0, y0, x1, y1 = boxes[2]
        w, h = pictures[2][0], pictures[2][1]
        # The border ends about 48 paper pixels out: beyond it, the bars.
        bx = (x1 - x0) * 48 // 256
        outside = colour(pictures[2], x0 - bx - bx // 2, (y0 + y1) // 2)
        check(x0 - bx - bx // 2 < 0 or not wanted[2](*outside),
              "the border is about 48 pixels wide: %r beyond it" % (outside,))
        inside = 0
        for k in (5, 0):
            for y in range(y0 + 2, y1 - 1):
                a, b = pictures[2][2][y], pictures[k][2][y]
                inside += sum(1 for x in range(x0 + 2, x1 - 1) if a[4 * x:4 * x + 3] != b[4 * x:4 * x + 3])
        check(inside == 0, "the screenshots differ only outside the paper: %d pixels" % inside)


def spectrum_typed_symbols_run(exe, home):
    """Symbols the Spectrum has only with Symbol Shift, typed on the host
    keyboard as they are (Shift+= for +, Shift+8 for *): print 3+4*2
    prints 11."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
        print("SKIP: spectrum_typed_symbols_run needs opense-basic's ROM")
        return
    with running(exe, home, ["-profile", "zx-spectrum-48k"]) as (p, out, wid):
        if wid is None:
            return
        rows = spectrum_rows_when(wid, home, ("", "\u00a9 1981 Nine Tiles Networks Ltd"))
        check(rows[1] == "\u00a9 1981 Nine Tiles Networks Ltd", "the Spectrum is up: %r" % (rows,))
        xdo(wid, "type", "--delay", "150", "print 3+4*2")
        xdo(wid, "key", "Return")
        rows = spectrum_rows_when(wid, home, ("11", "OK, 0:1"))
        check(rows == ("11", "OK, 0:1"), "the answer and the report: %r" % (rows,))


CORPUS = os.path.join(HERE, "..", "..", "..", "fuzz", "corpus")


def peak_mb(pid):
    """The process's peak resident memory so far, in MB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def first_line(out, pattern):
    """The time and text of the first output line matching the pattern."""
    with out.cv:
        for t, l in out.lines:
            if re.fullmatch(pattern, l):
                return t, l
    return None, None


# Hostile files from the fuzz corpus, opened as a user drops them: the
# name they are dropped under and the start of the refusal.
BOMBS = [
    ("x.frz", "freeze/alias-bomb.frz", "not a valid freeze file"),
    ("flac.wav", "tape/flac-2to36-frames.flac", "Tape: "),
    ("rf64.wav", "tape/rf64-2to40-frames.wav", "Tape: "),
    ("huge.wav", "tape/wav-claims-4g.wav", "Tape: "),
    ("list.wav", "tape/list-subchunk-wraps.wav", "Tape: "),
    ("cutlist.wav", "tape/list-inside-cut-data.wav", "Tape: "),
    ("pastlist.wav", "tape/list-past-end-of-file.wav", "Tape: "),
    ("info.wav", "tape/info-subchunks-hang.wav", "Tape: "),
    ("rf64past.wav", "tape/rf64-data-size-past-the-file.wav", "Tape: "),
]


def hostile_files_run(exe, home):
    """A freeze snapshot of nested aliases, tapes whose headers claim 2^36
    to 2^40 frames and tapes whose metadata lists overrun themselves or the
    file (which the sound library walked for minutes or for ever), each opened by -launch (a drop):
    refused within a
    second, on the display, in under 100 MB more than an idle run at the
    same moment (once the slot answers a typed line), and the slot still
    answers a typed line."""
    def answered(wid, what):
        """Types a line and waits for its answer."""
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "PRINT 6*7")
        rows = machine_wait_text(wid, lambda ls: rows_from(ls, "]PRINT 6*7")[1:2] == ["42"], 30)
        if rows is None:
            # Without the screen's text the moment is a fixed time after the start.
            time.sleep(8)
            return
        check(rows_from(rows, "]PRINT 6*7")[1:2] == ["42"], "%s: the slot still answers: %r" % (what, rows[-4:]))

    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        answered(wid, "the idle run")
        idle = peak_mb(p.pid)
    for name, source, said in BOMBS:
        path = os.path.join(home, name)
        shutil.copy(os.path.join(CORPUS, source), path)
        with running(exe, home, ["-launch", path]) as (p, out, wid):
            if wid is None:
                return
            opened = r"Opening %s: .*" % re.escape(path)
            check(out.wait_match(opened, 30), "%s is refused: %r" % (name, out.texts()[-5:]))
            dropped, _ = first_line(out, r"Dropped \[%s\] at .*" % re.escape(path))
            refused, line = first_line(out, opened)
            if dropped is None or refused is None:
                continue
            check(line.startswith("Opening %s: %s" % (path, said)), "%s: %r" % (name, line))
            took = refused - dropped
            check(took < 1.0, "%s refused in %.2f s" % (name, took))
            check(out.wait_for("OSD Shown on slot 0", 10), "%s: the refusal shows on the display" % name)
            answered(wid, name)
            peak = peak_mb(p.pid)
            check(peak - idle < 100, "%s: peak memory %.0f MB, idle %.0f MB" % (name, peak, idle))
            print("%s: refused in %.3f s, peak %.0f MB (idle %.0f MB): %s"
                  % (name, took, peak, idle, line[len("Opening %s: " % path):]))


def listeners(pid):
    """The local addresses the process listens on over TCP (ss -ltnp)."""
    out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
    return sorted(l.split()[3] for l in out.splitlines() if "pid=%d," % pid in l)


def listening(pid, address, timeout=30):
    """Waits until the process listens on the address; its listeners then."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and address not in listeners(pid):
        time.sleep(0.2)
    return listeners(pid)


def relay_line(sock, buf, want, deadline):
    """Reads lines of the relay until one equals `want`; False at the deadline."""
    while True:
        while b"\r\n" in buf[0]:
            line, buf[0] = buf[0].split(b"\r\n", 1)
            if line == want:
                return True
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        sock.settimeout(left)
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            return False
        if not chunk:
            return False
        buf[0] += chunk


def relay_client(port, name):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.sendall(b"F" + name + b"\r\n")
    buf = [b""]
    check(relay_line(sock, buf, b"H", time.monotonic() + 10), "the relay welcomes %r" % name)
    return sock, buf


def relay_run(exe, home):
    """-share-3 listens on 127.0.0.1 only, -share-address on the address it
    names (ss -ltnp); ten clients each typing 100 characters while another
    pings every 100 ms: no ping waits over 50 ms."""
    if shutil.which("ss") is None:
        print("SKIP: relay_run needs ss")
        return
    port = free_port()
    with running(exe, home, ["-share-3", "-sport-3", str(port)]) as (p, out, wid):
        if wid is None:
            return
        found = listening(p.pid, "127.0.0.1:%d" % port)
        # The relay's port on 127.0.0.1 alone, and nothing of the program's
        # beyond the loopback (the debugger's server, which the start-up
        # brings up about then, listens on localhost: 127.0.0.1 and ::1).
        relay = [a for a in found if a.endswith(":%d" % port)]
        check(relay == ["127.0.0.1:%d" % port] and all(a.startswith(("127.0.0.1:", "[::1]:")) for a in found),
              "the program listens on 127.0.0.1 only: %r" % found)
        print("listening with -share-3:", " ".join(found))
        waits, done = [], threading.Event()

        def pinger():
            sock, buf = relay_client(port, b"pinger")
            while not done.is_set() and len(waits) < 40:
                t0 = time.monotonic()
                sock.sendall(b"I\r\n")
                if not relay_line(sock, buf, b"J", t0 + 5):
                    waits.append(5.0)
                    break
                waits.append(time.monotonic() - t0)
                time.sleep(0.1)
            sock.close()
        ping = threading.Thread(target=pinger)
        ping.start()
        typists = [relay_client(port, b"typist%d" % i) for i in range(10)]
        for i, (sock, _) in enumerate(typists):
            sock.sendall(b"Q" + bytes([65 + i]) * 100 + b"\r\n")
        ping.join(60)
        done.set()
        for sock, _ in typists:
            sock.close()
        check(len(waits) == 40 and max(waits) < 0.05,
              "pings while ten clients type: %d answered, the longest %.1f ms"
              % (len(waits), 1000 * max(waits or [0])))
        print("pings while ten clients type: %d, mean %.2f ms, longest %.2f ms"
              % (len(waits), 1000 * sum(waits) / max(1, len(waits)), 1000 * max(waits or [0])))
    with running(exe, home, ["-share-3", "-sport-3", str(port), "-share-address", "127.0.0.2"]) \
            as (p, out, wid):
        if wid is None:
            return
        found = listening(p.pid, "127.0.0.2:%d" % port)
        check("127.0.0.2:%d" % port in found and "127.0.0.1:%d" % port not in found,
              "-share-address 127.0.0.2 is where the relay listens: %r" % found)
        print("listening with -share-address 127.0.0.2:", " ".join(found))


def share_connect_run(exe, home):
    """Two programs: A shares slot 0 (-share-0, on 127.0.0.1:8580 only); in
    B, @share.connect{"localhost",8580,2} links B's slot 1 to it and leaves
    2, the slot shows A's screen, a POKE of 193 into A's text page shows at
    the top left of B's slot 1, and @share.endremotes{} ends the link."""
    if shutil.which("xclip") is None or shutil.which("ss") is None:
        print("SKIP: share_connect_run needs xclip and ss")
        return
    home_a, home_b = os.path.join(home, "a"), os.path.join(home, "b")
    os.makedirs(home_a)
    os.makedirs(home_b)

    def links():
        p = subprocess.run(["ss", "-tnH", "state", "established", "( sport = :8580 )"], capture_output=True, text=True)
        return [l for l in p.stdout.splitlines() if l.strip()]

    with running(exe, home_a, ["-share-0"]) as (pa, out_a, wid_a):
        if wid_a is None:
            return
        found = listening(pa.pid, "127.0.0.1:8580")
        # The debugger's own listener (9502, on the loopback by both names)
        # may come up before or after the share's.
        check("127.0.0.1:8580" in found and all(a.startswith(("127.0.0.1:", "[::1]:")) for a in found),
              "A listens on 127.0.0.1:8580, and only on the loopback: %r" % found)
        pb = subprocess.Popen([exe, "-verbose", "-server", "127.0.0.1", "-port", "9"], env=dict(os.environ, HOME=home_b),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", cwd=home_b)
        out_b = Lines(pb.stdout)
        try:
            check(out_b.wait_for("Letting gfx core take over...", 120), "B reached the hand-over")
            wid_b, end = None, time.monotonic() + 30
            while wid_b is None and time.monotonic() < end:
                ids = subprocess.run(["xdotool", "search", "--name", "^Ambrel$"], capture_output=True,
                                     text=True).stdout.split()
                others = [int(i) for i in ids if int(i) != wid_a]
                wid_b = others[0] if others else None
                time.sleep(0.2)
            check(wid_b is not None, "B's window appeared")
            if wid_b is None:
                return

            def front(wid):
                xdo(wid, "windowraise", str(wid))
                xdo(wid, "windowfocus", "--sync", str(wid))
                time.sleep(0.5)

            leave_notes(wid_b, out_b)
            front(wid_b)
            shown_prompt(wid_b)
            enter(wid_b, 'S = @share.connect{"localhost",8580,2}: PRINT S')
            lines = machine_wait_text(wid_b, lambda ls: "2" in ls, 30)
            check(lines is not None and "2" in lines, "the connect leaves 2: %r" % lines)
            end = time.monotonic() + 10
            while not links() and time.monotonic() < end:
                time.sleep(0.2)
            check(bool(links()), "B holds a link to A's relay")
            # "OK." and "Connected." are written before A's state arrives;
            # then slot 1 shows A's screen, its prompt last.
            front(wid_a)
            screen_a = shown_prompt(wid_a)
            front(wid_b)
            xdo(wid_b, "key", "--window", str(wid_b), "ctrl+shift+2")
            lines = machine_wait_text(wid_b, lambda ls: ls == screen_a, 30)
            check(bool(lines) and lines == screen_a, "B's slot 1 shows A's screen: %r against %r" % (lines, screen_a))
            front(wid_a)
            enter(wid_a, "POKE 1024,193")
            front(wid_b)
            lines = machine_wait_text(wid_b, lambda ls: bool(ls) and ls[0].startswith("A"), 30)
            check(bool(lines) and lines[0].startswith("A"), "A's POKE shows at the top left of B's slot 1: %r"
                  % (lines or [])[:3])
            xdo(wid_b, "key", "--window", str(wid_b), "ctrl+shift+1")
            time.sleep(1)
            enter(wid_b, "@share.endremotes{}")
            end = time.monotonic() + 10
            while links() and time.monotonic() < end:
                time.sleep(0.1)
            check(not links(), "@share.endremotes{} ends the link: %r" % links())
        finally:
            if pb.poll() is None:
                pb.kill()
                pb.wait()


def softcard_cpm_run(exe, home):
    """The Z80 SoftCard: a boot sector copies a Z80 program to $1000 (the
    Z80's $0000) and hands the machine to the Z80 with a store to the card's
    page $C400; the program stores an "A" ($C1) at $F400 (the Apple II's
    $0400, the text screen's top-left cell) and hands back with a store to
    $E400 ($C400). The top-left cell reads A."""
    if shutil.which("xclip") is None:
        return machine_no_xclip()
    z80 = bytes([0x3E, 0xC1, 0x32, 0x00, 0xF4, 0x32, 0x00, 0xE4])
    boot = bytes([0x01,                    # one sector, run from $0801
                  0xA2, 0x07,              # LDX #7
                  0xBD, 0x12, 0x08,        # LDA $0812,X
                  0x9D, 0x00, 0x10,        # STA $1000,X
                  0xCA,                    # DEX
                  0x10, 0xF7,              # BPL $0803
                  0x8D, 0x00, 0xC4,        # STA $C400: the Z80 runs
                  0x4C, 0x0F, 0x08]) + z80  # JMP $080F
    disk = os.path.join(home, "boot.dsk")
    with open(disk, "wb") as f:
        f.write(boot + bytes(35 * 16 * 256 - len(boot)))
    with running(exe, home, ["-profile", "apple2e-en-cpm", "-launch", disk]) as (p, out, wid):
        if wid is None:
            return
        rows, end = None, time.monotonic() + 30
        while time.monotonic() < end:
            time.sleep(2)
            rows = screen_text(wid)
            if rows and rows[0].startswith("A"):
                break
        check(bool(rows) and rows[0].startswith("A"),
              "the Z80's store shows in the top-left cell: %r" % (rows or [])[:3])


def spectrum_bad_files_run(exe, home):
    """Damaged .z80 files dropped on a running Spectrum (by -launch) are
    refused with the reader's reason, on the display too, and the
    Spectrum runs on: a save still shows its copyright line."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
        print("SKIP: spectrum_bad_files_run needs opense-basic's ROM")
        return
    header = bytearray(30)
    header[29] = 1
    v3 = bytearray(header) + bytearray(56)  # version 3: an extra header of 54 bytes
    v3[30:32] = (54).to_bytes(2, "little")
    v3[34] = 3  # 48k + M.G.T, which we do not emulate
    cut = bytearray(v3)
    cut[34] = 0
    cut += bytes([100, 0, 8]) + bytes(20)  # a page announcing 100 bytes
    bad = [("short.z80", bytes(29), "Not enough data: got only 29"),
           ("mgt.z80", bytes(v3), "Unsupported hardware model (v3) of 48k + M.G.T"),
           ("cut.z80", bytes(cut), "file truncated during memory block read")]
    for name, data, said in bad:
        path = os.path.join(home, name)
        with open(path, "wb") as f:
            f.write(data)
        with running(exe, home, ["-profile", "zx-spectrum-48k", "-launch", path]) as (p, out, wid):
            if wid is None:
                return
            line = "Opening %s: Z80: %s" % (path, said)
            check(out.wait_for(line, 30), "%s: %r: %r" % (name, line, out.texts()[-5:]))
            check(out.wait_for("OSD Shown on slot 0", 10), "%s: the refusal shows on the display" % name)
            rows = spectrum_rows_when(wid, home, ("", "\u00a9 1981 Nine Tiles Networks Ltd"))
            check(rows[1] == "\u00a9 1981 Nine Tiles Networks Ltd",
                  "%s: the Spectrum runs on: %r" % (name, rows))


def integer_run(exe, home):
    """An Integer BASIC program given to -launch restarts slot 0 in Integer
    BASIC and runs: its loop prints 123 and then 4 above the ">" prompt, and
    the machine-status page lists the slot as INTEGER. Lines typed afterwards
    answer in the machine's words: a division by zero, a missing line named
    with the line that jumped, and an IF whose false test skips only its own
    statement. The screen is read back through a drag selection and the
    clipboard."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Integer BASIC screen is not read")
        return
    # A folder with "_" in its name, which a bare path in the launch lost.
    os.makedirs(os.path.join(home, "my_programs"))
    demo = os.path.join(home, "my_programs", "demo.int")
    with open(demo, "w") as f:
        f.write("10 FOR I=1 TO 3\r\n20 PRINT I;\r\n30 NEXT I\r\n40 PRINT\r\n50 PRINT I\r\n60 END\r\n")
    port = free_port()
    with running(exe, home, ("-launch", demo, "-inst-vms", "-inst-port", "127.0.0.1:%d" % port)) as (p, out, wid):
        if wid is None:
            return
        lines = machine_wait_text(wid, lambda ls: "4" in ls and ls[-1:] == [">"], 60)
        if lines is None:
            return machine_no_xclip()
        check("123" in lines and "4" in lines and lines.index("4") == lines.index("123") + 1,
              "the launched program printed 123 and 4: %r" % lines)
        if "4" in lines:
            check(any(l.startswith(">") for l in lines[lines.index("4") + 1:]),
                  "the > prompt follows the output: %r" % lines)
        page = urllib.request.urlopen("http://127.0.0.1:%d/any/path" % port, timeout=30).read().decode()
        check("<tr><td>0</td>" in page and "<td>INTEGER</td>" in page.split("<tr><td>0</td>", 1)[-1].split("</tr>")[0],
              "the machine-status page lists slot 0 as INTEGER: %r" % page[:2000])
        xdo(wid, "windowfocus", "--sync", str(wid))
        def answered(ls, line):
            # The last line typed at the prompt is this one, and the prompt is back.
            typed = [r for r in ls[:-1] if r.startswith(">")]
            return ls[-1:] == [">"] and typed[-1:] == [">" + line]
        for line in ("NEW", "PRINT 5/0", "10 GOTO 100", "RUN", "NEW", "10 IF 0 THEN PRINT 1 : PRINT 2",
                     "20 IF 1 THEN PRINT 3 : PRINT 4", "RUN"):
            xdo(wid, "type", "--delay", "100", line)
            xdo(wid, "key", "--window", str(wid), "Return")
            machine_wait_text(wid, lambda ls: answered(ls, line), 15)
        lines = screen_text(wid)
        if lines is None:
            return machine_no_xclip()
        check("*** >32767 ERROR" in lines, "PRINT 5/0 reports the division: %r" % lines)
        check("*** LINE DOES NOT EXIST (100) at line 10" in lines,
              "GOTO a missing line names the line that jumped: %r" % lines)
        tail = lines[len(lines) - lines[::-1].index(">RUN"):] if ">RUN" in lines else []
        check(tail[:3] == ["2", "3", "4"], "a false IF skips only its statement: %r" % lines)


def integer_catalog_run(exe, home):
    """CAT opens the file manager on the work folder; a .int file chosen
    there (typed ahead, then Return) restarts the slot in Integer BASIC and
    runs it: its loop prints 123 and then 4 above the ">" prompt. The file
    manager's screen is read through the control API's text route."""
    if control_port_taken():
        return
    work = os.path.join(home, "Documents", "Ambrel")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "zdemo.int"), "w") as f:
        f.write("10 FOR I=1 TO 3\r\n20 PRINT I;\r\n30 NEXT I\r\n40 PRINT\r\n50 PRINT I\r\n60 END\r\n")
    with running(exe, home, ["-control-port"]) as (p, out, wid):
        if wid is None:
            return
        check(api_screen_text(lambda ls: ls[-1:] == ["]"], 60)[-1:] == ["]"], "the slot shows its ] prompt")
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "CAT")
        lines = api_screen_text(lambda ls: any("File Manager" in l for l in ls)
                                and any(l.lower().startswith("zdemo") for l in ls))
        check(any(l.lower().startswith("zdemo") for l in lines),
              "the file manager lists zdemo.int: %r" % lines[:12])
        xdo(wid, "type", "--delay", "100", "zd")
        xdo(wid, "key", "--window", str(wid), "Return")
        lines = api_screen_text(lambda ls: "4" in ls and ls[-1:] == [">"], 30)
        check("123" in lines and "4" in lines and lines.index("4") == lines.index("123") + 1,
              "the chosen program printed 123 and 4: %r" % lines)
        check(lines[-1:] == [">"], "Integer BASIC's prompt follows: %r" % lines[-4:])


def integer_tones_run(exe, home):
    """Integer BASIC's speaker loops run as tones of the synthesiser, heard
    in the -pcm-out recording: a launched FOR loop of 20 speaker reads sounds
    86 Hz for 120 ms and LIST still shows the loop as typed; a sum of two
    reads typed afterwards sounds 66 Hz for 16 ms."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Integer BASIC screen is not read")
        return
    tone = os.path.join(home, "tone.int")
    with open(tone, "w") as f:
        f.write("10 FOR I=1 TO 20: S=PEEK(-16336): NEXT I\r\n")
    pcm = os.path.join(home, "out.pcm")
    with running(exe, home, ["-pcm-out", pcm, "-launch", tone]) as (p, out, wid):
        if wid is None:
            return
        if shown_prompt(wid, ">") is None:
            return machine_no_xclip()
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "LIST")
        rows = machine_wait_text(wid, lambda ls: len(rows_from(ls, ">LIST")) > 2 and ls[-1:] == [">"])
        # The listing wraps at 40 columns.
        listed = " ".join(" ".join(rows_from(rows, ">LIST")[1:-1]).split())
        check(listed == "10 FOR I = 1 TO 20 : S = PEEK( -16336 ) : NEXT I",
              "LIST shows the loop as typed: %r" % rows)
        for line in ("NEW", "10 S=PEEK(-16336)+PEEK(-16336)", "RUN"):
            enter(wid, line)
        check(recorded(pcm, "h", ended(2)), "the second tone is over")
    samples = mono(pcm, "h")
    got = sounds(samples)
    check(len(got) == 2, "two tones heard: %r" % [(a * 1000 // RATE, b * 1000 // RATE) for a, b in got])
    for (first, end), (hz, ms, tolerance) in zip(got, ((86, 120, 10), (66, 16, 10))):
        length = (end - first) * 1000.0 / RATE
        check(abs(length - ms) <= tolerance, "tone of %d ms: %.0f ms" % (ms, length))
        # Ten cycles are too few for sox's estimate; the crossings count.
        if ms >= 100:
            freq = crossings(samples[first:end])
            check(abs(freq - hz) <= 1, "tone of %d Hz: %.2f Hz" % (hz, freq))


def integer_package_run(exe, home):
    """PACKAGE TAG reads a package of the work folder and writes it back: a
    1 MB package of 87381 empty entries is read and updated within seconds
    (each entry once copied what followed it, which took minutes)."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Integer BASIC screen is not read")
        return
    work = os.path.join(home, "Documents", "Ambrel")
    os.makedirs(work, exist_ok=True)
    entries = 87381
    with open(os.path.join(work, "big.t4p"), "wb") as f:
        f.write(b"T4CT" + struct.pack(">I", 1) + b"P" + struct.pack(">I", 0) + bytes(12 * entries))
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "LANG INT")
        shown_prompt(wid, ">")
        enter(wid, 'PACKAGE TAG BIG "K","V"')
        machine_wait_text(wid, lambda ls: any(l.upper().startswith("UPDATED BIG.T4P") for l in ls)
                          and ls[-1:] == [">"], timeout=20)
        rows = screen_text(wid)
        if rows is None:
            return machine_no_xclip()
        check(any(l.upper().startswith("UPDATED BIG.T4P") for l in rows),
              "PACKAGE TAG updates the 1 MB package: %r" % rows)
    data = open(os.path.join(work, "big.t4p"), "rb").read()
    check(data.startswith(b"T4CT\0\0\0\1P\0\0\0\3K=V") and len(data) == 16 + 12 * entries,
          "big.t4p keeps its entries and gains the tag: %d bytes" % len(data))


def integer_files_run(exe, home):
    """LANG INT switches the first slot to Integer BASIC, and a program
    LOADed there reaches the disk commands by printing Ctrl-D (its D$
    written as an escape in the file): BSAVE keeps 16 bytes of $300 in
    pic.bin, BLOAD puts them back at $2000, and WRITE before OPEN reports
    the machine's FILE NOT OPEN with the line. Tab takes a completion:
    PRINT AB completes to ABS(, PR to PR# (PR#1 does nothing; PR#0 would
    clear the screen) and, one Down further, PRINT."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the Integer BASIC screen is not read")
        return
    work = os.path.join(home, "Documents", "Ambrel")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "dos.int"), "w") as f:
        f.write("10 D$=\"\\u0004\"\r\n"
                "20 FOR I=0 TO 15: POKE 768+I,160+I: NEXT I\r\n"
                "30 PRINT D$;\"BSAVE PIC,A$300,L$10\"\r\n"
                "40 PRINT D$;\"BLOAD PIC,A$2000\"\r\n"
                "50 FOR I=0 TO 15: IF PEEK(8192+I)=PEEK(768+I) THEN N=N+1: NEXT I\r\n"
                "60 PRINT \"SAME \";N\r\n"
                "70 PRINT D$;\"WRITE DATA\"\r\n")

    def completed(typed, keys, rest):
        xdo(wid, "type", "--delay", "100", typed)
        time.sleep(0.5)
        for key in keys:
            xdo(wid, "key", "--window", str(wid), key)
            time.sleep(0.5)
        enter(wid, rest)
        time.sleep(1)

    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        shown_prompt(wid)
        xdo(wid, "windowfocus", "--sync", str(wid))
        enter(wid, "LANG INT")
        shown_prompt(wid, ">")
        enter(wid, "LOAD DOS")
        machine_wait_text(wid, lambda ls: len(rows_from(ls, ">LOAD DOS")) > 1 and ls[-1:] == [">"])
        enter(wid, "RUN")
        # The run ends at the line that fails, the prompt after it.
        machine_wait_text(wid, lambda ls: "*** FILE NOT OPEN at line 70" in ls and ls[-1:] == [">"])
        # A leading blank: xdotool reads a word that begins with "-" as
        # one of its options.
        completed("PRINT AB", ["Tab"], " -5)")
        completed("PR", ["Tab"], "1")
        completed("PR", ["Down", "Tab"], " 7")
        rows = screen_text(wid)
        if rows is None:
            return machine_no_xclip()
        check(rows_from(rows, ">RUN")[:3] == [">RUN", "SAME 16", "*** FILE NOT OPEN at line 70"],
              "BLOAD puts BSAVE's bytes back at $2000, WRITE before OPEN names the line: %r" % rows)
        check(rows_from(rows, ">PRINT ABS( -5)")[:2] == [">PRINT ABS( -5)", "5"],
              "PRINT AB and Tab complete to ABS(: %r" % rows)
        check(">PR#1" in rows, "PR and Tab complete to PR#: %r" % rows)
        check(rows_from(rows, ">PRINT 7")[:2] == [">PRINT 7", "7"],
              "PR, Down and Tab complete to PRINT: %r" % rows)
    path = os.path.join(work, "pic.bin")
    data = open(path, "rb").read() if os.path.exists(path) else None
    check(data == bytes(range(160, 176)), "pic.bin holds the 16 bytes of $300: %r" % data)


def menu_run(exe, home):
    """ctrl+shift+period opens the on-screen menu over the slot's screen:
    Escape closes it and writes no default settings; Down x13 and Space
    turn on High Contrast, kept in video.cfg and seen as a white box the
    next time the menu opens; Audio > Speaker > 70% lands in audio.cfg;
    "Quit Ambrel" ends the program with status 0, as closing the window
    does."""
    folder = os.path.join(home, "Documents", "Ambrel", "settings", "default")

    def saved(name):
        with open(os.path.join(folder, name)) as f:
            return f.read()

    def keys(wid, *names):
        for k in names:
            xdo(wid, "key", "--window", str(wid), k)
            time.sleep(0.15)

    def box_white(picture):
        # The root box's inside, cells 2..22 x 3..24 of the 80 x 48 grid.
        w, h = picture[0], picture[1]
        return white(picture, (w * 2 // 80, h * 3 // 48, w * 22 // 80, h * 24 // 48))

    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    p, out, wid = start_program(exe, home)
    try:
        if wid is None:
            return
        xdo(wid, "windowfocus", "--sync", str(wid))
        seen = os.listdir(shots) if os.path.isdir(shots) else []

        def take():
            picture = snap(wid, out, shots, list(seen))
            seen[:] = os.listdir(shots) if os.path.isdir(shots) else []
            return picture
        # The menu opens once the slot is up: its prompt is drawn.
        golden = decode_png(open(GOLDEN, "rb").read())
        retake(take, lambda pic: difference(shrink(pic), golden)[1] < 0.02, 90)

        video_before = saved("video.cfg")
        keys(wid, "ctrl+shift+period")
        # The menu's box drawn over the prompt.
        shown = retake(take, lambda pic: difference(shrink(pic), golden)[1] > 0.05)
        keys(wid, "Escape")
        time.sleep(0.5)
        check(saved("video.cfg") == video_before, "Escape leaves video.cfg as it was")
        keys(wid, "ctrl+shift+period")
        time.sleep(1)
        keys(wid, *(["Down"] * 13), "space", "Escape")
        kept = lambda name, pattern: wait_until(
            lambda: os.path.exists(os.path.join(folder, name)) and re.search(pattern, saved(name)), 10)
        check(kept("video.cfg", r"highcontrast\s*\n\s*1\b"), "High Contrast is kept in video.cfg")
        keys(wid, "ctrl+shift+period")
        contrast = retake(take, lambda pic: shown is None or box_white(shown) < box_white(pic) // 4)
        if shown is not None and contrast is not None:
            check(box_white(shown) < box_white(contrast) // 4,
                  "the box turns white in high contrast: %d then %d white pixels"
                  % (box_white(shown), box_white(contrast)))
        keys(wid, "Escape")
        time.sleep(0.5)
        keys(wid, "ctrl+shift+period")
        time.sleep(1)
        keys(wid, *(["Down"] * 6), "Return", *(["Down"] * 3), "Return", *(["Down"] * 7), "Return")
        check(kept("audio.cfg", r"volume\s*\n\s*0\.7\b"), "the speaker volume 0.7 is kept in audio.cfg")
        # The menu closed, the prompt shown again, before the pointer opens it.
        retake(take, lambda pic: difference(shrink(pic), golden)[1] < 0.02)
        # By the pointer (cells of 12.8 x 12 pixels; the widget polls, so a
        # click is held a moment): the icon, "Video", "Take Screenshot".
        before = list(seen)
        for col, row in ((3, 3), (5, 7), (30, 7)):
            xdo(wid, "mousemove", "--window", str(wid), str(int((col + 0.5) * 12.8)), str(int((row + 0.5) * 12)))
            time.sleep(0.4)
            xdo(wid, "mousedown", "1")
            time.sleep(0.2)
            xdo(wid, "mouseup", "1")
            time.sleep(0.8)
        wait_until(lambda: new_files(shots, before, ".png"), 10)
        check(len(new_files(shots, before, ".png")) == 1, "Take Screenshot chosen by the pointer saves a picture")
        seen[:] = os.listdir(shots)
        keys(wid, "ctrl+shift+period")
        time.sleep(1)
        keys(wid, *(["Down"] * 23), "Return")
        rc = p.wait(timeout=60)
        check(rc == 0, "Quit Ambrel ends the program with status 0, got %s" % rc)
        check("GFX loop has exited Run()" in out.texts(), "Quit closes the window as closing it does")
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
def menu_about_run(exe, home):
    """The menu's "About Ambrel" shows the program's own page, alone on the
    screen: its name, version and build, and whose firmware the machines
    run. The viewer is read through the control API's text screen route."""
    with at_api_prompt(exe, home) as session:
        if session is None:
            return
        p, out, wid = session
        xdo(wid, "windowfocus", "--sync", str(wid))
        xdo(wid, "key", "--window", str(wid), "ctrl+shift+period")
        time.sleep(1)
        for _ in range(19):
            xdo(wid, "key", "--window", str(wid), "Down")
            time.sleep(0.1)
        xdo(wid, "key", "--window", str(wid), "Return")
        rows = api_screen_text(lambda ls: any("stand-in firmware" in l for l in ls), 20)
        text = " ".join(rows)
        check("stand-in firmware" in text, "About shows the program's page: %r" % [l for l in rows if l.strip()][:8])
        check(re.search(r"Ambrel \S+, build \d{12}", text) is not None, "the page names the version and build")
        check("opense-basic" in text, "the page names the Spectrum's free ROM")
        check("Ambrel Menu" not in text, "the menu is not drawn over the page")


def menu_restarts_run(exe, home):
    """The menu's restarts and its Quit, seen from outside: Profile > Apple ][
    brings slot 0 back as that machine at its "*" prompt; Interpreter >
    Floating Point Basic brings back "]"; the middle button opens the menu
    and a click outside closes it; after PR#1, PRINT "HELLO" and PR#0,
    "Quit Ambrel" ends the program with status 0 and leaves a PDF holding
    HELLO in MyPrints."""

    def keys(wid, *names):
        for k in names:
            xdo(wid, "key", "--window", str(wid), k)
            time.sleep(0.15)

    def last_row(wid, wanted, timeout=60):
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == wanted, timeout)
        return lines is not None and bool(lines) and lines[-1] == wanted

    p, out, wid = start_program(exe, home)
    try:
        if wid is None:
            return
        xdo(wid, "windowfocus", "--sync", str(wid))
        if shown_prompt(wid) is None:
            return machine_no_xclip()
        keys(wid, "ctrl+shift+period")
        time.sleep(1)
        keys(wid, "Return", *(["Down"] * 5), "Return")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "*", 60)
        check(lines is not None and bool(lines) and lines[-1] == "*",
              "Profile > Apple ][ restarts slot 0 at the monitor's \"*\": %r" % lines)
        keys(wid, "ctrl+shift+period")
        time.sleep(1)
        keys(wid, "Down", "Return", "Return")
        check(last_row(wid, "]"), "Interpreter > Floating Point Basic brings back \"]\"")
        # The middle button opens the menu; a click outside its box closes it
        # and typing reaches BASIC again.
        xdo(wid, "mousemove", "--window", str(wid), "500", "300")
        time.sleep(0.3)
        xdo(wid, "click", "2")
        time.sleep(1)
        xdo(wid, "mousemove", "--window", str(wid), "900", "500")
        time.sleep(0.4)
        xdo(wid, "mousedown", "1")
        time.sleep(0.2)
        xdo(wid, "mouseup", "1")
        time.sleep(1)
        enter(wid, "PRINT 6*7")
        lines = machine_wait_text(wid, lambda ls: "42" in ls)
        check(lines is not None and "42" in lines, "after a middle click and a click outside, BASIC answers: %r" % lines)
        # PR#1 sends what BASIC prints to the parallel card in slot 1; the
        # page is written when Quit stops the machine.
        for line in ("PR#1", 'PRINT "HELLO"', "PR#0"):
            enter(wid, line)
            time.sleep(1)
        keys(wid, "ctrl+shift+period")
        time.sleep(1)
        keys(wid, *(["Down"] * 23), "Return")
        rc = p.wait(timeout=60)
        check(rc == 0, "Quit Ambrel ends the program with status 0, got %s" % rc)
        prints = glob.glob(os.path.join(home, "Documents", "Ambrel", "MyPrints", "print-*.pdf"))
        check(len(prints) == 1, "PR#1 and Quit leave one page in MyPrints: %r" % prints)
        if prints and shutil.which("pdftotext") is not None:
            text = subprocess.run(["pdftotext", prints[0], "-"], capture_output=True, text=True).stdout
            check("HELLO" in text, "the printed page holds HELLO: %r" % text)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def shell_lang(exe, home):
    """LANG SHELL typed at the Applesoft prompt switches the slot to the
    command shell: its banner and "$" prompt; a $name variable is set and
    displayed, an unknown word is reported, int opens Integer BASIC over the
    saved screen and exit comes back to it; exit in the shell brings back "]"."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the shell's screen is not read")
        return
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, _ = session
        enter(wid, "LANG SHELL")
        lines = machine_wait_text(wid, lambda ls: "Welcome to Selvane!" in ls and bool(ls) and ls[-1] == "$")
        if lines is None:
            return machine_no_xclip()
        banner = ["Welcome to Selvane!", "Type 'fp' for floating point basic,",
                  "'int' for integer basic, or type 'logo'", "for 3D Logo!"]
        check(all(b in lines for b in banner) and lines[-1] == "$",
              "LANG SHELL shows the shell's banner and prompt: %r" % lines)
        for line in ("set $n = 5", "display $n", "rmdir x"):
            enter(wid, line)
            time.sleep(1)
        lines = machine_wait_text(wid, lambda ls: "$rmdir x" in ls and ls[-1] == "$")
        at = [i for i, l in enumerate(lines or []) if l == "$display $n"]
        check(bool(at) and lines[at[-1] + 1] == "5", "display $n shows 5: %r" % lines)
        check("error: Unrecognised command: rmdir" in (lines or []),
              "an unknown word is reported: %r" % lines)
        enter(wid, "int")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == ">")
        check(bool(lines) and "Integer Vastrel (GAME BASIC)" in lines and lines[-1] == ">",
              "int starts Integer BASIC: %r" % lines)
        enter(wid, "exit")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "$")
        check(bool(lines) and "Welcome to Selvane!" in lines and "5" in lines and lines[-1] == "$",
              "exit from Integer BASIC brings back the shell's screen: %r" % lines)
        enter(wid, "exit")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "]")
        check(bool(lines) and lines[-1] == "]", "exit brings back the Applesoft prompt: %r" % lines)


# --- The online service (a fake of our own on the loopback).

FAKE_SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testsupport/fake_service.py")
ONLINE_SESSION = "S" * 32


def online_log_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    return [l + b"\r\n" for l in data.split(b"\r\n") if l]


def online_payloads(path, rid):
    sys.path.insert(0, os.path.dirname(FAKE_SERVICE))
    from peer_wire import ffunpack
    return [ffunpack(l[6:-2]) for l in online_log_lines(path) if l.startswith(b"> " + rid.encode() + b"#")]


def start_fake_service(home, root, extra=()):
    """The fake service over the tree at root, with the system session the
    program's settings name; gives the process, its log and its port."""
    settings = os.path.join(home, "Documents", "Ambrel", "settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "online.cfg"), "w") as f:
        f.write("online\n  system\n    %s\n" % ONLINE_SESSION)
    log, ports = os.path.join(home, "fake.log"), os.path.join(home, "fake.ports")
    fake = subprocess.Popen([sys.executable, FAKE_SERVICE, "--port-file", ports, "--log", log, "--root", root,
                             "--system-session", ONLINE_SESSION, "--lifetime", "300", *extra])
    end = time.monotonic() + 10
    while not os.path.exists(ports) and time.monotonic() < end:
        time.sleep(0.05)
    try:
        return fake, log, open(ports).read().split()[0]
    except OSError:
        fake.kill()
        fake.wait()
        raise


def online_run(exe, home):
    """Against the fake service the program greets it, is welcomed and keeps
    the link with heartbeats; RUN of a /system program loads it from the
    service, the second RUN from the cache, a stale copy is checked by its
    MD5; FEEDBACK's saved form reaches the bug tracker; -cache-extract turns
    the cache entry back into the file."""
    root = os.path.join(home, "fake")
    os.makedirs(os.path.join(root, "system", "games"))
    with open(os.path.join(root, "system", "games", "chess.apl"), "w") as f:
        f.write('10 PRINT "NET OK"\n')
    fake, log, port = start_fake_service(home, root)
    try:
        with running(exe, home, ["-server", "127.0.0.1", "-port", port]) as (p, out, wid):
            if wid is None:
                return
            lines = online_log_lines(log)
            check(bool(lines) and re.fullmatch(rb"> QCK [a-zA-Z]{16}\r\n", lines[0]) is not None,
                  "the fake logs QCK and 16 letters first: %r" % lines[:1])
            check(any(l.startswith(b"< WCM#") for l in lines), "the fake welcomes with WCM#")
            check("Going to fallback mode as we don't have network..." not in out.texts(),
                  "no fallback to offline mode")
            shown_prompt(wid)
            xdo(wid, "windowfocus", "--sync", str(wid))

            def ran(times):
                return lambda ls: sum(1 for r in ls if r.strip() == "NET OK") >= times
            enter(wid, 'RUN "/system/games/chess.apl"')
            rows = machine_wait_text(wid, ran(1))
            if rows is not None:
                check(any(r.strip() == "NET OK" for r in rows), "RUN shows NET OK: %r" % rows[-6:])
            sld = online_payloads(log, "SLD")
            check(sld == [ONLINE_SESSION.encode() + b"games/chess.apl"], "one SLD with the session and path: %r" % sld)
            enter(wid, 'RUN "/system/games/chess.apl"')
            # The program has run again: a question to the service came before.
            machine_wait_text(wid, ran(2))
            check(len(online_payloads(log, "SLD")) == 1 and not online_payloads(log, "SCF"),
                  "a second RUN within 60 s asks nothing")
            entry = os.path.join(home, "Documents", "Ambrel", "FILECACHE", "system", "system", "games",
                                 "chess.apl.obj")
            check(os.path.exists(entry), "the cache entry is " + entry)
            if os.path.exists(entry):
                import bson
                doc = bson.BSON(open(entry, "rb").read()).decode()
                check(bytes(doc["checksum"]) == hashlib.md5(bytes(doc["content"])).digest(),
                      "the entry's checksum is the MD5 of its content")
                back = time.time() - 61
                os.utime(entry, (back, back))
                enter(wid, 'RUN "/system/games/chess.apl"')
                machine_wait_text(wid, ran(3))
                scf = online_payloads(log, "SCF")
                check(len(scf) == 1 and scf[0][32:48] == bytes(doc["checksum"]),
                      "a stale copy sends one SCF with its checksum: %r" % scf)
            # Quiet for more than 15 s: the program sends a heartbeat.
            before = len([l for l in online_log_lines(log) if l.startswith(b"> PIG")])
            wait_until(lambda: len([l for l in online_log_lines(log) if l.startswith(b"> PIG")]) > before, 17)
            after = len([l for l in online_log_lines(log) if l.startswith(b"> PIG")])
            check(after > before, "a heartbeat PIG after 15 s of silence")
            # FEEDBACK's form goes to the service's bug tracker when saved.
            enter(wid, "FEEDBACK")
            time.sleep(2)
            xdo(wid, "type", "--delay", "100", "GREAT GAME")
            time.sleep(0.5)
            xdo(wid, "key", "--window", str(wid), "ctrl+shift+o")
            sent = lambda ls: any(r.strip() == "Your feedback has been sent..." for r in ls)
            rows = machine_wait_text(wid, sent, 15) or []
            check(sent(rows),
                  "FEEDBACK says it was sent: %r" % rows[-6:])
            bugs = [l for l in online_log_lines(log) if l.startswith(b"B ")]
            check(len(bugs) == 1 and b"GREAT GAME" in bugs[0] and b"Feedback from" in bugs[0]
                  and b"chess.apl" in bugs[0], "one bug report with the text, the summary and the program: %r" % bugs)
        check(any(l.startswith(b"> BYE") for l in online_log_lines(log)), "closing the window says BYE")
        if os.path.exists(entry):
            work = os.path.join(home, "extract")
            os.makedirs(work)
            r = subprocess.run([exe, "-verbose", "-cache-extract", entry], cwd=work, capture_output=True, text=True,
                               env=dict(os.environ, HOME=home), timeout=60)
            check("Ok" in r.stdout, "-cache-extract prints Ok: %r" % r.stdout)
            path = os.path.join(work, "chess.apl")
            check(os.path.exists(path) and open(path).read() == '10 PRINT "NET OK"\n',
                  "-cache-extract writes chess.apl here")
    finally:
        fake.kill()
        fake.wait()



def online_commands_run(exe, home):
    """Against the fake service a program signs in with @auth.login (the
    password kept nowhere), stores and reads a key, files a bug report whose
    LISTING gunzips to the program and loads it back, and the report list
    opens a report with o and leaves with Ctrl+Shift+Q."""
    root = os.path.join(home, "fake")
    os.makedirs(root)
    fake, log, port = start_fake_service(home, root, ["--users", "bob:secret", "--motd", "Have a nice day"])
    texts = ""
    try:
        with running(exe, home, ["-server", "127.0.0.1", "-port", port]) as (p, out, wid):
            if wid is None:
                return
            shown_prompt(wid)
            xdo(wid, "windowfocus", "--sync", str(wid))
            for line in ["NEW", '10 @auth.login{"Bob","Secret",900,"S$"}', '20 PRINT "IN":END',
                         '900 PRINT "FAILED"', "RUN"]:
                enter(wid, line)
            # Keys typed while RUN starts may be lost: the next line waits for its end.
            machine_wait_text(wid, lambda ls: len(rows_from(ls, "]RUN")) > 2 and ls[-1:] == ["]"])
            enter(wid, "PRINT LEN(S$);@user.name{}")
            time.sleep(1)
            enter(wid, "X=@system.showmotd{}")
            rows = machine_wait_text(wid, lambda ls: "Have a nice day" in [r.strip() for r in ls]) or []
            after = rows_from(rows, "]RUN")
            check(after[1:3] == ["Ok", "IN"], "sign-in prints Ok, then the program goes on: %r" % after)
            check("32bob" in [r.strip() for r in rows], "the session is 32 characters, the user bob: %r" % rows[-8:])
            check("Have a nice day" in [r.strip() for r in rows], "the MOTD of the sign-in: %r" % rows[-8:])
            enter(wid, 'HOME:@system.setkey{"hi","there"}: V$ = @system.getkey{"hi"}: PRINT V$')
            rows = machine_wait_text(wid, lambda ls: "there" in [r.strip() for r in ls]) or []
            check("there" in [r.strip() for r in rows], "a key set is read back: %r" % rows[-4:])
            for line in ["HOME", "NEW", '10 PRINT "REPORTED"', '@bug.create{"crash on load","details"}']:
                enter(wid, line)
            wait_until(lambda: any(l.startswith(b"B BGC ") for l in online_log_lines(log)), 30, 0.5)
            bugs = [json.loads(l[6:].decode()) for l in online_log_lines(log) if l.startswith(b"B BGC ")]
            check(len(bugs) == 1, "one BGC for the report: %r" % bugs)
            if bugs:
                names = [a.get("name") for a in bugs[0].get("attachments", [])]
                check(bugs[0].get("summary") == "crash on load" and bugs[0].get("type") == 0 and
                      names == ["Compressed run state", "LISTING"],
                      "the report's summary, kind and attachments: %r" % names)
                if names[-1:] == ["LISTING"]:
                    import base64
                    import gzip
                    listing = gzip.decompress(base64.b64decode(bugs[0]["attachments"][1]["content"]))
                    # The program store's text form, keywords as it keeps them.
                    check(listing == b'10  print "REPORTED"\r\n', "LISTING gunzips to the program: %r" % listing)
            for line in ["NEW", "@bug.load{1}", "LIST"]:
                enter(wid, line)
            rows = machine_wait_text(wid, lambda ls: '10  PRINT "REPORTED"' in [r.strip() for r in ls]) or []
            check("Loaded listing." in [r.strip() for r in rows] and '10  PRINT "REPORTED"' in [r.strip() for r in rows],
                  "@bug.load brings the listing back: %r" % rows[-6:])
            # The list is drawn on the monitor layer, which the selection
            # does not read: what it does is seen at the service.
            enter(wid, "@bug.list{1}")
            wait_until(lambda: any(l.startswith(b"> BGL") for l in online_log_lines(log)), 30, 0.5)
            check(any(l.startswith(b"> BGL") for l in online_log_lines(log)), "the list fetches the reports")
            xdo(wid, "key", "--window", str(wid), "Down")
            time.sleep(1)
            xdo(wid, "type", "--delay", "100", "o")
            wait_until(lambda: any(l.startswith(b"B BGU ") for l in online_log_lines(log)), 30, 0.5)
            updates = [json.loads(l[6:].decode()) for l in online_log_lines(log) if l.startswith(b"B BGU ")]
            check(len(updates) == 1 and updates[0].get("state") == 1 and
                  [c.get("content") for c in updates[0].get("comments", [])] == ["State changed to Open"],
                  "o opens the report on the service: %r" % updates)
            xdo(wid, "key", "--window", str(wid), "ctrl+shift+q")
            time.sleep(2)
            enter(wid, 'PRINT "BACK"')
            rows = machine_wait_text(wid, lambda ls: ls[-2:-1] == ["BACK"]) or []
            check(rows[-2:-1] == ["BACK"], "Quit returns to the prompt: %r" % rows[-3:])
            texts = "\n".join(out.texts())
        # Line 10 holds "Secret" as typed; the password the client signs in
        # with is its lower-case form, which nothing may keep.
        check("secret" not in texts, "the password is in no console line")
        for folder, _, files in os.walk(os.path.join(home, "Documents", "Ambrel")):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    check(b"secret" not in f.read(), "the password is not in " + name)
    finally:
        fake.kill()
        fake.wait()


# --- The chat and the forums (against the fake service).

COMMUNITY_ANSWERS = {
    "FKL": 'joined { name: "beta" chat_id: 7 active_users: "carol" } '
           'joined { name: "Alpha" chat_id: 42 active_users: "alice" }',
    "JKR": {"chat_id=42": 'chat_id: 42 details { name: "Alpha" chat_id: 42 active_users: "alice" topic: "welcome" }',
            "chat_id=7": 'chat_id: 7 details { name: "beta" chat_id: 7 active_users: "carol" }'},
    "FFF": 'forums { forum_id: 12 name: "talk" } forums { forum_id: 3 name: "news" } '
           'forums { forum_id: 7 name: "games" description: "play" }',
    "FFM": {"parent_id=-1": 'forum_id: 7 messages { forum_id: 7 message_id: 1 creator: "alice" subject: "Hello all" '
                            'created: 1000 body: "' + " ".join(["word%02d" % i for i in range(30)]) + '" } '
                            'messages { forum_id: 7 message_id: 2 creator: "carol" created: 2000 parent_id: 1 '
                            'subject: "1234567890123456789012345678901" }',
            "*": "forum_id: 7"},
}


def community_signed_out_run(exe, home):
    """With no service, @builtin.chat{} and @builtin.forum{} say that the
    user has to sign in, and the prompt comes back."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, _ = session
        please = "Please sign in to Quorvane to use the"

        def answered(times):
            return lambda ls: ls.count(please) >= times and ls[-1:] == ["]"]
        enter(wid, "@builtin.chat{}")
        machine_wait_text(wid, answered(1))
        enter(wid, "@builtin.forum{}")
        machine_wait_text(wid, answered(2))
        enter(wid, 'PRINT "BACK"')
        rows = machine_wait_text(wid, lambda ls: ls[-2:-1] == ["BACK"]) or []
        check(rows.count("Please sign in to Quorvane to use the") == 2, "both say please sign in: %r" % rows[-10:])
        check("chat." in rows and "forums." in rows, "the chat and the forums are named: %r" % rows[-10:])
        check(rows[-2:-1] == ["BACK"], "the prompt came back: %r" % rows[-3:])


def community_run(exe, home):
    """Signed in against the fake: the chat subscribes its two rooms, joins
    Alpha, posts a typed line, keeps a refused one and quits with /quit;
    the forums list as [ 1] to [ 3], 2 opens forum 7, 1 reads message 1
    to its end, R quotes it and Shift+Ctrl+O posts the reply."""
    root = os.path.join(home, "fake")
    os.makedirs(root)
    script = os.path.join(home, "script.json")
    faults = os.path.join(home, "faults.json")

    def write(path, doc):
        with open(path + ".tmp", "w") as f:
            json.dump(doc, f)
        os.rename(path + ".tmp", path)

    write(script, {"answers": COMMUNITY_ANSWERS, "pushes": []})
    fake, log, port = start_fake_service(home, root, ["--users", "bob:secret", "--script", script, "--faults", faults])

    def logged(text, limit=10):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if text.encode() in open(log, "rb").read():
                return True
            time.sleep(0.2)
        return False

    try:
        with at_prompt(exe, home, ["-server", "127.0.0.1", "-port", port]) as session:
            if session is None:
                return
            wid, _ = session
            enter(wid, 'X = @auth.login{"bob","secret",900,"S$"}')
            time.sleep(2)
            enter(wid, "@builtin.chat{}")
            check(logged("P SUB parlavo-0000002a") and logged("P SUB parlavo-00000007"), "both rooms subscribed")
            check(logged("P JKR chat_id: 42"), "Alpha joined at start")
            write(script, {"answers": COMMUNITY_ANSWERS, "pushes": [
                {"id": "KMB", "text": 'chat_id: 42 message { chat_id: 42 creator: "alice" message: "hi" }'}]})
            time.sleep(1)
            enter(wid, "hello")
            check(logged('P PKM chat_id: 42 message: "hello"'), "the typed line is posted to Alpha")
            write(faults, {"PKM": {"do": "err:slow down", "times": 1}})

            def sent():
                return sum(1 for l in online_log_lines(log) if l.startswith(b"> PKM#"))
            enter(wid, "again")
            end = time.monotonic() + 10
            while time.monotonic() < end and sent() < 2:
                time.sleep(0.2)
            check(sent() == 2, "the second line is sent (and refused)")
            time.sleep(1)
            # Refused, it stays on the line: Return sends it once more.
            xdo(wid, "key", "--window", str(wid), "Return")
            check(logged('P PKM chat_id: 42 message: "again"'), "the refused line was kept and sent again")
            enter(wid, "/quit")
            time.sleep(2)
            enter(wid, 'HOME:PRINT "BACK"')
            rows = machine_wait_text(wid, lambda ls: "BACK" in ls) or []
            check("BACK" in rows, "/quit brings the prompt back: %r" % rows[-3:])
            # The forums.
            enter(wid, "HOME:@builtin.forum{}")

            def listed(ls):
                return any(r.startswith("[ 1] NEWS") for r in ls) and any(r.startswith("[ 2] GAMES") for r in ls) \
                    and any(r.startswith("[ 3] TALK") for r in ls)
            rows = machine_wait_text(wid, listed) or []
            check(listed(rows), "the forums listed in id order: %r" % rows[-12:])
            enter(wid, "2")
            check(logged("P FFM forum_id: 7 parent_id: -1"), "2 fetches forum 7's messages")
            subject = "123456789012345678901234567..."
            rows = machine_wait_text(wid, lambda ls: any(r.endswith(subject) for r in ls)) or []
            check(any(r.endswith(subject) for r in rows),
                  "a 31-byte subject shows 27 bytes and ...: %r" % rows[-8:])
            enter(wid, "1")
            check(logged("P FMR forum_id: 7 message_id: 1"), "reading to the end marks message 1 read")
            rows = machine_wait_text(wid, lambda ls: "End of message" in ls) or []
            check(any(r.startswith("Posted by alice") for r in rows) and "End of message" in rows,
                  "the heading and the end: %r" % rows[-12:])
            check(all(len(r) <= 72 for r in rows if r.startswith("word")), "the body wrapped at 72: %r" % rows[-12:])
            enter(wid, "R")
            time.sleep(1)
            xdo(wid, "key", "--window", str(wid), "Return")
            time.sleep(3)
            xdo(wid, "key", "--window", str(wid), "ctrl+shift+o")
            check(logged('subject: "Re: Hello all" parent_id: 1'), "the reply goes out under message 1")
            time.sleep(2)
            enter(wid, "Q")
            time.sleep(1)
            enter(wid, "Q")
            time.sleep(2)
            enter(wid, 'HOME:PRINT "DONE"')
            rows = machine_wait_text(wid, lambda ls: "DONE" in ls) or []
            check("DONE" in rows, "Q and Q leave the forums: %r" % rows[-3:])
    finally:
        fake.kill()
        fake.wait()


# --- the MCP server: an outside client over stdio

MCP_CLIENT = os.path.join(HERE, "mcp")


def mcp_stdio_run(exe, home):
    """An MCP client of the pinned library (scripts/setup.sh installs it)
    drives `ambrel -mcp` over stdio: the tool list and schemas, memory,
    a refused argument, errors, pause, BASIC in memory, typing, hi-res
    data and picture, and the debugger, whose page is opened once."""
    if not os.path.isdir(os.path.join(MCP_CLIENT, "node_modules", "@modelcontextprotocol", "sdk")):
        check(False, "the MCP client library is installed (run scripts/setup.sh)")
        return
    urls, browser = browser_stand_in(home)
    try:
        p = subprocess.run(["node", os.path.join(MCP_CLIENT, "stdio_session.mjs"), exe, home, urls, browser],
                           capture_output=True, text=True, errors="replace", timeout=400, cwd=MCP_CLIENT)
    except subprocess.TimeoutExpired as e:
        check(False, "the MCP session ended within 400 s: %s" % (e.stdout or ""))
        return
    for line in p.stdout.splitlines():
        if line.startswith("FAIL "):
            check(False, "MCP: " + line[5:])
    check(p.returncode == 0 and "checks: 0 failed" in p.stdout,
          "the MCP session passed: %s %s" % (p.stdout[-2000:], p.stderr[-2000:]))


def mcp_http_run(exe, home):
    """-mcp -mcp-mode streaming serves the tools on the loopback's port 1983:
    the info text, a loopback page's preflight, a page elsewhere refused,
    and the client library's streamable HTTP transport lists the tools."""
    if not os.path.isdir(os.path.join(MCP_CLIENT, "node_modules", "@modelcontextprotocol", "sdk")):
        check(False, "the MCP client library is installed (run scripts/setup.sh)")
        return
    base = "http://127.0.0.1:1983"
    with running(exe, home, ["-mcp", "-mcp-mode", "streaming"]) as (p, out, wid):
        if wid is None:
            return
        info = urllib.request.urlopen(base + "/mcp/info", timeout=30).read().decode()
        check(info == '{"transport":"http-streaming","endpoint":"/mcp/stream","methods":["GET","POST","DELETE"],"version":"1.0"}',
              "the info text: %r" % info)
        pre = urllib.request.urlopen(urllib.request.Request(base + "/mcp/stream", method="OPTIONS",
                                                            headers={"Origin": "http://localhost:8000"}), timeout=30)
        check(pre.status == 200 and pre.read() == b"" and
              pre.headers.get("Access-Control-Allow-Origin") == "http://localhost:8000",
              "a loopback page's preflight: %s %r" % (pre.status, dict(pre.headers)))
        try:
            urllib.request.urlopen(urllib.request.Request(base + "/mcp/stream", data=b"{}", method="POST",
                                                          headers={"Origin": "http://evil.example",
                                                                   "Content-Type": "application/json"}), timeout=30)
            check(False, "a page elsewhere is refused")
        except urllib.error.HTTPError as e:
            check(e.code == 403, "a page elsewhere is refused with 403, got %d" % e.code)
        r = subprocess.run(["node", os.path.join(MCP_CLIENT, "http_session.mjs"), base + "/mcp/stream"],
                           capture_output=True, text=True, errors="replace", timeout=120, cwd=MCP_CLIENT)
        check("tools: 42 reboot disassemble" in r.stdout and "call: Memory at $0300 set to $A9 (169)" in r.stdout,
              "the streamable HTTP client lists the tools and calls one: %s %s" % (r.stdout, r.stderr[-1500:]))


def mcp_sse_run(exe, home):
    """-mcp -mcp-mode sse serves the tools over server-sent events: the
    client library's SSE transport lists and calls them, the health page
    counts an event stream while it is open, the stream gets a keep-alive
    comment every 30 s, and there is no info page."""
    if not os.path.isdir(os.path.join(MCP_CLIENT, "node_modules", "@modelcontextprotocol", "sdk")):
        check(False, "the MCP client library is installed (run scripts/setup.sh)")
        return
    port = 1984  # the streamable HTTP row may hold 1983 at the same time
    base = "http://127.0.0.1:%d" % port

    def connections():
        return json.loads(urllib.request.urlopen(base + "/mcp/health", timeout=30).read())["connections"]

    with running(exe, home, ["-mcp", "-mcp-mode", "sse", "-mcp-port", str(port)]) as (p, out, wid):
        if wid is None:
            return
        check(connections() == 0, "no stream is counted at the start")
        try:
            urllib.request.urlopen(base + "/mcp/info", timeout=30)
            check(False, "SSE mode has no info page")
        except urllib.error.HTTPError as e:
            check(e.code == 404, "SSE mode has no info page: %d" % e.code)
        r = subprocess.run(["node", os.path.join(MCP_CLIENT, "sse_session.mjs"), base],
                           capture_output=True, text=True, errors="replace", timeout=120, cwd=MCP_CLIENT)
        check("tools: 42 reboot disassemble" in r.stdout and "call: Memory at $0300 set to $A9 (169)" in r.stdout
              and "connections: 1" in r.stdout,
              "the SSE client lists the tools, calls one and is counted: %s %s" % (r.stdout, r.stderr[-1500:]))
        end = time.monotonic() + 10
        while time.monotonic() < end and connections() != 0:
            time.sleep(0.2)
        check(connections() == 0, "the closed stream is no longer counted")
        # An idle stream, read for 65 s.
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.sendall(b"GET /mcp/sse HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
        got = b""
        end = time.monotonic() + 65
        counted = None
        while time.monotonic() < end:
            s.settimeout(max(0.1, end - time.monotonic()))
            try:
                chunk = s.recv(4096)
            except socket.timeout:
                break
            if not chunk:
                break
            got += chunk
            if counted is None and b"sessionid=" in got:
                counted = connections()
        s.close()
        text = got.decode(errors="replace")
        check(counted == 1, "the open stream is counted: %r" % counted)
        stamps = re.findall(r":keepalive (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:Z|[+-]\d\d:\d\d))\n\n", text)
        check(len(stamps) == 2, "two keep-alive comments in 65 s: %r" % text[-600:])


def _mcp_post(port, path, body, headers=None, timeout=60):
    """One POST to the program's MCP server: (status, headers, body text)."""
    import http.client
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        h = {"Content-Type": "application/json", "Accept": "application/json, text/event-stream"}
        h.update(headers or {})
        c.request("POST", path, body=body.encode() if isinstance(body, str) else body, headers=h)
        r = c.getresponse()
        return r.status, dict(r.getheaders()), r.read().decode(errors="replace")
    finally:
        c.close()


# 200,000 nested arrays as the id of an initialize request (about 400 KB):
# copying such an id once ended the program on every MCP transport.
MCP_NESTED_ID = ('{"jsonrpc":"2.0","id":' + "[" * 200000 + "]" * 200000 +
                 ',"method":"initialize","params":{"protocolVersion":"2025-06-18"}}')


def mcp_hostile_http_run(exe, home):
    """MCP over streamable HTTP against one hostile client: a deeply nested
    id (alone and in a batch) and "method": 5 are invalid requests and the
    program goes on; a batch past its bound is 413; list_files /fs/root
    lists nothing of the host; while a type_text waits for the paste
    buffer, the other eleven of twelve are refused at once and /mcp/health
    answers within 100 ms."""
    port = 1983
    with running(exe, home, ["-mcp", "-mcp-mode", "streaming"]) as (p, out, wid):
        if wid is None:
            return
        for what, body in (("alone", MCP_NESTED_ID), ("in a batch", "[" + MCP_NESTED_ID + "]")):
            status, _, text = _mcp_post(port, "/mcp/stream", body)
            check(status == 400 and '"code":-32600' in text, "a nested id %s is an invalid request: %d %r" % (what, status, text[:200]))
            check(p.poll() is None, "the program runs on after a nested id %s" % what)
        status, headers, text = _mcp_post(port, "/mcp/stream",
                                          '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}')
        session = headers.get("Mcp-Session-Id", "")
        check(status == 200 and len(session) == 32, "initialize opens a session: %d %r" % (status, headers))
        sh = {"Mcp-Session-Id": session}
        status, _, text = _mcp_post(port, "/mcp/stream", '{"jsonrpc":"2.0","id":2,"method":5}', sh)
        check(status == 200 and '"code":-32600' in text, '"method": 5 is an invalid request, not a 500: %d %r' % (status, text))
        batch = json.dumps([{"jsonrpc": "2.0", "id": i, "method": "tools/list"} for i in range(1000)])
        status, _, text = _mcp_post(port, "/mcp/stream", batch, sh)
        check(status == 413 and '"code":-32600' in text, "a batch of 1000 messages is refused: %d %r" % (status, text[:200]))

        def call(name, args, timeout=60):
            status, _, text = _mcp_post(port, "/mcp/stream", json.dumps(
                {"jsonrpc": "2.0", "id": 9, "method": "tools/call", "params": {"name": name, "arguments": args}}), sh, timeout)
            try:
                return json.loads(text)["result"]
            except (ValueError, KeyError):
                return {"status": status, "text": text}

        listed = call("list_files", {"path": "/fs/root"})
        check(listed.get("isError") is True and "not open to MCP tools" in listed["content"][0]["text"],
              "list_files /fs/root is refused: %r" % listed)
        # The machine must read the keys for the paste buffer to drain.
        end = time.monotonic() + 90
        while time.monotonic() < end:
            r = call("type_text", {"text": ""})
            if not r.get("isError"):
                break
            time.sleep(1)
        first = call("type_text", {"text": "PRINT 1\r" * 150})
        check(not first.get("isError"), "a long text is being typed: %r" % first)
        answers = [None] * 12

        def one(i):
            answers[i] = call("type_text", {"text": "PRINT 2\r"}, 120)
        threads = [threading.Thread(target=one, args=(i,)) for i in range(12)]
        for t in threads:
            t.start()
        time.sleep(1.0)
        import http.client
        slowest = 0.0
        for _ in range(5):
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            start = time.monotonic()
            c.request("GET", "/mcp/health")
            healthy = c.getresponse().read()
            slowest = max(slowest, time.monotonic() - start)
            c.close()
            check(b'"status":"healthy"' in healthy, "the health page answers: %r" % healthy)
        check(slowest < 0.1, "/mcp/health answers within 100 ms while type_text calls wait: %.3f s" % slowest)
        for t in threads:
            t.join(120)
        busy = [a for a in answers if a and a.get("isError") and "the paste buffer is busy" in a["content"][0]["text"]]
        check(len(busy) >= 11, "all but one of twelve waiting type_text calls are refused at once: %r" % answers[:3])
        check(p.poll() is None, "the program still runs")


def mcp_spectrum_state_run(exe, home):
    """emulator_state names a ZX Spectrum's own screen, not the Apple II's
    40 x 24 text."""
    port = 1983
    with running(exe, home, ["-profile", "zx-spectrum-48k", "-mcp", "-mcp-mode", "streaming"]) as (p, out, wid):
        if wid is None:
            return
        xdo(wid, "windowfocus", "--sync", str(wid))
        xdo(wid, "key", "--window", str(wid), "Escape")
        status, headers, text = _mcp_post(port, "/mcp/stream",
                                          '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}')
        sh = {"Mcp-Session-Id": headers.get("Mcp-Session-Id", "")}
        state = ""
        end = time.monotonic() + 60
        while time.monotonic() < end and "Video Mode: SCRN" not in state:
            _, _, text = _mcp_post(port, "/mcp/stream", json.dumps(
                {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "emulator_state", "arguments": {}}}),
                sh, 30)
            try:
                state = json.loads(text)["result"]["content"][0]["text"]
            except (ValueError, KeyError, IndexError):
                state = text
            time.sleep(1)
        check("Video Mode: SCRN (256x192 ZX Spectrum Screen)" in state and "40x24" not in state,
              "emulator_state names the Spectrum's screen: %r" % state[:400])


def mcp_hostile_sse_stdio_run(exe, home):
    """The nested id over the SSE transport and over stdio: an invalid
    request answered on the stream or as a line, and the program goes on
    answering (a ping after it)."""
    port = 1984
    with running(exe, home, ["-mcp", "-mcp-mode", "sse", "-mcp-port", str(port)]) as (p, out, wid):
        if wid is None:
            return
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"GET /mcp/sse HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
        got = b""
        end = time.monotonic() + 30
        while b"sessionid=" not in got or not got.endswith(b"\n\n"):
            if time.monotonic() > end:
                break
            got += s.recv(4096)
        m = re.search(rb"data: (/mcp/sse\?sessionid=[0-9a-f]+)\n", got)
        check(m is not None, "the stream names its endpoint: %r" % got[-300:])
        if m:
            endpoint = m.group(1).decode()
            status, _, text = _mcp_post(port, endpoint, MCP_NESTED_ID)
            check(status == 400 and "-32600" in text, "SSE: a nested id is an invalid request: %d %r" % (status, text[:200]))
            status, _, _ = _mcp_post(port, endpoint, '{"jsonrpc":"2.0","id":5,"method":"ping"}')
            check(status == 202, "SSE: a ping after it is taken: %d" % status)
            end = time.monotonic() + 30
            while b'"id":5' not in got and time.monotonic() < end:
                got += s.recv(4096)
            check(b'"id":5,"result":{}' in got, "SSE: the ping is answered on the stream: %r" % got[-300:])
        s.close()
        check(p.poll() is None, "SSE: the program runs on")
    with mcp_stdio_program(exe, home) as (p, lines, read_until):
        p.stdin.write(MCP_NESTED_ID.encode() + b"\n" + b'{"jsonrpc":"2.0","id":6,"method":"ping"}\n')
        p.stdin.flush()
        read_until(2, 120)
        by_id = {json.dumps(l.get("id")): l for l in lines}
        check(by_id.get("null", {}).get("error", {}).get("code") == -32600,
              "stdio: a nested id is an invalid request: %r" % lines)
        check(by_id.get("6", {}).get("result") == {}, "stdio: a ping after it is answered: %r" % lines)
        check(p.poll() is None, "stdio: the program runs on (no exit 139)")



@contextlib.contextmanager
def mcp_stdio_program(exe, home):
    """The program as an MCP server over stdio, with the answers it has
    written so far (`lines`) and `read_until(count, seconds)`, which reads
    answers until there are `count` of them or the time is up."""
    import select
    env = dict(os.environ, HOME=home)
    err = open(os.path.join(home, "stdio.err"), "w")
    p = subprocess.Popen([exe, "-mcp", "-verbose", "-server", "127.0.0.1", "-port", "9"], env=env, cwd=home,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)
    lines, buf = [], b""

    def read_until(count, seconds):
        nonlocal buf
        end = time.monotonic() + seconds
        while len(lines) < count and time.monotonic() < end:
            ready, _, _ = select.select([p.stdout], [], [], 1)
            if ready:
                chunk = os.read(p.stdout.fileno(), 65536)
                if not chunk:
                    break
                buf += chunk
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    lines.append(json.loads(line))

    try:
        yield p, lines, read_until
    finally:
        p.stdin.close()
        p.terminate()
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        err.close()


def mcp_stdio_long_line_run(exe, home):
    """A peer that sends a line far longer than any message over stdio gets
    one invalid-request answer, the line after it is answered, and the
    program does not take the line's length in memory."""
    with mcp_stdio_program(exe, home) as (p, lines, read_until):
        def rss_kib():
            with open("/proc/%d/status" % p.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
            return 0

        p.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n')
        p.stdin.flush()
        read_until(1, 120)
        check(lines and lines[0].get("result") == {}, "stdio: the first ping is answered: %r" % lines)
        before = rss_kib()
        piece = b"x" * (1 << 20)
        for _ in range(64):
            p.stdin.write(piece)
        p.stdin.write(b'\n{"jsonrpc":"2.0","id":2,"method":"ping"}\n')
        p.stdin.flush()
        read_until(3, 120)
        grown = rss_kib() - before
        by_id = {json.dumps(l.get("id")): l for l in lines}
        check(by_id.get("null", {}).get("error", {}).get("code") == -32600,
              "stdio: a 64 MiB line is an invalid request: %r" % lines)
        check(by_id.get("2", {}).get("result") == {}, "stdio: the ping after it is answered: %r" % lines)
        check(grown < 32 * 1024, "stdio: the long line is not kept (%d KiB more resident)" % grown)
        check(p.poll() is None, "stdio: the program runs on")

# Extended sprite, text-screen and scene commands: what is typed at the
# prompt, and the last rows of the screen after it.
PLUS_SCREEN = [
    ("a sprite's definition read back",
     ['@sprite.define{2,"F"}: A$ = @sprite.define{2}: PRINT LEN(A$);LEFT$(A$,4);RIGHT$(A$,2)'],
     ["97F0Z00Y", "]"]),
    ("two sprites collide",
     ["@sprite.place{1,0,0}: @sprite.place{2,23,0}: PRINT @sprite.collision{1}"], ["2", "]"]),
    ("moved apart they do not", ["@sprite.xpos{2,24}: PRINT @sprite.collision{1}"], ["-1", "]"]),
    ("the screen is searched", ['HOME: PRINT "READY": PRINT @screen.contains{"ready"}'], ["READY", "1", "]"]),
    ("a text is wrapped", ['PRINT @string.wrap{"AAA BBB CCC",8}'], ["AAA BBB", "CCC", "]"]),
    ("cursor and text colour commands answer",
     ['@cursor.position{100,100}: @text.color{bg=0}: HOME: PRINT @string.uppercase{"ab"}'],
     ["AB", "]"]),
]


def plus_screen_run(exe, home):
    """Sprite, text and string commands typed at the prompt, their answers
    read off the screen; @text.copy's text read from the clipboard."""
    with reading_screen(exe, home, "the extended commands' answers") as session:
        if session is None:
            return
        wid, take = session
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", timeout=10)
        enter(wid, '@text.copy{"HELLO"}')
        end = time.monotonic() + 10
        copied = ""
        while time.monotonic() < end and copied != "HELLO":
            time.sleep(0.3)
            copied = clipboard_text() or ""
        check(copied == "HELLO", "@text.copy puts its text on the clipboard: %r" % copied)
        for name, typed, tail in PLUS_SCREEN:
            enter(wid, "HOME")
            time.sleep(0.5)
            type_sequence(wid, typed)
            rows = machine_wait_text(wid, lambda ls: ls[-len(tail):] == tail, 15) or []
            check(rows[-len(tail):] == tail, "extended commands, %s: %r" % (name, rows))


def plus_render_run(exe, home):
    """The render style of the hi-res page as the frame loop applies it: a
    diagonal drawn as dots and as a raster gives two different pictures,
    and dots again the first."""
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, take = session
        enter(wid, "HGR: HCOLOR=3: HPLOT 0,0 TO 279,191")
        enter(wid, "@render.hgr{0}")
        time.sleep(2)
        dots = take()
        enter(wid, "@render.hgr{2}")
        time.sleep(2)
        raster = take()
        enter(wid, "@render.hgr{0}")
        time.sleep(2)
        again = take()
        if dots is None or raster is None or again is None:
            return
        # The picture above the text window, where the typed lines do not show.
        top = lambda p: [row for row in p[2][:p[1] * 3 // 5:4]]
        differ = sum(1 for a, b in zip(top(dots), top(raster)) for x in range(0, len(a), 16) if a[x:x + 3] != b[x:x + 3])
        same = sum(1 for a, b in zip(top(dots), top(again)) for x in range(0, len(a), 16) if a[x:x + 3] != b[x:x + 3])
        check(differ > 50, "dots and raster differ: %d samples" % differ)
        check(same < differ // 4, "dots again look as the first dots: %d of %d samples" % (same, differ))


# The command shell: programs started by name, its expressions and its data files.
def shell_programs(exe, home):
    """In the shell a word starts the program file of that name with the
    rest of the line as its run parameters, a comment line runs nothing,
    expressions are floating point with paths kept whole, and text printed
    after a WRITE DOS command lands in the data file below the documents
    folder (0644), a name that climbs out of it being refused."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the shell's screen is not read")
        return
    docs = os.path.join(home, "Documents", "Ambrel")
    os.makedirs(docs, exist_ok=True)
    with open(os.path.join(docs, "hello.bas"), "w") as f:
        f.write('10 PRINT "HI ";@dos.paramcount{}\r\n')
    with open(os.path.join(docs, "hello.bat"), "w") as f:
        f.write("display 1\r\n")
    data = os.path.join(docs, "local", "data.d")
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, _ = session
        enter(wid, "LANG SHELL")
        lines = machine_wait_text(wid, lambda ls: "Welcome to Selvane!" in ls and bool(ls) and ls[-1] == "$")
        if lines is None:
            return machine_no_xclip()
        enter(wid, "hello 1 2")
        lines = machine_wait_text(wid, lambda ls: "HI 2" in ls and ls[-1] == "$")
        check(bool(lines) and "HI 2" in lines and lines[-1] == "$",
              "hello 1 2 runs hello.bas with two parameters and comes back: %r" % lines)
        for line in ("# note: hello", "display 7/2", "display 7 / 2", "display not 0+1",
                     "display abs(-5)", "textcolor 5", "display = 3"):
            enter(wid, line)
        lines = machine_wait_text(wid, lambda ls: "$display = 3" in ls and ls[-1] == "$") or []

        def after(typed):
            at = [i for i, l in enumerate(lines) if l == "$" + typed]
            return lines[at[-1] + 1] if at and at[-1] + 1 < len(lines) else None
        check(after("# note: hello") == "$display 7/2", "a comment runs nothing: %r" % lines)
        check(after("display 7/2") == "7/2", "7/2 is a word: %r" % lines)
        check(after("display 7 / 2") == "3.5", "7 / 2 is 3.5: %r" % lines)
        check(after("display not 0+1") == "2", "NOT binds tightest: %r" % lines)
        check(after("display abs(-5)") == "5", "abs( is a call: %r" % lines)
        check(after("textcolor 5") == "$display = 3", "textcolor is its own word: %r" % lines)
        check(after("display = 3") == "error: SYNTAX ERROR", "a word is not assigned to: %r" % lines)
        for line in ('? char(4);"WRITE DATA"', '? "HELLO"', '? char(4);"CLOSE"',
                     '? char(4);"WRITE ../../X"', "display 9"):
            enter(wid, line)
            if line.endswith('"WRITE ../../X"'):
                # An error empties the key queue: the next line waits for it.
                machine_wait_text(wid, lambda ls: "error: I/O ERROR" in ls and ls[-1:] == ["$"], 15)
        lines = machine_wait_text(wid, lambda ls: "$display 9" in ls and ls[-1] == "$") or []
        held = open(data, "rb").read() if os.path.exists(data) else None
        check(held == b"HELLO\r\n", "the printed line is in the data file: %r" % held)
        mode = os.stat(data).st_mode & 0o777 if os.path.exists(data) else None
        check(mode == 0o644, "the data file is 0644: %r" % mode)
        check("error: I/O ERROR" in lines and not os.path.exists(os.path.join(docs, "x.d"))
              and not os.path.exists(os.path.join(home, "Documents", "x.d")),
              "a name out of the work folder is refused: %r" % lines)



def shell_logo_dos(exe, home):
    """logo typed at the shell's prompt opens Logo, whose printed Ctrl-D
    lines reach Logo's own disk commands: a BLOAD of a memory image that is
    not there is "FILE NOT FOUND", one that is there loads quietly."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the screen is not read")
        return
    docs = os.path.join(home, "Documents", "Ambrel")
    os.makedirs(docs, exist_ok=True)
    with open(os.path.join(docs, "pic.s"), "wb") as f:
        f.write(bytes(range(16)))
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, _ = session
        enter(wid, "LANG SHELL")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "$")
        if lines is None:
            return machine_no_xclip()
        enter(wid, "logo")
        machine_wait_text(wid, lambda ls: ls[-1:] == ["?"])
        enter(wid, 'print word char 4 "BLOADNOSUCH')
        lines = machine_wait_text(wid, lambda ls: any("FILE NOT FOUND" in l for l in ls)) or []
        check(any("FILE NOT FOUND" in l for l in lines), "Logo's BLOAD of a missing image: %r" % lines)
        enter(wid, 'print word char 4 "BLOADPIC')
        enter(wid, "print 7")
        lines = machine_wait_text(wid, lambda ls: "7" in ls) or []
        check(sum("FILE NOT FOUND" in l for l in lines) == 1 and "7" in lines,
              "Logo's BLOAD of pic.s loads without a message: %r" % lines)


def shell_status_and_languages(exe, home):
    """After LANG SHELL the machine-status page (-inst-vms) lists the slot
    as Shell; int opens Integer BASIC over the shell's saved screen and exit
    brings that screen and the "$" prompt back."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the shell's screen is not read")
        return
    port = free_port()
    with at_prompt(exe, home, ["-inst-vms", "-inst-port", "127.0.0.1:%d" % port]) as session:
        if session is None:
            return
        wid, _ = session
        enter(wid, "LANG SHELL")
        lines = machine_wait_text(wid, lambda ls: "Welcome to Selvane!" in ls and bool(ls) and ls[-1] == "$")
        if lines is None:
            return machine_no_xclip()
        page = urllib.request.urlopen("http://127.0.0.1:%d/any/path" % port, timeout=30).read().decode()
        check("<td>0</td>" in page and "<td>Shell</td>" in page, "the status page lists slot 0 as Shell: %r"
              % page[:400])
        enter(wid, "display 42")
        enter(wid, "int")
        lines = machine_wait_text(wid, lambda ls: "Integer Vastrel (GAME BASIC)" in ls and ls[-1] == ">") or []
        check("Integer Vastrel (GAME BASIC)" in lines and bool(lines) and lines[-1] == ">",
              "int opens Integer BASIC: %r" % lines)
        enter(wid, "exit")
        lines = machine_wait_text(wid, lambda ls: "42" in ls and ls[-1] == "$") or []
        check("Welcome to Selvane!" in lines and "42" in lines and bool(lines) and lines[-1] == "$"
              and "Integer Vastrel (GAME BASIC)" not in lines,
              "exit brings back the shell's screen: %r" % lines)


def logo_from_shell(wid):
    """LANG SHELL, then logo: True once Logo stands at its prompt; None
    without xclip."""
    enter(wid, "LANG SHELL")
    lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "$")
    if lines is None:
        return None
    enter(wid, "logo")
    lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "?") or []
    check(bool(lines) and lines[-1] == "?", "logo opens Logo at its prompt: %r" % lines)
    return bool(lines) and lines[-1] == "?"


def logo_data_files(exe, home):
    """Logo's printed disk commands keep a data file through the DOS file
    table: OPEN, WRITE, a printed line and CLOSE, run as one line, leave
    data.d in the user's folder holding that line; OPEN and READ of it then
    answer nothing, and READ of a file never opened says so."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the screen is not read")
        return
    data = os.path.join(home, "Documents", "Ambrel", "data.d")
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, _ = session
        ready = logo_from_shell(wid)
        if ready is None:
            return machine_no_xclip()
        if not ready:
            return
        # One line, as a procedure would run them: the line end echoed after
        # a typed line is printed text too, and would land in the file.
        enter(wid, 'print word char 4 "OPENDATA print word char 4 "WRITEDATA print "HELLO '
                   'print word char 4 "CLOSEDATA')
        read = lambda: open(data, "rb").read() if os.path.exists(data) else None
        # (Logo's print ends each value with a blank.)
        whole = lambda held: held is not None and held.rstrip(b" \r\n") == b"HELLO" and held.endswith(b"\r\n") \
            and held.count(b"\n") == 1
        held = wait_until(lambda: whole(read()) and read(), 10) or read()
        check(whole(held), "the printed line is in data.d: %r" % held)
        for line in ('print word char 4 "OPENDATA', 'print word char 4 "READDATA',
                     'print word char 4 "CLOSEDATA', 'print word char 4 "READNOSUCH', "print 7"):
            enter(wid, line)
            time.sleep(1)
        lines = machine_wait_text(wid, lambda ls: "7" in ls) or []
        at = [i for i, l in enumerate(lines) if "READNOSUCH" in l]
        answer = lines[at[-1] + 1:] if at else []
        check(bool(answer) and "FILE NOT OPEN" in answer[0],
              "READ of a file not open says so: %r" % lines)
        shown = "\n".join(lines[:at[-1]] if at else lines)
        check("FILE NOT" not in shown and "ERROR" not in shown,
              "OPEN, WRITE, READ and CLOSE of data.d answer nothing: %r" % lines)


def logo_completions(exe, home):
    """At Logo's prompt the word being typed is completed from Logo's
    commands: "fo" shows "for", Down steps to "forward"; "prin" and Tab
    give "print", which then runs; inside brackets nothing is offered."""
    if shutil.which("xclip") is None:
        print("SKIP: no xclip, so the screen is not read")
        return
    with at_prompt(exe, home) as session:
        if session is None:
            return
        wid, _ = session
        ready = logo_from_shell(wid)
        if ready is None:
            return machine_no_xclip()
        if not ready:
            return
        xdo(wid, "type", "--delay", "100", "fo")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "?for", 10) or []
        check(bool(lines) and lines[-1] == "?for", "fo is offered for: %r" % lines)
        xdo(wid, "key", "--window", str(wid), "Down")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "?forward", 10) or []
        check(bool(lines) and lines[-1] == "?forward", "Down steps to forward: %r" % lines)
        for _ in range(8):
            xdo(wid, "key", "--window", str(wid), "BackSpace")
        xdo(wid, "type", "--delay", "100", "prin")
        xdo(wid, "key", "--window", str(wid), "Tab")
        enter(wid, " 6*7")
        lines = machine_wait_text(wid, lambda ls: "42" in ls) or []
        check("?print 6*7" in lines and "42" in lines, "prin and Tab give print: %r" % lines)
        xdo(wid, "type", "--delay", "100", "repeat 4 [fd")
        lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "?repeat 4 [fd", 10) or []
        check(bool(lines) and lines[-1] == "?repeat 4 [fd", "nothing is offered in brackets: %r" % lines)


# --- the file manager: archives, and the pak of the running machine (editor)

def catalog_archive_pak_run(exe, home):
    """An archive in the file manager is listed like a folder and Return on
    the disk inside boots it; Ctrl+Shift+P on the running machine then wraps
    the disk in its drive and the machine's presentation into a pak in the
    user's folder."""
    import zipfile
    disks = os.path.join(home, "Documents", "Ambrel", "MyDisks")
    os.makedirs(disks, exist_ok=True)
    disk = os.path.join(home, "game.dsk")
    write_fixture_disk(disk)
    with zipfile.ZipFile(os.path.join(disks, "set.zip"), "w") as z:
        z.write(disk, "game.dsk")
    with running(exe, home) as (p, out, wid):
        if wid is None:
            return
        time.sleep(2)
        open_in_file_manager(wid, out, "se")
        xdo(wid, "key", "Return")
        # (the file system's own line before it has no line end)
        check(out.wait_match(r".*>>> READING DIR: path=\[local/MyDisks/set\.zip\].*", 10),
              "Return on set.zip lists the archive: %r"
              % [l for l in out.texts() if "READING" in l][-2:])
        time.sleep(1.5)
        xdo(wid, "type", "--delay", "50", "ga")
        time.sleep(0.5)
        xdo(wid, "key", "Return")
        check(out.wait_match(r"GOT A DISK game.*", 10), "Return on the archive's game.dsk boots it")
        if check_booted(wid, "the archive's disk booted") is None:
            time.sleep(5)
        xdo(wid, "key", "ctrl+shift+p")
        check(out.wait_match(r"Created local/game\.pak", 15), "the pak key wraps the running disk")
        pak = os.path.join(home, "Documents", "Ambrel", "game.pak")
        check(os.path.exists(pak), "the pak is in the user's folder")
        if shutil.which("unzip") is not None and os.path.exists(pak):
            listing = subprocess.run(["unzip", "-l", pak], capture_output=True, text=True).stdout
            for entry in ("heliid", "boot.cfg", "control.cfg", "game.dsk", "video.cfg"):
                check(entry in listing, "the pak holds %s: %r" % (entry, listing))
            boot = subprocess.run(["unzip", "-p", pak, "boot.cfg"], capture_output=True, text=True).stdout
            check(all(w in boot for w in ("game.dsk", "_.nib", "apple2e")), "the pak boots game.dsk: %r" % boot)


# --- The self-update against the fake's update server.

def update_fixture(exe, home, bad_signature=False, wrong_checksum=False, version="209901010000", key_set=True):
    """Folder D with a copy of the program named ambrel, the fake's update
    files for a newer build (the package a script that writes its arguments
    to a marker), online.cfg naming the fake and the test's key; returns
    (D, the fake process, its log, the script, the marker, the build)."""
    d = os.path.join(home, "D")
    os.makedirs(d)
    shutil.copy2(exe, os.path.join(d, "ambrel"))
    banner = subprocess.run([exe, "-verbose", "-version"], capture_output=True, text=True, cwd=home,
                            env=dict(os.environ, HOME=home)).stdout
    build = re.search(r"build (\d{12})", banner).group(1)
    marker = os.path.join(home, "marker")
    script = ("#!/bin/sh\necho \"$@\" > %s\n" % marker).encode()
    key, sums_path, sig_path = (os.path.join(home, n) for n in ("key.pem", "sums", "sig"))
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True)
    pub = subprocess.run(["openssl", "pkey", "-in", key, "-pubout"], check=True, capture_output=True,
                         text=True).stdout
    pub = "".join(l for l in pub.splitlines() if not l.startswith("-----"))
    # A wrong checksum is signed all the same: only the package's own sum
    # can tell it.
    summed = script + b"another build" if wrong_checksum else script
    sums = (hashlib.sha256(summed).hexdigest() + "  ambrel\n").encode()
    with open(sums_path, "wb") as f:
        f.write(b"tampered " + sums if bad_signature else sums)
    subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", sums_path, "-out", sig_path],
                   check=True)
    current = os.path.join(home, "fake", "update", "stable", "linux", "amd64", "current")
    os.makedirs(current)
    if version is not None:
        with open(os.path.join(current, "version"), "w") as f:
            f.write(version + "\r\n")
    with open(os.path.join(current, "checksum.sha256"), "wb") as f:
        f.write(sums)
    shutil.copy(sig_path, os.path.join(current, "checksum.sha256.sig"))
    with open(os.path.join(current, "package.xz"), "wb") as f:
        f.write(subprocess.run(["xz", "-c"], input=script, capture_output=True, check=True).stdout)
    log, ports = os.path.join(home, "fake.log"), os.path.join(home, "fake.ports")
    fake = subprocess.Popen([sys.executable, FAKE_SERVICE, "--port-file", ports, "--log", log,
                             "--root", os.path.join(home, "fake"), "--lifetime", "300"])
    end = time.monotonic() + 10
    while not os.path.exists(ports) and time.monotonic() < end:
        time.sleep(0.05)
    port = open(ports).read().split()[2]
    settings = os.path.join(home, "Documents", "Ambrel", "settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "online.cfg"), "w") as f:
        f.write("online\n  updatehost\n    127.0.0.1\n  updateport\n    %s\n" % port)
        if key_set:
            f.write("  updatekey\n    %s\n" % pub)
    with open(os.path.join(home, RELEASE_MARKER), "w") as f:
        f.write(RELEASE_STAMP)
    return d, fake, log, script, marker, build


def update_gets(log):
    return [l[6:-2].decode() for l in online_log_lines(log) if l.startswith(b"U GET ")]


def update_run(exe, home):
    """The boot check finds a newer signed build: D/ambrel becomes the
    package's script, the old program stays as D/ambrel.<build>, the script
    runs with the program's arguments and the old process ends with 0."""
    d, fake, log, script, marker, build = update_fixture(exe, home)
    try:
        original = open(exe, "rb").read()
        p = subprocess.Popen([os.path.join(d, "ambrel"), "-verbose", "-fps", "30"], env=dict(os.environ, HOME=home),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", cwd=home)
        out = Lines(p.stdout)
        try:
            rc = p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            rc = p.wait()
        check(rc == 0, "the old program ends with 0 after the update, got %s" % rc)
        check(out.wait_for("ONLINE VERSION = [209901010000]", 5), "stdout shows the online version")
        end = time.monotonic() + 10
        while not os.path.exists(marker) and time.monotonic() < end:
            time.sleep(0.1)
        check(os.path.exists(marker) and open(marker).read() == "-verbose -fps 30\n",
              "the new program ran with the same arguments")
        check(open(os.path.join(d, "ambrel"), "rb").read() == script, "D/ambrel is the package's program")
        archive = os.path.join(d, "ambrel." + build)
        check(os.path.exists(archive) and open(archive, "rb").read() == original,
              "the old program is kept as " + archive)
        gets = update_gets(log)
        check([g.rsplit("/", 1)[1] for g in gets] == ["version", "checksum.sha256", "checksum.sha256.sig",
                                                       "package.xz"],
              "version, the signed checksum, then the package: %r" % gets)
    finally:
        fake.terminate()
        fake.wait()


def update_refused_run(exe, home):
    """Each refusal leaves the program as it was and the boot goes on to the
    prompt: a checksum file whose signature does not hold, no key, an older
    or a malformed version and no version at all fetch no package; a
    package whose sum is not the signed one is fetched, fails and stays as
    D/download.part."""
    cases = [
        ("a bad signature", dict(bad_signature=True), False),
        ("no key", dict(key_set=False), False),
        ("an older version", dict(version="202001010000"), False),
        ("a version of one digit", dict(version="3"), False),
        ("no version (404)", dict(version=None), False),
        ("a wrong checksum", dict(wrong_checksum=True), True),
    ]
    for what, kinds, fetches in cases:
        case_home = os.path.join(home, re.sub(r"\W+", "_", what))
        os.makedirs(case_home)
        d, fake, log, script, marker, build = update_fixture(exe, case_home, **kinds)
        try:
            with running(os.path.join(d, "ambrel"), case_home) as (p, out, wid):
                if wid is None:
                    return
                lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "]", 60)
                check(bool(lines) and lines[-1] == "]", "%s: the boot goes on to the prompt: %r" % (what, lines))
                gets = update_gets(log)
                fetched = any(g.endswith("/package.xz") for g in gets)
                check(fetched == fetches, "%s: the package is %sfetched: %r" % (what, "" if fetches else "not ", gets))
                check(open(os.path.join(d, "ambrel"), "rb").read() == open(exe, "rb").read(),
                      "%s: D/ambrel unchanged" % what)
                check(not os.path.exists(os.path.join(d, "ambrel." + build)), "%s: nothing archived" % what)
                if fetches:
                    part = os.path.join(d, "download.part")
                    check(os.path.exists(part) and open(part, "rb").read() == script,
                          "%s: the unpacked package stays as D/download.part" % what)
        finally:
            fake.terminate()
            fake.wait()


def update_flags_run(exe, home):
    """-no-update asks the update server nothing; -testing asks for the
    testing channel's version."""
    d, fake, log, script, marker, build = update_fixture(exe, home)
    try:
        for extra, wanted in ((["-no-update"], []), (["-testing"], ["/testing/linux/amd64/current/version"])):
            with running(os.path.join(d, "ambrel"), home, extra) as (p, out, wid):
                if wid is None:
                    return
                lines = machine_wait_text(wid, lambda ls: bool(ls) and ls[-1] == "]", 60)
                check(bool(lines) and lines[-1] == "]", "%s: the boot reaches the prompt: %r" % (extra, lines))
                gets = update_gets(log)
                check(gets == wanted, "%s asks %r, got %r" % (extra, wanted, gets))
        check(open(os.path.join(d, "ambrel"), "rb").read() == open(exe, "rb").read(), "D/ambrel unchanged")
    finally:
        fake.terminate()
        fake.wait()


SCENARIOS = [
    Row("window opens, start-up lines, closing", window_run),
    Row("screenshot hot key, golden prompt, typed keys, status page, speed keys", screenshot_run),
    Row("pointer drives the paddles, wheel recalls lines", input_run),
    Row("recordings: a program recorded to disk, read by its framing", recording_run, long=True),
    Row("live rewind: shift+Left steps back five seconds, the live blocks saved", rewind_run),
    Row("recordings: @video.slice copies a stretch into a new recording", slice_run),
    Row("recordings: @video.record records where it is told, @scan.jumps finds the loop", record_where_told_run),
    Row("a tone script run on another slot plays on that slot's voice, not the shown one's", music_other_slot_run),
    Row("@audio.stream plays WAV and Ogg files as the slot's music", audio_stream_run),
    Row("drag selects and copies screen text", selection_run),
    Row("camera mouse mode turns the hi-res picture", camera_run),
    Row("-launch boots a disk with its lamp lit", disk_run),
    Row("a booted disk's mid-frame switch from text to hi-res shows in the window", midframe_run),
    Row("a2audit's floating-bus demo splits the window's picture into text and lo-res", floatbus_run),
    Row("a write-protected disk is neither written nor saved", write_protect_run),
    Row("-control runs a program in slot 1", control_run),
    Row("the release notes, the file manager and the help viewer", editor_tools_run),
    Row("the full-screen editor selects, copies, finds and pastes", editor_selection_run),
    Row("the file manager makes a pak, mounts a disk and reboots into it", catalog_drive_run),
    Row("the file manager boots a pak chosen in its list", catalog_pak_boot_run),
    Row("Applesoft answers as the machine", applesoft_run, long=True),
    Row("a program writes and reads a DOS text file; SAVE and LOAD", dos_files_run),
    Row("full-screen EDIT of the program and a text file, copy, find and paste, XLIST", full_screen_edit_run,
        long=True),
    Row("after HGR typed lines show under the picture", hgr_text_run),
    Row("graphics modes, their switches and plotted bytes", graphics_run, long=True),
    Row("-launch of a file that cannot be opened says why", launch_failure_run),
    Row("-launch failure shown after the first start's release notes", launch_failure_after_notes_run),
    Row("-launch of an empty song and -cache-extract of an empty object are refused by name", empty_bson_run),
    Row("-contrast draws the display's messages black on white", contrast_run),
    Row("-monogreen shows green", monogreen_run),
    Row("paste, slot and restart hot keys", hot_keys_run),
    Row("PRINT CHR$(7) rings the bell, heard in the audio file and -pcm-out", beep_run),
    Row("a booted speaker loop is heard at its pitch", speaker_run),
    Row("a CALLed Mockingboard tone is heard at its pitch", mockingboard_run),
    Row("-tracker: a piano key sounds, the song saves, a music string plays on the chip", tracker_run),
    Row("the tracker exports a song as 6502 source and binaries", tracker_export_run),
    Row("the stick mouse modes capture the cursor", mouse_capture_run),
    Row("CALL -151 opens the monitor: dump, list, back to BASIC", monitor_run),
    Row("Applesoft WAIT, CALL -936, MON and the prompt at 51", machine_statements_run),
    Row("Applesoft HELP and CAT open the viewer and the file manager", applesoft_tools_run),
    Row("Applesoft's HPLOT TO in a second slot starts from that slot's own point", slot_pens_run),
    Row("the zero page follows the screen; CALLed COUT prints", zero_page_run),
    Row("the first prompt holds no boot program", first_prompt_run),
    Row("the drives show as folders and answer RWTS", disk_folder_run),
    Row("the stand-in ROM monitor dumps and lists", rom_monitor_run),
    Row("fast typing arrives whole at the prompt, INPUT, GET and the monitor", fast_typing_run),
    Row("fast typing waits for a booted machine", fast_typing_booted_run),
    Row("extended commands: log, redirection, a launched .asm", plus_run),
    Row("extended commands: tones, the master level and mute, heard in -pcm-out", music_run),
    Row("Applesoft speaker loops sound as tones, heard in -pcm-out", speaker_loops_run),
    Row("extended commands: a launched .bru recording plays in bursts", bru_run),
    Row("-launch of a .lgo starts Logo, typed lines answer", logo_run),
    Row("-launch of a .lgo whose folder and name hold a blank and a \"-\"", logo_launch_odd_names),
    Row("-launch of a .int starts Integer BASIC, typed lines answer", integer_run),
    Row("CAT's file manager opens a .int file in Integer BASIC and runs it", integer_catalog_run),
    Row("Integer BASIC speaker loops sound as tones, heard in -pcm-out", integer_tones_run),
    Row("LANG INT, then Integer BASIC disk commands from a program; Tab completes words", integer_files_run),
    Row("Integer BASIC PACKAGE TAG reads and updates a 1 MB package of empty entries", integer_package_run),
    Row("LANG LOGO switches an Applesoft slot to Logo, poall and save list the workspace", logo_lang),
    Row("Logo reporters on words, lists and numbers answer typed lines", logo_reporters),
    Row("Logo turns past every number range and answers the next line", logo_turn_past_every_range),
    Row("Logo property lists and data files answer typed lines", logo_property_lists),
    Row("Logo console input: keys reach readword and readchar, Ctrl+C ends a wait", logo_console_input),
    Row("Logo runs: Ctrl+C ends a procedure, pause and co, setwrite keeps print on screen, exit restarts", logo_run_control),
    Row("Logo transcript and workspace files hold their exact bytes and load again", logo_workspace_files),
    Row("Logo turtle draws in the split screen, reporters answer at the track's end", logo_turtle),
    Row("Logo edit defines a procedure without DEFINED lines and reopens on a refused line", logo_edit),
    Row("Logo type draws 3-D text in the window, moves the turtle on and is kept in a saved picture", logo_type_text),
    Row("Logo camzoom, camorbit, setcampos and camturtle move the picture the window draws", logo_camera),
    Row("Logo sounds: toot, playnotes and noise in the raw recording", logo_sound),
    # Logo: the shared variable table across slots, routines and channels.
    Row("Logo slots share variables, a routine transmits to a typed receive", logo_slots_and_routines),
    Row("the Spectrum 48K boots, types and saves .z80 snapshots", spectrum_run),
    Row("the Spectrum 128K boots, types and saves .z80 snapshots",
        lambda exe, home: spectrum_run(exe, home, "128k")),
    Row("the Spectrum's first start leaves the release notes on Escape and boots", spectrum_first_start),
    Row("the release notes on the first start of every profile: shown, read and left with Escape",
        release_notes_every_profile),
    Row("a paste types into the Spectrum", spectrum_paste_run),
    Row("double quotes typed into the Spectrum print a string", spectrum_quote_run),
    Row("a launched Spectrum snapshot's beeper loop is heard at its pitch", spectrum_beeper_run),
    Row("the Spectrum's low-quality beeper (-loqaudio, -abuffer) is heard at its pitch",
        lambda exe, home: spectrum_beeper_run(exe, home, ["-loqaudio", "-abuffer", "64"])),
    Row("damaged Spectrum snapshots are refused and the Spectrum runs on", spectrum_bad_files_run),
    Row("a Spectrum 48K program waiting in HALT takes 50 interrupts a second", spectrum_halt_pacing_run),
    Row("a Spectrum 128K program waiting in HALT takes 50 interrupts a second",
        lambda exe, home: spectrum_halt_pacing_run(exe, home, "128k")),
    Row("a Spectrum BASIC loop with PAUSE 50 prints a line a second", spectrum_pause_run),
    Row("the Spectrum's border shows the colours a program writes", spectrum_border_run),
    Row("symbols typed on the host keyboard reach the Spectrum: print 3+4*2 prints 11",
        spectrum_typed_symbols_run),
    Row("the Z80 SoftCard boots from a disk and writes the screen", softcard_cpm_run),
    Row("hostile freeze and tape files are refused quickly in little memory", hostile_files_run, long=True),
    Row("the relay listens on loopback and answers pings while clients type", relay_run),
    Row("@share.connect links a slot to the slot another program shares; endremotes ends it", share_connect_run),
    Row("the debugger's socket and routes on the loopback", debugger_run),
    Row("the control API drives the selected slot over HTTP", control_api_run),
    Row("the control API refuses a page of another site in a real browser", control_api_browser_run),
    Row("the control API refuses a foreign Host, same-site pages, 33-bit numbers, host files and an unknown profile; "
        "the status page beside the debugger refuses a foreign Host", control_api_refusals_run),
    Row("a crash in a window callback leaves a crash log", crash_log, faulty=True),
    Row("a crash in a slot shows the banner and restarts the slot", crash_banner_run, faulty=True),
    Row("extended commands: CPU speed, event counters, a trigger, the drives, the catalogue", plus_machine_run),
    Row("the on-screen menu: ctrl+shift+period, High Contrast and the speaker volume kept, Quit",
        menu_run),
    Row("the on-screen menu restarts slot 0 as Apple ][ and in Applesoft; the middle button; PR#1 prints; Quit ends with 0",
        menu_restarts_run),
    Row("the on-screen menu's About Ambrel shows the program's own page", menu_about_run),
    Row("XLIST: F2 opens the program editor at the line shown", xlist_edit_run),
    Row("the on-screen menu's Insert blank acts at once at the ] prompt", menu_disk_at_prompt_run),
    Row("Ctrl+Shift+Y swaps the drives of a machine with Disk II drives", swap_key_run),
    Row("the control API inserts, swaps, ejects and blanks Disk II disks at once at the prompt", control_api_drives_run),
    Row("MCP inserts and ejects a SmartPort image, and the control API toggles protection, at once at the prompt", outside_smartport_protect_run),
    Row("the control API starts every interpreter, the shell among them, with one prompt", control_api_interpreters_run),
    Row("extended commands: a filled box drawn and read back, a palette word refused", plus_draw_run),
    Row("hi-res colour numbers: HCOLOR=3's page recoloured by @color.rgba 3 and a zone's colour 3, a reset restores it", hgr_colour_numbers_run),
    Row("@image.draw method 7 fills the hi-res page to its last column", image_draw_ordered_run),
    Row("LANG SHELL switches an Applesoft slot to the command shell; set, display, an unknown word, int and exit", shell_lang),
    # The online service.
    Row("online: the fake service welcomes, RUN /system loads through the cache, FEEDBACK reaches the tracker, -cache-extract", online_run),
    Row("online commands: @auth.login, keys, a bug report and its LISTING, the report list", online_commands_run),
    # The self-update (the fake's update server).
    Row("online update: a newer signed build replaces the program and restarts it with its arguments", update_run),
    Row("online update: a bad signature, no key, an older, malformed or missing version fetch no package; "
        "a wrong checksum fails; the boot goes on to the prompt", update_refused_run),
    Row("online update: -no-update asks nothing, -testing asks the testing channel", update_flags_run),
    # The MCP server.
    Row("MCP over stdio: an outside client lists the tools, pokes memory, types, reads hi-res and debugs", mcp_stdio_run),
    Row("MCP over streamable HTTP: info, a loopback preflight, a page elsewhere refused, the client's tool list", mcp_http_run),
    Row("MCP over SSE: the client's tool list and call, the stream counted, two keep-alives in 65 s, no info page", mcp_sse_run,
        long=True),
    Row("MCP against a hostile client over streamable HTTP: a nested id, method 5, a huge batch, /fs/root, "
        "health within 100 ms while twelve type_text calls wait", mcp_hostile_http_run),
    Row("MCP: a nested id over SSE and over stdio is refused and the program answers on", mcp_hostile_sse_stdio_run),
    Row("MCP: a line longer than any message over stdio is refused, the next answered, its length not kept", mcp_stdio_long_line_run),
    Row("MCP: emulator_state names a ZX Spectrum's own screen", mcp_spectrum_state_run),
    # extended sprite, text-screen and scene commands
    Row("extended commands: sprites, screen reading, strings and the clipboard at the prompt", plus_screen_run),
    Row("extended commands: @render.hgr switches the hi-res page between dots and raster", plus_render_run),
    # The command shell's programs, expressions and data files.
    Row("The shell starts a program by name with its parameters, evaluates its lines and writes its data files", shell_programs),
    Row("Logo opened from the shell answers its own DOS commands: BLOAD of a missing and of a present image", shell_logo_dos),
    # the debugger's page in headless Chromium (debugger)
    Row("the debugger's page in headless Chromium: -debug, the registers, a step, a breakpoint, the hot key",
        debugger_page_run),
    Row("the debugger's saved state reopens through @system.launchdebug: machine, breakpoints, the page, paused",
        debugger_state_reopens_run),
    Row("the debugger's live rewind in headless Chromium: Back after 8 s of a loop, then Resume",
        debugger_live_rewind_run),
    Row("the debugger's hot key at the ] prompt opens the page for slot 1", debugger_hot_key_at_prompt_run),
    Row("the debugger's screen task sends the attached slot's picture while the window shows another",
        debugger_screen_of_attached_slot_run),
    Row("The shell is listed as Shell on the status page; int and exit come and go over its screen",
        shell_status_and_languages),
    Row("Logo opened from the shell keeps a data file through its DOS commands", logo_data_files),
    Row("Logo opened from the shell completes the typed word from its commands", logo_completions),
    # the file manager: archives, and the pak of the running machine (editor)
    Row("the file manager lists an archive and boots its disk; the pak key wraps the running disk",
        catalog_archive_pak_run),
    # Logo lists grown by LPUT.
    Row("Logo builds a 2000-item list by LPUT in a launched workspace; typed lines read it", logo_lput_build),
    Row("the chat and the forums without a service ask the user to sign in", community_signed_out_run),
    Row("the chat and the forums against the fake: rooms, a post, a refused line kept, /quit; forums, a message, a reply",
        community_run),
    Row("a state saved at the prompt is restored with the cursor where it was", state_restore_prompt_run),
]


def run_rows(exe, faulty, rows):
    """Runs the rows in this process, one fresh home folder each."""
    for row in rows:
        print("--", row.name, flush=True)
        home = tempfile.mkdtemp()
        # What the row's programs leave in the temporary folder (a browser's
        # profile locks and sockets, say) goes with the home.
        scratch = os.path.join(home, "tmp")
        os.mkdir(scratch)
        before = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = scratch
        try:
            row.fn(faulty if row.faulty else exe, home)
        finally:
            if before is None:
                os.environ.pop("TMPDIR", None)
            else:
                os.environ["TMPDIR"] = before
            shutil.rmtree(home, ignore_errors=True)
    return 1 if failures else 0


XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1024x576x24"]
# Each row of a parallel run gets a network namespace of its own (with its
# own loopback), so rows that listen on the program's fixed ports (the
# debugger's 9502, the control API's) never meet the program of another row.
ISOLATE = ["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "isolate"]


def isolation_works():
    try:
        return subprocess.run(ISOLATE + ["true"], capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def parallel_workers():
    """How many rows run at once: AMBREL_OUTSIDE_JOBS, else three for each
    processor this process may run on (taskset, a container's limit) up to
    six, two on a single processor, and one where rows cannot be kept
    apart. A row mostly waits on the program: the whole row (program,
    llvmpipe drawing, virtual X server) takes about a third of a processor
    over its length. On two loaded processors four rows at a time took the
    table in half the time of two, and six (once the rows waited for what
    they look for, not fixed times) in about three quarters of the time of
    four, passing every time."""
    wanted = os.environ.get("AMBREL_OUTSIDE_JOBS")
    cpus = max(1, len(os.sched_getaffinity(0)))
    n = int(wanted) if wanted else (min(6, 3 * cpus) if cpus >= 2 else 2)
    if n > 1 and not isolation_works():
        print("outside test: no network namespaces here (unshare -rn), so the rows run one at a time")
        n = 1
    return n


USAGE_MARK = "@row-usage"
# A row's process loads this file through the import system, which keeps
# its compiled form in a cache folder of the run's own: run as a script,
# each of the hundred rows would compile it again (a tenth of a second
# each).
ROW_RUNNER = ("import importlib.util, sys; sys.pycache_prefix, sys.dont_write_bytecode = %r, False; "
              "spec = importlib.util.spec_from_file_location('__main__', %r); "
              "module = importlib.util.module_from_spec(spec); sys.modules['__main__'] = module; "
              "spec.loader.exec_module(module)")


def run_parallel(exe, faulty, indexed_rows, workers):
    """Runs each (index, row) in a process of its own, under its own virtual X server
    and in its own network namespace, `workers` at a time, the long rows
    first; a row's output is printed whole when it ends. Returns 1 when a
    row failed."""
    todo = sorted(indexed_rows, key=lambda ir: not ir[1].long)
    failed, lock, took = [], threading.Lock(), []
    began = time.monotonic()
    compiled = tempfile.mkdtemp()
    runner = ROW_RUNNER % (compiled, os.path.abspath(__file__))

    def worker():
        while True:
            with lock:
                if not todo:
                    return
                index, row = todo.pop(0)
            started = time.monotonic()
            p = subprocess.Popen(ISOLATE + XVFB + [sys.executable, "-c", runner, exe, faulty, "--row", str(index)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
            output = p.stdout.read()
            p.stdout.close()
            # wait4 gives the processor time of the whole row (the program,
            # its virtual X server and the row's script), which tells how
            # many rows a machine can hold at once.
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
            wall, cpu = time.monotonic() - started, usage.ru_utime + usage.ru_stime
            split = re.search(r"^%s (\S+) (\S+)\n" % USAGE_MARK, output, re.M)
            output = output if split is None else output[:split.start()] + output[split.end():]
            own, programs = (float(split[1]), float(split[2])) if split else (0.0, 0.0)
            with lock:
                sys.stdout.write(output)
                print("   (%s: %.0f s, %.1f s of processor time: the programs %.1f, the script %.1f, "
                      "the X server %.1f)"
                      % ("passed" if p.returncode == 0 else "FAILED", wall, cpu, programs, own,
                         max(0.0, cpu - own - programs)), flush=True)
                took.append((wall, cpu, programs, own, row.name))
                if p.returncode != 0:
                    failed.append(row.name)

    threads = [threading.Thread(target=worker) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    shutil.rmtree(compiled, ignore_errors=True)
    # The totals and the slowest rows, so that a row grown slow shows in
    # every run.
    print("outside test: %.0f s, %.0f s of processor time (the programs %.0f, the script %.0f); "
          "the slowest rows:" % (time.monotonic() - began, sum(t[1] for t in took),
                                 sum(t[2] for t in took), sum(t[3] for t in took)))
    for wall, cpu, programs, own, name in sorted(took, reverse=True)[:10]:
        print("   %4.0f s  %5.1f s cpu (programs %.1f, script %.1f)  %s" % (wall, cpu, programs, own, name))
    for name in failed:
        print("FAILED ROW:", name)
    return 1 if failed else 0


def chosen_rows():
    # AMBREL_SCENARIOS=word|word… runs only the rows whose names hold one of
    # the words.
    only = [w for w in os.environ.get("AMBREL_SCENARIOS", "").split("|") if w]
    return [row for row in SCENARIOS if not only or any(w in row.name for w in only)]


def main():
    # The program runs in a fresh home folder: its path must hold from there.
    exe, faulty = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if len(sys.argv) > 3 and sys.argv[3] == "--inner":
        return run_rows(exe, faulty, chosen_rows())
    if len(sys.argv) > 4 and sys.argv[3] == "--row":
        status = run_rows(exe, faulty, [SCENARIOS[int(sys.argv[4])]])
        # The row's processor time split for the parallel run's summary: this
        # script's own and that of the programs it started (the rest of the
        # row is the virtual X server's).
        own, programs = (resource.getrusage(who) for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN))
        print("%s %.2f %.2f" % (USAGE_MARK, own.ru_utime + own.ru_stime, programs.ru_utime + programs.ru_stime))
        return status
    home = tempfile.mkdtemp()
    try:
        flags_without_display(exe, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        return 1
    if shutil.which("xvfb-run") is None or shutil.which("xdotool") is None \
            or shutil.which("xwininfo") is None:
        print("SKIP: the window tests need xvfb-run, xdotool and xwininfo")
        return SKIP
    workers = parallel_workers()
    print("outside test: %d row(s) at a time" % workers, flush=True)
    if workers > 1:
        chosen = chosen_rows()
        return run_parallel(exe, faulty, [(i, r) for i, r in enumerate(SCENARIOS) if r in chosen], workers)
    p = subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), exe, faulty, "--inner"])
    return p.returncode


if __name__ == "__main__":
    sys.exit(main())
