"""Labels whose tags refuse their data, the printer's RFID preset and the tag
history: the printer application on a simulated printer whose tags refuse
writes (refuse=UID/UID, refuse_every=N), each test with a server of its own."""

import csv
import io
import json
import os
import signal
import tempfile
import threading
import time
import unittest
import urllib.request

from app_support import AppServer, label_dots, label_page, manifest, sim_uri, tag_text, write_pwg


def journal(server, printer="lab"):
    """The records of the printer's tag history, as dictionaries."""
    path = os.path.join(server.state, printer + ".tag-history.csv")
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def black_share(path):
    dots = label_dots(path)
    return sum(map(sum, dots)) / (len(dots) * len(dots[0]))


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.server = AppServer().start()
        self.addCleanup(self.server.cleanup)
        self.labels = tempfile.mkdtemp(dir=self.server.state, prefix="labels-")
        self.pages = os.path.join(self.server.state, "three.pwg")
        write_pwg(self.pages, [label_page(), label_page(), label_page()])

    def add(self, name="lab", **options):
        folder = os.path.join(self.labels, name)
        self.server.add_printer(name, sim_uri(folder, **options))
        return folder

    def print_and_wait(self, attrs, printer="lab", server=None):
        server = server or self.server
        job_id = server.print_job(printer, self.pages, "image/pwg-raster", attrs)
        self.assertGreater(job_id, 0, "the job was refused")
        return server.wait_job(printer, job_id)


class VoidLabelsTest(ServerTest):
    def test_a_refused_tag_comes_out_void_and_its_data_goes_on_the_next_label(self):
        out = self.add(refuse_every="2")
        job = self.print_and_wait('  ATTR text rfid-tag-text "A","B","C"\n  ATTR text rfid-tag-lock "written"')
        message = job.get("job-state-message", "")
        self.assertEqual(job["job-state"], "completed", message)
        labels = manifest(out)
        # Labels 2 and 4 refuse: each comes out VOID, blank, and its page goes
        # on the label after it.
        self.assertEqual([tag_text(l) for l in labels], ["A", "", "B", "", "C"])
        self.assertEqual([l["tag"]["locked_blocks"] for l in labels], [[0], [], [0], [], [0]])
        pictures = [black_share(os.path.join(out, l["png"])) for l in labels]
        for void in (1, 3):
            self.assertGreater(pictures[void], 0.05, "a VOID label carries its mark")
            self.assertNotAlmostEqual(pictures[void], pictures[0], places=3)
        # The job's result names the void tags, and the history has every label.
        for void in (1, 3):
            self.assertIn("%s: void" % labels[void]["tag"]["uid"], message)
        last = {}
        for record in journal(self.server):
            last[int(record["label"])] = record
        self.assertEqual([(r["uid"], r["data"], r["result"]) for _, r in sorted(last.items())],
                         [(l["tag"]["uid"], text, result) for l, text, result in
                          zip(labels, "ABBCC", ["written", "void", "written", "void", "written"])])
        self.assertEqual(self.server.printer_attributes("lab", ["printer-state"])["printer-state"], 3)  # idle

    def test_three_refusals_in_a_row_stop_the_printer_with_the_pages_done(self):
        out = self.add(refuse="E004010000000002/E004010000000003/E004010000000004")
        job = self.print_and_wait('  ATTR text rfid-tag-text "A","B","C"')
        message = job.get("job-state-message", "")
        self.assertEqual(job["job-state"], "aborted", message)
        self.assertIn("3 labels in a row refused their tag data", message)
        self.assertIn("E004010000000004", message)
        labels = manifest(out)
        # Page 1 done, three VOID labels for page 2, and page 3 never started.
        self.assertEqual([tag_text(l) for l in labels], ["A", "", "", ""])
        self.assertEqual([r["result"] for r in journal(self.server) if r["result"] != "printing"],
                         ["written", "void", "void", "void"])
        attrs = self.server.printer_attributes("lab", ["printer-state", "printer-state-reasons"])
        self.assertEqual(attrs["printer-state"], 5)  # stopped
        reasons = attrs["printer-state-reasons"]
        self.assertIn("other", reasons if isinstance(reasons, list) else [reasons])
        # The job is not started again: nothing more comes out.
        time.sleep(1)
        self.assertEqual(len(manifest(out)), 4)


    def test_a_lock_that_fails_after_the_write_leaves_the_data_on_a_void_tag(self):
        out = self.add(refuse_lock="E004010000000002")
        job = self.print_and_wait('  ATTR text rfid-tag-text "A","B","C"\n  ATTR text rfid-tag-lock "written"')
        message = job.get("job-state-message", "")
        self.assertEqual(job["job-state"], "completed", message)
        labels = manifest(out)
        # Label 2 took "B" but not its lock: it comes out VOID with the data
        # on it, and "B" goes again, locked, on label 3.
        self.assertEqual([tag_text(l) for l in labels], ["A", "B", "B", "C"])
        self.assertEqual([l["tag"]["locked_blocks"] for l in labels], [[0], [], [0], [0]])
        self.assertGreater(black_share(os.path.join(out, labels[1]["png"])), 0.05, "label 2 is VOID")
        self.assertIn("E004010000000002: lock failed (the void tag holds the data", message)
        results = [(r["uid"], r["data"], r["result"]) for r in journal(self.server) if r["result"] != "printing"]
        self.assertEqual(results, [(l["tag"]["uid"], text, result) for l, text, result in
                                   zip(labels, "ABBC", ["written", "lock failed", "written", "written"])])


class UsedTagTest(ServerTest):
    def test_a_loaded_tag_that_holds_data_stops_the_printer_until_it_is_let_through(self):
        state = os.path.join(self.server.state, "field.json")
        memory = b"KEEP".hex().upper() + "0" * 216
        with open(state, "w") as f:
            json.dump({"next_serial": 1, "tags": [{"uid": "E004015000000001", "memory": memory,
                                                   "locked_blocks": []}]}, f)
        out = self.add(state=state)
        job = self.print_and_wait('  ATTR text rfid-tag-text "A","B","C"')
        message = job.get("job-state-message", "")
        self.assertEqual(job["job-state"], "aborted", message)
        self.assertIn("the loaded label's tag E004015000000001 already holds data (KEEP), probably from a job "
                      "that failed: nothing was printed", message)
        self.assertIn("rfid-used-tag=print", message)
        self.assertEqual(manifest(out), [])
        self.assertEqual(journal(self.server), [])
        attrs = self.server.printer_attributes("lab", ["printer-state", "printer-state-reasons"])
        self.assertEqual(attrs["printer-state"], 5)  # stopped
        reasons = attrs["printer-state-reasons"]
        self.assertIn("other", reasons if isinstance(reasons, list) else [reasons])
        with urllib.request.urlopen("http://127.0.0.1:%d/lab/rfid" % self.server.port) as response:
            page = response.read().decode()
        self.assertIn("The printer is paused: label 1 (page 1): the loaded label", page)
        self.assertIn("already holds data (KEEP)", page)
        # Pre-encoded media: the printer's option lets such tags through.
        self.assertIn("rfid-used-tag=print", self.server.command("options", "-d", "lab", "-o", "rfid-used-tag=print").stdout)
        self.server.command("resume", "-d", "lab")
        job = self.print_and_wait('  ATTR text rfid-tag-text "A","B","C"')
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message", ""))
        labels = manifest(out)
        self.assertEqual([(l["tag"]["uid"], tag_text(l)) for l in labels][0], ("E004015000000001", "A"))
        self.assertEqual([tag_text(l) for l in labels], ["A", "B", "C"])


class PresetTest(ServerTest):
    def test_the_preset_serial_goes_on_across_a_restart_and_is_never_given_twice(self):
        out = self.add()
        shown = self.server.command("options", "-d", "lab", "-o", "rfid-preset-text='T-{serial}/{page}'",
                                    "-o", "rfid-preset-serial-prefix=S", "-o", "rfid-preset-serial-width=4",
                                    "-o", "rfid-preset-serial-start=7", "-o", "rfid-preset-lock=written").stdout
        self.assertIn("rfid-preset-text=T-{serial}/{page}", shown)
        # A bad value is refused and changes nothing.
        bad = self.server.command("options", "-d", "lab", "-o", "rfid-preset-text={uid}", check=False)
        self.assertNotEqual(bad.returncode, 0)
        self.assertIn("{uid}", bad.stderr)
        self.assertIn("rfid-preset-text=T-{serial}/{page}", self.server.command("options", "-d", "lab").stdout)

        job = self.print_and_wait("")
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        # A job with tag data of its own leaves the preset and its counter alone.
        job = self.print_and_wait('  ATTR text rfid-tag-text "OWN"')
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        before = manifest(out)
        self.assertEqual(before[0]["tag"]["locked_blocks"], [0, 1, 2])
        self.assertEqual(self.server.stop(), 0)

        second = AppServer(state=self.server.state).start()
        self.addCleanup(second.stop)
        job = self.print_and_wait("", server=second)
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        # (The simulated printer of the second server goes on with the manifest.)
        after = manifest(out)
        self.assertEqual(after[:len(before)], before)
        self.assertEqual([l["number"] for l in after], list(range(1, len(after) + 1)))
        texts = [tag_text(l) for l in after]
        self.assertEqual(texts, ["T-S0007/1", "T-S0008/2", "T-S0009/3", "OWN", "OWN", "OWN",
                                 "T-S0010/1", "T-S0011/2", "T-S0012/3"])


class HistoryTest(ServerTest):
    def test_a_job_that_a_crash_cut_short_shows_with_its_labels(self):
        out = self.add(delay="100", wait="real")
        # PWG raster is printed while it arrives: the request is answered when
        # the job has ended, so it is sent from a thread of its own.
        sent = []
        sender = threading.Thread(target=lambda: sent.append(
            self.server.print_job("lab", self.pages, "image/pwg-raster", '  ATTR text rfid-tag-text "A","B","C"')))
        sender.start()
        deadline = time.time() + 30
        # Killed while the second label prints.
        while time.time() < deadline and not any(r["label"] == "2" for r in journal(self.server)):
            time.sleep(0.005)
        os.kill(self.server.process.pid, signal.SIGKILL)
        self.server.process.wait()
        sender.join()
        job_id = 1  # the printer's first job
        printed = {l["tag"]["uid"]: tag_text(l) for l in manifest(out)}
        self.assertTrue(printed, "the server was killed before its first label")
        # Every label that came out has its records, synced before the crash:
        # its "printing" one at least, and its text where it got "written".
        records = journal(self.server)
        self.assertLessEqual(set(printed), {r["uid"] for r in records})
        for record in records:
            if record["result"] == "written":
                self.assertEqual(printed.get(record["uid"]), record["data"])
        # A new server shows the job with those labels; the label under way
        # when the server died is "cut short".
        second = AppServer(state=self.server.state).start()
        self.addCleanup(second.stop)
        with urllib.request.urlopen("http://127.0.0.1:%d/lab/rfid-history.csv" % second.port) as response:
            self.assertEqual(response.headers["Content-Type"], "text/csv")
            history = list(csv.DictReader(io.StringIO(response.read().decode())))
        shown = {r["uid"]: r["result"] for r in history if r["job"] == str(job_id)}
        self.assertLessEqual(set(printed), set(shown))
        self.assertLessEqual(set(shown.values()), {"written", "cut short"})
        self.assertIn("cut short", shown.values())

if __name__ == "__main__":
    unittest.main()
