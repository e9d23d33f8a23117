#!/usr/bin/env python3
"""The tool's answers to mistakes in layouts, tag text and options, run as a
process against the simulated printer in process (sim:): every mistake is
refused with exit status 2 and a message naming the value, and lxfilo's
trace shows that nothing was sent; and what the tool does in their place
when asked (replacement, UTF-8, copies that stay joined, the preview).

    test_mistakes.py --tool PATH [--wine WINE] [unittest arguments]

Under Wine, --wine runs the Windows tool.
"""
import argparse
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cli_support  # noqa: E402  (the pictures, running the tool, the PNG reader)
from cli_support import EXIT_BAD_INPUT, EXIT_OK, as_grey, pattern, read_png, write_png  # noqa: E402

CUT_MARK = 128  # the grey of the column that marks a cut in a preview


def sent_anything(trace):
    """Whether lxfilo wrote any byte to the printer."""
    return trace.exists() and any("> write" in line for line in trace.read_text().splitlines())


class Mistakes(cli_support.ToolTest):
    def test_each_mistake_is_refused_before_anything_is_sent(self):
        short = self.dir / "short.png"    # 580 dots of picture: a label of 608 dots with the margins
        write_png(short, as_grey(pattern(580, 100)))
        long = self.dir / "long.png"      # a label of 2028 dots
        write_png(long, as_grey(pattern(2000, 100)))
        folder = self.dir / "folder.png"
        folder.mkdir()
        banner = self.dir / "banner.png"  # a label of 14228 dots: beyond 1 m
        write_png(banner, as_grey(pattern(14200, 20)))
        uid = "E004010000000001"
        cases = [
            # The command line itself.
            (["--prnter", "sim:", "status"], 'unknown option --prnter before "sim:"'),
            (["write", "--uid", uid, "--text", "a", "--text", "b"], '--text is given twice ("a" and "b")'),
            (["print", short, "--tape", "24", "--tape=12"], '--tape is given twice ("24" and "12"); give it once'),
            (["print", short, "--text", "--lock", "3"], "--text needs a value (TEXT), and --lock is one of the "
                                                        "options; to give that as the value, write --text=--lock"),
            (["write", "--uid", uid, "--text", "--utf8"], "write --text=--utf8"),
            (["print", short, "--tape", "30mm"], "no tape is 30 mm wide"),
            (["print", short, "--tape", "wide"], '--tape "wide" is no tape width'),
            (["print", short, "--preview", self.dir / "p.jpg"], "the preview is written as a PNG picture"),
            (["print", banner, "--tape", "24"], "the label would be 14228 dots (1003.9 mm) long, longer than "
                                                "14173 dots (1000.0 mm)"),
            (["write", "--uid", uid, "--block", "27", "--text", "abcde"],
             "5 bytes from block 27 need blocks 27-28"),
            (["read", "--uid", uid, "--block", "27", "--length", "5"], "cannot read 5 bytes from block 27"),
            # Layouts, as the library would print them.
            (["print", long, "--cut", "400"], "the first cut position, 400 dots (28.2 mm), is below 758 dots"),
            (["print", long, "--cut", "300,900"], "is below 758 dots"),
            (["print", long, "--cut", "900,900"], "cut positions must increase: 900 comes after 900"),
            (["print", long, "--cut", "60mm,55mm"], "cut positions must increase: 780 comes after 850"),
            (["print", long, "--cut", "0"], "cut position 0 is not inside the label"),
            (["print", short, "--tape", "24", "--cut", "800"],
             "cut position 800 is at or past the end of the label (608 dots long)"),
            # Without --tape, on every tape that the loaded one may be.
            (["print", short, "--cut", "800"], "on 24 mm tape, cut position 800 is at or past the end of the label"),
            (["print", short, "--cut", "800", "--length", "700"], "cut position 800 is at or past the end of the "
                                                                  "label (700 dots long)"),
            (["print", long, "--length", "1000"], "the label is 1000 dots long, but the picture needs 2028"),
            (["print", long, "--tape", "24", "--cut", "1000,2028"], "cut position 2028 is at or past the end"),
            (["print", long, "--tape", "24", "--cut", "1000,1020"], "label 2 (dots 1000 to 1020) is 20 dots long"),
            (["print", long, "--tape", "12", "--margin", "300", "--cut", "1000,1500"],
             "label 2 (dots 1000 to 1500) is 500 dots long, no longer than its margins of 300 dots"),
            (["print", short, "--margin", "1001"], '--margin "1001" is 1001 dots, more than 1000 dots (70.6 mm)'),
            (["print", short, "--length", "8m"], '--length "8m" is no length'),
            # Option bits that the library would ignore.
            (["print", short, "--options", "99"], '--options "99" is not 0, 1, 4 or 5'),
            (["print", short, "--options", "2"], '--options "2" is not 0, 1, 4 or 5'),
            (["print", short, "--options", "0x10"], 'is not 0, 1, 4 or 5'),
            # Text that the tag's code page cannot hold, and its options.
            (["write", "--uid", "E004010000000001", "--text", "\u65e5\u672c\u00e9"],
             "cannot hold: \"\u65e5\" (U+65E5), \"\u672c\" (U+672C)"),
            (["print", short, "--text", "Stra\u00dfe \u2192 3"], "cannot hold: \"\u2192\" (U+2192)"),
            (["write", "--uid", "E004010000000001", "--hex", "00", "--replace"], "--replace goes with --text"),
            (["print", short, "--file", short, "--utf8"], "--utf8 goes with --text"),
            (["write", "--uid", "E004010000000001", "--text", "x", "--utf8", "--replace"],
             "give --replace or --utf8, not both"),
            (["write", "--uid", "E004010000000001", "--text", "\u00e9" * 57, "--utf8"], "longer than the tag"),
            (["read", "--uid", "E004010000000001", "--format", "latin1"], 'unknown format "latin1"'),
            (["lock", "--uid", "E004010000000001", "--blocks", "5-3"], 'blocks "5-3" run backwards'),
            (["print", short, "--lock", "9-2"], 'blocks "9-2" run backwards: give the first block, then the last'),
            (["print", short, "--lock", "3-28"], 'blocks "3-28" are outside 0 to 27'),
            # The file that read --out writes, before the tag is read.
            (["read", "--uid", "E004010000000001", "--out", folder], f"--out {folder} is a folder"),
            (["read", "--uid", "E004010000000001", "--out", self.dir / "missing" / "tag.bin"], "cannot write"),
            # The preview's file.
            (["print", short, "--preview", folder], f"the preview path {folder} is a folder"),
            (["print", short, "--preview", self.dir / "missing" / "p.png"], "cannot write the preview"),
            (["print", short, "--preview", folder, "--printer", "sim:tape=12"], "is a folder"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                trace = self.dir / "trace.log"
                trace.unlink(missing_ok=True)
                printer = [] if "--printer" in args else ["--printer", "sim:"]
                result = cli_support.run(*printer, *args, env={"LXFILO_TRACE": str(trace)})
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn(message, result.err)
                if sent_anything(trace):
                    self.fail("something was sent:\n" + trace.read_text())
        self.assertFalse((self.dir / "missing").exists())


class Corrections(cli_support.ToolTest):
    def test_replacement_and_utf8_when_asked_for(self):
        state = self.dir / "tags.json"
        printer = f"sim:state={state}"
        uid = "E004010000000001"
        text = "\u65e5\u672c\u00e9"
        replaced = cli_support.run("--printer", printer, "write", "--uid", uid, "--text", text, "--replace")
        self.expect(replaced, EXIT_OK)
        self.assertIn("cannot hold \"\u65e5\" (U+65E5), \"\u672c\" (U+672C)", replaced.err)
        read = cli_support.run("--json", "--printer", printer, "read", "--uid", uid, "--length", "4").json()
        self.assertEqual(read["data"], "3F3FE900")  # "??é" in Windows-1252

        utf8 = cli_support.run("--json", "--printer", printer, "write", "--uid", uid, "--block", "2", "--text", text,
                             "--utf8")
        self.expect(utf8, EXIT_OK)
        self.assertEqual(utf8.json()["bytes"], 8)
        # Whole blocks, padded with zeros.
        raw = cli_support.run("--json", "--printer", printer, "read", "--uid", uid, "--block", "2", "--length", "12")
        self.assertEqual(raw.json()["data"], text.encode().hex().upper() + "00" * 4)
        back = cli_support.run("--json", "--printer", printer, "read", "--uid", uid, "--block", "2", "--format", "utf8")
        self.expect(back, EXIT_OK)
        self.assertEqual(back.json()["data"], text)

    def test_utf8_tag_text_goes_into_the_printed_label(self):
        out = self.dir / "labels"
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(800, 100)))
        # Nine bytes: the printer stages whole blocks only, so the last one is padded.
        result = cli_support.run("--printer", f"sim:out={out}", "print", picture, "--text", "caf\u00e9 \u2192", "--utf8")
        self.expect(result, EXIT_OK)
        memory = bytes.fromhex(self.manifest(out)["labels"][0]["tag"]["memory"])
        self.assertEqual(memory[:12], "caf\u00e9 \u2192".encode() + b"\0\0\0")

    def test_copies_that_stay_joined_are_said_and_counted(self):
        out = self.dir / "labels"
        picture = self.dir / "small.png"
        write_png(picture, as_grey(pattern(595, 100)))  # 623 dots with the margins: 44 mm
        result = cli_support.run("--json", "--printer", f"sim:out={out}", "print", picture, "--copies", "3")
        self.expect(result, EXIT_OK)
        document = result.json()
        self.assertEqual((document["labels"], document["pieces"]), (3, 2))
        self.assertIn("job done: 3 labels printed on 2 pieces", document["steps"])
        self.assertIn("piece 1 of 2 sent (labels 1 to 2)", document["steps"])
        (warning,) = document["warnings"]
        self.assertIn("copies 1 and 2 stay joined on the first piece", warning)
        self.assertIn("--job-per-label", warning)
        self.assertEqual([label["columns"] for label in self.manifest(out)["labels"]],
                         [2 * 623 - 28, 623 - 28])
        # Said before anything is printed.
        shown = cli_support.run("--printer", f"sim:out={self.dir / 'again'}", "print", picture, "--copies", "3")
        self.assertLess(shown.out.find("label: 623 dots"), shown.out.find("piece 1 of 2 sent"))
        self.assertIn("stay joined", shown.err)

    def test_an_inventory_of_eight_tags_may_not_be_all(self):
        cases = [(7, False), (8, True)]
        for tags, warned in cases:
            with self.subTest(tags=tags):
                result = cli_support.run("--printer", f"sim:tags={tags}", "inventory")
                self.expect(result, EXIT_OK)
                self.assertEqual("lists at most 8 tags at a time: more may be in the field" in result.err, warned)

    def test_what_the_refusals_point_to_works(self):
        short = self.dir / "short.png"
        write_png(short, as_grey(pattern(580, 100)))
        banner = self.dir / "banner.png"
        write_png(banner, as_grey(pattern(14200, 20)))
        # The tape with its unit; one byte and one block said as such.
        result = cli_support.run("--printer", "sim:", "print", short, "--tape", "24mm", "--text", "a",
                                 "--preview", self.dir / "p.png")
        self.expect(result, EXIT_OK)
        self.assertIn("tape: 24 mm (as given)", result.out)
        self.assertIn("tag data staged: 1 byte of text at block 0", result.out)
        # A label beyond 1 m with --yes; the text that looks like an option, joined to it.
        result = cli_support.run("--json", "--printer", "sim:", "print", banner, "--tape", "24", "--yes",
                                 "--text=--lock", "--preview", self.dir / "banner-preview.png")
        self.expect(result, EXIT_OK)
        self.assertEqual(result.json()["label_length"], 14228)
        self.assertIn("tag data staged: 6 bytes of text at blocks 0-1", result.json()["steps"])

    def test_two_tags_hint_offers_label_only_where_it_is_taken(self):
        cases = [(["read"], True), (["flag"], True), (["write", "--text", "a"], False),
                 (["lock", "--blocks", "0"], False)]
        for args, offered in cases:
            with self.subTest(args=args):
                result = cli_support.run("--printer", "sim:tags=2", *args)
                self.expect(result, cli_support.EXIT_RFID)
                self.assertIn("2 tags in the RFID field", result.err)
                self.assertIn("--uid UID", result.err)
                self.assertEqual("--label" in result.err, offered, result.err)

    def test_preview_takes_the_printer_tape_and_marks_the_cuts(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(1200, 100, seed=4)))  # a label of 1228 dots
        preview = self.dir / "preview.png"
        result = cli_support.run("--printer", "sim:tape=12", "print", picture, "--cut", "800", "--preview", preview)
        self.expect(result, EXIT_OK)
        self.assertIn("tape: 12 mm (loaded in sim:tape=12)", result.out)
        rows = read_png(preview)
        self.assertEqual(len(rows), 150)  # the print width of 12 mm tape
        # Labels of 800 and 428 dots, less the margins of 14 at both ends, a grey column between.
        self.assertEqual(len(rows[0]), 772 + 1 + 400)
        marks = [x for x in range(len(rows[0])) if all(row[x] == CUT_MARK for row in rows)]
        self.assertEqual(marks, [772])


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--server")  # taken for the tool's other suites; not used here
    known, rest = parser.parse_known_args()
    cli_support.TOOL, cli_support.WINE = known.tool, known.wine
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
