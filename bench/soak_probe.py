#!/usr/bin/env python3
"""Helpers of bench/soak.sh that talk to the running program or read its stores.

  soak_probe.py ask SOCKET [music]   one request over the program's own
        single-instance socket; the answer comes from its UI thread, so it
        shows that the window's event loop is alive. Prints the round trip in
        ms, or "timeout" (exit 1) when no answer came within 2 s. With "music"
        the request opens the music screen.
  soak_probe.py check DATA CACHE     the stores' own checks: every index
        passes SQLite's integrity check, settings.ini parses, the viewer's
        JSON stores parse and none was set aside, every thumbnail PNG is
        whole, and no stray temporary lies in the thumbnail folders. Prints
        one line per problem and exits 1 when there is any.
  soak_probe.py hash FOLDER          one hash over every file's relative path,
        size, mode and bytes (to show the folder was left as it was).
"""
import configparser
import hashlib
import json
import os
import re
import socket
import sqlite3
import struct
import sys
import time
import zlib


def ask(path, music):
    body = json.dumps({"music": True} if music else {}).encode()
    start = time.monotonic()
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(2.0)
            s.connect(path)
            s.sendall(struct.pack(">I", len(body)) + body)
            answer = s.recv(1)
    except OSError as e:
        print("timeout" if isinstance(e, socket.timeout) else "error %s" % e)
        return 1
    if answer != b"k":
        print("error no answer")
        return 1
    print("%.0f" % ((time.monotonic() - start) * 1000))
    return 0


def png_whole(path):
    """None when the file is a complete PNG (every chunk's CRC right, IEND last)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "no PNG signature"
    pos = 8
    while pos + 12 <= len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        end = pos + 12 + length
        if end > len(data):
            return "chunk %r cut short" % kind
        (crc,) = struct.unpack(">I", data[end - 4:end])
        if zlib.crc32(data[pos + 4:end - 4]) & 0xFFFFFFFF != crc:
            return "chunk %r damaged" % kind
        if kind == b"IEND":
            return None if end == len(data) else "bytes after IEND"
        pos = end
    return "no IEND"


def check(data, cache):
    problems = []
    app = os.path.join(data, "tovalinworks", "Tovalin Player")
    for root, _, files in os.walk(app):
        for name in files:
            path = os.path.join(root, name)
            if ".broken" in name:
                problems.append("set aside as broken: %s" % path)
            if name.endswith(".db"):
                try:
                    con = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=10)
                    result = con.execute("PRAGMA integrity_check").fetchone()[0]
                    con.close()
                except sqlite3.Error as e:
                    result = str(e)
                if result != "ok":
                    problems.append("index %s: %s" % (path, result))
            elif name.endswith(".json"):
                try:
                    with open(path, encoding="utf-8") as f:
                        json.load(f)
                except (ValueError, OSError) as e:
                    problems.append("store %s does not parse: %s" % (path, e))
            elif name == "settings.ini":
                parser = configparser.RawConfigParser(strict=False)
                try:
                    parser.read(path, encoding="utf-8")
                except configparser.Error as e:
                    problems.append("settings do not parse: %s" % e)
    ours = re.compile(r"^[0-9a-f]{32}\.png$")
    thumbs = os.path.join(cache, "thumbnails")
    count = 0
    for root, _, files in os.walk(thumbs):
        for name in files:
            path = os.path.join(root, name)
            if not ours.match(name):
                problems.append("stray file in the thumbnail cache: %s" % path)
                continue
            count += 1
            why = png_whole(path)
            if why:
                problems.append("thumbnail %s is not whole: %s" % (path, why))
    for p in problems:
        print(p)
    print("checked: %d thumbnails, %d problems" % (count, len(problems)))
    return 1 if problems else 0


def folder_hash(folder):
    h = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files + [d for d in dirs]):
            path = os.path.join(root, name)
            st = os.lstat(path)
            h.update(os.path.relpath(path, folder).encode() + b"\0%d\0%o\0" % (st.st_size, st.st_mode))
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        h.update(block)
    print(h.hexdigest())
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "ask":
        return ask(argv[2], len(argv) > 3 and argv[3] == "music")
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "hash":
        return folder_hash(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
