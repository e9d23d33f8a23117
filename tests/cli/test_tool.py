#!/usr/bin/env python3
"""The zizire tool run as a process, against the simulated printer in process
(sim:) and the simulator server: golden outputs, --json read back, printed
labels compared with their pictures, the preview, bad input.

    test_tool.py --tool PATH [--wine WINE] [--server PATH] [unittest arguments]

Under Wine, --wine runs the Windows tool; the server tests need --server (a
Linux zizire-printer-sim) and are skipped without it.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import unittest
from pathlib import Path

import cli_support
from cli_support import (ERR, EXIT_BAD_INPUT, EXIT_OK, EXIT_PRINTER, EXIT_RFID, EXIT_TRANSPORT, HERE, PRINT_WIDTH_24,
                         Result, ToolTest, as_grey, last_label, pattern, read_png, run, start_server, turned_clockwise,
                         write_bmp24, write_pbm_plain, write_pbm_raw, write_png)


def golden(name):
    return (HERE / "golden" / name).read_text()


class GoldenOutput(ToolTest):
    def test_inventory(self):
        result = run("--printer", "sim:tags=3", "inventory")
        self.expect(result, EXIT_OK)
        self.assertEqual(result.out, golden("inventory.txt"))

    def test_status_detects_the_loaded_tape(self):
        result = run("--printer", "sim:tape=12", "status")
        self.expect(result, EXIT_OK)
        self.assertEqual(result.out, golden("status.txt"))

    def test_loaded_label(self):
        result = run("--printer", "sim:uids=E0040150AABBCC01", "label")
        self.expect(result, EXIT_OK)
        self.assertEqual(result.out, golden("label.txt"))

    def test_rfid_failure(self):
        result = run("--printer", "sim:", "read", "--uid", "E0040100000000FF")
        self.expect(result, EXIT_RFID)
        self.assertEqual(result.err, golden("read-unknown-tag.txt"))

    def test_help_documents_every_exit_status(self):
        result = run("--help")
        self.expect(result, EXIT_OK)
        for status in range(6):
            self.assertRegex(result.out, rf"\n  {status} +\w")


class JsonOutput(ToolTest):
    def test_status(self):
        result = run("--json", "--printer", "sim:tape=36", "status")
        self.expect(result, EXIT_OK)
        document = result.json()
        self.assertEqual((document["ok"], document["ready"], document["tape_width"], document["media"]),
                         (True, True, 36, "rfid"))

    def test_tag_round_trip_through_reader_mode(self):
        printer = f"sim:tags=2,uids=E004010000001111/E004010000002222,state={self.dir / 'tags.json'}"
        listed = run("--json", "--printer", printer, "inventory").json()
        self.assertEqual(listed["tags"], ["E004010000001111", "E004010000002222"])
        uid = "E004010000002222"
        self.expect(run("--printer", printer, "write", "--uid", uid, "--block", "3", "--hex", "DE AD BE EF 01"),
                    EXIT_OK)
        self.expect(run("--printer", printer, "lock", "--uid", uid, "--blocks", "3-4"), EXIT_OK)
        self.expect(run("--printer", printer, "afi", "0x42", "--uid", uid), EXIT_OK)
        self.expect(run("--printer", printer, "flag", "on", "--uid", uid), EXIT_OK)
        read = run("--json", "--printer", printer, "read", "--uid", uid, "--block", "3", "--length", "8").json()
        self.assertEqual(read["data"], "DEADBEEF01000000")
        locked = run("--json", "--printer", printer, "locked", "--uid", uid).json()
        self.assertEqual(locked["locked_blocks"], [3, 4])
        self.assertEqual(run("--json", "--printer", printer, "afi", "--uid", uid).json()["afi"], 0x42)
        self.assertEqual(run("--json", "--printer", printer, "flag", "--uid", uid).json()["flag"], True)
        # The other tag was not touched.
        other = run("--json", "--printer", printer, "read", "--uid", "E004010000001111", "--length", "4").json()
        self.assertEqual(other["data"], "00000000")
        raw = self.dir / "raw.bin"
        self.expect(run("--printer", printer, "read", "--uid", uid, "--block", "3", "--length", "5", "--out", raw),
                    EXIT_OK)
        self.assertEqual(raw.read_bytes(), bytes.fromhex("DEADBEEF01"))

    def test_failures_carry_the_library_code(self):
        cases = [
            (["sim:", "write", "--uid", "E0040100000000FF", "--text", "x"], EXIT_RFID, "rfid",
             ERR["ZIZIRE_ERR_TAG_NOT_FOUND"]),
            (["sim:condition=cover_open", "status"], EXIT_PRINTER, "printer_condition", ERR["ZIZIRE_ERR_COVER_OPEN"]),
            (["sim:tags=0", "read"], EXIT_RFID, "rfid", ERR["ZIZIRE_ERR_NO_TAG"]),
            (["sim:fault=silence", "info"], EXIT_TRANSPORT, "transport", ERR["ZIZIRE_ERR_USB_TIMEOUT"]),
        ]
        for args, status, name, code in cases:
            with self.subTest(args=args):
                result = run("--json", "--printer", *args)
                self.expect(result, status)
                error = result.json()["error"]
                self.assertEqual((error["class"], error["library_code"], error["exit_status"]), (name, code, status))
                self.assertIn(f"library code {code}: {error['library_message']}", result.err)


    def test_mistakes_in_the_command_line_are_json_too(self):
        cases = [
            (["frob"], 'unknown command "frob"', None),
            ([], "which command?", None),
            (["status", "--bogus"], "unknown option --bogus", "status"),
            (["read", "--block"], "--block needs a value", "read"),
            (["status", "--json=1"], "--json takes no value", "status"),
        ]
        for args, message, command in cases:
            with self.subTest(args=args):
                result = run("--json", *args)
                self.expect(result, EXIT_BAD_INPUT)
                document = result.json()
                self.assertEqual(document.get("command"), command)
                self.assertIn(message, document["error"]["message"])
                self.assertEqual(document["error"]["class"], "bad_input")

    def test_a_value_that_is_an_option_is_refused_unless_joined_to_its_option(self):
        printer = f"sim:state={self.dir / 'tags.json'}"
        for value in ["--json", "--utf8", "--uid"]:
            with self.subTest(value):
                refused = run("--printer", printer, "write", "--text", value)
                self.expect(refused, EXIT_BAD_INPUT)
                self.assertIn(f"--text needs a value", refused.err)
                self.assertIn(f"write --text={value}", refused.err)
        written = run("--printer", printer, "write", "--text=--json")
        self.expect(written, EXIT_OK)
        self.assertIn("written:", written.out)
        self.assertEqual(run("--json", "--printer", printer, "read", "--format", "text").json()["data"], "--json")

    def test_version_of_the_tool_and_of_the_library_it_loaded(self):
        project = re.search(r"project\(zizire VERSION (\S+)", (HERE.parents[1] / "CMakeLists.txt").read_text())[1]
        document = run("--json", "--version").json()
        self.assertEqual((document["tool_version"], document["built_against"], document["library_version"]),
                         (project, project, project))
        # The library beside the tool, and its version from where that file keeps it.
        name, source = ("zizire.dll", "version resource") if cli_support.WINE else (f"libzizire.so.{project}", "file name")
        loaded = document["library_file"].replace("\\", "/")
        self.assertTrue(loaded.endswith(str(Path(cli_support.TOOL).resolve().parent / name)), loaded)
        self.assertEqual(document["library_version_source"], source)
        shown = run("--version")
        self.expect(shown, EXIT_OK)
        self.assertIn(f"libzizire (loaded): {project} (from the {source} of", shown.out)

    def test_a_library_file_without_a_version_is_said_to_have_none(self):
        if cli_support.WINE:
            self.skipTest("on Linux, where the library's file name carries its version")
        folder = self.dir / "tool"
        folder.mkdir()
        built = Path(cli_support.TOOL).resolve().parent
        shutil.copy(cli_support.TOOL, folder / "zizire")
        shutil.copy(built / "liblxfilo.so", folder / "liblxfilo.so")
        # Only the SONAME's file, without the full version in its name.
        shutil.copy(built / "libzizire.so.1", folder / "libzizire.so.1")
        document = Result(subprocess.run([folder / "zizire", "--json", "--version"], capture_output=True)).json()
        self.assertEqual((document["library_version"], document["library_version_source"]), (None, None))
        self.assertEqual(document["library_file"], str((folder / "libzizire.so.1").resolve()))
        shown = Result(subprocess.run([folder / "zizire", "--version"], capture_output=True)).out
        self.assertIn("libzizire (loaded): version unknown", shown)

class Printing(ToolTest):
    def print_label(self, picture, *args, printer_options="", status=EXIT_OK):
        out = self.dir / "labels"
        printer = f"sim:out={out}" + ("," + printer_options if printer_options else "")
        result = run("--printer", printer, "print", picture, *args)
        self.expect(result, status)
        return result, out

    def test_printed_label_equals_the_picture(self):
        dots = pattern(420, PRINT_WIDTH_24)
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(dots))
        result, out = self.print_label(picture)
        self.assertEqual(read_png(out / "label-0001.png"), as_grey(dots))
        for step in ["status: ready", "tape: 24 mm (detected)", "label 1 of 1 sent", "job done: 1 label printed"]:
            self.assertIn(step, result.out)

    def test_every_format_prints_the_same(self):
        dots = pattern(380, 200, seed=3)
        writers = [("picture.png", lambda p: write_png(p, as_grey(dots))),
                   ("plain.pbm", lambda p: write_pbm_plain(p, dots)),
                   ("raw.pbm", lambda p: write_pbm_raw(p, dots)),
                   ("colour.bmp", lambda p: write_bmp24(p, dots))]
        printed = []
        for name, write in writers:
            write(self.dir / name)
            _, out = self.print_label(self.dir / name)
            printed.append(read_png(last_label(out)))  # one folder for all: labels 1 to 4
        # Centred across the tape: 60 blank rows above and below.
        expected = [[255] * 380] * 60 + as_grey(dots) + [[255] * 380] * 60
        for (name, _), label in zip(writers, printed):
            self.assertEqual(label, expected, name)

    def test_a_picture_that_fits_only_turned_is_turned(self):
        dots = pattern(PRINT_WIDTH_24, 500, seed=5)
        picture = self.dir / "tall.png"
        write_png(picture, as_grey(dots))
        result, out = self.print_label(picture)
        self.assertEqual(read_png(out / "label-0001.png"), turned_clockwise(as_grey(dots)))
        self.assertIn("turned a quarter clockwise", result.out)

    def test_tag_data_and_locks_go_into_the_label_tag(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(800, 100)))
        result, out = self.print_label(picture, "--text", "ITEM-0042", "--block", "2", "--lock", "2-4", "--lock", "9",
                                       "--lock-blank", printer_options="uids=E004015000000007")
        tag = self.manifest(out)["labels"][0]["tag"]
        self.assertEqual(tag["uid"], "E004015000000007")
        self.assertEqual(bytes.fromhex(tag["memory"])[8:20], b"ITEM-0042\0\0\0")
        self.assertEqual(tag["locked_blocks"], [2, 3, 4, 9])
        self.assertIn("tag written (9 bytes of text at blocks 2-4)", result.out)

    def test_locking_blocks_that_no_data_fills_needs_lock_blank(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(400, 100)))
        cases = [
            (["--lock", "0-2"], "would lock blocks 0-2 with no tag data to write"),
            (["--text", "DROP", "--lock", "0-1"], "would lock block 1, which the tag data"),
            (["--text", "ITEM-0042", "--block", "2", "--lock", "1-4"], "would lock block 1,"),
            (["--text", "ITEM-0042", "--block", "2", "--lock", "2-4", "--lock", "6-9"], "would lock blocks 6-9,"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                out = self.dir / "refused"
                result = run("--printer", f"sim:out={out}", "print", picture, *args)
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn(words, result.err)
                self.assertIn("--lock-blank", result.err)
                self.assertFalse(out.exists())
        _, out = self.print_label(picture, "--lock", "0-2", "--lock-blank")
        self.assertEqual(self.manifest(out)["labels"][0]["tag"]["locked_blocks"], [0, 1, 2])

    def test_copies_in_one_job_and_one_job_per_copy(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(800, 150)))
        for extra in [], ["--job-per-label"]:
            with self.subTest(extra=extra):
                out = self.dir / ("each" if extra else "one")
                result = run("--printer", f"sim:out={out}", "print", picture, "--copies", "3", "--hex", "CAFE", *extra)
                self.expect(result, EXIT_OK)
                labels = self.manifest(out)["labels"]
                self.assertEqual([label["columns"] for label in labels], [800] * 3)
                self.assertEqual(bytes.fromhex(labels[0]["tag"]["memory"])[:2], b"\xca\xfe")
                self.assertIn("label 3 of 3 sent", result.out)
        # One job per copy: three labels, three tags, each written.
        tags = [label["tag"] for label in self.manifest(self.dir / "each")["labels"]]
        self.assertEqual(len({tag["uid"] for tag in tags}), 3)
        self.assertTrue(all(bytes.fromhex(tag["memory"])[:2] == b"\xca\xfe" for tag in tags))

    def test_short_copies_are_merged_with_a_warning(self):
        picture = self.dir / "small.png"
        write_png(picture, as_grey(pattern(300, 50)))
        result, out = self.print_label(picture, "--copies", "4")
        self.assertIn("warning: labels shorter than 758 dots", result.err)
        # Copies of 340 dots: the cuts at 340 and 680 are dropped, 1020 is kept.
        self.assertEqual(len(self.manifest(out)["labels"]), 2)

    def test_a_tape_that_differs_from_the_given_width(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(400, 100)))
        result, out = self.print_label(picture, "--tape", "12", "--text", "x", status=EXIT_PRINTER)
        self.assertIn(f"library code {ERR['ZIZIRE_ERR_TAPE_WIDTH']}: Tape width error", result.err)
        self.assertFalse((out / "manifest.json").exists())

    def test_tape_without_rfid_tags(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(400, 100)))
        result, _ = self.print_label(picture, printer_options="media=none", status=EXIT_PRINTER)
        self.assertIn("no RFID tags", result.err)


class FailedPrint(ToolTest):
    """A Print that fails after it was sent: the UID at the print position
    read before and after it, and the tag's memory, say what the failure left
    on the label's tag; the library's code stays the Print's."""

    def test_each_outcome_has_its_status_and_words(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(200, 64)))
        # The module's replies in order: the UID and the memory read before
        # Print, then its tag write (3) and its lock (4).
        cases = [
            ("fault=drop", 7, None, ERR["ZIZIRE_ERR_USB_TIMEOUT"],
             'the label may have printed with the tag "DROP"; look at the printer before printing again'),
            ("job_condition=cutter_jam", 7, None, ERR["ZIZIRE_ERR_CUTTER_JAM"],
             'the label may have printed with the tag "DROP"'),
            ("module_status=no_response,module_status_at=3", EXIT_RFID, False, ERR["ZIZIRE_ERR_NO_MODULE_RESPONSE"],
             "the label did not move and its tag was not written: printing again is safe"),
            ("module_status=no_response,module_status_at=4", 6, True, ERR["ZIZIRE_ERR_NO_MODULE_RESPONSE"],
             'holds "DROP" (its blocks may be locked)'),
        ]
        for options, status, written, code, words in cases:
            with self.subTest(options=options):
                out = self.dir / options.replace("=", "-").replace(",", "_")
                result = run("--json", "--printer", f"sim:{options},out={out}", "print", picture, "--text", "DROP",
                             "--lock", "0")
                self.expect(result, status)
                document = result.json()
                self.assertIs(document["tag_written"], written)
                self.assertEqual(document["error"]["library_code"], code)
                self.assertIn(words, document["error"]["message"])
                printed = self.manifest(out)["labels"] if (out / "manifest.json").exists() else []
                # The outcome agrees with what the printer did with the label.
                self.assertEqual(bool(printed), written is None)
                if printed:
                    self.assertTrue(bytes.fromhex(printed[0]["tag"]["memory"]).startswith(b"DROP"))

    def test_a_failure_before_the_tag_write_reads_nothing_after(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(200, 64)))
        result = run("--json", "--printer", "sim:media=none", "print", picture, "--text", "DROP")
        self.expect(result, EXIT_PRINTER)
        self.assertNotIn("tag_written", result.json())


class LoadedTag(ToolTest):
    """Before it prints, the tool reads the loaded label's tag and refuses one
    that holds data; zizire void feeds such a label out."""

    def test_a_tag_that_holds_data_is_refused_before_anything_is_printed(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(200, 64)))
        out = self.dir / "labels"
        cases = [
            ("E1400E000300FE", EXIT_OK, None),  # an empty NDEF message, as NFC media come
            ("E1400E000300", EXIT_OK, None),
            ("4B454550", EXIT_PRINTER, "already holds data (KEEP), probably from a job that failed"),
            ("E1400E000305D1", EXIT_PRINTER, "already holds data (E1400E000305D100\u2026)"),
        ]
        for index, (memory, status, words) in enumerate(cases):
            with self.subTest(memory=memory):
                uid = f"E00401500000{index:04X}"
                printer = f"sim:uids={uid},state={self.dir / f'state{index}.json'},out={out / str(index)}"
                self.expect(run("--printer", printer, "write", "--uid", uid, "--hex", memory), EXIT_OK)
                result = run("--printer", printer, "print", picture, "--text", "NEW")
                self.expect(result, status)
                if words is None:
                    self.assertIn(f"tag at the print position: {uid}, blank", result.out)
                    continue
                self.assertIn(words, result.err)
                self.assertIn("zizire void feeds it out", result.err)
                self.assertFalse((out / str(index)).exists())
                self.expect(run("--printer", printer, "print", picture, "--used-tag=print", "--text", "NEW"), EXIT_OK)
                tag = self.manifest(out / str(index))["labels"][0]["tag"]
                self.assertEqual((tag["uid"], bytes.fromhex(tag["memory"])[:4]), (uid, b"NEW\0"))

    def test_void_feeds_out_the_label_a_failed_print_left_written(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(200, 64)))
        out = self.dir / "labels"
        state = self.dir / "state.json"
        # The lock's reply fails after the tag write: the label stays, written.
        failing = f"sim:module_status=no_response,module_status_at=4,state={state},out={out}"
        self.expect(run("--printer", failing, "print", picture, "--text", "DROP", "--lock", "0"), 6)
        printer = f"sim:state={state},out={out}"
        refused = run("--printer", printer, "print", picture, "--text", "NEXT")
        self.expect(refused, EXIT_PRINTER)
        self.assertIn("already holds data (DROP)", refused.err)
        result = run("--json", "--printer", printer, "void")
        self.expect(result, EXIT_OK)
        voided = self.manifest(out)["labels"][-1]["tag"]
        self.assertEqual((voided["uid"], bytes.fromhex(voided["memory"])[:4]), (result.json()["uid"], b"DROP"))
        self.expect(run("--printer", printer, "print", picture, "--text", "NEXT"), EXIT_OK)
        printed = self.manifest(out)["labels"][-1]["tag"]
        self.assertNotEqual(printed["uid"], voided["uid"])
        self.assertEqual(bytes.fromhex(printed["memory"])[:5], b"NEXT\0")


class InterruptedPrint(ToolTest):
    def test_the_print_under_way_finishes_and_its_outcome_is_reported(self):
        if cli_support.WINE:
            self.skipTest("the signals are sent to a Linux process")
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(200, 64)))
        environment = dict(os.environ, LXFILO_TRACE="1")
        environment.pop("ZIZIRE_PRINTER", None)
        for sent in signal.SIGINT, signal.SIGTERM:
            with self.subTest(signal=sent.name):
                out = self.dir / sent.name
                # Every reply comes late, so that the signal meets the Print
                # waiting for the printer's statuses after its last line.
                process = subprocess.Popen(
                    [str(cli_support.TOOL), "--json", "--printer", f"sim:delay=100,wait=real,out={out}", "print",
                     picture, "--text", "DROP"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
                trace = b""
                while b"1 written: 0C" not in trace:
                    line = process.stderr.readline()
                    self.assertTrue(line, "the tool ended before it sent the print command")
                    trace += line
                process.send_signal(sent)
                out_text, _ = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 130)
                document = json.loads(out_text)
                self.assertEqual((document["ok"], document["error"]["class"], document["labels"]),
                                 (False, "interrupted", 1))
                self.assertIn('1 label printed with the tag "DROP"', document["error"]["message"])
                self.assertEqual(len(self.manifest(out)["labels"]), 1)


class Preview(ToolTest):
    def test_preview_equals_what_a_print_produces(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(900, 400, seed=11)))  # shrunk to the tape
        preview = self.dir / "preview.png"
        args = ["print", picture, "--tape", "18", "--copies", "2", "--length", "800", "--dither", "--text", "A1"]
        shown = run(*args, "--preview", preview)
        self.expect(shown, EXIT_OK)
        out = self.dir / "printed"
        printed = run("--printer", f"sim:tape=18,out={out}", *args)
        self.expect(printed, EXIT_OK)
        labels = [read_png(out / f"label-{n:04d}.png") for n in (1, 2)]
        # A grey column marks the cut between the two labels.
        joined = [labels[0][y] + [128] + labels[1][y] for y in range(len(labels[0]))]
        self.assertEqual(read_png(preview), joined)
        self.assertEqual(len(joined), 234)  # the print width of 18 mm tape


class BadInput(ToolTest):
    def test_each_bad_input_is_refused_before_anything_is_sent(self):
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(400, 100)))
        text = self.dir / "notes.txt"
        text.write_text("not a picture\n")
        uid = "E004010000000001"
        cases = [
            (["print", self.dir / "missing.png"], "no such file"),
            (["print", self.dir], "is a folder"),
            (["print", text], "not an image"),
            (["print", picture, "--text", "x" * 113], "longer than the tag"),
            (["print", picture, "--block", "27", "--hex", "0011223344"], "longer than the tag"),
            (["write", "--uid", uid, "--block", "28", "--text", "a"], "outside 0 to 27"),
            (["lock", "--uid", uid, "--blocks", "20-28"], "outside 0 to 27"),
            (["read", "--uid", "E00401000000001"], "malformed UID"),
            (["flag", "on", "--uid", "E00401000000000Z"], "malformed UID"),
            (["print", picture, "--tape", "10"], "no tape is 10 mm wide"),
            (["print", picture, "--cut", "30mm,20mm"], "cut positions must increase"),
            (["afi", "300", "--uid", uid], "is a byte"),
            (["write", "--uid", uid, "--file", self.dir / "missing.bin"], "no such file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                trace = self.dir / "trace.log"
                result = run("--printer", "sim:", *args, env={"LXFILO_TRACE": str(trace)})
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn(message, result.err)
                self.assertIn("nothing was sent to the printer", result.err)
                self.assertFalse(trace.exists() and "write" in trace.read_text(), "something was sent")

    def test_a_refusal_after_the_tape_is_found_says_nothing_was_printed(self):
        # A 400 x 300 picture fits a 20 mm label on narrow tapes (shrunk to their
        # print width) but not on the simulator's 24 mm tape, which the tool
        # only knows once it has asked the printer.
        picture = self.dir / "wide.png"
        write_png(picture, as_grey(pattern(400, 300)))
        out = self.dir / "out"
        out.mkdir()
        trace = self.dir / "trace.log"
        result = run("--printer", f"sim:out={out}", "print", picture, "--length", "20mm",
                     env={"LXFILO_TRACE": str(trace)})
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn("the picture needs 428", result.err)
        self.assertIn("nothing was printed", result.err)
        self.assertNotIn("nothing was sent", result.err)
        self.assertIn("write", trace.read_text())  # the tape was asked for
        self.assertFalse(list(out.glob("label-*.png")), "a label was printed")

    def test_an_unknown_or_missing_printer(self):
        result = run("--printer", "lp0", "status")
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn('cannot open the printer "lp0": no USB printer of model "lp0"', result.err)
        self.assertNotIn("udev", result.err)  # only when the node may not be opened
        result = run("inventory")
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn("ZIZIRE_PRINTER", result.err)
        # The environment names the printer when --printer is absent.
        self.expect(run("inventory", env={"ZIZIRE_PRINTER": "sim:tags=2"}), EXIT_OK)


class Demo(ToolTest):
    def test_demo_leaves_the_label_picture_where_it_says(self):
        result = run("demo", "--out", self.dir / "demo")
        self.expect(result, EXIT_OK)
        self.assertIn("tag data written and read back: match", result.out)
        shown = [line.split(": ", 1)[1] for line in result.out.splitlines() if "label picture:" in line]
        self.assertEqual(len(shown), 1)
        picture = read_png(self.dir / "demo" / "label-0001.png")
        self.assertEqual(len(picture), PRINT_WIDTH_24)
        self.assertTrue(shown[0].endswith("label-0001.png"))
        self.assertTrue(any(v == 0 for row in picture for v in row))

    def test_demo_reads_the_printed_tag_back_through_the_library(self):
        trace = self.dir / "trace.log"
        result = run("--json", "demo", "--out", self.dir / "demo", env={"LXFILO_TRACE": str(trace)})
        self.expect(result, EXIT_OK)
        document = result.json()
        self.assertEqual((document["tag_text"], document["locked_blocks"]), ("ITEM-0042", [0, 1, 2]))
        self.assertEqual((document["tag_matches"], document["record_matches"]), (True, True))
        uid = document["uid"]
        self.assertIn(f"loaded label's tag: {uid}", document["steps"])
        # After the print command, reader-mode module commands (prefix letter A)
        # addressed to the printed label's UID: a read of blocks 0-2 and lock queries.
        writes = [bytes.fromhex(line.split(" written: ", 1)[1])
                  for line in trace.read_text().splitlines() if "> write" in line and " written: " in line]
        after = writes[writes.index(b"\x0c") + 1:]
        wire = bytes.fromhex(uid)[::-1]
        reader = [w for w in after if w.startswith(b"\x1b\x69\x61\x41\x00\x02") and wire in w]
        self.assertIn(0x31, [w[7] for w in reader], "no read of the printed tag")
        self.assertIn(0x39, [w[7] for w in reader], "no lock query of the printed tag")


@unittest.skipIf(sys.platform == "win32", "the server runs on Linux")
class Server(ToolTest):
    def setUp(self):
        super().setUp()
        if cli_support.SERVER is None:
            self.skipTest("no simulator server given (--server)")
        self.socket = self.dir / "printer.sock"
        self.out = self.dir / "labels"
        self.server = start_server(self.socket, self.out, "--tags=2")

    def tearDown(self):
        self.server.send_signal(signal.SIGTERM)
        self.server.wait(timeout=10)
        super().tearDown()

    def test_inventory_and_a_print_through_the_server(self):
        printer = f"unix:{self.socket}"
        listed = run("--json", "--printer", printer, "inventory")
        self.expect(listed, EXIT_OK)
        self.assertEqual(listed.json()["count"], 2)
        dots = pattern(400, PRINT_WIDTH_24)
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(dots))
        printed = run("--printer", printer, "print", picture, "--text", "via server")
        self.expect(printed, EXIT_OK)
        self.assertEqual(read_png(self.out / "label-0001.png"), as_grey(dots))
        tag = self.manifest(self.out)["labels"][0]["tag"]
        self.assertEqual(bytes.fromhex(tag["memory"])[:10], b"via server")

    def test_a_second_client_waits_while_the_first_is_served(self):
        holder = socket.socket(socket.AF_UNIX)
        holder.connect(str(self.socket))
        holder.settimeout(5)
        try:
            holder.sendall(b"\x1b\x69\x53")  # a status request: the server now serves this client
            self.assertEqual(len(holder.recv(32)), 32)
            # The tool's bytes wait unanswered: it fails and changes nothing.
            waited = run("--json", "--printer", f"unix:{self.socket}", "write", "--uid", "E004010000000001", "--text", "JOB-B")
            self.expect(waited, EXIT_TRANSPORT)
            self.assertEqual(waited.json()["error"]["library_code"], ERR["ZIZIRE_ERR_USB_TIMEOUT"])
            # The first client is still the one served, and gets only its own replies.
            holder.sendall(b"\x1b\x69\x53")
            self.assertEqual(len(holder.recv(64)), 32)
        finally:
            holder.close()
        listed = run("--json", "--printer", f"unix:{self.socket}", "read", "--uid", "E004010000000001")
        self.expect(listed, EXIT_OK)
        self.assertNotIn("JOB-B", listed.out)


if __name__ == "__main__":
    cli_support.main()
