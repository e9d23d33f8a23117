#!/usr/bin/env python3
"""zizire batch: rows of data printed as labels, each once, through faults.

    test_batch.py --tool PATH [--wine WINE] [--server PATH] [GROUP ...]

Faults: 50 rows on one simulator server whose labels the manifest keeps
across connections: the connection drops after row 20's print command,
the cover is open when row 33 comes, the tag of one label refuses writes,
and the tool is killed between a row's "sending" and its outcome; after the
resumes every row's tag data is on exactly one good label. Data: the forms
the data comes in, and bad data refused with its message and nothing sent.
"""
import csv
import io
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import cli_support
from cli_support import EXIT_BAD_INPUT, EXIT_OK, EXIT_PRINTER, EXIT_UNKNOWN_ROWS, ToolTest, read_png, run

HERE = Path(__file__).resolve().parent
EXAMPLES = HERE.parents[1] / "examples"
LABEL = EXAMPLES / "asset-label.json"
LINUX = sys.platform != "win32"


def csv_rows(count, start=1):
    lines = ["sku,name"]
    lines += [f"SKU-{n:04d},Item {n}" for n in range(start, start + count)]
    return "\n".join(lines) + "\n"


def journal(path):
    lines = Path(path).read_text().splitlines()
    return json.loads(lines[0]), [json.loads(line) for line in lines[1:]]


def last_events(events):
    last = {}
    for event in events:
        last[event["row"]] = event
    return last


def tag_text(label):
    return bytes.fromhex(label["tag"]["memory"]).split(b"\0")[0].decode("latin-1")


class BatchTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.server = None
        if cli_support.WINE:
            self.skipTest("the Windows build has no batches")

    def start_server(self, *options):
        """A simulator server of this test's own on a unix socket in its folder."""
        if cli_support.SERVER is None or not LINUX:
            self.skipTest("no simulator server given (--server)")
        self.socket = self.dir / "printer.sock"
        self.out = self.dir / "labels"
        self.server = cli_support.start_server(self.socket, self.out, *options)

    def tearDown(self):
        if self.server is not None:
            self.server.send_signal(signal.SIGTERM)
            self.server.wait(timeout=10)
        super().tearDown()

    def write(self, name, text, mode="w"):
        path = self.dir / name
        if isinstance(text, bytes):
            path.write_bytes(text)
        else:
            path.write_text(text, encoding="utf-8")
        return path

    def template(self, name, elements, length=60, tape=24):
        return self.write(name, json.dumps({"zizire_template": 1, "name": name, "unit": "mm", "tape": tape,
                                            "length": length, "font": "DejaVu Sans", "elements": elements}))


@unittest.skipUnless(LINUX, "the simulator server runs on Linux")
class Faults(BatchTest):
    ROWS = 50

    def setUp(self):
        super().setUp()
        if cli_support.SERVER is None:
            self.skipTest("no simulator server given (--server)")
        # Label 20's print command drops the connection; label 33 finds the
        # cover open once; the tag of label 40 refuses writes. The rate makes
        # each label take long enough that a kill lands inside its Print.
        self.start_server("--rate", "250000", "fault=drop", "fault_at=20", "condition=cover_open", "condition_at=33",
                          "refuse_every=40")
        self.data = self.write("items.csv", csv_rows(self.ROWS))
        self.journal = self.dir / "items.csv.journal"
        self.report = self.dir / "report.csv"
        self.args = ["--printer", f"unix:{self.socket}", "batch", self.data, "--template", LABEL, "--tag", "{sku}",
                     "--lock", "written", "--report", self.report, "--counters", self.dir / "counters.json"]

    def kill_while_sending(self, row):
        """Runs a resume and kills it once the journal says row is being sent."""
        command = [cli_support.TOOL] + [str(a) for a in self.args] + ["--resume"]
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        marker = f'"row":{row},"event":"sending"'
        deadline = time.monotonic() + 60
        try:
            while marker not in self.journal.read_text():
                self.assertIsNone(process.poll(), "the batch ended before the row was sent")
                self.assertLess(time.monotonic(), deadline, "the row was never sent")
                time.sleep(0.001)
            process.send_signal(signal.SIGKILL)
        finally:
            process.wait(timeout=10)

    def test_every_row_once_through_a_drop_a_cover_a_bad_tag_and_a_kill(self):
        first = run(*self.args)
        self.assertNotEqual(first.status, EXIT_OK)
        self.assertIn("whether it printed is unknown", first.err)
        self.assertEqual(last_events(journal(self.journal)[1])[20]["event"], "unknown")

        cover = run(*self.args, "--resume")
        self.expect(cover, EXIT_PRINTER)
        self.assertIn("Cover open", cover.err)
        row33 = last_events(journal(self.journal)[1])[33]
        self.assertEqual((row33["event"], row33["code"]), ("failed", 112))

        self.kill_while_sending(45)
        self.assertEqual(last_events(journal(self.journal)[1])[45]["event"], "sending")
        # The kill lands while row 45's label is being sent, as a rule before
        # its print command; should a slow machine let the label out first,
        # the row is unknown too.
        printed_before_kill = any(tag_text(label) == "SKU-0045"
                                  for label in json.loads((self.out / "manifest.json").read_text())["labels"])
        unknown_rows = ["20", "45"] if printed_before_kill else ["20"]

        # Rows left unknown: not a success, in the exit status and in ok.
        last = run(*self.args, "--resume", "--json")
        self.expect(last, EXIT_UNKNOWN_ROWS)
        lines = [json.loads(line) for line in last.out.splitlines()]
        summary = lines[-1]
        self.assertFalse(summary["ok"])
        self.assertEqual((summary["error"]["class"], summary["error"]["exit_status"]), ("unknown_rows", EXIT_UNKNOWN_ROWS))
        self.assertEqual(summary["summary"]["unknown"], len(unknown_rows))
        self.assertEqual(summary["summary"]["pending"], 0)
        self.assertEqual(summary["summary"]["void"], 1)
        self.assertEqual(summary["summary"]["printed"], self.ROWS - len(unknown_rows))
        # Rows counted as rows, the void label as a label.
        self.assertEqual((summary["summary"]["rows"], summary["summary"]["labels"]),
                         (self.ROWS, self.ROWS - len(unknown_rows) + 1))

        labels = json.loads((self.out / "manifest.json").read_text())["labels"]
        by_data = {}
        for label in labels:
            by_data.setdefault(tag_text(label), []).append(label)
        # Each row's data on exactly one label, written and locked.
        for n in range(1, self.ROWS + 1):
            carrying = by_data.get(f"SKU-{n:04d}", [])
            self.assertEqual(len(carrying), 1, f"row {n} is on {len(carrying)} labels")
            self.assertEqual(carrying[0]["tag"]["locked_blocks"], [0, 1])
        # The refusing tag went out as the void label, blank.
        refused = [label for label in labels if label["tag"].get("refuses_writes")]
        self.assertEqual(len(refused), 1)
        self.assertEqual(tag_text(refused[0]), "")
        self.assertEqual(summary["void_uids"], [refused[0]["tag"]["uid"]])
        self.assertEqual(len(labels), self.ROWS + 1)

        # The report and the journal agree row by row, and with the labels.
        report = list(csv.DictReader(io.StringIO(self.report.read_text())))
        events = journal(self.journal)[1]
        final = last_events(events)
        printed_uid = {tag_text(label): label["tag"]["uid"] for label in labels}
        voids = [e for e in events if e["event"] == "void"]
        self.assertEqual([(r["row"], r["uid"]) for r in report if r["result"] == "void"],
                         [(str(e["row"]), e["uid"]) for e in voids])
        for entry in (r for r in report if r["result"] != "void"):
            event = final[int(entry["row"])]
            self.assertEqual(entry["result"], event["event"], entry)
            self.assertEqual(entry["uid"], event["uid"], entry)
            if entry["result"] == "printed":
                self.assertEqual(entry["uid"], printed_uid[entry["tag"]], entry)
        unknown = [r for r in report if r["result"] == "unknown"]
        self.assertEqual([r["row"] for r in unknown], unknown_rows)
        self.assertNotEqual(unknown[0]["code"], "0")

        # Nothing is printed twice by another resume; the unknown row only on request.
        again = run(*self.args, "--resume")
        self.expect(again, EXIT_UNKNOWN_ROWS)
        self.assertIn(f"{len(unknown_rows)} row", again.err)
        printed = self.ROWS - len(unknown_rows)
        self.assertIn(f"summary: {printed} printed, {len(unknown_rows)} unknown ({self.ROWS} rows); "
                      f"{printed + 1} labels: {printed} with their rows' data, 1 void\n", again.out)
        self.assertEqual(len(json.loads((self.out / "manifest.json").read_text())["labels"]), self.ROWS + 1)
        reprinted = run(*self.args, "--resume", "--reprint-unknown", "--json")
        self.expect(reprinted, EXIT_OK)
        self.assertEqual(json.loads(reprinted.out.splitlines()[-1])["summary"]["unknown"], 0)
        labels = json.loads((self.out / "manifest.json").read_text())["labels"]
        self.assertEqual([tag_text(label) for label in labels[self.ROWS + 1:]],
                         [f"SKU-{int(n):04d}" for n in unknown_rows])
        report = {r["row"]: r for r in csv.DictReader(io.StringIO(self.report.read_text())) if r["result"] != "void"}
        for n in unknown_rows:
            self.assertEqual(report[n]["result"], "printed")
            self.assertIn(f"the label with the tag {final[int(n)]['uid']}, whose outcome was unknown",
                          report[n]["message"])


class Interrupt(BatchTest):
    def test_ctrl_c_stops_after_the_current_label(self):
        self.start_server("--rate", "300000")
        data = self.write("items.csv", csv_rows(30))
        journal_path = self.dir / "items.csv.journal"
        args = [str(a) for a in ["--printer", f"unix:{self.socket}", "batch", data, "--template", LABEL, "--tag",
                                 "{sku}", "--counters", self.dir / "c.json"]]
        process = subprocess.Popen([str(cli_support.TOOL)] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while not journal_path.exists() or journal_path.read_text().count('"event":"printed"') < 3:
            self.assertIsNone(process.poll(), "the batch ended early")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, cli_support.EXIT_FAILED, err)
        self.assertIn(b"stopped by an interrupt", err)
        final = last_events(journal(journal_path)[1])
        self.assertTrue(all(e["event"] == "printed" for e in final.values()), final)
        self.assertLess(len(final), 30)
        labels = json.loads((self.out / "manifest.json").read_text())["labels"]
        self.assertEqual(len(labels), len(final))
        self.expect(run(*args, "--resume"), EXIT_OK)
        labels = json.loads((self.out / "manifest.json").read_text())["labels"]
        self.assertEqual([tag_text(l) for l in labels], [f"SKU-{n:04d}" for n in range(1, 31)])


@unittest.skipUnless(LINUX, "zbarimg runs on Linux")
class Decoding(BatchTest):
    def test_uid_qr_shows_the_tag_inside_each_label(self):
        out = self.dir / "labels"
        data = self.write("items.csv", csv_rows(4))
        result = run("--printer", f"sim:out={out}", "batch", data, "--template", LABEL, "--tag", "{sku}",
                     "--counters", self.dir / "counters.json")
        self.expect(result, EXIT_OK)
        labels = json.loads((out / "manifest.json").read_text())["labels"]
        self.assertEqual(len(labels), 4)
        for label in labels:
            decoded = subprocess.run(["zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", out / label["png"]],
                                     capture_output=True, text=True)
            self.assertEqual(decoded.stdout.strip(), label["tag"]["uid"], label["png"])


class BadTags(BatchTest):
    def batch(self, printer, rows=2, *extra):
        out = self.dir / "labels"
        data = self.write("data.csv", csv_rows(rows))
        result = run("--printer", f"sim:out={out},{printer}", "batch", data, "--template", LABEL, "--tag", "{sku}",
                     "--lock", "written", "--report", self.dir / "r.csv", "--counters", self.dir / "c.json", *extra)
        labels = json.loads((out / "manifest.json").read_text())["labels"]
        report = list(csv.DictReader(io.StringIO((self.dir / "r.csv").read_text())))
        return result, labels, report

    def test_a_lock_that_fails_leaves_the_data_on_a_void_label(self):
        # Module replies: the loaded tag's check (its UID and memory), then the
        # first label's UID read, the write, the lock.
        result, labels, report = self.batch("module_status=write,module_status_at=5")
        self.expect(result, EXIT_OK)
        self.assertEqual([tag_text(l) for l in labels], ["SKU-0001", "SKU-0001", "SKU-0002"])
        self.assertEqual(labels[0]["tag"]["locked_blocks"], [])
        self.assertEqual(labels[1]["tag"]["locked_blocks"], [0, 1])
        self.assertEqual([(r["row"], r["result"], r["uid"]) for r in report],
                         [("1", "void", labels[0]["tag"]["uid"]), ("1", "printed", labels[1]["tag"]["uid"]),
                          ("2", "printed", labels[2]["tag"]["uid"])])
        self.assertIn("the data is on the tag: its lock failed", report[0]["message"])

    def test_a_tag_that_refuses_its_lock_alone_is_reported_with_the_data_on_it(self):
        result, labels, report = self.batch("refuse_lock=E004010000000001")
        self.expect(result, EXIT_OK)
        self.assertTrue(labels[0]["tag"].get("refuses_locks"))
        self.assertEqual([tag_text(l) for l in labels], ["SKU-0001", "SKU-0001", "SKU-0002"])
        self.assertEqual([l["tag"]["locked_blocks"] for l in labels], [[], [0, 1], [0, 1]])
        self.assertEqual([(r["row"], r["result"], r["uid"]) for r in report],
                         [("1", "void", "E004010000000001"), ("1", "printed", labels[1]["tag"]["uid"]),
                          ("2", "printed", labels[2]["tag"]["uid"])])
        self.assertIn("the data is on the tag: its lock failed", report[0]["message"])

    def test_a_serial_on_a_void_label_is_not_used_again(self):
        out = self.dir / "labels"
        data = self.write("data.csv", csv_rows(3))
        result = run("--printer", f"sim:out={out},refuse_every=2", "batch", data, "--template", LABEL,
                     "--tag", "{sku}/{serial}/{uid}", "--counters", self.dir / "c.json")
        self.expect(result, EXIT_OK)
        labels = json.loads((out / "manifest.json").read_text())["labels"]
        uid = [label["tag"]["uid"] for label in labels]
        # Label 2 refused: row 2 went onto label 3 with the next number.
        self.assertEqual([tag_text(l) for l in labels],
                         [f"SKU-0001/000001/{uid[0]}", "", f"SKU-0002/000003/{uid[2]}",
                          "", f"SKU-0003/000005/{uid[4]}"])
        serials = subprocess.run(["zbarimg", "-q", "--raw", "-Sdisable", "-Scode128.enable",
                                  *[out / label["png"] for label in labels]], capture_output=True, text=True)
        self.assertEqual(serials.stdout.split(), ["SKU-0001", "SKU-0002", "SKU-0003"])

    def test_a_print_cut_short_is_settled_by_the_label_still_there(self):
        # The 10th write is row 1's raster lines (after the opening status,
        # the loaded tag's check, its UID and memory, the UID read, the job's
        # start, status, settings, the tag write and the lock): it goes out short, the printer stops answering, and the
        # tag at the print position cannot be read: unknown. The field stays
        # in a file, so that the resume finds the same label there. The tag
        # data holds a serial: the label printed on that tag at last shows
        # the number its tag was written with, not a new one.
        out = self.dir / "labels"
        state = self.dir / "field.json"
        data = self.write("data.csv", csv_rows(2))
        args = ["batch", data, "--template", LABEL, "--tag", "{sku}/{serial}", "--lock", "written",
                "--counters", self.dir / "c.json", "--report", self.dir / "r.csv"]
        first = run("--printer", f"sim:out={out},state={state},fault=short_write,fault_at=10", *args)
        self.assertEqual(first.status, cli_support.EXIT_TRANSPORT, first.err)
        self.assertEqual(last_events(journal(self.dir / "data.csv.journal")[1])[1]["event"], "unknown")
        resumed = run("--printer", f"sim:out={out},state={state}", *args, "--resume")
        self.expect(resumed, EXIT_OK)
        events = [e for e in journal(self.dir / "data.csv.journal")[1] if e["row"] == 1]
        self.assertEqual([e["event"] for e in events], ["sending", "unknown", "failed", "sending", "printed"])
        self.assertTrue(events[2]["data_on_tag"])
        self.assertEqual([(e["tag"], e["counters"]) for e in (events[0], events[4])],
                         [("SKU-0001/000001", {"serial": "000001"})] * 2)
        labels = json.loads((out / "manifest.json").read_text())["labels"]
        self.assertEqual([(tag_text(l), l["tag"]["uid"], l["tag"]["locked_blocks"]) for l in labels],
                         [("SKU-0001/000001", events[0]["uid"], [0, 1, 2, 3]),
                          ("SKU-0002/000002", labels[1]["tag"]["uid"], [0, 1, 2, 3])])

    def test_three_bad_tags_in_a_row_stop_the_batch(self):
        result, labels, report = self.batch("refuse_every=1")
        self.assertEqual(result.status, cli_support.EXIT_RFID)
        self.assertIn("3 labels in a row had tags that could not be written", result.err)
        self.assertEqual(len(labels), 3)
        # Row 1 had the three labels; it and row 2 wait for a resume.
        self.assertEqual([(r["row"], r["result"]) for r in report],
                         [("1", "void")] * 3 + [("1", "pending"), ("2", "pending")])

    def test_check_tag_finds_locked_blocks_before_writing(self):
        state = self.dir / "field.json"
        self.expect(run("--printer", f"sim:state={state}", "lock", "--blocks", "1"), EXIT_OK)
        result, labels, report = self.batch(f"state={state}", 1, "--check-tag")
        self.expect(result, EXIT_OK)
        self.assertEqual([tag_text(l) for l in labels], ["", "SKU-0001"])
        self.assertEqual([r["result"] for r in report], ["void", "printed"])
        self.assertIn("are locked", report[0]["message"])


class LoadedTag(BatchTest):
    """Before its first label the batch refuses a loaded tag that holds data,
    but for the tag of the row that its journal left failed on it."""

    def batch(self, printer, data, *extra):
        return run("--printer", printer, "batch", data, "--template", LABEL, "--tag", "{sku}", "--lock", "written",
                   "--counters", self.dir / "c.json", *extra)

    def labels(self, out):
        manifest = out / "manifest.json"
        return [tag_text(l) for l in json.loads(manifest.read_text())["labels"]] if manifest.exists() else []

    def test_a_used_tag_is_refused_and_used_tag_print_prints_on_it(self):
        out = self.dir / "labels"
        printer = f"sim:uids=E004015000000001,state={self.dir / 'state.json'},out={out}"
        self.expect(run("--printer", printer, "write", "--uid", "E004015000000001", "--text", "KEEP"), EXIT_OK)
        data = self.write("data.csv", csv_rows(2))
        refused = self.batch(printer, data)
        self.expect(refused, EXIT_PRINTER)
        self.assertIn("the loaded label's tag E004015000000001 already holds data (KEEP), probably from a job "
                      "that failed: nothing was printed", refused.err)
        self.assertIn("zizire void feeds it out", refused.err)
        self.assertEqual(self.labels(out), [])
        self.assertFalse((self.dir / "data.csv.journal").exists())
        printed = self.batch(printer, data, "--used-tag=print")
        self.expect(printed, EXIT_OK)
        self.assertEqual(self.labels(out), ["SKU-0001", "SKU-0002"])

    def test_a_resume_takes_the_tag_its_failed_row_left_written(self):
        out = self.dir / "labels"
        state = self.dir / "state.json"
        data = self.write("data.csv", csv_rows(2))
        # The lock's reply of the first label (after the check's two and the
        # label's UID read and write) fails after its tag write: the label stays at the print position with row 1's data on its tag.
        failed = self.batch(f"sim:module_status=no_response,module_status_at=5,state={state},out={out}", data)
        self.assertNotEqual(failed.status, EXIT_OK)
        row1 = last_events(journal(self.dir / "data.csv.journal")[1])[1]
        self.assertEqual((row1["event"], row1["data_on_tag"]), ("failed", True))
        printer = f"sim:state={state},out={out}"
        other = self.batch(printer, self.write("other.csv", csv_rows(1, start=7)))
        self.expect(other, EXIT_PRINTER)
        self.assertIn("already holds data (SKU-0001)", other.err)
        resumed = self.batch(printer, data, "--resume")
        self.expect(resumed, EXIT_OK)
        self.assertIn(f"tag at the print position: {row1['uid']}, holds the data of row 1", resumed.out)
        self.assertEqual(self.labels(out), ["SKU-0001", "SKU-0002"])


class DataForms(BatchTest):
    VALUES = ["A-1", "B \"2\", two", "C;3", "Ünï-4"]

    def printed(self, data, *args, stdin=None):
        out = self.dir / "labels"
        template = self.template("plain.json", [
            {"type": "text", "name": "sku", "x": 2, "y": 2, "width": 50, "height": 8, "text": "{sku}", "size": 10,
             "shrink": True}])
        command = [cli_support.TOOL, "--printer", f"sim:out={out}", "batch", data, "--template", template,
                   "--tag", "{sku}", "--journal", self.dir / "journal", *args]
        completed = subprocess.run([str(c) for c in command], input=stdin, capture_output=True)
        self.assertEqual(completed.returncode, EXIT_OK, completed.stderr.decode())
        labels = json.loads((out / "manifest.json").read_text())["labels"]
        return [bytes.fromhex(l["tag"]["memory"]).split(b"\0")[0].decode("cp1252") for l in labels]

    def test_each_form_of_data_prints_the_same_rows(self):
        quoted = "".join(f'"{v.replace(chr(34), chr(34) * 2)}",x\r\n' for v in self.VALUES)
        cases = [
            ("comma, quoted, CRLF, BOM", "\ufeffsku,other\r\n" + quoted, []),
            ("semicolon found", "sku;other\n" + "".join(f'"{v.replace(chr(34), chr(34) * 2)}";x\n'
                                                        for v in self.VALUES), []),
            ("tab given", "sku\tother\n" + "".join(f"{v}\tx\n" for v in self.VALUES), ["--delimiter", "tab"]),
            ("JSON lines", "".join(json.dumps({"sku": v, "n": i}) + "\n" for i, v in enumerate(self.VALUES)), []),
            ("JSON lines in UTF-16 with its mark", b"\xff\xfe" + "".join(
                json.dumps({"sku": v}, ensure_ascii=False) + "\n" for v in self.VALUES).encode("utf-16-le"), []),
        ]
        for name, text, args in cases:
            with self.subTest(name):
                for leftover in ("labels", "journal"):
                    path = self.dir / leftover
                    if path.is_dir():
                        for f in path.iterdir():
                            f.unlink()
                    elif path.exists():
                        path.unlink()
                data = self.write("data.txt", text)
                self.assertEqual(self.printed(data, *args), self.VALUES)
                # The first column, in the data's own order, keys the rows.
                keys = [e["key"] for e in journal(self.dir / "journal")[1] if e["event"] == "printed"]
                self.assertEqual(keys, self.VALUES)

    def test_standard_input(self):
        text = "sku\n" + "".join(f'"{v.replace(chr(34), chr(34) * 2)}"\n' for v in self.VALUES)
        self.assertEqual(self.printed("-", stdin=text.encode()), self.VALUES)

    def test_a_field_spanning_lines_keeps_its_line_break(self):
        data = self.write("data.csv", 'sku,name\n"X-1","two\nlines"\nX-2,one\n')
        self.assertEqual(self.printed(data, "--report", self.dir / "r.json"), ["X-1", "X-2"])
        report = json.loads((self.dir / "r.json").read_text())
        self.assertEqual([(r["row"], r["key"], r["result"]) for r in report["rows"]],
                         [(1, "X-1", "printed"), (2, "X-2", "printed")])
        self.assertEqual(report["summary"], {"printed": 2, "void": 0, "failed": 0, "unknown": 0, "bad": 0,
                                             "pending": 0, "rows": 2, "labels": 2})


class Spreadsheets(BatchTest):
    """Data as spreadsheets save it: in other encodings, with CR LF in quoted
    cells, and with columns named in any letters and with blanks."""
    HEADER = ["Item name", "Größe", "Notiz"]
    ROWS = [["Bohrmaschine", "XL", "zwei\nZeilen"], ["Säge", "M", "Übergröße"]]

    def csv_text(self, cell_break):
        lines = [";".join(self.HEADER)]
        lines += [";".join('"' + cell.replace("\n", cell_break) + '"' for cell in row) for row in self.ROWS]
        return "\r\n".join(lines) + "\r\n"

    def labels(self, data, *args):
        """The tag bytes and the picture of each label the batch prints."""
        out = self.dir / "labels"
        for leftover in (out / name for name in (os.listdir(out) if out.is_dir() else [])):
            leftover.unlink()
        if (self.dir / "journal").exists():
            (self.dir / "journal").unlink()
        template = self.template("sheet.json", [
            {"type": "text", "name": "item", "x": 2, "y": 1, "width": 55, "height": 6, "size": 9,
             "text": "{Item name} {Größe}"},
            {"type": "text", "name": "note", "x": 2, "y": 8, "width": 55, "height": 12, "size": 9,
             "text": "{Notiz}"}])
        result = run("--printer", f"sim:out={out}", "batch", data, "--template", template, "--tag", "{Item name}",
                     "--utf8", "--journal", self.dir / "journal", *args)
        self.expect(result, EXIT_OK)
        labels = self.manifest(out)["labels"]
        return [(bytes.fromhex(l["tag"]["memory"]).rstrip(b"\0"), read_png(out / l["png"])) for l in labels]

    def test_every_encoding_and_line_break_prints_the_labels_of_utf8(self):
        reference = self.labels(self.write("utf8.csv", self.csv_text("\n")))
        # --utf8: the tag holds the text's UTF-8 bytes, ä included.
        self.assertEqual([tag for tag, _ in reference], [b"Bohrmaschine", "Säge".encode()])
        crlf = self.csv_text("\r\n")
        cases = [
            ("a spreadsheet's Windows-1252", crlf.encode("cp1252"), ["--encoding", "windows-1252"]),
            ("latin-1", crlf.encode("latin-1"), ["--encoding", "latin-1"]),
            ("UTF-16 with its byte order mark", b"\xff\xfe" + crlf.encode("utf-16-le"), []),
            ("UTF-16 named, without the mark", crlf.encode("utf-16-le"), ["--encoding", "utf-16"]),
            ("UTF-8 with CR LF in a cell", crlf.encode(), []),
            ("UTF-8 with a lone CR in a cell", self.csv_text("\r").encode(), []),
        ]
        for name, data, args in cases:
            with self.subTest(name):
                self.assertEqual(self.labels(self.write("data.csv", data), *args), reference)

    def test_data_not_utf8_is_refused_naming_the_encoding_to_give(self):
        data = self.write("data.csv", self.csv_text("\r\n").encode("cp1252"))
        result = run("--printer", "sim:out=none", "batch", data, "--template", LABEL, "--journal", self.dir / "j")
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn("line 1 is not UTF-8 text", result.err)  # Größe in the header
        self.assertIn("--encoding windows-1252", result.err)


class BadData(BatchTest):
    def test_bad_data_is_refused_naming_row_and_column_with_nothing_sent(self):
        ean = self.template("ean.json", [{"type": "barcode", "name": "code", "symbology": "ean13", "value": "{sku}",
                                          "x": 2, "y": 2, "width": 50, "height": 15, "module": 2}])
        short = self.template("short.json", [], length=10)
        good = "sku,name\nA-1,Drill\n"
        cases = [
            # name, data, extra arguments, message
            ("column missing", good, ["--tag", "{serial_no}"], 'no column "serial_no"'),
            ("fields missing", "sku,name\nA-1,Drill\nA-2\n", ["--tag", "{sku}"],
             "row 2 (line 3): 1 field where the header has 2"),
            ("two rows bad", "sku,name\nA-1\nA-2\n", ["--tag", "{sku}"],
             "row 1 (line 2): 1 field where the header has 2 (and 1 more bad row)"),
            ("preview not PNG", good, ["--preview", self.dir / "sheet.jpg"], "the preview is written as a PNG"),
            ("tape with its unit", good, ["--tape", "30mm"], "no tape is 30 mm wide"),
            ("code page", "sku,name\nA-1,日本\n", ["--tag", "{name}"], "row 1 (line 2), column name"),
            ("too long for the tag", "sku,name\nA-1," + "x" * 113 + "\n", ["--tag", "{name}"],
             "longer than the tag"),
            ("not hexadecimal", "sku,name\nA-1,Drill\n", ["--tag-hex", "{name}"], "is not hexadecimal data"),
            ("barcode cannot hold it", "sku,name\n12AB,Drill\n", ["--template", ean], "row 1 (line 2): element \"code\""),
            ("label shorter than high", good, ["--template", short], "shorter than"),
            ("open quote", 'sku,name\n"A-1,Drill\n', [], "never closed"),
            ("not UTF-8", b"sku,name\nA-1,Dr\xffll\n", [], "line 2 is not UTF-8"),
            ("unknown encoding", good, ["--encoding", "klingon"], 'is not an encoding that this system knows'),
            ("bytes the encoding lacks", b"sku,name\nA-1,Dr\x81ll\n", ["--encoding", "windows-1252"],
             "line 2 is not text in windows-1252"),
            ("JSON lines in an encoding", '{"sku": "A-1"}\n', ["--encoding", "windows-1252"], "is for CSV"),
            ("not a JSON object", '{"sku": "A-1", "name": "Drill"}\n[1, 2]\n', [], "row 2 (line 2): not a JSON object"),
            ("nested JSON value", '{"sku": {"a": 1}}\n', [], 'the value of "sku" is not'),
            ("header only", "sku,name\n", [], "no rows"),
            ("empty", "", [], "empty"),
            ("duplicate column", "sku,sku\nA,B\n", [], 'names the column "sku" twice'),
        ]
        for name, data, extra, message in cases:
            with self.subTest(name):
                path = self.write("data.csv", data)
                trace = self.dir / "trace.txt"
                template = [] if "--template" in extra else ["--template", LABEL]
                args = ["--printer", f"sim:out={self.dir / 'labels'}", "batch", path, *template,
                        "--journal", self.dir / "journal", *extra]
                result = run(*args, env={"LXFILO_TRACE": str(trace)})
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn(message, result.err)
                self.assertFalse(trace.exists() and trace.stat().st_size > 0, f"{name}: something was sent")
                self.assertFalse((self.dir / "journal").exists(), f"{name}: a journal was started")

    def test_a_row_refused_on_the_loaded_tape_leaves_no_journal(self):
        # Without a tape in the template the rows are checked once the loaded
        # tape is known: the corrected data must then start afresh.
        tapeless = self.write("tapeless.json", json.dumps({
            "zizire_template": 1, "length": 60, "font": "DejaVu Sans",
            "elements": [{"type": "barcode", "name": "code", "symbology": "ean13", "value": "{sku}",
                          "x": 2, "y": 2, "width": 50, "height": 15, "module": 2}]}))
        args = ["--printer", f"sim:out={self.dir / 'labels'}", "batch", self.dir / "data.csv", "--template", tapeless,
                "--counters", self.dir / "c.json"]
        self.write("data.csv", "sku\n12AB\n")
        result = run(*args)
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn('row 1 (line 2): element "code"', result.err)
        self.assertFalse((self.dir / "data.csv.journal").exists(), "a journal was started")
        self.assertFalse((self.dir / "labels").exists(), "a label was printed")
        self.write("data.csv", "sku\n400638133393\n")
        self.expect(run(*args), EXIT_OK)

    def test_option_mistakes_are_refused_with_nothing_sent(self):
        data = self.write("data.csv", "sku,name\nA-1,Drill\n")
        cases = [
            ([], "give --template"),
            (["--template", self.dir / "missing.json"], "missing.json"),
            (["--template", self.write("cut.json", '{"zizire_template": 1, "tape": 24')], "is not JSON"),
            (["--template", LABEL, "--tag", "{sku}", "--tag-hex", "{sku}"], "give the tag data once"),
            (["--template", LABEL, "--lock", "written"], "without tag data"),
            (["--template", LABEL, "--tag", "{sku}", "--lock", "3-30"], "is not written, none or blocks"),
            (["--template", LABEL, "--retries", "0"], "--retries is a number from 1 to 100"),
            (["--template", LABEL, "--delimiter", ",,"], "is not one character"),
            (["--template", LABEL, "--set", "=x"], "is not column=value"),
            (["--template", LABEL, "--reprint-unknown"], "goes with --resume"),
            (["--template", LABEL, "--tape", "24", "--tag", "{sku}"], None),  # the template's own tape: fine
            (["--template", LABEL, "--tape", "12"], "the template is for 24 mm tape"),
            (["--template", LABEL, "--key", "nope"], '--key "nope" is not a column'),
            (["--template", LABEL, "--report", self.dir / "no" / "r.csv"], "cannot write the report"),
            (["--template", LABEL, "--resume"], "there is no journal"),
            (["--template", LABEL, "--tag", "{sku"], "{sku"),
            (["--template", LABEL, "--utf8"], "--utf8 goes with --tag"),
            (["--template", LABEL, "--tag", "{ sku}"], "starts or ends with a blank"),
        ]
        for extra, message in cases:
            with self.subTest(extra=[str(e) for e in extra]):
                trace = self.dir / "trace.txt"
                if trace.exists():
                    trace.unlink()
                result = run("--printer", "sim:out=none", "batch", data, "--counters", self.dir / "c.json", *extra,
                             env={"LXFILO_TRACE": str(trace)})
                if message is None:
                    self.expect(result, EXIT_OK)
                    (self.dir / "data.csv.journal").unlink()
                    continue
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn(message, result.err)
                self.assertFalse(trace.exists() and trace.stat().st_size > 0, "something was sent")

    def test_skip_bad_rows_prints_the_others(self):
        out = self.dir / "labels"
        data = self.write("data.csv", "sku,name\nA-1,Drill\nA-2,日本\nA-3,Saw\n")
        result = run("--printer", f"sim:out={out}", "batch", data, "--template", LABEL, "--tag", "{name}",
                     "--skip-bad-rows", "--report", self.dir / "r.csv", "--counters", self.dir / "c.json")
        self.expect(result, EXIT_OK)
        self.assertIn("skipped: row 2 (line 3), column name", result.err)
        labels = json.loads((out / "manifest.json").read_text())["labels"]
        self.assertEqual([tag_text(l) for l in labels], ["Drill", "Saw"])
        report = list(csv.DictReader(io.StringIO((self.dir / "r.csv").read_text())))
        self.assertEqual([r["result"] for r in report], ["printed", "bad", "printed"])

    def test_a_journal_of_other_data_or_another_template_is_refused(self):
        data = self.write("data.csv", "sku,name\nA-1,Drill\n")
        other = self.template("other.json", [])
        args = ["batch", data, "--counters", self.dir / "c.json"]
        self.expect(run("--printer", "sim:out=none", *args, "--template", LABEL, "--tag", "{sku}"), EXIT_OK)
        again = run("--printer", "sim:out=none", *args, "--template", LABEL, "--tag", "{sku}")
        self.expect(again, EXIT_BAD_INPUT)
        self.assertIn("is there already", again.err)
        # The same data and tag read otherwise: before the data changes.
        for name, change in [("template", lambda: ["--template", other, "--tag", "{sku}"]),
                             ("tag as UTF-8", lambda: ["--template", LABEL, "--tag", "{sku}", "--utf8"]),
                             ("encoding", lambda: ["--template", LABEL, "--tag", "{sku}", "--encoding", "latin-1"]),
                             ("data", lambda: (self.write("data.csv", "sku,name\nA-9,Drill\n"),
                                               ["--template", LABEL, "--tag", "{sku}"])[1]),
                             ("tag", lambda: ["--template", LABEL, "--tag", "{name}"])]:
            with self.subTest(name):
                trace = self.dir / "trace.txt"
                result = run("--printer", "sim:out=none", *args, *change(), "--resume",
                             env={"LXFILO_TRACE": str(trace)})
                self.expect(result, EXIT_BAD_INPUT)
                self.assertIn("belongs to another batch", result.err)
                self.assertFalse(trace.exists() and trace.stat().st_size > 0, "something was sent")

    def test_an_unfinished_last_line_is_dropped_on_resume(self):
        out = self.dir / "labels"
        data = self.write("data.csv", "sku,name\nA-1,Drill\nA-2,Saw\n")
        args = ["--printer", f"sim:out={out}", "batch", data, "--template", LABEL, "--tag", "{sku}",
                "--counters", self.dir / "c.json"]
        self.expect(run(*args), EXIT_OK)
        journal_path = self.dir / "data.csv.journal"
        lines = journal_path.read_text().splitlines(keepends=True)
        # A power cut in the middle of row 2's outcome: row 2 reads as sent,
        # with a label (a new printer here) that no longer shows its tag.
        journal_path.write_text("".join(lines[:-1]) + lines[-1][:10])
        result = run(*args, "--resume")
        self.expect(result, EXIT_UNKNOWN_ROWS)
        final = last_events(journal(journal_path)[1])
        self.assertEqual(final[1]["event"], "printed")
        self.assertEqual(final[2]["event"], "unknown")
        self.assertIn("unknown", result.out)


@unittest.skipUnless(LINUX, "a pseudo-terminal")
class Progress(BatchTest):
    def test_a_bar_on_a_terminal_and_lines_otherwise(self):
        import pty
        data = self.write("data.csv", csv_rows(3))
        args = [str(cli_support.TOOL), "--printer", "sim:out=none", "batch", str(data), "--template", str(LABEL),
                "--counters", str(self.dir / "c.json")]
        controller, terminal = pty.openpty()
        process = subprocess.Popen(args, stdout=terminal, stderr=subprocess.DEVNULL)
        os.close(terminal)
        shown = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(controller)
        self.assertEqual(process.wait(timeout=60), EXIT_OK)
        text = shown.decode()
        self.assertIn("\r[##########....................] 1/3", text)
        self.assertIn("\r[##############################] 3/3", text)
        self.assertIn("labels/min", text)
        self.assertIn("left", text)
        self.assertNotIn("row 1 (line 2)", text)

        plain = run("--printer", "sim:out=none", "batch", data, "--template", LABEL, "--counters", self.dir / "c.json",
                    "--journal", self.dir / "j2")
        self.expect(plain, EXIT_OK)
        self.assertEqual([line.split(":")[0] for line in plain.out.splitlines() if line.startswith("row")],
                         ["row 1 (line 2) (SKU-0001)", "row 2 (line 3) (SKU-0002)", "row 3 (line 4) (SKU-0003)"])
        self.assertNotIn("\r", plain.out)


class Preview(BatchTest):
    def test_contact_sheet_without_a_printer(self):
        data = self.write("data.csv", csv_rows(5))
        sheet = self.dir / "sheet.png"
        trace = self.dir / "trace.txt"
        result = run("--json", "batch", data, "--template", LABEL, "--tag", "{sku}", "--preview", sheet,
                     "--preview-rows", "4", env={"LXFILO_TRACE": str(trace)})
        self.expect(result, EXIT_OK)
        self.assertEqual(result.json()["previewed"], 4)
        self.assertFalse(trace.exists())
        decoded = subprocess.run(["zbarimg", "-q", "--raw", "-Sdisable", "-Scode128.enable", sheet],
                                 capture_output=True, text=True).stdout.split()
        self.assertEqual(sorted(decoded), [f"SKU-{n:04d}" for n in range(1, 5)])


class ManySheets(BatchTest):
    def test_a_preview_of_many_rows_is_several_sheets(self):
        data = self.write("data.csv", csv_rows(31))
        sheet = self.dir / "sheet.png"
        result = run("--json", "batch", data, "--template", LABEL, "--tag", "{sku}", "--preview", sheet,
                     "--preview-rows", "all")
        self.expect(result, EXIT_OK)
        document = result.json()
        sheets = [self.dir / "sheet-1.png", self.dir / "sheet-2.png"]
        self.assertEqual((document["previewed"], document["sheets"], document["preview"]),
                         (31, [str(p) for p in sheets], str(sheets[0])))
        self.assertFalse(sheet.exists())
        found = []
        for path in sheets:
            found.append(sorted(subprocess.run(["zbarimg", "-q", "--raw", "-Sdisable", "-Scode128.enable", path],
                                               capture_output=True, text=True).stdout.split()))
        self.assertEqual(found, [[f"SKU-{n:04d}" for n in range(1, 31)], ["SKU-0031"]])
        # The last sheet is as tall as its one row of labels.
        self.assertLess(len(read_png(sheets[1])) * 5, len(read_png(sheets[0])))

    def test_every_sheet_is_checked_before_the_first_is_drawn(self):
        data = self.write("data.csv", csv_rows(31))
        (self.dir / "sheet-2.png").mkdir()
        result = run("batch", data, "--template", LABEL, "--tag", "{sku}", "--preview", self.dir / "sheet.png",
                     "--preview-rows", "all")
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn("sheet-2.png", result.err)
        self.assertFalse((self.dir / "sheet-1.png").exists())
        # Standard output takes one sheet only.
        piped = run("batch", data, "--template", LABEL, "--tag", "{sku}", "--preview", "-", "--preview-rows", "all")
        self.expect(piped, EXIT_BAD_INPUT)
        self.assertIn("a preview on standard output is one sheet of at most 30 labels, and 31 rows take 2 sheets",
                      piped.err)
        self.assertEqual(piped.out, "")


class PythonBatch(BatchTest):
    def setUp(self):
        super().setUp()
        sys.path.insert(0, str(HERE.parents[1] / "python"))
        os.environ["ZIZIRE_TOOL"] = str(cli_support.TOOL)
        import zizire
        self.zizire = zizire

    def tearDown(self):
        os.environ.pop("ZIZIRE_TOOL", None)
        super().tearDown()

    def test_rows_from_python_then_resumed_by_the_tool(self):
        out = self.dir / "labels"
        journal_path = self.dir / "rows.journal"
        rows = [{"sku": "P-1", "name": "Drill"}, {"sku": "P-2", "name": "Saw"}]
        seen = []
        result = self.zizire.print_batch(rows, LABEL, f"sim:out={out}", tag="{sku}", lock="written",
                                         journal=journal_path, counters=self.dir / "c.json", on_event=seen.append)
        self.assertEqual(result.summary["printed"], 2)
        self.assertEqual([(e["row"], e["event"]) for e in seen], [(1, "printed"), (2, "printed")])
        labels = json.loads((out / "manifest.json").read_text())["labels"]
        self.assertEqual([tag_text(l) for l in labels], ["P-1", "P-2"])
        self.assertEqual([e["uid"] for e in seen], [l["tag"]["uid"] for l in labels])
        # The same journal from the tool: nothing is printed again.
        data = self.write("rows.jsonl", "".join(json.dumps(r) + "\n" for r in rows))
        again = run("--printer", f"sim:out={out}", "batch", "-", "--template", LABEL, "--tag", "{sku}",
                    "--lock", "written", "--journal", journal_path, "--resume", "--format", "jsonl")
        self.assertNotEqual(again.status, EXIT_OK)  # standard input is empty here: other data
        resumed = subprocess.run([str(cli_support.TOOL), "--printer", f"sim:out={out}", "batch", "-", "--template",
                                  str(LABEL), "--tag", "{sku}", "--lock", "written", "--journal", str(journal_path),
                                  "--resume", "--format", "jsonl"],
                                 input=data.read_bytes(), capture_output=True)
        self.assertEqual(resumed.returncode, EXIT_OK, resumed.stderr.decode())
        self.assertIn(b"summary: 2 printed", resumed.stdout)
        self.assertEqual(len(json.loads((out / "manifest.json").read_text())["labels"]), 2)

    def test_a_spreadsheets_encoding_and_utf8_tag_data(self):
        out = self.dir / "labels"
        data = self.write("export.csv", "sku;name\r\nP-1;Säge\r\n".encode("cp1252"))
        result = self.zizire.print_batch(data, LABEL, f"sim:out={out}", tag="{name}", utf8=True,
                                         encoding="windows-1252", journal=self.dir / "j", counters=self.dir / "c.json")
        self.assertEqual(result.summary["printed"], 1)
        labels = json.loads((out / "manifest.json").read_text())["labels"]
        self.assertEqual(bytes.fromhex(labels[0]["tag"]["memory"]).rstrip(b"\0"), "Säge".encode())

    def test_bad_rows_raise_with_the_message(self):
        with self.assertRaises(self.zizire.BatchError) as raised:
            self.zizire.print_batch([{"sku": "P-1"}], LABEL, "sim:out=none", tag="{sku}",
                                    journal=self.dir / "j")
        self.assertEqual(raised.exception.exit_status, EXIT_BAD_INPUT)
        self.assertIn("row 1 (line 1), column name: no value for {name}", raised.exception.message)
        self.assertIsNone(raised.exception.result)


class Windows(ToolTest):
    def test_the_windows_build_refuses_batches(self):
        if not cli_support.WINE:
            self.skipTest("the Linux build has batches")
        data = self.dir / "data.csv"
        data.write_text("sku\nA\n")
        result = run("--printer", "sim:", "batch", data, "--template", LABEL)
        self.expect(result, EXIT_BAD_INPUT)
        self.assertIn("cannot print templates or batches", result.err)


if __name__ == "__main__":
    cli_support.main()
