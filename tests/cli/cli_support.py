#!/usr/bin/env python3
"""What the tool's process tests share: the pictures they print (just enough
PNG, PBM and BMP), running the tool (under Wine with --wine), the simulator
server (--server), the exit statuses and the library's error codes, and the
command line that every test module takes:

    test_<subject>.py --tool PATH [--wine WINE] [--server PATH] [unittest arguments]

A test module imports this one and calls main(); the paths given are then
cli_support.TOOL, cli_support.WINE and cli_support.SERVER.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOOL = None
WINE = None
SERVER = None

EXIT_OK, EXIT_FAILED, EXIT_BAD_INPUT, EXIT_PRINTER, EXIT_RFID, EXIT_TRANSPORT = range(6)
EXIT_TAG_WRITTEN, EXIT_MAY_HAVE_PRINTED, EXIT_UNKNOWN_ROWS = 6, 7, 8
PRINT_WIDTH_24 = 320  # dots of image across a 24 mm tape
MARGIN = 14           # the tool's default feed margin, trimmed by the library


def library_error_codes():
    """The library's error codes by name (ZIZIRE_ERR_...), read from its header."""
    header = HERE.parents[1] / "include" / "zizire_errors.h"
    rows = re.findall(r"X\((ZIZIRE_ERR_\w+), (\d+)\)", header.read_text(encoding="utf-8"))
    return {name: int(code) for name, code in rows}


ERR = library_error_codes()


# --- pictures: just enough PNG, PBM and BMP for the tests ------------------

def write_png(path, rows):
    """rows: lists of grey values 0..255, top row first."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def last_label(out):
    """The picture of the last label in the simulator's folder out: a folder
    used before goes on with its numbering, so the manifest names it."""
    labels = json.loads((Path(out) / "manifest.json").read_text())["labels"]
    return Path(out) / labels[-1]["png"]


def read_png(path):
    """8-bit grey, non-interlaced PNG (what the simulator and the tool write) as rows."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 0, (depth, colour)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            left = line[x - 1] if x else 0
            up = previous[x]
            corner = previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(list(line))
        previous = line
    return rows


def write_pbm_plain(path, dots):
    lines = ["P1", f"{len(dots[0])} {len(dots)}"] + [" ".join(str(d) for d in row) for row in dots]
    Path(path).write_text("\n".join(lines) + "\n")


def write_pbm_raw(path, dots):
    out = bytearray(f"P4\n{len(dots[0])} {len(dots)}\n".encode())
    for row in dots:
        for start in range(0, len(row), 8):
            byte = 0
            for i, dot in enumerate(row[start:start + 8]):
                byte |= dot << (7 - i)
            out.append(byte)
    Path(path).write_bytes(bytes(out))


def write_bmp24(path, dots):
    """A 24-bit colour BMP (red for printed dots), for a file the tool must convert."""
    height, width = len(dots), len(dots[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(dots):
        line = bytearray()
        for dot in row:
            line += b"\x00\x00\x90" if dot else b"\xff\xff\xff"
        pixels += line + b"\x00" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    Path(path).write_bytes(header + info + pixels)


def pattern(width, height, seed=7):
    """A deterministic black-and-white pattern with structure in both directions."""
    state = seed
    dots = []
    for y in range(height):
        row = []
        for x in range(width):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            row.append(1 if (x // 7 + y // 5) % 3 == 0 or (state >> 16) % 11 == 0 else 0)
        dots.append(row)
    return dots


def as_grey(dots):
    return [[0 if d else 255 for d in row] for row in dots]


def turned_clockwise(rows):
    height, width = len(rows), len(rows[0])
    return [[rows[height - 1 - y][x] for y in range(height)] for x in range(width)]


# --- running the tool -------------------------------------------------------


def start_server(socket, out, *options):
    """The simulator server (--server) on a unix socket, its labels in out;
    returns once it listens."""
    server = subprocess.Popen([SERVER, "--unix", str(socket), f"--out={out}", *options], stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not Path(socket).exists():
        if time.monotonic() > deadline or server.poll() is not None:
            server.kill()
            server.wait()
            raise AssertionError("the server did not start")
        time.sleep(0.02)
    return server

class Result:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        self.err = completed.stderr.decode("utf-8", "replace").replace("\r\n", "\n")

    def json(self):
        return json.loads(self.out)


def run(*args, env=None, cwd=None):
    command = ([WINE] if WINE else []) + [TOOL] + [str(a) for a in args]
    environment = dict(os.environ)
    environment.pop("ZIZIRE_PRINTER", None)
    environment.pop("LXFILO_TRACE", None)
    environment["WINEDEBUG"] = "-all"
    environment.update(env or {})
    completed = subprocess.run(command, capture_output=True, env=environment, cwd=cwd, timeout=120)
    # The tool never ends with a failure without saying why. Under Wine, a
    # status of 1 with no output at all is Wine failing to start the program
    # (it happens now and then while its server starts or stops): run it again.
    for _ in range(2):
        if not (WINE and completed.returncode == EXIT_FAILED and not completed.stdout and not completed.stderr):
            break
        print("note: Wine did not start the tool; running it again", file=sys.stderr)
        completed = subprocess.run(command, capture_output=True, env=environment, cwd=cwd, timeout=120)
    return Result(completed)


class ToolTest(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="zizire-cli-")
        self.dir = Path(self._folder.name)

    def tearDown(self):
        self._folder.cleanup()

    def expect(self, result, status):
        self.assertEqual(result.status, status, f"stdout:\n{result.out}\nstderr:\n{result.err}")

    def manifest(self, out):
        return json.loads((out / "manifest.json").read_text())


def main():
    global TOOL, WINE, SERVER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--server")
    known, rest = parser.parse_known_args()
    TOOL, WINE, SERVER = known.tool, known.wine, known.server
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

