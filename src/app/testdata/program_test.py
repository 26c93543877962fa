#!/usr/bin/env python3
"""The program seen from outside: the informational flags without a display,
then, under a virtual X server, the window, the start-up lines, closing the
window through the window manager's delete request, a screenshot taken with
the hot key once the machine runs (compared with the golden picture of the
booted prompt), typed keys and the two-key speed command, the pointer and
the scroll wheel reaching the machine (paddles, key history, text
selection, the camera), a disk image launched from the command line that
boots with its drive lamp lit, a control program started beside slot 0,
and the crash log of a build that fails in its render callback.

usage: program_test.py AMBREL AMBREL_FAULTY

With AMBREL_WRITE_GOLDEN=1 the prompt's picture is written to the golden
file instead of being compared with it (for a deliberate change of look).
"""
import contextlib
import ctypes
import os
import re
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


def start_program(exe, home, extra=()):
    """Starts the program offline; returns it, its output and its window's id
    once start-up has handed over (None when no window appeared)."""
    env = dict(os.environ, HOME=home)
    p = subprocess.Popen([exe, "-verbose", "-server", "127.0.0.1", "-port", "9", *extra], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                         cwd=home)
    out = Lines(p.stdout)
    check(out.wait_for("Letting gfx core take over...", 120), "start-up reached the hand-over")
    wid = find_window("Ambrel", 30)
    check(wid is not None, "a window titled exactly Ambrel")
    return p, out, wid


@contextlib.contextmanager
def running(exe, home, extra=()):
    """The program started as start_program does, for a with-block that gets
    (process, output, window id or None); the window is closed when the
    block ends, and the process killed if it did not end by itself."""
    p, out, wid = start_program(exe, home, extra)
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
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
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
    out = []
    for by in range(h // f):
        block = rows[by * f:(by + 1) * f]
        line = bytearray()
        for bx in range(w // f):
            sums = [0, 0, 0]
            for row in block:
                seg = row[bx * f * 4:(bx + 1) * f * 4]
                for c in range(3):
                    sums[c] += sum(seg[c::4])
            line += bytes(v // (f * f) for v in sums) + b"\xff"
        out.append(bytes(line))
    return w // f, h // f, out


def difference(a, b):
    """The mean channel difference of two pictures of one size, and the share
    of their pixels that differ by more than 64 in some channel."""
    (w, h, ra), (_, _, rb) = a, b
    total, off = 0, 0
    for la, lb in zip(ra, rb):
        for i in range(0, w * 4, 4):
            d = [abs(la[i + c] - lb[i + c]) for c in range(3)]
            total += sum(d)
            off += max(d) > 64
    return total / (w * h * 3), off / (w * h)


def changed(a, b, box=None):
    """How many pixels differ between two screenshots, inside box
    (x0, y0, x1, y1) when given."""
    w, h, ra = a
    x0, y0, x1, y1 = box or (0, 0, w, h)
    rb = b[2]
    return sum(1 for y in range(y0, y1) for x in range(x0 * 4, x1 * 4, 4)
               if ra[y][x:x + 3] != rb[y][x:x + 3])


def lit(picture, box):
    """How many pixels inside the box are brighter than the dark background."""
    x0, y0, x1, y1 = box
    rows = picture[2]
    return sum(1 for y in range(y0, y1) for x in range(x0 * 4, x1 * 4, 4)
               if max(rows[y][x:x + 3]) > 96)


def snap(wid, out, shots, before):
    """Presses the snap hot key and decodes the new file it writes."""
    taken = len([l for l in out.texts() if l == "Layer snaps taken"])
    subprocess.run(["xdotool", "key", "--window", str(wid), "ctrl+shift+backslash"])
    end = time.monotonic() + 60
    files = []
    while time.monotonic() < end and not files:
        if len([l for l in out.texts() if l == "Layer snaps taken"]) > taken:
            files = [f for f in os.listdir(shots) if f.endswith(".png") and f not in before] \
                if os.path.isdir(shots) else []
        time.sleep(0.2)
    check(len(files) == 1 and re.fullmatch(
        r"screenshot-\d{4}-[A-Z][a-z]+-\d\d-\d\d-\d\d-\d\d(-\d+)?\.png", files[0] if files else ""),
        "one new dated screenshot: %r" % files)
    if not files:
        return None
    path = os.path.join(shots, files[0])
    check(any(l == path for l in out.texts()), "the screenshot's path is printed")
    time.sleep(1)  # the file is complete once the frame that wrote it ended
    return decode_png(open(path, "rb").read())


@contextlib.contextmanager
def at_prompt(exe, home):
    """The program started and given a few seconds to boot to its prompt,
    its window focused: (window id, a function that takes the next snap),
    or None when no window appeared."""
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    with running(exe, home) as (p, out, wid):
        if wid is None:
            yield None
            return
        time.sleep(5)
        xdo(wid, "windowfocus", "--sync", str(wid))
        seen = []

        def take():
            picture = snap(wid, out, shots, list(seen))
            seen[:] = os.listdir(shots) if os.path.isdir(shots) else []
            return picture
        yield wid, take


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
        # machine draws slowly, so the wait is generous.
        time.sleep(5)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(wid)], capture_output=True)
        first = snap(wid, out, shots, [])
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
        time.sleep(5)
        second = snap(wid, out, shots, os.listdir(shots))
        if second is not None:
            changed = sum(1 for a, b in zip(rows, second[2]) for x in range(0, 800 * 4, 8)
                          if a[x:x + 3] != b[x:x + 3])
            check(changed > 50, "typed keys show on the screen: %d samples changed" % changed)
        # Asked for with -inst-vms, the machine-status page answers on the
        # loopback address with slot 0's row.
        page = urllib.request.urlopen("http://127.0.0.1:%d/any/path" % port, timeout=30).read().decode()
        check("<td>0</td>" in page, "the machine-status page lists slot 0")
        speed_commands(wid, out, shots, second)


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
    # The prompt's text is a small share of the picture: one line less or
    # more is about 0.2 % of its pixels, the blinking cursor 0.01 %.
    check(mean < 1 and off < 0.001,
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
    before = len([l for l in out.texts() if l.startswith("Slot #0 CPU at")])
    subprocess.run(["xdotool", "key", "--window", str(wid), "ctrl+shift+w", "q"])
    time.sleep(2)
    after = len([l for l in out.texts() if l.startswith("Slot #0 CPU at")])
    check(after == before, "ctrl+shift+w then a letter prints no speed line")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def xdo(wid, *args):
    subprocess.run(["xdotool", *args], capture_output=True)


def enter(wid, text):
    """Types a line and presses Return (xdotool's typed newline is no key)."""
    xdo(wid, "type", "--delay", "100", text)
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
        pictures = [start]
        for x in (PADDLE_LOW_X, PADDLE_HIGH_X):
            xdo(wid, "mousemove", "--window", str(wid), str(x), "300")
            time.sleep(0.5)
            enter(wid, command)
            time.sleep(3)
            pictures.append(take())
        if None in pictures:
            return
        low = changed(pictures[0], pictures[1])
        high = changed(pictures[1], pictures[2])
        check(high > low + 2000, "the pointer drives paddle 0: %d pixels changed with the pointer "
              "left, %d with it right" % (low, high))

        xdo(wid, "click", "4")  # the wheel up: the up-arrow key, the last line again
        time.sleep(3)
        recalled = take()
        if recalled is None:
            return
        check(changed(pictures[2], recalled) > 1000, "the wheel recalls the last line")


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
        xdo(wid, "mousemove", "--window", str(wid), str(BANNER_BOX[2] - 4), str(y))
        time.sleep(1)
        before = take()
        xdo(wid, "mousedown", "1")
        for x in range(BANNER_BOX[2] - 24, BANNER_BOX[0] + 3, -24):
            xdo(wid, "mousemove", "--window", str(wid), str(x), str(y))
            time.sleep(0.1)
        xdo(wid, "mousemove", "--window", str(wid), str(BANNER_BOX[0] + 4), str(y))
        time.sleep(1)
        during = take()
        xdo(wid, "mouseup", "1")
        time.sleep(1)
        after = take()
        if None in (before, during, after):
            return
        icon = lit(before, MENU_ICON_BOX)
        check(icon > 100, "the pointer over the window shows the menu icon: %d lit pixels" % icon)
        area = (BANNER_BOX[2] - BANNER_BOX[0]) * (BANNER_BOX[3] - BANNER_BOX[1])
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
        time.sleep(2)
        after = take()
        if None in (before, after):
            return
        turned = changed(before, after, HIRES_BOX)
        check(turned > 2000, "the drag turns the hi-res picture: %d pixels changed" % turned)


BOOT_MESSAGE = "FIXTURE DISK BOOTED"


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
    sector = bytearray(256)
    sector[:len(code)] = code
    message = bytes(ord(c) | 0x80 for c in BOOT_MESSAGE) + b"\x00"
    sector[0x20:0x20 + len(message)] = message
    with open(path, "wb") as f:
        f.write(bytes(sector) + bytes(35 * 16 * 256 - 256))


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
        check(out.wait_match(r"Dropped \[%s\] at .*" % re.escape(disk), 30),
              "the launch is announced as a drop: %r" % [l for l in out.texts() if "Dropped" in l])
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
        picture, letter, blank = None, 0, 0
        for _ in range(8):
            time.sleep(3)
            picture = snap(wid, out, shots, os.listdir(shots) if os.path.isdir(shots) else [])
            if picture is None:
                return
            letter, blank = lit(picture, cell(16)), lit(picture, cell(7))
            if letter > 10 and blank == 0:
                break
        check(letter > 10 and blank == 0,
              "row 0 shows the boot sector's line: %d lit pixels in cell 16, %d in cell 7"
              % (letter, blank))
        now = shrink(picture)
        check(lit(now, LAMP_BOX) > 3, "the drive lamp is lit: %d lit pixels" % lit(now, LAMP_BOX))


def spectrum_screen_row(snapshot, row):
    """Row `row` of the screen in a 48K .z80 file our save writes (version 3,
    three raw pages), read back through the ROM's font ("?" for a cell that
    is no character)."""
    rom = open("/usr/share/spectrum-roms/opense.rom", "rb").read()
    pages, p = {}, 87
    while p + 3 <= len(snapshot):
        pages[snapshot[p + 2]] = snapshot[p + 3:p + 3 + 16384]
        p += 3 + 16384
    mem = bytes(16384) + pages[8] + pages[4] + pages[5]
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


def spectrum_run(exe, home):
    """The 48K Spectrum profile boots the ROM; ctrl+shift+z saves a .z80
    whose screen shows the copyright line; typed BASIC runs ("print 2+2"
    with Symbol Shift + K as ctrl+k) and a second save shows the answer."""
    if not os.path.exists("/usr/share/spectrum-roms/opense.rom"):
        print("SKIP: spectrum_run needs opense-basic's ROM")
        return
    saves = os.path.join(home, "Documents", "Ambrel", "MySaves")

    def save():
        before = set(os.listdir(saves)) if os.path.isdir(saves) else set()
        xdo(wid, "key", "ctrl+shift+z")
        end = time.monotonic() + 20
        while time.monotonic() < end:
            new = (set(os.listdir(saves)) if os.path.isdir(saves) else set()) - before
            if new:
                time.sleep(0.5)
                return os.path.join(saves, new.pop())
            time.sleep(0.2)
        return None

    with running(exe, home, ["-profile", "zx-spectrum-48k"]) as (p, out, wid):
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
        check(re.search(r"spectrum_48k_\d{14}\.z80$", first) is not None, "default name: " + first)
        check(len(data) == 49248, "a 48K save is 49,248 bytes, got %d" % len(data))
        check(spectrum_screen_row(data, 23).strip() == "\u00a9 1981 Nine Tiles Networks Ltd",
              "row 23 is the copyright line: %r" % spectrum_screen_row(data, 23))
        xdo(wid, "type", "--delay", "100", "print 2")
        xdo(wid, "key", "ctrl+k")
        xdo(wid, "type", "--delay", "100", "2")
        xdo(wid, "key", "Return")
        rows = ("", "")
        end = time.monotonic() + 30
        while time.monotonic() < end:
            time.sleep(2)
            second = save()
            if second is None:
                break
            data = open(second, "rb").read()
            rows = (spectrum_screen_row(data, 0).strip(), spectrum_screen_row(data, 23).strip())
            if rows == ("4", "OK, 0:1"):
                break
        check(rows == ("4", "OK, 0:1"), "the answer and the report: %r" % (rows,))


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


def main():
    exe, faulty = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3 and sys.argv[3] == "--inner":
        for fn, e in ((window_run, exe), (screenshot_run, exe), (input_run, exe),
                      (selection_run, exe), (camera_run, exe), (disk_run, exe), (control_run, exe),
                      (spectrum_run, exe),
                      (crash_log, faulty)):
            home = tempfile.mkdtemp()
            try:
                fn(e, home)
            finally:
                shutil.rmtree(home, ignore_errors=True)
        return 1 if failures else 0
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
    p = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x576x24", sys.executable,
                        os.path.abspath(__file__), exe, faulty, "--inner"])
    return p.returncode


if __name__ == "__main__":
    sys.exit(main())
