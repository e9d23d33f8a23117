#!/usr/bin/env python3
"""The pictures that the tool reads, run as a process against the simulated
printer in process: a table of files made by netpbm, ImageMagick and Pillow
(tests/cli/pictures, remade by make_pictures.sh), each printed dot for dot;
a table of broken and unreadable inputs, each refused with exit status 2, its
message, and nothing sent to the printer (lxfilo's trace has no write); large
pictures generated here.

    test_pictures.py --tool PATH [--wine WINE] [unittest arguments]
"""
import os
import struct
import subprocess
import sys
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cli_support  # noqa: E402
from cli_support import EXIT_BAD_INPUT, EXIT_OK, PRINT_WIDTH_24, MARGIN, Result, ToolTest, last_label, read_png  # noqa: E402

PICTURES = Path(__file__).resolve().parent / "pictures"
IMAGE_HEIGHT_24 = 340  # rows of a 24 mm label bitmap: the shortest label is as long


def windows():
    return cli_support.WINE is not None


def run(*args, stdin=None, env=None):
    """The tool with standard input from bytes; otherwise as cli_support.run."""
    command = ([cli_support.WINE] if cli_support.WINE else []) + [cli_support.TOOL] + [str(a) for a in args]
    environment = dict(os.environ)
    environment.pop("ZIZIRE_PRINTER", None)
    environment.pop("LXFILO_TRACE", None)
    environment["WINEDEBUG"] = "-all"
    environment.update(env or {})
    for _ in range(3):
        completed = subprocess.run(command, input=stdin, capture_output=True, env=environment, timeout=300)
        # Wine failing to start the program now and then: status 1, no output.
        if not (windows() and completed.returncode == 1 and not completed.stdout and not completed.stderr):
            break
    return Result(completed)


def read_pgm(path):
    """The 8-bit raw PGM that make_pictures.sh starts from, as rows."""
    data = path.read_bytes()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[len(data) - width * height:]
    return [list(pixels[y * width:(y + 1) * width]) for y in range(height)]


def label_of(rows, clear_columns=0):
    """What the simulated printer's picture of a 24 mm label shows for a small
    picture: thresholded at 128, centred across the print width and along the
    shortest label, without the margins that the library trims."""
    height, width = len(rows), len(rows[0])
    length = max(width + 2 * MARGIN, IMAGE_HEIGHT_24)
    shown = length - 2 * MARGIN
    x0, y0 = (length - width) // 2 - MARGIN, (PRINT_WIDTH_24 - height) // 2
    label = [[255] * shown for _ in range(PRINT_WIDTH_24)]
    for y in range(height):
        for x in range(clear_columns, width):
            label[y0 + y][x0 + x] = 0 if rows[y][x] < 128 else 255
    return label


def write_big_png(path, width, height, row, colour=True, depth=8):
    """A PNG of identical rows, compressed as it goes (no picture in memory)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 2 if colour else 0, 0, 0, 0)))
        packer = zlib.compressobj(6)
        line = b"\x00" + row
        compressed = bytearray()
        for _ in range(height):
            compressed += packer.compress(line)
            if len(compressed) > 1 << 20:
                out.write(chunk(b"IDAT", bytes(compressed)))
                compressed.clear()
        compressed += packer.flush()
        out.write(chunk(b"IDAT", bytes(compressed)) + chunk(b"IEND", b""))


class PictureTest(ToolTest):
    def print_picture(self, picture, *args, stdin=None):
        out = self.dir / "labels"
        trace = self.dir / "trace.log"
        result = run("--printer", f"sim:out={out}", "print", picture, *args, stdin=stdin,
                     env={"LXFILO_TRACE": str(trace)})
        return result, out, trace

    def expect_printed(self, result, out, expected):
        self.assertEqual(result.status, EXIT_OK, f"stdout:\n{result.out}\nstderr:\n{result.err}")
        self.assertEqual(read_png(last_label(out)), expected)

    def expect_refused(self, result, trace, message):
        self.assertEqual(result.status, EXIT_BAD_INPUT, f"stdout:\n{result.out}\nstderr:\n{result.err}")
        self.assertIn(message, result.err)
        self.assertFalse(trace.exists() and "write" in trace.read_text(), "something was sent")


class Formats(PictureTest):
    # (file, columns on the left that are transparent)
    FILES = [
        ("grey-netpbm.pgm", 0), ("grey-plain.pgm", 0), ("grey1000-netpbm.pgm", 0), ("grey16-netpbm.pgm", 0),
        ("grey16-im.pgm", 0), ("colour16-netpbm.ppm", 0), ("colour16-im.ppm", 0), ("colour16-plain.ppm", 0),
        ("bits1-im.bmp", 0), ("colour8-netpbm.bmp", 0), ("colour-rle8-im.bmp", 0), ("colour24-im.bmp", 0),
        ("alpha32-im.bmp", 8),
        ("grey-pil.png", 0), ("colour16-im.png", 0), ("colour-interlaced-im.png", 0), ("alpha-pil.png", 8),
        ("palette-transparent-pil.png", 8),
        ("colour-im.jpg", 0), ("grey-pil.jpg", 0), ("grey-progressive-im.jpg", 0), ("cmyk-im.jpg", 0),
        ("colour-pil.gif", 0), ("colour-interlaced-im.gif", 0),
    ]

    def test_every_file_prints_what_it_holds(self):
        source = read_pgm(PICTURES / "grey-netpbm.pgm")
        for name, clear in self.FILES:
            with self.subTest(file=name):
                result, out, _ = self.print_picture(PICTURES / name)
                self.expect_printed(result, out, label_of(source, clear))

    def test_help_names_the_formats_and_the_limits(self):
        result = run("print", "--help")
        self.assertEqual(result.status, EXIT_OK, result.err)
        text = " ".join(result.out.split())
        for part in ["PNG, JPEG, GIF, BMP (uncompressed or RLE)", "PBM, PGM and PPM", "- for standard input",
                     "of up to 256 MiB", "600 million pixels", "at most 64 million"]:
            self.assertIn(part, text)

    def test_preview_and_standard_input_read_the_same(self):
        source = read_pgm(PICTURES / "grey-netpbm.pgm")
        preview = self.dir / "preview.png"
        result = run("print", PICTURES / "grey16-netpbm.pgm", "--preview", preview)
        self.assertEqual(result.status, EXIT_OK, result.err)
        self.assertEqual(read_png(preview), label_of(source))
        result, out, _ = self.print_picture("-", stdin=(PICTURES / "colour-rle8-im.bmp").read_bytes())
        self.expect_printed(result, out, label_of(source))


def cut(name, size):
    data = (PICTURES / name).read_bytes()
    return data[:size if size >= 0 else len(data) + size]


class BrokenFiles(PictureTest):
    def test_each_broken_file_is_refused_before_anything_is_sent(self):
        ends = "the file ends early"
        # A BMP whose header asks for JPEG compression.
        bmp = bytearray((PICTURES / "colour24-im.bmp").read_bytes())
        bmp[30:34] = struct.pack("<I", 4)
        rows = [
            # (name, bytes, message); None: the same on every system
            ("grey16.pgm", cut("grey16-netpbm.pgm", -1), ends),
            ("grey16-im.pgm", cut("grey16-im.pgm", 1600), ends),
            ("colour16.ppm", cut("colour16-im.ppm", 5000), ends),
            ("grey.pgm", cut("grey-netpbm.pgm", 800), ends),
            ("plain.ppm", cut("colour16-plain.ppm", 10000), ends),
            # Its last sample cut from 2570 to 257, which would still be a number.
            ("plain-number.ppm", cut("colour16-plain.ppm", -3), ends),
            ("bmp300.bmp", cut("colour24-im.bmp", 300), ends),
            ("half.bmp", cut("colour24-im.bmp", 2331), ends),
            ("headers.bmp", cut("colour24-im.bmp", 30), ends),
            ("rle8.bmp", cut("colour-rle8-im.bmp", 1200), ends),
            ("rle8-end.bmp", cut("colour-rle8-im.bmp", -2), ends),  # every row, but not the end of the picture
            ("jpeg.bmp", bytes(bmp), "a BMP compressed with JPEG, which the tool does not take"),
            ("above.pgm", b"P2 2 1 100 50 101\n", "a sample of 101 above the picture's maxval of 100"),
            ("empty.png", b"", "the file is empty"),
            ("text.png", b"hello, this is text\n", "not an image that the tool reads"),
            ("signature.png", cut("grey-pil.png", 5), ends),
            ("header.png", cut("grey-pil.png", 20), ends),
            ("half.png", cut("colour16-im.png", 300), ends),
            ("end.png", cut("grey-pil.png", -6), ends),
            ("half.jpg", cut("colour-im.jpg", 250), ends),
            ("half-progressive.jpg", cut("grey-progressive-im.jpg", 200), ends),
            ("half.gif", cut("colour-pil.gif", 150), ends),
            ("interlaced.gif", cut("colour-interlaced-im.gif", -2), ends),
            ("trailer.gif", cut("colour-pil.gif", -1), ends),  # the whole picture, but not the file's end
        ]
        # Pixel data that does not check out: each system's decoder in its own words
        # (libpng's depend on where the damage shows first: the rows, or the chunk's CRC).
        damaged = cut("grey-pil.png", 60) + b"\x00" * 4 + cut("grey-pil.png", 132)[64:]
        rows.append(("damaged.png", damaged,
                     "the PNG is damaged or not supported" if windows() else "the PNG is damaged: "))
        if not windows():
            # Every row decodes, but the last byte of the pixel data (the
            # stream's own sum, which the decoder skips) is not what was
            # written: the chunk's CRC finds it.
            whole = bytearray((PICTURES / "grey-pil.png").read_bytes())
            idat = whole.find(b"IDAT")
            whole[idat + 4 + struct.unpack(">I", whole[idat - 4:idat])[0] - 1] ^= 0xFF
            rows.append(("crc.png", bytes(whole), "the PNG is damaged: IDAT: CRC error"))
        for name, data, message in rows:
            with self.subTest(file=name):
                picture = self.dir / name
                picture.write_bytes(data)
                result, _, trace = self.print_picture(picture)
                self.expect_refused(result, trace, f"{picture}: {message}" if data[:1] else message)

    @unittest.skipIf(sys.platform == "win32", "device nodes and FIFOs of Linux")
    def test_devices_and_pipes_are_refused_and_standard_input_is_bounded(self):
        if not windows():
            fifo = self.dir / "fifo"
            os.mkfifo(fifo)
            for name in ["/dev/zero", fifo]:
                with self.subTest(file=name):
                    result, _, trace = self.print_picture(name)
                    self.expect_refused(result, trace, f"{name} is a device or a pipe, not a file")
        result, _, trace = self.print_picture("-", stdin=b"\0" * (256 * 1024 * 1024 + 1))
        self.expect_refused(result, trace, "standard input holds more than 256 MiB")
        large = self.dir / "large.bmp"
        with open(large, "wb") as out:
            out.truncate(256 * 1024 * 1024 + 1)
        result, _, trace = self.print_picture(large)
        self.expect_refused(result, trace, "is larger than 256 MiB")


class LargePictures(PictureTest):
    def test_a_huge_picture_is_shrunk_while_read(self):
        # 20000 x 20000 RGB: its left half black; shrunk to the 320 rows of the tape.
        picture = self.dir / "huge.png"
        write_big_png(picture, 20000, 20000, b"\x00" * (3 * 10000) + b"\xff" * (3 * 10000))
        result, out, trace = self.print_picture(picture)
        if windows():
            # The system's decoders hold a whole picture: the Windows build takes none this large.
            self.expect_refused(result, trace, "the Windows build reads PNG pictures of up to 64 million pixels")
            return
        self.assertEqual(result.status, EXIT_OK, result.err)
        # The size of the file and the size kept, both: 20000 / 52 = 385.
        self.assertIn("picture 20000 x 20000, shrunk to 385 x 385 while it was read", result.out)
        label = read_png(out / "label-0001.png")
        self.assertEqual(len(label), PRINT_WIDTH_24)
        left = (len(label[0]) - PRINT_WIDTH_24) // 2
        for y in (0, 160, 319):
            self.assertEqual(label[y][left + 5], 0)
            self.assertEqual(label[y][left + 155], 0)
            self.assertEqual(label[y][left + 165], 255)
            self.assertEqual(label[y][left + 314], 255)

    def test_pictures_beyond_the_limits_are_refused_with_the_limit(self):
        too_many = self.dir / "too-many.png"
        write_big_png(too_many, 30000, 30000, b"\x00" * 3750, colour=False, depth=1)
        too_long = self.dir / "too-long.png"
        write_big_png(too_long, 1000000, 500, b"\x00" * 125000, colour=False, depth=1)
        for picture, message in [
            (too_many, "the picture is 30000 x 30000 pixels, more than the 600 million pixels the tool reads"),
            (too_long, "the picture is 1000000 x 500 pixels: even shrunk to fit across the widest tape "
                       "(384 dots) it keeps more than the 64 million pixels the tool holds"),
        ]:
            with self.subTest(file=picture.name):
                result, _, trace = self.print_picture(picture)
                self.expect_refused(result, trace, message)


def main():
    import argparse
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--server")
    known, rest = parser.parse_known_args()
    cli_support.TOOL, cli_support.WINE = known.tool, known.wine
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
