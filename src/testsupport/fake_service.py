#!/usr/bin/python3
"""A fake of the online service for tests: loopback only, our own code.

usage: fake_service.py --port-file F --log L --root DIR [options]

Listens on 127.0.0.1 (a free port unless --port is given) for the Tethra
line protocol, on a second port for the legacy HTTP files and on a third
for the update server; writes the three port numbers to the port file as
"TETHRA HTTP UPDATE".

The update server serves DIR/update/<path> (channel/platform/current/...),
logging each request as "U GET <target>". Under the fault key
"UPDATE:<file name>" (version, checksum.sha256, package.xz, ...):
  a number      that status with a small HTML page as its body
  "nolength"    the file without a Content-Length, ended by closing
  "stall:N"     the first N bytes of the file (length declared), then
                nothing for up to 120 s Every line received is
appended to the log byte for byte as "> " + line, every line sent as
"< " + line (lines end in CR LF; binary payloads are escaped, so a line
never holds CR LF inside). HTTP requests are logged as "H GET <target>".

Files live under DIR: system/<path>, user/<name>/<path>, legacy/<path>,
project/<name>/<path>, remote/<name>/<path>. A stored name may carry a
load address ("FOO#0x2000.bin").

Payload conventions of this fake beyond the request table:
  - a session is 32 characters; a payload starts with one when it starts
    with the system or fallback session or one this fake handed out;
  - the metadata update carries, beside "filename", the keys "owner" (the
    context) and "metadata" (the map); the fake logs them as "M " + JSON.

Account, report, database, key/value, chat and forum requests are
answered too (see `online_request`): each bug report is logged as
"B " + its BSON decoded to JSON (bytes as base64) and kept under a new
number (BGC) or its own (BGU); BGF and BGL answer the kept reports (before
any, a made-up one), each chat and forum request as
"P " + ID + " " + the request message in protobuf text form on one line.
A database query answers the one row {"name": "a"}.
The chat and forum messages come from api/proto, compiled by protoc at
start into a temporary folder.

Fault switches: --faults FILE names a JSON object read before every answer,
mapping a request ID to what to do instead of the normal answer:
  "none"        no answer at all
  "late:MS"     the normal answer, MS milliseconds later
  "foreign"     a bundle "XYZ foreign" instead
  "badid"       a line whose ID is not three characters
  "close"       close the connection
  "err:TEXT"    "ERR TEXT"
  "line:TEXT"   the line TEXT as it is (CR LF added)
  "silence"     stop answering anything on this connection (heartbeats too)
  "push:ID:HEX"  a bundle ID with the payload HEX first, then the normal
                answer (pushes such as "STI" or "KMB")
Under the key "QCK", a switch replaces the welcome.

Flooding: --flood ID:BYTES:COUNT sends, after each welcome, COUNT text
bundles ID of BYTES bytes ("x" repeated) as fast as the link takes them,
each logged as "< ID (BYTES bytes)" only, then "FLE done": a server
pushing what nobody asked for.

The script: --script FILE names a JSON object read when it is used:
  "answers"  maps a chat or forum request ID to the answer to give, in
             protobuf text form, or to an object whose keys are
             "field=value" of the request ("message_id=3") or "*" for any
             other request of that ID;
  "pushes"   a list of {"id": KIND, "text": TEXT, "count": N, "rate": R}:
             each new entry is sent to every signed-in connection, N times
             (default 1) at R a second (default all at once), the payload
             the record of the push's kind in protobuf text form ("KMB",
             "KTB", "KJB", "KLB", "KAB").
"SUB" and "USB" (subscriptions) are logged as "P SUB topic" and answered
with nothing. An entry may also be
{"do": SWITCH, "times": N}, applied to the next N such requests only (the
count is kept in the file). Under "HTTP" a number answers every HTTP
request with that status, "hang" keeps it waiting 10 s.
"""
import argparse
import base64
import bson
import hashlib
import json
import os
import random
import socket
import string
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_wire import ffpack, ffunpack  # noqa: E402

LOCK = threading.Lock()


LOG = []


def log(args, prefix, data):
    with LOCK:
        if not LOG:
            LOG.append(open(args.log, "ab", buffering=0))
        LOG[0].write(prefix + data)


def scramble(data, token):
    out = bytearray()
    for i, b in enumerate(data):
        k = token[i % 16]
        r = (i + 1) % 3
        k = ((k << r) | (k >> (8 - r))) & 0xFF if r else k
        out.append(b ^ k)
    return bytes(out)


def script(args):
    if not getattr(args, "script", None) or not os.path.exists(args.script):
        return {}
    with LOCK:
        try:
            with open(args.script) as f:
                return json.load(f)
        except ValueError:
            return {}


def scripted_answer(args, rid, request):
    """The scripted answer text for a request message, or None."""
    entry = script(args).get("answers", {}).get(rid)
    if entry is None or isinstance(entry, str):
        return entry
    if request is not None:
        for key, text in entry.items():
            field, _, value = key.partition("=")
            if field and value and str(getattr(request, field, None)) == value:
                return text
    return entry.get("*")


def fault(args, rid):
    if not args.faults or not os.path.exists(args.faults):
        return None
    with LOCK:
        with open(args.faults) as f:
            table = json.load(f)
        entry = table.get(rid)
        if isinstance(entry, dict):
            if entry.get("times", 0) <= 0:
                return None
            entry["times"] -= 1
            with open(args.faults, "w") as f:
                json.dump(table, f)
            entry = entry["do"]
        return entry


class Area:
    """The file tree of one area and context."""

    def __init__(self, root):
        self.root = root

    def host(self, path):
        parts = [p for p in path.split("/") if p not in ("", ".")]
        if ".." in parts:
            raise ValueError("bad path")
        return os.path.join(self.root, *parts)

    def find(self, path):
        """The stored file for a path, also when stored with a load address."""
        h = self.host(path)
        if os.path.isfile(h):
            return h
        folder, name = os.path.split(h)
        base, ext = os.path.splitext(name)
        if os.path.isdir(folder):
            for n in os.listdir(folder):
                if n.lower() == name.lower():
                    return os.path.join(folder, n)
                if "#" in n and n.split("#")[0].lower() == base.lower() and \
                        os.path.splitext(n)[1].lower() == ext.lower():
                    return os.path.join(folder, n)
        return None


class Session:
    def __init__(self, args, conn):
        self.args = args
        self.conn = conn
        self.buf = b""
        self.silent = False
        self.closed = False
        self.send_lock = threading.Lock()
        self.user = None
        self.token = bytes.fromhex(args.token)

    # --- wire
    def send(self, rid, payload=b"", binary=True):
        if self.silent:
            return
        line = rid.encode() + (b"#" + ffpack(payload) if binary else b" " + payload) + b"\r\n"
        self.raw(line)

    def raw(self, line):
        # Pushes go out from threads of their own: one line at a time.
        with self.send_lock:
            log(self.args, b"< ", line)
            try:
                self.conn.sendall(line)
            except OSError:
                pass

    def lines(self):
        while True:
            while b"\r\n" not in self.buf:
                chunk = self.conn.recv(65536)
                if not chunk:
                    return
                self.buf += chunk
            line, self.buf = self.buf.split(b"\r\n", 1)
            yield line + b"\r\n"

    # --- sessions
    def split_session(self, payload):
        for s in [self.args.system_session, self.args.fallback_session] + list(SESSIONS):
            if s and payload.startswith(s.encode()):
                return s, payload[len(s):]
        return "", payload

    def user_of(self, session):
        return SESSIONS.get(session)

    def area(self, letter, ctx, session):
        root = self.args.root
        if letter == "S":
            return Area(os.path.join(root, "system"))
        if letter == "L":
            return Area(os.path.join(root, "legacy"))
        if letter == "P":
            return Area(os.path.join(root, "project", ctx))
        if letter == "I":
            return Area(os.path.join(root, "remote", ctx))
        user = self.user_of(session)
        if not user:
            return None
        return Area(os.path.join(root, "user", user))

    # --- answers
    def answer(self, rid, make):
        """make() gives (id, payload) or None; faults may replace it."""
        f = fault(self.args, rid)
        if f is None:
            out = make()
            if out:
                self.send(*out)
            return
        if f == "none":
            make()
            return
        if f == "silence":
            self.silent = True
            return
        if f == "close":
            self.conn.close()
            raise EOFError
        if f == "foreign":
            self.send("XYZ", b"foreign", False)
            return
        if f == "badid":
            self.raw(b"AB\r\n")
            return
        if f.startswith("err:"):
            self.send("ERR", f[4:].encode(), False)
            return
        if f.startswith("line:"):
            self.raw(f[5:].encode("latin-1") + b"\r\n")
            return
        if f.startswith("push:"):
            _, pid, hexdata = f.split(":", 2)
            self.send(pid, bytes.fromhex(hexdata))
            out = make()
            if out:
                self.send(*out)
            return
        if f.startswith("late:"):
            out = make()
            delay = int(f[5:]) / 1000.0

            def later():
                time.sleep(delay)
                if out:
                    self.send(*out)
            threading.Thread(target=later, daemon=True).start()
            return
        raise ValueError("unknown fault " + f)

    def pusher(self):
        """Sends the script's pushes that are new to this connection."""
        started = 0
        while not self.closed:
            time.sleep(0.02)
            if self.user is None:
                continue
            pushes = script(self.args).get("pushes", [])
            for entry in pushes[started:]:
                threading.Thread(target=self.push, args=(entry,), daemon=True).start()
            started = max(started, len(pushes))

    def push(self, entry):
        kind = entry["id"]
        record = PUSHES[kind]()
        text_format.Parse(entry.get("text", ""), record)
        payload = record.SerializeToString()
        rate = entry.get("rate", 0)
        for _ in range(entry.get("count", 1)):
            if self.closed:
                return
            self.send(kind, payload)
            if rate:
                time.sleep(1.0 / rate)

    def flood(self):
        kind, size, count = self.args.flood.split(":")
        line = kind.encode() + b" " + b"x" * int(size) + b"\r\n"
        for _ in range(int(count)):
            if self.closed:
                return
            with self.send_lock:
                log(self.args, b"< ", ("%s (%s bytes)\r\n" % (kind, size)).encode())
                try:
                    self.conn.sendall(line)
                except OSError:
                    return
        self.send("FLE", b"done", False)

    def run(self):
        threading.Thread(target=self.pusher, daemon=True).start()
        try:
            for line in self.lines():
                log(self.args, b"> ", line)
                body = line[:-2]
                rid = body[:3].decode("latin-1")
                binary = body[3:4] == b"#"
                payload = ffunpack(body[4:]) if binary else body[4:]
                self.handle(rid, payload)
        except (EOFError, OSError):
            pass
        finally:
            self.closed = True
            try:
                self.conn.close()
            except OSError:
                pass

    def handle(self, rid, payload):
        if rid in ("SUB", "USB"):
            log(self.args, b"P ", rid.encode() + b" " + payload + b"\r\n")
        elif rid == "QCK":
            self.answer("QCK", lambda: ("WCM", self.token))
            if self.args.flood:
                threading.Thread(target=self.flood, daemon=True).start()
        elif rid == "PIG":
            self.answer("PIG", lambda: ("POG", b"", False))
        elif rid == "BYE":
            pass
        elif rid in ("LGN", "REG"):
            self.answer(rid, lambda: self.sign_in(rid, scramble(payload, self.token)))
        else:
            self.answer(rid, lambda: self.guarded(rid, payload))

    def guarded(self, rid, payload):
        try:
            if rid in ONLINE_IDS:
                return self.online_request(rid, payload)
            return self.file_request(rid, payload)
        except (ValueError, UnicodeDecodeError, OSError, DecodeError):
            return ("ERR", b"bad request")

    def online_request(self, rid, payload):
        session, rest = self.split_session(payload)
        if rid in CHAT or rid in FORUM:
            table = CHAT if rid in CHAT else FORUM
            req_type, answer_id, answer_type = table[rid]
            m = None
            if req_type:
                m = req_type()
                m.ParseFromString(rest)
                text = text_format.MessageToString(m, as_one_line=True)
            else:
                text = rest.hex()
            log(self.args, b"P ", (rid + " " + text + "\r\n").encode())
            answer = answer_type()
            scripted = scripted_answer(self.args, rid, m)
            if scripted:
                text_format.Parse(scripted, answer)
            return (answer_id, answer.SerializeToString())
        if rid in ("GRG", "GWG", "RRG", "RWG"):
            return ("POK", b"")
        if rid in ("GDB", "GFN", "GGD"):
            return ("UIO", ("profile of " + rest.decode()).encode())
        if rid == "GRI":
            return ("GRO", json.dumps([{"Host": "127.0.0.1", "Port": 6600, "Owner": "alice"}]).encode())
        if rid in ("BGC", "BGU"):
            doc = bson.decode(rest)
            log(self.args, b"B ", (rid + " " + json.dumps(doc, sort_keys=True, default=log_form) + "\r\n").encode())
            with LOCK:
                doc.pop("_id", None)
                if rid == "BGC" or doc.get("defectid", 0) < 1:
                    doc["defectid"] = max(REPORTS, default=0) + 1
                REPORTS[doc["defectid"]] = doc
            return ("BOK", b"")
        if rid == "BGL":
            kind = rest[0] if rest else 0
            with LOCK:
                stored = [report_json(d) for _, d in sorted(REPORTS.items()) if d.get("type", 0) == kind]
                known = bool(REPORTS)
            if known:
                return ("BLO", json.dumps(stored).encode())
            return ("BLO", json.dumps([{"Summary": "one", "Type": kind}]).encode())
        if rid == "BGF":
            doc = bson.decode(rest)
            with LOCK:
                found = REPORTS.get(doc.get("defectid", 0))
            if found is not None:
                return ("BGO", bson.encode(found))
            return ("BGO", bson.encode({"defectid": doc.get("defectid", 0), "summary": "found"}))
        if rid == "RAR":
            return ("RAO", b"0123456789abcdef")
        if rid == "MTD":
            return ("MTO", b"")
        if rid == "DCA":
            return ("DCO", b"")
        if rid in ("DQE", "DQS"):
            return ("DQO", json.dumps([{"name": "a"}]).encode())
        if rid in ("GKS", "GKU"):
            key = rest.decode()[1:]
            if key not in VALUES:
                return ("ERR", b"no such key")
            return ("GKO", VALUES[key].encode())
        if rid in ("SKS", "SKU"):
            key, _, value = rest.decode()[1:].partition(":")
            VALUES[key] = value
            return ("KVO", b"")
        return ("ERR", b"unknown request")

    def sign_in(self, rid, text):
        fields = text.decode("latin-1").split(":")
        log(self.args, b"U ", (rid + " " + fields[0] + "\r\n").encode("latin-1"))
        if rid == "LGN":
            if len(fields) < 2 or USERS.get(fields[0]) != ":".join(fields[1:]):
                return ("LFL", b"")
        else:
            if len(fields) != 7 or fields[0] in USERS:
                return ("ERR", b"exists")
            USERS[fields[0]] = fields[1]
        session = "".join(random.choice(string.ascii_letters) for _ in range(32))
        SESSIONS[session] = fields[0]
        self.user = fields[0]
        return ("LOK", session.encode() + b" " + self.args.motd.encode())

    def record(self, folder, name, data, stored):
        address = 0
        if "#" in stored:
            try:
                address = int(stored.split("#")[1].split(".")[0].replace("$", "0x"), 16)
            except ValueError:
                address = 0
        return json.dumps({"filename": stored, "path": folder, "size": len(data),
                           "address": address,
                           "content": base64.b64encode(data).decode()}).encode()

    def file_request(self, rid, payload):
        session, rest = self.split_session(payload)
        kind, letter = rid[1:], rid[0]
        if rid[:2] == "RF":
            kind, letter = "RF", rid[2]
        elif rid[0] == "A" and rid[2] == "F" and rid[1] in "USPL":
            kind, letter = "AP", rid[1]
        if rid in ("PCR", "PST", "FPL"):
            return self.project(rid, rest.decode("latin-1"))
        text = rest
        if kind in ("CF", "EF", "LF"):
            digest, text = rest[:16], rest[16:]
        # Split path:ctx:data by the request's shape.
        if kind in ("LD",):
            parts = text.split(b":", 1) if letter in "PI" else [text]
            path, ctx = parts[0].decode(), (parts[1].decode() if len(parts) > 1 else "")
        elif kind == "DR":
            parts = text.split(b":", 2)
            path = parts[0].decode()
            ctx = parts[2].decode() if len(parts) > 2 else ""
        elif kind == "SV":
            if letter == "P":
                p, ctx, data = text.split(b":", 2)
                path, ctx = p.decode(), ctx.decode()
            else:
                p, data = text.split(b":", 1)
                path, ctx = p.decode(), ""
        elif kind == "AP":
            p, ctx, data = text.split(b":", 2)
            path, ctx = p.decode(), ctx.decode()
        elif kind == "SA":
            p, ctx, addr = text.split(b":", 2)
            path, ctx = p.decode(), ctx.decode()
        elif kind == "MD":
            j = json.loads(text.decode())
            log(self.args, b"M ", json.dumps(j, sort_keys=True).encode() + b"\r\n")
            path, ctx = j.get("filename", ""), j.get("owner", "")
        elif kind == "RF":
            p, ctx, new = text.split(b":", 2)
            path, ctx = p.decode(), ctx.decode()
        else:
            parts = text.split(b":", 1)
            path, ctx = parts[0].decode(), (parts[1].decode() if len(parts) > 1 else "")
        area = self.area(letter, ctx, session)
        if area is None:
            return ("ERR", b"not signed in")
        folder, _, name = path.rpartition("/")
        if kind == "LD":
            h = area.find(path)
            if not h:
                return ("ERR", b"not found")
            data = open(h, "rb").read()
            return ("FIL", self.record(folder, name, data, os.path.basename(h)))
        if kind == "DR":
            h = area.host(path)
            if not os.path.isdir(h):
                return ("ERR", b"no folder")
            out = []
            for n in sorted(os.listdir(h)):
                full = os.path.join(h, n)
                if os.path.isdir(full):
                    out.append("D:%s:0:" % n)
                else:
                    out.append("F:%s:%d:" % (n, os.path.getsize(full)))
            return ("DIR", "\r\n".join(out).encode())
        if kind == "SV" or kind == "AP":
            h = area.host(path)
            os.makedirs(os.path.dirname(h), exist_ok=True)
            with open(h, "ab" if kind == "AP" else "wb") as f:
                f.write(data)
            return ("AOK" if kind == "AP" else "SOK", b"")
        if kind == "SA":
            return ("SOK", b"")
        if kind == "CF":
            h = area.find(path)
            if not h:
                return ("ERR", b"not found")
            data = open(h, "rb").read()
            if hashlib.md5(data).digest() == digest:
                return ("COK", b"")
            return ("FIL", self.record(folder, name, data, os.path.basename(h)))
        if kind == "EF":
            return ("EOK" if area.find(path) or os.path.isdir(area.host(path)) else "ERR", b"")
        if kind == "LF":
            return ("LOK", b"")
        if kind == "MD":
            return ("MOK", b"")
        if kind == "CD":
            os.makedirs(area.host(path), exist_ok=True)
            return ("SOK", b"")
        if kind == "DF":
            h = area.find(path)
            if not h:
                return ("ERR", b"not found")
            os.remove(h)
            return ("DOK", b"")
        if kind == "RF":
            h = area.find(path)
            if not h:
                return ("ERR", b"not found")
            os.rename(h, os.path.join(os.path.dirname(h), new.decode()))
            return ("DOK", b"")
        return ("ERR", b"unknown request")

    def project(self, rid, name):
        base = os.path.join(self.args.root, "project")
        if rid == "PCR":
            os.makedirs(os.path.join(base, name), exist_ok=True)
            return ("SOK", b"")
        if rid == "PST":
            return ("PSR", b"YNN" if os.path.isdir(os.path.join(base, name)) else b"NNN")
        names = sorted(os.listdir(base)) if os.path.isdir(base) else []
        return ("APL", ":".join(names).encode())


def log_form(value):
    """A logged report's value that JSON has no form for: bytes as base64."""
    if isinstance(value, (bytes, bytearray)):
        return base64.b64encode(bytes(value)).decode()
    return str(value)


def rfc3339(value):
    if hasattr(value, "strftime"):
        return value.strftime("%Y-%m-%dT%H:%M:%S.%fZ")
    return "0001-01-01T00:00:00Z"


def report_json(doc):
    """A stored report (as BSON gave it) in the JSON form of a list answer."""
    def item(d, keys):
        out = {}
        for k, name in keys:
            if k in d:
                v = d[k]
                if k == "created":
                    v = rfc3339(v)
                elif isinstance(v, (bytes, bytearray)):
                    v = base64.b64encode(bytes(v)).decode()
                out[name] = v
        return out
    out = item(doc, [("defectid", "DefectID"), ("state", "State"), ("type", "Type"), ("summary", "Summary"),
                     ("body", "Body"), ("creator", "Creator"), ("created", "Created"), ("filepath", "Filepath"),
                     ("filename", "Filename"), ("assigned", "Assigned")])
    out["Comments"] = [item(c, [("commentid", "CommentId"), ("user", "User"), ("content", "Content"),
                                ("created", "Created")]) for c in doc.get("comments", [])]
    out["Attachments"] = [item(a, [("attachmentid", "AttachmentId"), ("name", "Name"), ("content", "Content"),
                                   ("created", "Created")]) for a in doc.get("attachments", [])]
    return out


USERS = {}
SESSIONS = {}
REPORTS = {}
VALUES = {}
CHAT = {}
FORUM = {}
PUSHES = {}
ONLINE_IDS = {"GRG", "GWG", "RRG", "RWG", "GDB", "GFN", "GGD", "GRI", "BGC", "BGU", "BGL", "BGF",
              "RAR", "MTD", "DCA", "DQE", "DQS", "GKS", "GKU", "SKS", "SKU"}


class DecodeError(Exception):
    pass


def load_messages():
    """Compiles api/proto with protoc and fills the chat and forum tables."""
    global DecodeError, text_format
    import importlib
    import subprocess
    import tempfile
    from google.protobuf import message, text_format as tf
    text_format = tf
    DecodeError = message.DecodeError
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "api", "proto")
    # The generated modules are needed only until imported.
    with tempfile.TemporaryDirectory(prefix="fake-proto-") as out:
        subprocess.run(["protoc", "-I" + src, "--python_out=" + out] +
                       [os.path.join(src, n) for n in ("chatApi.proto", "forumApi.proto")], check=True)
        sys.path.insert(0, out)
        try:
            chat = importlib.import_module("chatApi_pb2")
            forum = importlib.import_module("forumApi_pb2")
        finally:
            sys.path.remove(out)
    CHAT.update({
        "FKL": (None, "FKL", chat.FetchChatsResponse),
        "PKM": (chat.PostChatMessageRequest, "PKM", chat.PostChatMessageResponse),
        "JKR": (chat.JoinChatRequest, "JKR", chat.JoinChatResponse),
        "LKR": (chat.LeaveChatRequest, "LKR", chat.LeaveChatResponse),
        "SKA": (chat.LeaveChatRequest, "SKA", chat.LeaveChatResponse),
        "CKT": (chat.UpdateTopicRequest, "CKT", chat.UpdateTopicResponse),
    })
    FORUM.update({
        "FFF": (None, "FFR", forum.FetchForumsResponse),
        "FFM": (forum.FetchMessagesRequest, "FMR", forum.FetchMessagesResponse),
        "FFU": (forum.FetchUnreadMessagesRequest, "FUR", forum.FetchUnreadMessagesResponse),
        "FPM": (forum.PostMessageRequest, "FPR", forum.PostMessageResponse),
        "FMS": (forum.FetchMessageRequest, "FSR", forum.FetchMessageResponse),
        "FMR": (forum.MarkMessageRequest, "FRR", forum.MarkMessageResponse),
        "FSQ": (forum.SearchForumRequest, "FSR", forum.SearchForumResponse),
    })
    ONLINE_IDS.update(CHAT.keys(), FORUM.keys())
    PUSHES.update({"KMB": chat.BroadcastChatMessage, "KTB": chat.BroadcastChatDetails, "KJB": chat.BroadcastChatJoin,
                   "KLB": chat.BroadcastChatLeave, "KAB": chat.BroadcastChatLeave})


def http_handler(args):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            log(args, b"H ", ("GET " + self.path + "\r\n").encode())
            f = fault(args, "HTTP")
            if f == "hang":
                time.sleep(10)
                return
            if f is not None:
                self.send_response(int(f))
                self.end_headers()
                return
            from urllib.parse import unquote
            for prefix, meta in (("/meta/legacy/", True), ("/files/legacy/", False)):
                if self.path.startswith(prefix):
                    path = unquote(self.path[len(prefix):])
                    h = Area(os.path.join(args.root, "legacy")).find(path)
                    if not h:
                        break
                    data = open(h, "rb").read()
                    folder, _, name = path.rpartition("/")
                    body = json.dumps({"filename": name, "path": folder, "size": len(data)}).encode() \
                        if meta else data
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
    return Handler


def update_handler(args):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def do_GET(self):
            log(args, b"U ", ("GET " + self.path + "\r\n").encode())
            name = self.path.rsplit("/", 1)[-1]
            f = fault(args, "UPDATE:" + name)
            try:
                h = Area(os.path.join(args.root, "update")).host(self.path)
            except ValueError:
                h = None
            if isinstance(f, int) or h is None or not os.path.isfile(h):
                status = f if isinstance(f, int) else 404
                body = ("<html><body><h1>%d</h1>999999999999</body></html>\n" % status).encode()
                self.send_response(status)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            data = open(h, "rb").read()
            self.send_response(200)
            if f == "nolength":
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = True
                return
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if isinstance(f, str) and f.startswith("stall:"):
                self.wfile.write(data[:int(f[6:])])
                self.wfile.flush()
                end = time.time() + 120
                while time.time() < end:
                    time.sleep(0.1)
                    try:
                        self.connection.setblocking(False)
                        if self.connection.recv(1) == b"":
                            break
                    except BlockingIOError:
                        pass
                    except OSError:
                        break
                self.close_connection = True
                return
            self.wfile.write(data)
    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--faults")
    ap.add_argument("--script")
    ap.add_argument("--users", default="", help="name:password,...")
    ap.add_argument("--system-session", default="")
    ap.add_argument("--fallback-session", default="")
    ap.add_argument("--token", default="0102030405060708090a0b0c0d0e0f10")
    ap.add_argument("--motd", default="Welcome")
    ap.add_argument("--flood", default="", help="ID:BYTES:COUNT pushed after each welcome")
    ap.add_argument("--lifetime", type=float, default=600.0, help="seconds before the fake ends itself")
    args = ap.parse_args()
    load_messages()
    for pair in filter(None, args.users.split(",")):
        u, _, p = pair.partition(":")
        USERS[u] = p
    open(args.log, "ab").close()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", args.port))
    srv.listen(16)
    httpd = ThreadingHTTPServer(("127.0.0.1", 0), http_handler(args))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    updated = ThreadingHTTPServer(("127.0.0.1", 0), update_handler(args))
    updated.daemon_threads = True
    threading.Thread(target=updated.serve_forever, daemon=True).start()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d %d" % (srv.getsockname()[1], httpd.server_address[1], updated.server_address[1]))
    os.rename(tmp, args.port_file)
    srv.settimeout(0.5)
    end = time.time() + args.lifetime
    while time.time() < end:
        # Ends with its parent (a test that died leaves no fake behind).
        if os.getppid() == 1:
            break
        try:
            conn, _ = srv.accept()
        except socket.timeout:
            continue
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=Session(args, conn).run, daemon=True).start()


if __name__ == "__main__":
    main()
