#!/usr/bin/env python3
"""The files the tool writes: whole or not at all, "-" as standard output,
and the batch journal: locked while a batch uses it, taken over when a
batch left it without a whole line, kept readable when the disk fills.

    test_files.py --tool PATH [--wine WINE] [--server PATH] [GROUP ...]

The full-disk cases mount a 128 KiB tmpfs, and so run only as root on Linux;
elsewhere they are skipped with the reason.
"""
import csv
import errno
import io
import json
import os
import subprocess
import sys
import time
import unittest
from pathlib import Path

import cli_support
from cli_support import EXIT_BAD_INPUT, EXIT_OK, ToolTest, run, write_png

HERE = Path(__file__).resolve().parent
LABEL = HERE.parents[1] / "examples" / "asset-label.json"  # it has a serial counter
LINUX = sys.platform != "win32"
UID = "E004010000002222"
TAGS = f"tags=1,uids={UID}"
NO_SPACE = os.strerror(errno.ENOSPC)


def csv_rows(count):
    return "sku,name\n" + "".join(f"SKU-{n:04d},Item {n}\n" for n in range(1, count + 1))


def journal_lines(path):
    return [json.loads(line) for line in Path(path).read_text().splitlines()]


def printed_rows(path):
    return [e["row"] for e in journal_lines(path)[1:] if e["event"] == "printed"]


def run_bytes(*args, cwd=None):
    """The tool with its standard output as bytes."""
    command = ([cli_support.WINE] if cli_support.WINE else []) + [cli_support.TOOL] + [str(a) for a in args]
    environment = dict(os.environ, WINEDEBUG="-all")
    environment.pop("ZIZIRE_PRINTER", None)
    return subprocess.run(command, capture_output=True, cwd=cwd, env=environment, timeout=120)


class FilesTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.data = self.dir / "data.csv"
        self.data.write_text(csv_rows(3))
        self.counters = self.dir / "counters.json"
        self.picture = self.dir / "picture.png"
        write_png(self.picture, [[0, 255] * 20] * 20)

    def batch(self, *extra, printer=None, rows_out=None):
        out = rows_out or self.dir / "labels"
        return ["--printer", printer or f"sim:out={out}", "batch", self.data, "--template", LABEL, "--tag", "{sku}",
                "--counters", self.counters, *extra]

    def skip_without_batch(self):
        if cli_support.WINE:
            self.skipTest("the Windows build has no batches")


class StandardOutput(FilesTest):
    def test_a_dash_is_standard_output_and_no_file_named_dash(self):
        tags = self.dir / "tags.json"
        printer = f"sim:{TAGS},state={tags}"
        self.expect(run("--printer", printer, "write", "--uid", UID, "--hex", "DE AD BE EF"), EXIT_OK)
        cases = [
            ("read --out -", ["--printer", printer, "read", "--uid", UID, "--length", "4", "--out", "-"],
             lambda out: self.assertEqual(out, bytes.fromhex("DEADBEEF"))),
            ("print --preview -", ["print", self.picture, "--tape", "12", "--preview", "-"],
             lambda out: self.assertEqual(out[:8], b"\x89PNG\r\n\x1a\n")),
        ]
        if not cli_support.WINE:
            cases += [
                ("batch --preview -", self.batch("--preview", "-"),
                 lambda out: self.assertEqual(out[:8], b"\x89PNG\r\n\x1a\n")),
                ("batch --report -", self.batch("--report", "-", "--journal", self.dir / "j"),
                 lambda out: self.assertEqual(
                     [(r["row"], r["result"]) for r in csv.DictReader(io.StringIO(out.decode()))],
                     [("1", "printed"), ("2", "printed"), ("3", "printed")])),
            ]
        for name, args, check in cases:
            with self.subTest(name):
                # A file named "-" that is there already is left as it is.
                dash = self.dir / "-"
                dash.write_text("mine")
                completed = run_bytes(*args, cwd=self.dir)
                self.assertEqual(completed.returncode, EXIT_OK, completed.stderr.decode())
                check(completed.stdout)
                self.assertEqual(dash.read_text(), "mine")
                # The lines for people went to standard error.
                self.assertTrue(completed.stderr.strip(), "nothing said on standard error")

    def test_a_dash_with_json_is_refused_before_anything_is_sent(self):
        cases = [
            ("read --out -", ["--printer", f"sim:{TAGS}", "read", "--uid", UID, "--out", "-"], "--out -"),
            ("print --preview -", ["print", self.picture, "--tape", "12", "--preview", "-"], "--preview -"),
        ]
        if not cli_support.WINE:
            cases += [
                ("batch --preview -", self.batch("--preview", "-"), "--preview -"),
                ("batch --report -", self.batch("--report", "-"), "--report -"),
                ("batch --journal -", self.batch("--journal", "-"), "--journal -"),
            ]
        for name, args, named in cases:
            with self.subTest(name):
                trace = self.dir / "trace.txt"
                result = run("--json", *args, cwd=self.dir, env={"LXFILO_TRACE": str(trace)})
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn(named, result.json()["error"]["message"])
                self.assertFalse(trace.exists() and trace.stat().st_size > 0, "something was sent")
                self.assertFalse((self.dir / "-").exists())
                self.assertFalse((self.dir / "labels").exists())


class JournalOwner(FilesTest):
    def setUp(self):
        super().setUp()
        self.skip_without_batch()
        self.journal = self.dir / "data.csv.journal"

    def test_a_journal_without_a_whole_line_is_taken_over(self):
        for leftover in (b"", b'{"zizire_batch_jour'):
            for resume in ([], ["--resume"]):
                with self.subTest(leftover=leftover, resume=resume):
                    self.journal.write_bytes(leftover)
                    result = run(*self.batch(*resume, rows_out=self.dir / f"labels{len(leftover)}{len(resume)}"))
                    self.expect(result, EXIT_OK)
                    self.assertIn("takes the journal over", result.err)
                    self.assertIn("zizire_batch_journal", journal_lines(self.journal)[0])
                    self.assertEqual(printed_rows(self.journal), [1, 2, 3])
                    self.journal.unlink()

    def test_a_journal_with_a_whole_line_is_not_taken_over(self):
        self.expect(run(*self.batch()), EXIT_OK)
        before = self.journal.read_bytes()
        result = run(*self.batch(rows_out=self.dir / "again"))
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn("is there already", result.err)
        self.assertEqual(self.journal.read_bytes(), before)
        # No journal at all is no journal to resume: nothing is printed again.
        missing = run(*self.batch("--resume", "--journal", self.dir / "mistyped"))
        self.expect(missing, EXIT_BAD_INPUT)
        self.assertIn("there is no journal", missing.err)
        self.assertFalse((self.dir / "mistyped").exists())

    def test_a_journal_in_use_is_refused_naming_the_process(self):
        self.data.write_text(csv_rows(12))
        # Each reply is slow enough that the first batch is still at work
        # when the second one starts.
        slow = self.batch(printer=f"sim:out={self.dir / 'labels'},delay=40")
        first = subprocess.Popen([str(a) for a in [cli_support.TOOL, *slow]], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 30
            while not (self.journal.exists() and '"printed"' in self.journal.read_text()):
                self.assertLess(time.monotonic(), deadline, "the first batch printed nothing")
                self.assertIsNone(first.poll(), "the first batch ended before it printed")
                time.sleep(0.02)
            second = run(*self.batch("--resume", rows_out=self.dir / "second"))
            self.expect(second, EXIT_BAD_INPUT)
            self.assertIn(f"is in use by pid {first.pid}", second.err)
            self.assertFalse((self.dir / "second").exists(), "the second batch printed")
        finally:
            first.wait(timeout=60)
            said = first.stderr.read().decode()
            first.stderr.close()
        self.assertEqual(first.returncode, EXIT_OK, said)
        # The first batch's journal is whole: a resume reads every line and
        # has nothing left to print.
        self.assertEqual(printed_rows(self.journal), list(range(1, 13)))
        self.expect(run(*self.batch("--resume", rows_out=self.dir / "third")), EXIT_OK)
        self.assertEqual(printed_rows(self.journal), list(range(1, 13)))


class Checks(FilesTest):
    def setUp(self):
        super().setUp()
        self.skip_without_batch()

    def test_what_the_batch_writes_is_checked_before_the_journal_and_the_printer(self):
        (self.dir / "c.json.lock").mkdir()
        cases = [
            ("report in a missing folder", ["--report", self.dir / "none" / "r.csv"], "cannot write the report"),
            ("counters in a missing folder", ["--counters", self.dir / "none" / "c.json"],
             "cannot write the counters file"),
            ("counters' lock file a folder", ["--counters", self.dir / "c.json"], "counters' lock file"),
        ]
        for name, extra, message in cases:
            with self.subTest(name):
                trace = self.dir / "trace.txt"
                result = run(*self.batch(*extra), env={"LXFILO_TRACE": str(trace)})
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn(message, result.err)
                self.assertFalse((self.dir / "data.csv.journal").exists(), "a journal was made")
                self.assertFalse(trace.exists() and trace.stat().st_size > 0, "something was sent")
        self.assertFalse((self.dir / "none").exists())


@unittest.skipUnless(LINUX and hasattr(os, "geteuid") and os.geteuid() == 0,
                     "a full disk needs a tmpfs mounted, which needs root on Linux")
class FullDisk(FilesTest):
    """Each case on a 128 KiB tmpfs filled up but for `room` bytes."""

    def setUp(self):
        super().setUp()
        self.full = self.dir / "full"
        self.full.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", str(self.full)],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs: " + mounted.stderr.strip())
        self.mounted = True

    def tearDown(self):
        if getattr(self, "mounted", False):
            subprocess.run(["umount", str(self.full)], check=True)
        super().tearDown()

    def fill(self, room=0):
        """Fills the tmpfs, leaving room bytes (in whole pages)."""
        spare = self.full / "spare"
        if room:
            spare.write_bytes(b"\0" * room)
        with open(self.full / "filler", "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(b"\0" * 4096)
            except OSError as e:
                self.assertEqual(e.errno, errno.ENOSPC)
        if room:
            spare.unlink()

    def test_a_file_that_does_not_fit_fails_and_leaves_no_part_of_itself(self):
        tags = self.dir / "tags.json"
        printer = f"sim:{TAGS},state={tags}"
        self.expect(run("--printer", printer, "write", "--uid", UID, "--text", "x" * 100), EXIT_OK)
        old = self.full / "old.bin"
        old.write_bytes(b"old")
        self.fill()
        cases = [
            ("read --out", ["--printer", printer, "read", "--uid", UID, "--out", self.full / "out.bin"],
             self.full / "out.bin"),
            ("read --out over a file", ["--printer", printer, "read", "--uid", UID, "--out", old], old),
            ("print --preview", ["print", self.picture, "--tape", "12", "--preview", self.full / "p.png"],
             self.full / "p.png"),
        ]
        if not cli_support.WINE:
            cases += [
                ("batch --preview", self.batch("--preview", self.full / "sheet.png"), self.full / "sheet.png"),
                ("batch --report", self.batch("--report", self.full / "r.csv", "--journal", self.dir / "j"),
                 self.full / "r.csv"),
                ("batch --journal", self.batch("--journal", self.full / "j"), self.full / "j"),
            ]
        for name, args, path in cases:
            with self.subTest(name):
                result = run(*args)
                self.assertNotEqual(result.status, EXIT_OK, result.out)
                self.assertIn(NO_SPACE, result.err)
                if path == old:
                    self.assertEqual(old.read_bytes(), b"old")
                else:
                    self.assertFalse(path.exists(), f"{path.name} was left behind")
                self.assertEqual(sorted(p.name for p in self.full.iterdir()), ["filler", "old.bin"])

    def test_a_journal_that_fills_the_disk_stays_readable_and_the_batch_goes_on(self):
        self.skip_without_batch()
        rows = 60  # more lines than one page holds
        self.data.write_text(csv_rows(rows))
        journal = self.full / "j"
        self.fill(room=4096)
        result = run(*self.batch("--journal", journal, rows_out=self.dir / "labels1"))
        self.assertNotEqual(result.status, EXIT_OK, result.out)
        self.assertIn(NO_SPACE, result.err)
        self.assertTrue(journal.read_bytes().endswith(b"\n"), "the journal ends in a part of a line")
        self.assertTrue(0 < len(printed_rows(journal)) < rows, printed_rows(journal))
        (self.full / "filler").unlink()
        resumed = run(*self.batch("--journal", journal, "--resume", rows_out=self.dir / "labels2"))
        # Every row is on one label. The line that did not fit was either a
        # row's "sending", and the label was not printed, or its "printed",
        # and the resume settles the row as unknown, not printed again.
        tags = []
        for out in ("labels1", "labels2"):
            for label in json.loads((self.dir / out / "manifest.json").read_text())["labels"]:
                tags.append(bytes.fromhex(label["tag"]["memory"]).split(b"\0")[0].decode())
        self.assertEqual(tags, [f"SKU-{n:04d}" for n in range(1, rows + 1)])
        last = {e["row"]: e["event"] for e in journal_lines(journal)[1:]}
        unknown = [row for row, event in last.items() if event != "printed"]
        self.assertEqual(sorted(last), list(range(1, rows + 1)))
        self.assertLessEqual(len(unknown), 1, last)
        if not unknown:
            self.expect(resumed, EXIT_OK)
        else:
            self.assertEqual(last[unknown[0]], "unknown")


if __name__ == "__main__":
    cli_support.main()
