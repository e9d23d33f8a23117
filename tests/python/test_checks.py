"""The module's checks of layouts, tag text and option values against the
simulated printer: a refused call raises ValueError naming the value and
sends nothing (the staged tag data is still there for the next print, and
nothing was printed); what the module does when asked for replacement or
UTF-8.

Run with ZIZIRE_LIBRARY naming the built libzizire (our lxfilo beside it)
and the python folder on PYTHONPATH."""

import json
import os
import tempfile
import unittest

import zizire
from test_zizire import bitmap, sim_name

TEXT = "\u65e5\u672c\u00e9"  # two characters that Windows-1252 lacks, one it has


class LayoutTest(unittest.TestCase):
    def test_layouts_as_the_library_would_print_them(self):
        # An image of 2000 columns, margins of 20 half dots (10 columns at each end).
        cases = [
            ([], None),
            ([758, 1600], None),
            ([757], "the first cut line, 757, is below 758"),
            ([300, 900], "the first cut line, 300, is below 758"),
            ([900, 900], "cut_lines must ascend: 900 comes after 900"),
            ([900, 800], "cut_lines must ascend: 800 comes after 900"),
            ([0], "cut line 0 is not inside the image (1 to 1999)"),
            ([2000], "cut line 2000 is at or past the end of the image (2000 columns)"),
            ([800, 5000], "cut line 5000 is at or past the end"),
            ([800, 820], "label 2 (columns 800 to 820) is 20 columns long, no longer than its margins of 10"),
            ([800, 821], None),
            ([1980], "label 2 (columns 1980 to 2000) is 20 columns long"),
        ]
        for cuts, message in cases:
            with self.subTest(cuts=cuts):
                if message is None:
                    zizire.check_layout(2000, cuts, 20)
                else:
                    with self.assertRaisesRegex(ValueError, message.replace("(", r"\(").replace(")", r"\)")):
                        zizire.check_layout(2000, cuts, 20)


class RefusedBeforeSendingTest(unittest.TestCase):
    """Each refused call leaves the printer untouched: the tag data staged
    before it is written by the next print, and that print is the first."""

    def setUp(self):
        self._out = tempfile.TemporaryDirectory()
        self.addCleanup(self._out.cleanup)
        self.printer = zizire.Device(sim_name(tape=24, out=self._out.name))
        self.addCleanup(self.printer.release)

    def labels(self):
        path = os.path.join(self._out.name, "manifest.json")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return json.load(f)["labels"]

    def test_each_refused_call_sends_nothing(self):
        image = bitmap(800, 340)
        printer = self.printer
        printer.write_text(0, "kept")
        cases = [
            ("empty last label", lambda: printer.print_labels(image, 680, cut_lines=[800], margin_left=20),
             "cut line 800 is at or past the end of the image"),
            ("first cut too short", lambda: printer.print_labels(bitmap(1600, 340), 680, cut_lines=[400]),
             "below 758"),
            ("label within its margins", lambda: printer.print_labels(image, 680, margin_left=800),
             "label 1 \\(columns 0 to 800\\) is 800 columns long"),
            ("option bits", lambda: printer.print_labels(image, 680, options=99), "options must be 0, 1, 4 or 5"),
            ("option bit 1", lambda: printer.print_labels(image, 680, options=2), "not 2"),
            ("odd margin", lambda: printer.print_labels(image, 680, margin_left=29), "margin_left must be even"),
            ("right margin", lambda: printer.print_labels(image, 680, margin_right=20), "margin_right must be 0"),
            ("sheet width beyond a byte of millimetres", lambda: printer.print_labels(image, 7243),
             "sheet_width 7243 is no tape width"),
            ("sheet width under a millimetre", lambda: printer.print_labels(image, 14), "sheet_width 14"),
            ("text the code page lacks", lambda: printer.write_text(4, TEXT),
             "cannot hold: '\u65e5' \\(U\\+65E5\\), '\u672c' \\(U\\+672C\\)"),
            ("unknown errors value", lambda: printer.write_text(4, "x", errors="ignore"), "errors must be"),
            ("lock flag", lambda: printer.write_tag_flag(True, lock=2), "lock must be True or False"),
            ("flag value", lambda: printer.write_tag_flag(5), "on must be True or False"),
            ("lock of a byte", lambda: printer.write_tag_byte_a(1, lock=2), "lock must be"),
            ("read length", lambda: printer.read_text(0, -1), "length must lie between 0 and 112"),
        ]
        for name, call, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, message):
                    call()
        self.assertEqual(self.labels(), [])
        printer.print_labels(bitmap(1600, 340), 680, cut_lines=[800], margin_left=20)
        labels = self.labels()
        self.assertEqual([label["columns"] for label in labels], [780, 780])
        self.assertEqual(bytes.fromhex(labels[0]["tag"]["memory"])[:5], b"kept\0")

    def test_bytes_that_do_not_fill_a_block_are_printed_whole(self):
        self.printer.write_data(0, b"\x01\x02\x03\x04\x05")
        self.printer.write_text(2, "caf\u00e9", zizire.Format.UTF8)
        self.printer.print_labels(bitmap(400, 340), 680)
        memory = bytes.fromhex(self.labels()[0]["tag"]["memory"])
        self.assertEqual(memory[:16], b"\x01\x02\x03\x04\x05\0\0\0" + "caf\u00e9".encode() + b"\0\0\0")


class TagTextTest(unittest.TestCase):
    def setUp(self):
        self.reader = zizire.Device(sim_name(), zizire.Mode.READER)
        self.addCleanup(self.reader.release)
        (self.uid,) = self.reader.read_uid_list()

    def test_replacement_when_asked_for(self):
        self.reader.write_text(0, "before", uid=self.uid)
        with self.assertRaises(ValueError):
            self.reader.write_text(0, TEXT, uid=self.uid)
        self.assertEqual(self.reader.read_text(0, 8, uid=self.uid), "before")
        self.reader.write_text(0, TEXT, uid=self.uid, errors="replace")
        self.assertEqual(self.reader.read_data(0, 4, uid=self.uid), b"??\xe9\0")
        # What the code page holds goes through unchanged, its five undefined bytes included.
        held = "\u20ac\u201c\u00ff\x81"
        self.reader.write_text(4, held, uid=self.uid)
        self.assertEqual(self.reader.read_text(4, 4, uid=self.uid), held)

    def test_utf8_round_trip(self):
        self.reader.write_text(3, TEXT, zizire.Format.UTF8, uid=self.uid)
        self.assertEqual(self.reader.read_data(3, 12, uid=self.uid), TEXT.encode() + bytes(4))
        self.assertEqual(self.reader.read_text(3, 0, zizire.Format.UTF8, uid=self.uid), TEXT)
        # A cut through a character comes back as U+FFFD.
        self.assertEqual(self.reader.read_text(3, 2, zizire.Format.UTF8, uid=self.uid), "\ufffd")


if __name__ == "__main__":
    unittest.main()
