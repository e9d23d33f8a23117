"""The Python module against the simulated printer of our lxfilo (sim:).

Run with ZIZIRE_LIBRARY naming the built libzizire (our lxfilo beside it)
and the python folder on PYTHONPATH."""

import itertools
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import zizire
from zizire import Error

_names = itertools.count(1)


def sim_name(**options):
    """A sim: name of its own printer (the same name reaches the same
    simulated printer within a process)."""
    options.setdefault("out", "none")
    options["id"] = f"py{next(_names)}"
    return "sim:" + ",".join(f"{key}={value}" for key, value in options.items())


def bitmap(width, height, bar_every=50):
    """A 1-bit BMP file image with a bar of printed dots every bar_every columns."""
    stride = (width + 31) // 32 * 4
    offset = 14 + 40 + 8
    row = bytearray(stride)
    for x in range(0, width, bar_every):
        row[x // 8] |= 0x80 >> (x % 8)
    pixels = bytes(row) * height
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 0, 0, 2, 0)
    palette = struct.pack("<II", 0x000000, 0xFFFFFF)
    return file_header + info_header + palette + pixels


class PrintAndReadBackTest(unittest.TestCase):
    def test_label_is_printed_with_the_staged_tag_contents(self):
        with tempfile.TemporaryDirectory() as out:
            with zizire.Device(sim_name(tape=24, out=out)) as printer:
                self.assertTrue(printer.can_print)
                self.assertEqual(printer.status(), 1)
                (uid,) = printer.read_uid_list()
                printer.write_text(0, "Label \u00e9")
                printer.write_data(3, b"\x00\x2a\xff\x10")
                printer.lock_blocks(3, 1)
                # Two labels, 10 columns trimmed at both ends of each.
                printer.print_labels(bitmap(1000, 340), sheet_width=680, cut_lines=[800], margin_left=20)
                # The next label's tag comes to the print position.
                self.assertNotEqual(printer.read_uid_list(), [uid])

            with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
                labels = json.load(f)["labels"]
        self.assertEqual([label["columns"] for label in labels], [780, 180])
        # The staged data went into the tag of the job's first label; every
        # printed label brings up the next label with a blank tag of its own.
        tag = labels[0]["tag"]
        self.assertEqual(tag["uid"], uid)
        memory = bytes.fromhex(tag["memory"])
        self.assertEqual(memory[:12], b"Label \xe9\x00" + bytes(4))
        self.assertEqual(memory[12:16], b"\x00\x2a\xff\x10")
        self.assertEqual(tag["locked_blocks"], [3])
        self.assertNotEqual(labels[1]["tag"]["uid"], uid)
        self.assertEqual(labels[1]["tag"]["locked_blocks"], [])

    def test_tag_of_the_loaded_label_reads_back_in_printer_mode(self):
        with zizire.Device(sim_name(tags=2)) as device:
            device.change_mode(zizire.Mode.READER)
            uid = device.read_uid_list()[0]
            device.write_data(0, b"\x01\x02\x03\x04\x05", uid=uid)
            device.change_mode(zizire.Mode.PRINTER)
            self.assertEqual(device.mode, zizire.Mode.PRINTER)
            self.assertEqual(device.read_uid_list(), [uid])
            self.assertEqual(device.read_data(0, 6), b"\x01\x02\x03\x04\x05\x00")
            self.assertEqual(device.read_text(0, 8, zizire.Format.HEX), "0102030405000000")


class ReaderModeTest(unittest.TestCase):
    def setUp(self):
        self.reader = zizire.Device(sim_name(tags=2), zizire.Mode.READER)
        self.addCleanup(self.reader.release)
        self.uids = self.reader.read_uid_list()

    def test_inventory_lists_every_tag_as_text(self):
        self.assertEqual(len(self.uids), 2)
        for uid in self.uids:
            self.assertRegex(uid, r"^[0-9A-F]{16}$")
        self.assertEqual(self.reader.device_info, "ZZSIM1.0")
        self.assertEqual((self.reader.block_size, self.reader.block_count), (4, 28))

    def test_bytes_and_text_round_trip(self):
        first, second = self.uids
        cases = [
            ("text", 0, "Gr\u00fc\u00dfe \u20ac", 8, "Gr\u00fc\u00dfe \u20ac"),
            ("hex", 4, "00ff10", 4, None),
        ]
        for name, block, text, length, expected in cases:
            with self.subTest(name):
                fmt = zizire.Format.HEX if name == "hex" else zizire.Format.TEXT
                self.reader.write_text(block, text, fmt, uid=first)
                if expected is not None:
                    self.assertEqual(self.reader.read_text(block, length, uid=first), expected)
        self.assertEqual(self.reader.read_data(4, 4, uid=first), b"\x00\xff\x10\x00")
        self.assertEqual(self.reader.read_text(4, 4, zizire.Format.HEX, uid=first), "00FF1000")

        data = bytes(range(256))[:20]
        self.reader.write_data(20, data, uid=second)
        self.assertEqual(self.reader.read_data(20, 0, uid=second), data + bytes(12))
        # The other tag kept its own contents.
        self.assertEqual(self.reader.read_data(20, 4, uid=first), bytes(4))

    def test_locks_and_option_bytes(self):
        uid = self.uids[0]
        self.assertEqual(self.reader.locked_blocks(uid=uid), [])
        self.reader.lock_blocks(14, 4, uid=uid)
        self.assertEqual(self.reader.locked_blocks(uid=uid), [14, 15, 16, 17])
        with self.assertRaises(zizire.ZizireError) as caught:
            self.reader.write_data(15, b"x", uid=uid)
        self.assertEqual(caught.exception.code, zizire.Error.TAG_WRITE)
        self.assertEqual(caught.exception.message, "Tag write error")

        self.reader.write_tag_byte_a(0xC3, uid=uid)
        self.reader.write_tag_byte_b(0x5A, lock=True, uid=uid)
        self.assertEqual((self.reader.tag_afi(uid=uid), self.reader.tag_dsfid(uid=uid)), (0xC3, 0x5A))
        with self.assertRaises(zizire.ZizireError):
            self.reader.write_tag_byte_b(1, uid=uid)  # locked
        self.reader.write_tag_flag(True, uid=uid)
        self.assertTrue(self.reader.query_tag_flag(uid=uid))


class ErrorTest(unittest.TestCase):
    def test_unknown_printer_cannot_be_opened_and_the_error_says_why(self):
        cases = [
            ("no-such-printer", 'no USB printer of model "no-such-printer"'),
            ("sim:tape=nonsense", 'bad value for tape: "nonsense" (a number from 1 to 255)'),
            ("sim:bogus=1", 'unknown simulator option "bogus"; the options are tape,'),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                with self.assertRaises(zizire.OpenError) as caught:
                    zizire.Device(name)
                self.assertIn(reason, caught.exception.reason)
                self.assertEqual(str(caught.exception), f"cannot open printer {name!r}: {caught.exception.reason} (error 0)")

    def test_library_errors_carry_code_and_message(self):
        with zizire.Device(sim_name(), zizire.Mode.READER) as reader:
            cases = [
                ("short uid", lambda: reader.read_text(0, 4, uid="0102"), Error.INVALID_UID, "Invalid UID"),
                ("block outside", lambda: reader.read_data(28, 4, uid="E004010000000001"), Error.ADDRESS_RANGE,
                 "Address setting area error: block 28 is outside 0 to 27"),
                ("tag not there", lambda: reader.read_data(0, 4, uid="0102030405060708"), Error.TAG_NOT_FOUND,
                 "Tag cannot be found"),
                ("bad hex", lambda: reader.write_text(0, "0g", zizire.Format.HEX, uid="E004010000000001"),
                 Error.INVALID_HEX, "Invalid hexadecimal string"),
                ("option", lambda: reader.set_rfid_option(3), Error.INVALID_FLAG, "Invalid flag"),
                ("print in reader mode", lambda: reader.print_labels(bitmap(400, 340), 680), Error.NONE,
                 "printing needs printer mode"),
            ]
            for name, call, code, message in cases:
                with self.subTest(name):
                    with self.assertRaises(zizire.ZizireError) as caught:
                        call()
                    # The code comes back by name.
                    self.assertIs(caught.exception.code, code)
                    if message is not None:
                        self.assertEqual(caught.exception.message, message)
            reader.close()
            with self.assertRaises(zizire.ZizireError) as caught:
                reader.read_uid_list()
            self.assertIs(caught.exception.code, Error.USB_CONNECTION)
            self.assertIs(reader.last_error_code, Error.USB_CONNECTION)

    def test_printer_condition_and_tape_mismatch(self):
        with zizire.Device(sim_name(condition="cover_open")) as printer:
            self.assertEqual(printer.status(), Error.COVER_OPEN)
            self.assertEqual(printer.last_error_message, "Cover open")
        with zizire.Device(sim_name(tape=12)) as printer:
            with self.assertRaises(zizire.ZizireError) as caught:
                printer.print_labels(bitmap(400, 340), sheet_width=680)
            self.assertEqual(caught.exception.code, Error.TAPE_WIDTH)

    def test_bad_arguments_are_refused_before_the_library_sees_them(self):
        with zizire.Device(sim_name()) as printer:
            image = bitmap(400, 340)
            cases = [
                ("not a bitmap", lambda: printer.print_labels(b"GIF89a" + bytes(100), 680), ValueError),
                ("truncated bitmap", lambda: printer.print_labels(image[:-1], 680), ValueError),
                ("negative width", lambda: printer.print_labels(image, -1), ValueError),
                ("block too large", lambda: printer.write_data(2**31, b"x"), ValueError),
                ("text as bytes", lambda: printer.write_text(0, b"abc"), TypeError),
                ("NUL in text", lambda: printer.write_text(0, "a\0b"), ValueError),
                ("byte value", lambda: printer.write_tag_byte_a(256), ValueError),
                ("read length", lambda: printer.read_data(0, 113), ValueError),
            ]
            for name, call, error in cases:
                with self.subTest(name):
                    with self.assertRaises(error):
                        call()

    def test_modes_by_constant_number_or_name_and_nothing_else(self):
        for mode, expected in [(zizire.Mode.READER, zizire.Mode.READER), (1, zizire.Mode.READER),
                               ("reader", zizire.Mode.READER), ("printer", zizire.Mode.PRINTER),
                               (0, zizire.Mode.PRINTER)]:
            with self.subTest(mode=mode):
                with zizire.Device(sim_name(), mode) as device:
                    self.assertIs(device.mode, expected)
                    other = "printer" if expected == zizire.Mode.READER else "reader"
                    device.change_mode(other)
                    self.assertEqual(device.mode.name.lower(), other)
        with zizire.Device(sim_name()) as device:
            cases = [
                (5, ValueError, "mode must be Mode.PRINTER (0) or Mode.READER (1), not 5"),
                (-1, ValueError, "not -1"),
                ("Reader", ValueError, "mode must be \"printer\" or \"reader\""),
                ("1", ValueError, "not '1'"),
                (True, TypeError, "not bool"),
                (1.0, TypeError, "not float"),
            ]
            for mode, error, words in cases:
                with self.subTest(mode=mode):
                    with self.assertRaises(error) as caught:
                        zizire.Device(sim_name(), mode)
                    self.assertIn(words, str(caught.exception))
                    with self.assertRaises(error):
                        device.change_mode(mode)
                    self.assertIs(device.mode, zizire.Mode.PRINTER)
        for wait, error in [(-1, ValueError), ("5", TypeError), (True, TypeError)]:
            with self.subTest(wait=wait), self.assertRaises(error):
                zizire.Device(sim_name(), wait=wait)

    def test_reader_mode_without_a_uid_names_the_tags_and_touches_none(self):
        for tags in (0, 1, 2):
            with self.subTest(tags=tags), zizire.Device(sim_name(tags=tags), "reader") as reader:
                uids = reader.read_uid_list() if tags else []
                before = [reader.read_data(0, 8, uid=uid) for uid in uids]
                for call in (lambda: reader.write_data(0, b"ABCD"), lambda: reader.write_text(0, "ABCD"),
                             lambda: reader.lock_blocks(0, 1), lambda: reader.read_data(0, 4),
                             lambda: reader.tag_afi()):
                    with self.assertRaises(zizire.ZizireError) as caught:
                        call()
                    self.assertIs(caught.exception.code, Error.INVALID_UID)
                    found = f"in the field: {', '.join(uids)}" if uids else "no tag is in the field"
                    self.assertEqual(caught.exception.message, "no uid given: reader mode names the tag by its "
                                     f"UID (uid=, 16 hexadecimal digits); {found}")
                self.assertEqual([reader.read_data(0, 8, uid=uid) for uid in uids], before)
                self.assertEqual([reader.locked_blocks(uid=uid) for uid in uids], [[]] * len(uids))

    def test_address_range_error_says_which_value_is_out_of_range(self):
        with zizire.Device(sim_name(), "reader") as reader:
            (uid,) = reader.read_uid_list()
            cases = [
                (lambda: reader.write_data(27, bytes(8), uid=uid),
                 "8 bytes from block 27 run past the end of the tag (block 27): 4 bytes fit from there"),
                (lambda: reader.write_text(26, "A" * 9, uid=uid),
                 "9 bytes from block 26 run past the end of the tag (block 27): 8 bytes fit from there"),
                (lambda: reader.lock_blocks(26, 3, uid=uid),
                 "3 blocks from block 26 run past block 27, the tag's last: 2 fit"),
                (lambda: reader.read_text(20, 40, uid=uid),
                 "40 bytes from block 20 run past the end of the tag (block 27): 32 bytes fit from there"),
                (lambda: reader.write_data(-1, b"x", uid=uid), "block -1 is outside 0 to 27"),
            ]
            for call, problem in cases:
                with self.subTest(problem):
                    with self.assertRaises(zizire.ZizireError) as caught:
                        call()
                    self.assertIs(caught.exception.code, Error.ADDRESS_RANGE)
                    self.assertEqual(caught.exception.message, f"Address setting area error: {problem}")

    def test_text_given_as_data_and_plain_tape_are_explained(self):
        with zizire.Device(sim_name()) as printer:
            with self.assertRaises(TypeError) as caught:
                printer.write_data(0, "text")
            self.assertEqual(str(caught.exception), "data must be bytes (or another bytes-like object), not str: "
                                                    "write_text writes text")
        with zizire.Device(sim_name(media="none")) as printer:
            with self.assertRaises(zizire.ZizireError) as caught:
                printer.print_labels(bitmap(400, 340), 680)
            self.assertIs(caught.exception.code, Error.NONE)
            self.assertEqual(caught.exception.message, "the printer refused the job: the loaded tape has no RFID tags")

    def test_released_device_refuses_every_call(self):
        device = zizire.Device(sim_name())
        self.assertTrue(device.printer_name.startswith("sim:"))
        device.release()
        device.release()  # harmless twice
        with self.assertRaises(zizire.ZizireError):
            device.status()
        with self.assertRaises(zizire.ZizireError):
            _ = device.printer_name


# Opens the printer argv[1] three times: not waiting, waiting 0.2 s, then
# waiting up to 5 s; prints what each did and how long it took.
_OPEN_THREE_TIMES = r"""
import json, sys, time, zizire
outcomes = []
for wait in (None, 0.2, 5):
    start = time.monotonic()
    try:
        zizire.Device(sys.argv[1], wait=wait).release()
        outcomes.append(["opened", None, False, time.monotonic() - start])
    except zizire.OpenError as error:
        outcomes.append(["refused", error.reason, error.busy, time.monotonic() - start])
print(json.dumps(outcomes))
"""


@unittest.skipUnless(sys.platform.startswith("linux"), "device nodes held by another program: Linux")
class BusyPrinterTest(unittest.TestCase):
    def test_open_names_the_holder_and_waits_for_it_when_asked(self):
        sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
        from busy_node import BusyNode, without_admin_capability

        with tempfile.TemporaryDirectory() as folder, BusyNode(folder, seconds=1) as node:
            run = subprocess.run([sys.executable, "-c", _OPEN_THREE_TIMES, node.path], capture_output=True,
                                 text=True, preexec_fn=without_admin_capability, timeout=30)
            self.assertEqual(run.returncode, 0, run.stderr)
            (first, second, third) = json.loads(run.stdout)
        held = f"{node.path} is in use by label-holder (pid {node.pid})"
        self.assertEqual(first[:3], ["refused", held, True])
        self.assertLess(first[3], 0.2)
        self.assertEqual(second[:3], ["refused", held, True])
        self.assertGreaterEqual(second[3], 0.2)
        # The holder lets go a second after it took the node.
        self.assertEqual(third[:3], ["opened", None, False])
        self.assertLess(third[3], 4)


if __name__ == "__main__":
    unittest.main()
