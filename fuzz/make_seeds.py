#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/seed_*.bin)
from the byte vectors of the packet and device tests: status replies,
module replies of every command letter, whole-tag replies, BMP images for
every tape width, and short device sessions in both modes. Each seed is
written field by field in the order the target reads its input (see
fuzz_input.h). Run it again after changing a target's input layout; the
regression_*.bin files are left alone."""
import os
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


class Input:
    """The writing side of FuzzInput: each value in as many little-endian
    bytes as its range needs."""

    def __init__(self):
        self.data = bytearray()

    def boolean(self, value):
        self.data.append(1 if value else 0)
        return self

    def int_in(self, low, high, value):
        assert low <= value <= high
        span, offset = high - low, value - low
        shift = 0
        while shift < 64 and (span >> shift) != 0:
            self.data.append((offset >> shift) & 0xFF)
            shift += 8
        return self

    def int32(self, value):
        return self.int_in(-2**31, 2**31 - 1, value)

    def uint32(self, value):
        return self.int_in(0, 2**32 - 1, value)

    def raw(self, data):
        self.data += bytes(data)
        return self


def hx(text):
    return bytes.fromhex(text)


def prefix(letter):
    return bytes([0x1B, 0x69, 0x61, ord(letter), 0x00])


def module_reply(letter, status, data):
    return prefix(letter) + bytes([0x02, len(data) + 2, status]) + bytes(data) + b"\x00"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"seed_{name}.bin").write_bytes(bytes(data))


# --- status_fuzzer: the reply itself ------------------------------------

def status(**fields):
    reply = bytearray(32)
    for index, value in fields.items():
        reply[int(index[1:])] = value
    return reply


def status_seeds():
    write("status_fuzzer", "ready", status(b7=0x10))
    write("status_fuzzer", "rfid_failure", status(b18=2, b9=0x80, b23=0x63))
    write("status_fuzzer", "unknown_error", status(b18=2, b8=0x03))
    write("status_fuzzer", "error_byte8_0x40", status(b18=2, b8=0x40))
    write("status_fuzzer", "phase_4", status(b19=1, b21=20, b10=24, b11=0x10))
    write("status_fuzzer", "short", bytes(31))
    write("status_fuzzer", "long", status(b18=2, b9=0x01) + b"\xff")


# --- rfid_reply_fuzzer: command, then replies ----------------------------

COMMANDS = ["write_flag", "lock_flag", "write_byte_a", "lock_byte_a", "write_byte_b", "lock_byte_b",
            "flag_query", "system_info", "lock_blocks", "write_blocks", "read_blocks", "inventory",
            "whole_tag", "option"]
UID = hx("0102030405060708")


def rfid_command(name, frame_type, args=b""):
    i = Input().int_in(0, len(COMMANDS) - 1, COMMANDS.index(name)).int_in(-1, 12, frame_type)
    i.boolean(True).raw(UID)
    return i.raw(args)


def with_reply(i, reply, echo=True, fit=False):
    return i.boolean(echo).boolean(fit).int_in(0, 300, len(reply)).raw(reply)


def rfid_seeds():
    counting = bytes(range(1, 113))
    cases = {
        "read_28_blocks": (rfid_command("read_blocks", 0, Input().uint32(0x0FFFFFFF).data),
                           module_reply("A", 0x00, counting)),
        "inventory_2": (rfid_command("inventory", 0),
                        module_reply("A", 0x00, hx("0807060504030201F0E0D0C0B0A09080"))),
        "lock_word": (rfid_command("lock_blocks", 0, Input().int32(1).int_in(0, 65535, 0).data),
                      module_reply("A", 0x00, hx("001234"))),
        "system_info": (rfid_command("system_info", 0),
                        module_reply("A", 0x00, hx("0F0807060504030201D5A7010203"))),
        "flag_query_set": (rfid_command("flag_query", 0), module_reply("A", 0x00, b"")),
        "flag_query_clear": (rfid_command("flag_query", 0), module_reply("A", 0x00, hx("01"))),
        "module_error": (rfid_command("read_blocks", 0, Input().uint32(1).data),
                         module_reply("A", 0x71, hx("0102"))),
        "write_status_b": (rfid_command("write_blocks", 1, Input().uint32(3).int_in(0, 120, 8).raw(
            hx("AABBCCDD11223344")).data), module_reply("B", 0x00, b"")),
        "lock_status_k": (rfid_command("lock_blocks", 10, Input().int32(0).int_in(0, 65535, 3).data),
                          module_reply("K", 0x00, b"")),
        "option_flag_i": (rfid_command("write_flag", 8, Input().int32(1).data), module_reply("I", 0x00, b"")),
        "whole_tag": (rfid_command("whole_tag", 0),
                      prefix("C") + b"\x00" + UID[::-1] + hx("01D5A7") + counting + b"\x00"),
        "whole_tag_error": (rfid_command("whole_tag", 0), prefix("C") + b"\x71"),
        "option_answer": (rfid_command("option", 0), prefix("D") + b"\x01"),
    }
    for name, (command, reply) in cases.items():
        write("rfid_reply_fuzzer", name, with_reply(command, reply).data)


# --- raster_fuzzer: settings, then the BMP --------------------------------

TAPES = [(6, 84), (9, 128), (12, 170), (17, 240), (18, 256), (19, 272), (20, 288), (24, 340), (36, 512)]
HEIGHTS = [h for _, h in TAPES]


def bmp_header(width, height, offset=62):
    header = bytearray(54)
    header[0:2] = b"BM"
    header[10:14] = offset.to_bytes(4, "little")
    header[14:18] = (40).to_bytes(4, "little")
    header[18:22] = width.to_bytes(4, "little", signed=True)
    header[22:26] = height.to_bytes(4, "little", signed=True)
    header[26] = 1
    header[28] = 1
    return header


def image_input(i, width, height, pixels=b"", fill=0xFF):
    """TakeImage: offset 62, a tape height, the width, fill, header, pixels."""
    i.boolean(True).boolean(True).int_in(0, len(HEIGHTS) - 1, HEIGHTS.index(height))
    i.int_in(-8, 2048, width).int_in(0, 255, fill).raw(bmp_header(width, height)).raw(pixels)
    return i


def raster_seeds():
    for index, (tape, height) in enumerate(TAPES):
        i = Input().boolean(True).int_in(0, len(TAPES) - 1, index)
        i.boolean(True).int_in(-16, 600, 14)          # margin 14
        i.int_in(0, 3, 0).int_in(0, 3, 0)              # the whole image
        stride = ((height + 40 + 7) // 8 + 3) // 4 * 4
        # A diagonal of dots over a white image, 40 columns wider than tall.
        pixels = bytearray(b"\xff" * (stride * height))
        for y in range(height):
            x = y % (height + 40)
            row = height - 1 - y
            pixels[row * stride + x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
        # Only the bottom rows are given; the rest reads as the fill (white).
        write("raster_fuzzer", f"tape_{tape}mm", image_input(i, height + 40, height, pixels[:1024]).data)
    # Rejected headers: narrower than tall, and a tape width without geometry.
    i = Input().boolean(True).int_in(0, 8, 7).boolean(True).int_in(-16, 600, 0).int_in(0, 3, 0).int_in(0, 3, 0)
    write("raster_fuzzer", "narrow", image_input(i, 300, 340).data)
    i = Input().boolean(False).int_in(0, 255, 10).boolean(True).int_in(-16, 600, 0).int_in(0, 3, 0).int_in(0, 3, 0)
    write("raster_fuzzer", "tape_10mm", image_input(i, 400, 340).data)


# --- device_fuzzer: Open, operations, and the wire's answers --------------

OPS = ["GetPrinterName", "Close", "ChangeMode", "GetMode", "WriteData", "WriteText", "LockBlocks",
       "WriteTagFlag", "WriteTagByteA", "WriteTagByteB", "ReadUidList", "ReadData", "ReadText",
       "QueryTagFlag", "GetTagAfi", "GetTagDsfid", "GetLockedBlocks", "Print", "GetStatus", "CanPrint",
       "GetBlockSize", "GetBlockCount", "SetRfidOption", "GetDeviceInfo"]
HEX = "0123456789ABCDEFabcdef -"


class Session(Input):
    def text_null(self):
        return self.int_in(0, 4, 0)

    def text_uid(self, uid_text):
        self.int_in(0, 4, 1).boolean(True)
        for c in uid_text:
            self.int_in(0, 15, HEX.index(c))
        return self

    def open(self, mode):
        self.text_uid("0123456789ABCDEF")   # any name: the hook opens whatever it is given
        return self.int_in(-1, 2, mode).int_in(0, 15, 1)

    def op(self, name):
        return self.int_in(0, len(OPS) - 1, OPS.index(name))

    # The wire.
    def nothing(self):
        return self.int_in(0, 7, 0)

    def written(self):
        return self.int_in(0, 15, 2)

    def delivers(self, size, data):
        return self.int_in(0, 7, 3).int_in(0, size, len(data)).raw(data)

    def exchange(self, reply):
        """A command sent whole and its framed reply: 7 header bytes, then
        the body as one read."""
        self.written().delivers(7, reply[:7])
        body = reply[7:]
        length = reply[6] if reply[6] < 0x80 else 0
        if length == 0:
            return self.delivers(64, body).nothing()
        return self.delivers(length, body)


def device_seeds():
    ready = status(b7=0x10, b10=24, b11=0x10)
    s = Session().open(1)
    s.op("GetStatus").text_null().nothing().written().delivers(32, ready)
    write("device_fuzzer", "reader_status", s.data)

    s = Session().open(1)
    s.op("ReadUidList").text_null().nothing().exchange(module_reply("A", 0, hx("0807060504030201F0E0D0C0B0A09080")))
    write("device_fuzzer", "reader_inventory", s.data)

    s = Session().open(1)
    s.op("ReadText").text_uid("0102030405060708").boolean(True).int_in(-2, 30, 0)
    s.boolean(True).int_in(-4, 116, 0).int_in(0, 2, 1)
    s.nothing().exchange(module_reply("A", 0, bytes(range(0x41, 0x41 + 112))))
    write("device_fuzzer", "reader_read_text", s.data)

    s = Session().open(1)
    s.op("GetLockedBlocks").text_uid("0102030405060708").nothing()
    s.exchange(module_reply("A", 0, hx("000301"))).exchange(module_reply("A", 0, hx("000800")))
    write("device_fuzzer", "reader_locked_blocks", s.data)

    s = Session().open(1)
    s.op("GetDeviceInfo").nothing().written().delivers(9, b"ZZSIM1.0\x00")
    s.op("ChangeMode").text_null().int_in(-1, 2, 0).int_in(0, 15, 1)
    s.op("GetStatus").text_null().boolean(False).nothing().written().delivers(32, ready)
    write("device_fuzzer", "reader_info_then_printer_status", s.data)

    s = Session().open(0)
    s.op("ReadText").text_null().boolean(False).boolean(True).int_in(-2, 30, 0)
    s.boolean(True).int_in(-4, 116, 0).int_in(0, 2, 1)
    whole = prefix("C") + b"\x00" + UID[::-1] + hx("01D5A7") + bytes(range(1, 113)) + b"\x00"
    s.nothing().written().delivers(130, whole)
    write("device_fuzzer", "printer_read_whole_tag", s.data)


# --- worker_protocol_fuzzer: frames between the app and a device process --

def worker_frame(kind, ints=(), blobs=()):
    body = bytes([kind, len(ints)]) + b"".join(struct.pack("<i", v) for v in ints)
    body += bytes([len(blobs)]) + b"".join(struct.pack("<I", len(b)) + b for b in blobs)
    return struct.pack("<I", len(body)) + body


def wide(text):
    return b"".join(struct.pack("<I", ord(c)) for c in text)


def worker_seeds():
    t = "worker_protocol_fuzzer"
    write(t, "open", worker_frame(1, (), (b"sim:tape=24,out=none",)))
    write(t, "write_text_then_reply", worker_frame(7, (0, 0), (wide("ITEM 0042"), wide("E004010000000001"))) +
          worker_frame(0xFF, (1, 0), (b"",)))
    write(t, "print", worker_frame(19, (0, 0, 340, 28, 0, 1), (b"BM" + bytes(60),)))
    write(t, "locked_blocks_reply", worker_frame(0xFF, (1, 0, 0, 1, 2, 3), (wide("ok"),)))
    write(t, "cut_off", worker_frame(12)[:-1])


if __name__ == "__main__":
    worker_seeds()
    status_seeds()
    rfid_seeds()
    raster_seeds()
    device_seeds()
    for folder in sorted(CORPUS.iterdir()):
        print(folder.name, len(list(folder.iterdir())), "files")
