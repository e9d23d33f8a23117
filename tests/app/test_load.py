"""Many jobs at once: every job's tag data on exactly one label, whether its
client waits for it or not, with the job's own tag text and with the RFID
preset, and PAPPL's job lists listing each job once."""

import os
import re
import subprocess
import threading
import time
import unittest

from app_support import HEAD, PRINT_JOB, AppServer, manifest, save_png, label_page, sim_uri, tag_text

SANITIZED = os.environ.get("ZIZIRE_SANITIZED") == "1"
# Clients that wait for each of their jobs, their jobs each, and the jobs of
# the client that sends them all without waiting (fewer under the sanitizers).
WAITING, EACH, UNWAITED = (4, 3, 40) if SANITIZED else (8, 4, 80)

GET_JOBS = "{\n  OPERATION Get-Jobs" + HEAD + """  ATTR keyword which-jobs %(which)s
  ATTR keyword requested-attributes job-id,job-state
}
"""


class LoadTest(unittest.TestCase):
    def setUp(self):
        self.server = AppServer().start()
        self.addCleanup(self.server.cleanup)
        self.out = os.path.join(self.server.state, "labels")
        self.server.add_printer("lab", sim_uri(self.out))
        self.page = os.path.join(self.server.state, "page.png")
        save_png(label_page(), self.page)

    def unwaited(self, texts, errors):
        """One ipptool run sending a Print-Job for each text, one after the other."""
        test = os.path.join(self.server.state, "burst.test")
        with open(test, "w") as f:
            for text in texts:
                attrs = '  ATTR text rfid-tag-text "%s"\n' % text if text else ""
                f.write(PRINT_JOB % {"format": "image/png", "attrs": attrs})
        run = subprocess.run(["ipptool", "-T", "60", "-f", self.page, self.server.uri("lab"), test],
                             capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            errors.append(run.stdout[-2000:])

    def waiting(self, texts, ids, errors):
        try:
            for text in texts:
                attrs = '  ATTR text rfid-tag-text "%s"' % text if text else ""
                job_id = self.server.print_job("lab", self.page, "image/png", attrs)
                ids.append(job_id)
                state = self.server.wait_job("lab", job_id, timeout=120)["job-state"]
                if state != "completed":
                    errors.append("job %d %s" % (job_id, state))
        except Exception as e:  # noqa: BLE001 - reported by the main thread
            errors.append(repr(e))

    def run_load(self, own_text):
        def text(client, n):
            return "C%d-%03d" % (client, n) if own_text else None
        errors, ids, threads = [], [], []
        threads.append(threading.Thread(target=self.unwaited,
                                        args=([text(99, n) for n in range(UNWAITED)], errors)))
        for client in range(WAITING):
            threads.append(threading.Thread(target=self.waiting,
                                            args=([text(client, n) for n in range(EACH)], ids, errors)))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        jobs = WAITING * EACH + UNWAITED
        # Every job ends; the printer then has nothing left.
        self.wait_idle(jobs)
        labels = manifest(self.out)
        texts = [tag_text(label) for label in labels]
        self.assertEqual(len(labels), jobs, "labels for %d jobs" % jobs)
        self.assertEqual(len(set(texts)), jobs, sorted(t for t in texts if texts.count(t) > 1)[:10])
        if own_text:
            expected = {text(99, n) for n in range(UNWAITED)} | {text(c, n) for c in range(WAITING)
                                                                 for n in range(EACH)}
            self.assertEqual(set(texts), expected)
        self.assertEqual(self.job_ids("not-completed"), [])
        listed = self.job_ids("all")
        self.assertEqual(sorted(listed), sorted(set(listed)), "a job listed twice")
        # A job prints once: every start of a job but one, in PAPPL's log,
        # has the app's word that it waits unused or left at once.
        deadline = time.time() + 5
        while True:
            log = self.server.read_log()
            starts = log.count("Starting print job.")
            left = log.count("started a second time") + log.count("was started again after it had ended")
            if starts - left == jobs or time.time() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(starts - left, jobs)
        # PAPPL lists a job twice among the ended ones only when a thread of it
        # started after its end, which the log names.
        ended = self.job_ids("completed")
        twice = sorted({j for j in ended if ended.count(j) > 1})
        named = sorted({int(m) for m in re.findall(r"Job (\d+) was started again after it had ended", log)})
        self.assertEqual(twice, named)
        self.assertEqual(sorted(set(ended)), sorted(listed))
        # A job listed twice would be freed twice when PAPPL cleans out the
        # ended jobs: the printer then keeps them (its saved state says so).
        self.assertEqual(self.saved_max_completed_jobs(0 if named else 100), 0 if named else 100)

    def saved_max_completed_jobs(self, expected, timeout=10):
        path = os.path.join(self.server.state, "zizire-printer-app.state")
        deadline = time.time() + timeout
        while True:
            with open(path) as f:
                found = re.findall(r"^MaxCompletedJobs (\d+)$", f.read(), re.M)
            value = int(found[0]) if len(found) == 1 else None
            if value == expected or time.time() > deadline:
                return value
            time.sleep(0.2)

    def wait_idle(self, jobs, timeout=120):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.job_ids("not-completed") and len(manifest(self.out)) >= jobs:
                return
            time.sleep(0.2)

    def job_ids(self, which):
        run = self.server.ipp("lab", GET_JOBS % {"which": which})
        return [group["job-id"] for group in run["Tests"][0]["ResponseAttributes"] if "job-id" in group]

    def test_jobs_with_their_own_tag_text(self):
        self.run_load(own_text=True)

    def test_jobs_with_the_rfid_preset(self):
        self.server.command("options", "-d", "lab", "-o", "rfid-preset-text=P-{serial}",
                            "-o", "rfid-preset-serial-width=5")
        self.run_load(own_text=False)


if __name__ == "__main__":
    unittest.main()
