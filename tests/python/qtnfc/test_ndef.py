"""zizire.ndef and Device.write_ndef, read_ndef and print_labels(ndef=...):
the bytes against the layout's rules, the messages against Debian's Qt NFC
module (python3-pyqt5.qtnfc, QNdefMessage.fromByteArray), a decoder we did
not write, and back through the simulated printer.

Run by Debian's /usr/bin/python3 with ZIZIRE_LIBRARY naming the built
libzizire (our lxfilo beside it) and the python folder on PYTHONPATH."""

import itertools
import json
import os
import struct
import tempfile
import unittest

from PyQt5.QtCore import QByteArray
from PyQt5.QtNfc import QNdefMessage, QNdefNfcTextRecord, QNdefNfcUriRecord

import zizire
from zizire import ndef

_names = itertools.count(1)


def sim_name(**options):
    options.setdefault("out", "none")
    options["id"] = f"ndef{next(_names)}"
    return "sim:" + ",".join(f"{key}={value}" for key, value in options.items())


def bitmap(width, height):
    stride = (width + 31) // 32 * 4
    offset = 14 + 40 + 8
    pixels = bytes([0x80] + [0] * (stride - 1)) * height
    return (struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 0, 0, 2, 0) +
            struct.pack("<II", 0x000000, 0xFFFFFF) + pixels)


def qt(message):
    """Each record as Qt reads it: a URI, (language, text), or (type, payload)."""
    decoded = QNdefMessage.fromByteArray(QByteArray(message))
    out = []
    for i in range(len(decoded)):
        record = decoded[i]
        kind = bytes(record.type())
        if record.typeNameFormat() == 1 and kind == b"U":
            out.append(QNdefNfcUriRecord(record).uri().toString())
        elif record.typeNameFormat() == 1 and kind == b"T":
            text = QNdefNfcTextRecord(record)
            out.append((text.locale(), text.text()))
        else:
            out.append((kind.decode(), bytes(record.payload())))
    return out


def message_in(tag):
    """The message inside the NDEF TLV that follows the 4-byte container."""
    assert tag[4] == 0x03 and tag[6 + tag[5]] == 0xFE, tag.hex()
    return tag[6:6 + tag[5]]


class Codec(unittest.TestCase):
    def test_the_tag_bytes_follow_the_layout(self):
        # E1 40 0D 00: the container (version 1.0, access always, 13 units of
        # 8 bytes); 03 and the length: the NDEF TLV; D1 01 12 'U' 04: a short
        # well-known URI record, MB and ME, code 04 for "https://"; FE: the
        # terminator. The same bytes as the labels library's test.
        self.assertEqual(ndef.encode_tag([ndef.Uri("https://assets.example/A1")]),
                         bytes.fromhex("E1400D000316D1011255 04") + b"assets.example/A1" + bytes.fromhex("FE000000"))
        self.assertEqual(ndef.encode_tag([ndef.Uri("tel:1")], read_only=True)[:4], bytes.fromhex("E1430D00"))

    def test_qt_reads_every_message_record_for_record(self):
        cases = [
            [ndef.Uri("https://www.example.org/a")],
            [ndef.Uri("mailto:desk@example.org")],
            [ndef.Uri("urn:epc:id:sgtin:1.2.3")],
            [ndef.Text("Größe 4", "de-CH")],
            [ndef.Mime("text/vcard", b"BEGIN:VCARD\r\nFN:Desk\r\nEND:VCARD\r\n")],
            [ndef.Text("Regal 4", "de"), ndef.Uri("https://a.example/1"), ndef.Mime("application/x-item", b"\0\1")],
        ]
        for records in cases:
            with self.subTest(records=records):
                tag = ndef.encode_tag(records)
                expected = [r.uri if isinstance(r, ndef.Uri) else (r.language, r.text) if isinstance(r, ndef.Text)
                            else (r.type, r.data) for r in records]
                self.assertEqual(qt(message_in(tag)), expected)
                self.assertEqual(ndef.decode_tag(tag + bytes(112 - len(tag))), records)

    def test_a_long_record_and_the_room_on_the_tag(self):
        big = ndef.Mime("application/octet-stream", bytes(300))
        message = ndef.encode_message([big])
        self.assertEqual(message[0], 0xC2)  # no short-record flag: four length bytes
        self.assertEqual(qt(message), [("application/octet-stream", bytes(300))])
        ndef.encode_tag([ndef.Uri("https://" + "a" * 96)])  # a record of 101 bytes fits
        with self.assertRaisesRegex(ValueError, "104 bytes, 3 bytes more than the 101"):
            ndef.encode_tag([ndef.Uri("https://" + "a" * 99)])

    def test_tags_without_a_good_message_say_why(self):
        cc = bytes.fromhex("E1400D00")
        cases = [
            (bytes(112), ndef.NoMessage, "blank"),
            (b"ITEM-0042", ndef.NoMessage, "first byte is 0x49"),
            (cc + b"\xfe", ndef.NoMessage, "no NDEF message"),
            (cc + b"\x03\x69", ndef.DamagedMessage, "bad TLV length"),
            (cc + bytes.fromhex("0306D10103550461"), ndef.DamagedMessage, "runs 1 bytes past"),
            (cc + bytes.fromhex("0303D70000FE"), ndef.DamagedMessage, "type name format 7"),
            (cc + bytes.fromhex("030791010355046162FE"), ndef.DamagedMessage, "ends without"),
        ]
        for memory, error, words in cases:
            with self.subTest(memory=memory.hex()):
                with self.assertRaisesRegex(error, words):
                    ndef.decode_tag(memory + bytes(112 - len(memory)))
        self.assertEqual(ndef.decode_tag(cc + b"\x03\x00\xfe" + bytes(105)), [])


class OnTheTag(unittest.TestCase):
    def test_written_in_reader_mode_and_read_back(self):
        records = [ndef.Uri("https://assets.example/DR-0042"), ndef.Text("Cordless drill")]
        with zizire.Device(sim_name(), zizire.Mode.READER) as reader:
            (uid,) = reader.read_uid_list()
            reader.write_ndef(records, uid=uid)
            self.assertEqual(reader.read_ndef(uid=uid), records)
            self.assertFalse(ndef.is_read_only(reader.read_data(0, 4, uid=uid)))
            self.assertEqual(reader.locked_blocks(uid=uid), [])
            reader.write_ndef(records, lock=True, uid=uid)
            memory = reader.read_data(0, 0, uid=uid)
            self.assertTrue(ndef.is_read_only(memory))
            self.assertEqual(qt(message_in(memory)), ["https://assets.example/DR-0042", ("en", "Cordless drill")])
            self.assertEqual(reader.locked_blocks(uid=uid), list(range(ndef.blocks_of(records))))

    def test_print_labels_stages_the_message_for_the_label_tag(self):
        with tempfile.TemporaryDirectory() as out:
            with zizire.Device(sim_name(tape=24, out=out)) as printer:
                with self.assertRaisesRegex(ValueError, "does not fit"):
                    printer.print_labels(bitmap(900, 340), 680, ndef=[ndef.Uri("https://" + "x" * 120)])
                printer.print_labels(bitmap(900, 340), 680, ndef=[ndef.Uri("https://assets.example/SW-0107")],
                                     lock_ndef=True)
            with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
                labels = json.load(f)["labels"]
        # The refused message sent nothing: one label, with the second message.
        self.assertEqual(len(labels), 1)
        memory = bytes.fromhex(labels[0]["tag"]["memory"])
        self.assertEqual(qt(message_in(memory)), ["https://assets.example/SW-0107"])
        self.assertTrue(ndef.is_read_only(memory))
        self.assertEqual(labels[0]["tag"]["locked_blocks"], list(range(len(ndef.encode_tag(
            [ndef.Uri("https://assets.example/SW-0107")])) // 4)))


    @unittest.skipUnless(os.environ.get("ZIZIRE_TOOL"), "print_batch needs the tool (ZIZIRE_TOOL): a build without it")
    def test_a_batch_gives_each_row_tag_its_uri(self):
        template = os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples", "asset-label.json")
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "labels")
            zizire.print_batch([{"sku": "DR-0042", "name": "Drill"}, {"sku": "SW-0107", "name": "Saw"}], template,
                               f"sim:out={out}", tag_ndef_uri="https://assets.example/{sku}",
                               journal=os.path.join(folder, "journal"), counters=os.path.join(folder, "counters"))
            with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
                labels = json.load(f)["labels"]
        self.assertEqual([qt(message_in(bytes.fromhex(label["tag"]["memory"]))) for label in labels],
                         [["https://assets.example/DR-0042"], ["https://assets.example/SW-0107"]])


if __name__ == "__main__":
    unittest.main()
