#!/usr/bin/env python3
"""The program seen from outside: the informational flags without a display,
then, under a virtual X server, the window, the start-up lines, closing the
window through the window manager's delete request, a screenshot taken with
the hot key once the machine runs, and the crash log of a build that fails
in its render callback.

usage: program_test.py AMBREL AMBREL_FAULTY
"""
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


def screenshot_run(exe, home):
    """The machine's frame reaches the window: the snap hot key writes a
    1024x576 picture of it into the user's screenshot folder, the slot's
    prompt is on it, and typed keys show in a later one."""
    port = free_port()
    p, out, wid = start_program(exe, home, ["-inst-vms", "-inst-port", "127.0.0.1:%d" % port])
    shots = os.path.join(home, "Documents", "Ambrel", "MyScreenshots")
    try:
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
        lit = sum(1 for row in rows[:h * 3 // 4:2] for x in range(0, 800 * 4, 8)
                  if row[x:x + 3] != back)
        check(lit > 50, "the slot's screen shows its prompt: %d lit samples" % lit)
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
        send_delete_window(wid)
        p.wait(timeout=60)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
        for fn, e in ((window_run, exe), (screenshot_run, exe), (crash_log, faulty)):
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
