"""Each printer's device in a process of its own: a printer that stops
answering ties up only its own jobs, and a device process that is killed
mid-label ends its job with the tag history showing the label as cut short,
the next job starting a new process."""

import csv
import io
import os
import signal
import tempfile
import threading
import time
import unittest
import urllib.request

from app_support import AppServer, label_page, manifest, sim_uri, write_pwg

TIMEOUT_S = 4  # the server's time-out of a device call in these tests


def device_processes(server):
    """The server's device processes: {printer name given to the library: pid}."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        # The parent's pid is the second field after the command's parentheses.
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        if ppid != server.process.pid or len(args) < 2 or args[1] != "worker":
            continue
        for arg in args:
            if arg.startswith("--printer="):
                found[arg[len("--printer="):]] = int(entry)
    return found


def process_of(server, folder, timeout=10):
    """The pid of the device process whose printer writes into folder."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for name, pid in device_processes(server).items():
            if "out=" + folder in name:
                return pid
        time.sleep(0.02)
    raise AssertionError("no device process for %s: %s" % (folder, device_processes(server)))


def reasons(server, printer):
    value = server.printer_attributes(printer, ["printer-state-reasons"])["printer-state-reasons"]
    return value if isinstance(value, list) else [value]


class DeviceProcessTest(unittest.TestCase):
    def setUp(self):
        self.server = AppServer(env={"ZIZIRE_APP_DEVICE_TIMEOUT": str(TIMEOUT_S)}).start()
        self.addCleanup(self.server.cleanup)
        self.labels = tempfile.mkdtemp(dir=self.server.state, prefix="labels-")
        self.pages = os.path.join(self.server.state, "pages.pwg")
        write_pwg(self.pages, [label_page(), label_page(), label_page()])

    def add(self, name, **options):
        folder = os.path.join(self.labels, name)
        self.server.add_printer(name, sim_uri(folder, tape=24, wait="real", **options))
        return folder

    def submit(self, printer, text):
        """Print-Job answers once the job has ended: it runs beside the
        test, which takes its id with job_id()."""
        submitted = {}

        def send():
            submitted["id"] = self.server.print_job(printer, self.pages, "image/pwg-raster",
                                                    '  ATTR text rfid-tag-text "%s"' % text)

        thread = threading.Thread(target=send)
        thread.start()
        self.addCleanup(thread.join)
        return thread, submitted

    def job_id(self, submission):
        thread, submitted = submission
        thread.join(60)
        self.assertGreater(submitted.get("id", 0), 0, "the job was refused")
        return submitted["id"]

    def history(self, printer):
        url = "http://127.0.0.1:%d/%s/rfid-history.csv" % (self.server.port, printer)
        with urllib.request.urlopen(url) as response:
            return list(csv.DictReader(io.StringIO(response.read().decode())))

    def rfid_page(self, printer):
        url = "http://127.0.0.1:%d/%s/rfid" % (self.server.port, printer)
        with urllib.request.urlopen(url) as response:
            return response.read().decode()

    def test_a_hung_printer_ties_up_only_its_own_jobs(self):
        names = ["hung", "a", "b", "c"]
        folders = {name: self.add(name, delay=60) for name in names}
        jobs = {name: self.submit(name, "ITEM-" + name) for name in names}
        hung = process_of(self.server, folders["hung"])
        # Stopped once its first label is out: its job is under way.
        deadline = time.time() + 10
        while len(manifest(folders["hung"])) < 1 and time.time() < deadline:
            time.sleep(0.01)
        os.kill(hung, signal.SIGSTOP)
        stopped = time.time()
        self.addCleanup(lambda: os.path.exists("/proc/%d" % hung) and os.kill(hung, signal.SIGKILL))
        for name in names[1:]:
            job = self.server.wait_job(name, self.job_id(jobs[name]))
            self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
            self.assertEqual(len(manifest(folders[name])), 3)
        # The others ended in their own time, well before the hung one's time-out.
        self.assertLess(time.time() - stopped, TIMEOUT_S - 1)
        self.assertTrue(jobs["hung"][0].is_alive(), "the hung printer's job has ended")
        job = self.server.wait_job("hung", self.job_id(jobs["hung"]))
        self.assertEqual(job["job-state"], "aborted")
        self.assertIn("device process stopped answering: no reply within %d s" % TIMEOUT_S,
                      job["job-state-message"])
        self.assertIn("offline", reasons(self.server, "hung"))
        self.assertNotIn(hung, device_processes(self.server).values())

    def test_a_device_process_killed_mid_label_cuts_the_label_short(self):
        folder = self.add("lab", delay=150)
        first = self.submit("lab", "FIRST")
        pid = process_of(self.server, folder)
        # The record before the label's print is on the disk before its tag is staged.
        journal = os.path.join(self.server.state, "lab.tag-history.csv")
        deadline = time.time() + 10
        while time.time() < deadline:
            if os.path.exists(journal):
                with open(journal) as f:
                    if "printing" in f.read():
                        break
            time.sleep(0.005)
        os.kill(pid, signal.SIGKILL)
        first = self.job_id(first)
        job = self.server.wait_job("lab", first)
        self.assertEqual(job["job-state"], "aborted")
        self.assertIn("was ended by signal 9", job["job-state-message"])
        self.assertIn("cut short", job["job-state-message"])
        shown = [(r["job"], r["label"], r["result"]) for r in self.history("lab")]
        self.assertEqual(shown, [(str(first), "1", "cut short")])
        self.assertIn("offline", reasons(self.server, "lab"))
        self.assertIn("was ended by signal 9", self.rfid_page("lab"))
        # The next job starts a new process and prints its labels.
        second = self.job_id(self.submit("lab", "SECOND"))
        job = self.server.wait_job("lab", second)
        self.assertEqual(job["job-state"], "completed", job.get("job-state-message"))
        self.assertNotEqual(process_of(self.server, folder), pid)
        self.assertEqual([r["result"] for r in self.history("lab") if r["job"] == str(second)],
                         ["written"] * 3)
        self.assertNotIn("offline", reasons(self.server, "lab"))
        self.assertNotIn("device-lost", self.rfid_page("lab"))

    def test_a_server_serves_at_most_32_printers(self):
        for i in range(32):
            self.server.add_printer("p%d" % i, sim_uri(os.path.join(self.labels, "p%d" % i)))
        refused = self.server.command("add", "-d", "p32", "-v", sim_uri(os.path.join(self.labels, "p32")),
                                      "-m", "zizire_rfid", check=False)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("at most 32 printers", self.server.read_log())
        # A printer deleted makes room again, and its device process ends.
        self.assertGreater(self.job_id(self.submit("p0", "P0")), 0)
        gone = "out=" + os.path.join(self.labels, "p0") + ","
        process_of(self.server, os.path.join(self.labels, "p0") + ",")
        self.server.command("delete", "-d", "p0")
        self.server.add_printer("p32", sim_uri(os.path.join(self.labels, "p32")))
        deadline = time.time() + 10
        while any(gone in name for name in device_processes(self.server)):
            self.assertLess(time.time(), deadline, "the deleted printer's device process still runs")
            time.sleep(0.05)


if __name__ == "__main__":
    unittest.main()
