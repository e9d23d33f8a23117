#!/usr/bin/python3
"""NDEF messages written by the tool, decoded by a decoder we did not write.

    test_ndef.py --tool PATH [--server PATH] [GROUP ...]

Run by Debian's /usr/bin/python3, whose Qt NFC module (python3-pyqt5.qtnfc)
decodes the NDEF message of every tag that `write` and `batch` leave: record
for record, each URI and text as given. The tag layout around the message is
checked here by the rules of an ISO 15693 tag as phones read it: block 0 is
the capability container E1 (four bytes), then the version and access byte
(version 1.0 in the high nibble, 0x40; write access "never" is 0x43), the
size of the area after block 0 in 8-byte units, and a features byte; the
area holds TLVs: 03 (the NDEF message, one length byte below FF) and FE (the
terminator). `read --format ndef` reads back what was written and says what
a tag holds instead of a good message.
"""
import csv
import json
import sys
from pathlib import Path

import cli_support
from cli_support import EXIT_BAD_INPUT, EXIT_OK, ToolTest, run

from PyQt5.QtCore import QByteArray
from PyQt5.QtNfc import QNdefMessage, QNdefNfcTextRecord, QNdefNfcUriRecord

HERE = Path(__file__).resolve().parent
EXAMPLES = HERE.parents[1] / "examples"

TNF_WELL_KNOWN = 1
TNF_MEDIA = 2


def message_of(memory):
    """The NDEF message's bytes, found by the tag layout's rules; fails the
    test on anything else."""
    assert memory[0] == 0xE1, f"block 0 is no capability container: {memory[:4].hex()}"
    assert memory[1] & 0xF0 == 0x40, f"mapping version {memory[1] >> 4}"
    assert memory[1] & 0x0C == 0, "read access is not 'always'"
    area = memory[2] * 8
    assert 4 + area <= len(memory), f"the container announces {area} bytes, more than the tag's"
    at = 4
    while memory[at] == 0x00:  # NULL TLVs
        at += 1
    assert memory[at] == 0x03, f"the first TLV is {memory[at]:02X}, not the NDEF message"
    length = memory[at + 1]
    assert length != 0xFF, "a three-byte length for a message this short"
    end = at + 2 + length
    assert end < 4 + area, "the message runs out of the announced area"
    assert memory[end] == 0xFE, "no terminator TLV after the message"
    return bytes(memory[at + 2:end])


def qt_records(message):
    """(TNF, type, what it says) per record, as Qt decodes the message."""
    decoded = QNdefMessage.fromByteArray(QByteArray(message))
    records = []
    for i in range(len(decoded)):
        record = decoded[i]
        tnf, kind = record.typeNameFormat(), bytes(record.type())
        if (tnf, kind) == (TNF_WELL_KNOWN, b"U"):
            said = QNdefNfcUriRecord(record).uri().toString()
        elif (tnf, kind) == (TNF_WELL_KNOWN, b"T"):
            text = QNdefNfcTextRecord(record)
            assert text.encoding() == QNdefNfcTextRecord.Utf8
            said = (text.locale(), text.text())
        else:
            said = bytes(record.payload())
        records.append((tnf, kind, said))
    return records


class NdefTest(ToolTest):
    def sim(self, *options):
        return "sim:" + ",".join([f"state={self.dir / 'tags.json'}", "out=none", *options])

    def write_and_read(self, *args):
        """The tag's bytes after `write ARGS` (reader mode)."""
        written = run("--printer", self.sim(), "write", *args)
        self.expect(written, EXIT_OK)
        read = run("--printer", self.sim(), "--json", "read", "--format", "hex")
        self.expect(read, EXIT_OK)
        return bytes.fromhex(read.json()["data"])


class Outside(NdefTest):
    def test_every_message_is_decoded_record_for_record(self):
        card = self.dir / "desk.vcf"
        card.write_bytes(b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Front Desk\r\nEND:VCARD\r\n")
        cases = [
            (["--ndef-uri", "https://assets.example/DR-0042"],
             [(TNF_WELL_KNOWN, b"U", "https://assets.example/DR-0042")]),
            (["--ndef-uri", "tel:+49301234567"], [(TNF_WELL_KNOWN, b"U", "tel:+49301234567")]),
            (["--ndef-uri", "urn:epc:id:sgtin:0614141.107346.2017"],
             [(TNF_WELL_KNOWN, b"U", "urn:epc:id:sgtin:0614141.107346.2017")]),
            (["--ndef-uri", "geo:52.52,13.40"], [(TNF_WELL_KNOWN, b"U", "geo:52.52,13.40")]),
            (["--ndef-text", "Größe 4, Fach 7@de-CH"], [(TNF_WELL_KNOWN, b"T", ("de-CH", "Größe 4, Fach 7"))]),
            (["--ndef-text", "write to desk@example"], [(TNF_WELL_KNOWN, b"T", ("en", "write to desk@example"))]),
            (["--ndef-mime", f"text/vcard={card}"], [(TNF_MEDIA, b"text/vcard", card.read_bytes())]),
            # Several records, in the order given across the options.
            (["--ndef-text", "Regal 4@de", "--ndef-uri", "https://a.example/1", "--ndef-text", "shelf"],
             [(TNF_WELL_KNOWN, b"T", ("de", "Regal 4")), (TNF_WELL_KNOWN, b"U", "https://a.example/1"),
              (TNF_WELL_KNOWN, b"T", ("en", "shelf"))]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                memory = self.write_and_read(*args)
                self.assertEqual(memory[:4], bytes([0xE1, 0x40, 0x0D, 0x00]))
                self.assertEqual(qt_records(message_of(memory)), expected)
                back = run("--printer", self.sim(), "--json", "read", "--format", "ndef")
                self.expect(back, EXIT_OK)
                self.assertEqual(back.json()["ndef"], "message")
                self.assertEqual(len(back.json()["records"]), len(expected))
                for record, (_, _, said) in zip(back.json()["records"], expected):
                    if record["kind"] == "uri":
                        self.assertEqual(record["uri"], said)
                    elif record["kind"] == "text":
                        self.assertEqual((record["language"], record["text"]), said)
                    else:
                        self.assertEqual(bytes.fromhex(record["payload"]), said)

    def test_a_locked_label_says_read_only_and_a_partly_locked_one_does_not(self):
        for locks, access in [(["--lock", "0-7"], 0x43), (["--lock", "0-6"], 0x40),
                              (["--lock", "1-7"], 0x40)]:
            with self.subTest(locks=locks):
                out = self.dir / "labels"
                printed = run("--printer", f"sim:out={out}", "print", EXAMPLES / "batch" / "label-0001.png",
                              "--ndef-uri", "https://assets.example/A1", *locks)
                self.expect(printed, EXIT_OK)
                memory = bytes.fromhex(self.manifest(out)["labels"][-1]["tag"]["memory"])
                self.assertEqual(memory[1], access)
                self.assertEqual(qt_records(message_of(memory)),
                                 [(TNF_WELL_KNOWN, b"U", "https://assets.example/A1")])


class Batch(NdefTest):
    def test_each_row_label_opens_its_own_url(self):
        out = self.dir / "labels"
        data = self.dir / "assets.csv"
        data.write_bytes((EXAMPLES / "assets.csv").read_bytes())
        result = run("--printer", f"sim:out={out}", "--json", "batch", data, "--template",
                     EXAMPLES / "asset-label.json", "--tag-ndef-uri", "https://assets.example/{sku}?t={uid}",
                     "--lock", "written", "--counters", self.dir / "counters.json")
        self.expect(result, EXIT_OK)
        with open(data, newline="", encoding="utf-8") as rows:
            skus = [row["sku"] for row in csv.DictReader(rows)]
        labels = self.manifest(out)["labels"]
        self.assertEqual(len(labels), len(skus))
        for label, sku in zip(labels, skus):
            memory = bytes.fromhex(label["tag"]["memory"])
            uid = label["tag"]["uid"]
            self.assertEqual(qt_records(message_of(memory)),
                             [(TNF_WELL_KNOWN, b"U", f"https://assets.example/{sku}?t={uid}")])
            # --lock written locks every block of the message: read-only.
            self.assertEqual(memory[1], 0x43)
            blocks = (memory[5] + 2 + 4 + 1 + 3) // 4
            self.assertEqual(label["tag"]["locked_blocks"], list(range(blocks)))

    def test_a_row_whose_url_does_not_fit_is_refused_by_how_much(self):
        data = self.dir / "long.csv"
        data.write_text("sku,name\nA-1,Short\n" + "A" * 90 + ",Long\n")
        result = run("--printer", f"sim:out={self.dir / 'labels'}", "batch", data, "--template",
                     EXAMPLES / "asset-label.json", "--tag-ndef-uri", "https://assets.example/{sku}",
                     "--counters", self.dir / "counters.json")
        # Four bytes of record header and type, the code of "https://", then
        # 15 + 90 bytes of URI: 110 bytes, 9 more than the tag's 101; the
        # batch stops before its first label.
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn("row 2", result.err)
        self.assertIn("110 bytes, 9 bytes more than the 101", result.err)
        self.assertFalse((self.dir / "labels" / "manifest.json").exists())


class ReadBack(NdefTest):
    def test_a_tag_without_a_good_message_says_what_it_holds(self):
        cases = [
            (["--text", "ITEM-0042"], "none", "no capability container"),
            (["--hex", "E1400D00FE"], "none", "no NDEF message"),
            (["--hex", "E1400D00 0370"], "damaged", "bad TLV length"),
            (["--hex", "E1400D00 0306 D1010355 0461"], "damaged", "runs 1 byte past"),
            (["--hex", "E1400D00 0303 D70000 FE"], "damaged", "type name format 7"),
        ]
        for args, state, words in cases:
            with self.subTest(args=args):
                self.write_and_read("--block", "0", *args)
                result = run("--printer", self.sim(), "read", "--format", "ndef")
                self.expect(result, EXIT_OK)
                self.assertIn(words, result.out)
                shown = run("--printer", self.sim(), "--json", "read", "--format", "ndef").json()
                self.assertEqual(shown["ndef"], state)
                self.assertNotIn("records", shown)

    def test_mistakes_are_refused_before_anything_is_sent(self):
        cases = [
            (["write", "--ndef-uri", "https://a.example/" + "x" * 90], "4 bytes more than the 101"),
            (["write", "--ndef-uri", "https://a.example/", "--text", "x"], "give the tag data once"),
            (["write", "--ndef-uri", "https://a.example/", "--block", "2"], "starts at block 0"),
            (["write", "--ndef-mime", "text/vcard"], "TYPE=FILE"),
            (["write", "--ndef-mime", "vcard=" + __file__], "type/subtype"),
            (["read", "--format", "ndef", "--block", "3"], "reads the whole tag"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                result = run("--printer", self.sim(), *args)
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn(words, result.err)


if __name__ == "__main__":
    cli_support.main()
