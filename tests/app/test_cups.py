"""Tag data from lp through the system's print service: a private cupsd on
loopback (its own configuration, port, spool and state in a temporary
folder, no browsing, no DNS-SD), a queue made by the app's cups-queue
command, and jobs printed with lp, each test with a server of its own."""

import os
import subprocess
import time
import unittest

from app_support import APP, AppServer, label_page, manifest, save_png, sim_uri, tag_text
from cups_support import PrivateCupsd


class CupsFixture(unittest.TestCase):
    """A server with the printer lab, a private cupsd and a picture."""
    server_options = ()

    def setUp(self):
        self.server = AppServer(options=self.server_options)
        self.addCleanup(self.server.cleanup)
        if self.server_options:
            made = subprocess.run([APP, "passwd", "--state-dir", self.server.state, "-o", "auth-file=web-users",
                                   "alice"], input="secret\n", capture_output=True, text=True, timeout=30)
            self.assertEqual(made.returncode, 0, made.stderr)
        self.server.start()
        self.cupsd = PrivateCupsd().start()
        self.addCleanup(self.cupsd.cleanup)
        self.out = os.path.join(self.server.state, "labels")
        self.server.add_printer("lab", sim_uri(self.out))
        self.picture = os.path.join(self.server.state, "label.png")
        save_png(label_page(), self.picture)

    def app(self, *args):
        return subprocess.run([APP, args[0], "--state-dir", self.server.state] + list(args[1:]), capture_output=True,
                              text=True, timeout=60, env=dict(os.environ, CUPS_SERVER=self.cupsd.server))

    def wait_labels(self, count, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline and len(manifest(self.out)) < count:
            time.sleep(0.1)
        return manifest(self.out)


class CupsQueueTest(CupsFixture):
    def test_lp_prints_through_the_queue_with_its_tag_data_or_the_preset(self):
        made = self.app("cups-queue", "-d", "lab", "-o", "queue=Labels")
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        self.assertIn("lp -d Labels", made.stdout)
        with open(os.path.join(self.cupsd.root, "ppd", "Labels.ppd")) as f:
            mandatory = [line.strip() for line in f if line.startswith("*cupsMandatory:")]
        self.assertEqual(mandatory, ['*cupsMandatory: "rfid-tag-text rfid-tag-hex rfid-tag-first-block '
                                     'rfid-tag-lock rfid-tag-check rfid-tag-ndef-uri rfid-tag-ndef-text"'])

        sent = self.cupsd.run("lp", "-d", "Labels", "-o", "rfid-tag-text='ITEM 42'", "-o", "rfid-tag-lock=written",
                              self.picture)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        labels = self.wait_labels(1)
        self.assertEqual(len(labels), 1, self.cupsd.log()[-3000:])
        self.assertEqual(tag_text(labels[0]), "ITEM 42")
        self.assertEqual(labels[0]["tag"]["locked_blocks"], [0, 1])

        # Without tag options the queue's empty defaults arrive, and the job
        # takes the printer's preset.
        self.app("options", "-d", "lab", "-o", "rfid-preset-text=LP-{serial}", "-o", "rfid-preset-serial-width=3")
        sent = self.cupsd.run("lp", "-d", "Labels", self.picture)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        labels = self.wait_labels(2)
        self.assertEqual([tag_text(l) for l in labels], ["ITEM 42", "LP-001"])
        self.assertEqual(labels[1]["tag"]["locked_blocks"], [])

    def test_the_steps_printed_make_the_same_queue(self):
        steps = self.app("cups-queue", "-d", "lab", "--print-steps")
        self.assertEqual(steps.returncode, 0, steps.stderr)
        lines = steps.stdout.splitlines()
        self.assertEqual(len(lines), 4, steps.stdout)
        self.assertEqual(lines[0], "lpadmin -p lab -E -v ipp://localhost:%d/ipp/print/lab -m everywhere" % self.server.port)
        self.assertIn("-P /tmp/lab.ppd", lines[2])
        # Run as printed, against the private cupsd and its own PPD folder.
        ppd = os.path.join(self.cupsd.root, "ppd")
        for line in lines:
            line = line.replace("/etc/cups/ppd", ppd).replace("/tmp/lab.ppd", os.path.join(self.cupsd.root, "lab.ppd"))
            done = subprocess.run(line, shell=True, capture_output=True, text=True, timeout=60,
                                  env=dict(os.environ, CUPS_SERVER=self.cupsd.server))
            self.assertEqual(done.returncode, 0, line + "\n" + done.stderr)
            if line.endswith("-m everywhere"):
                deadline = time.time() + 10
                while not os.path.exists(os.path.join(ppd, "lab.ppd")) and time.time() < deadline:
                    time.sleep(0.1)
        sent = self.cupsd.run("lp", "-d", "lab", "-o", "rfid-tag-text=STEPS", self.picture)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        labels = self.wait_labels(1)
        self.assertEqual([tag_text(l) for l in labels], ["STEPS"], self.cupsd.log()[-3000:])

    def test_without_a_server_or_printer_it_says_so(self):
        missing = self.app("cups-queue", "-d", "nosuch")
        self.assertNotEqual(missing.returncode, 0)
        self.assertIn("no printer nosuch", missing.stderr)
        self.assertEqual(self.cupsd.run("lpstat", "-p").stdout.strip(), "")


class SignedInServerTest(CupsFixture):
    """A server whose web pages and administration need a sign-in still takes
    the print service's jobs from loopback, and the queue keeps no password."""
    server_options = ("auth-file=web-users",)

    def test_lp_prints_without_a_password_in_the_queue(self):
        made = self.app("cups-queue", "-d", "lab", "-o", "queue=Labels")
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        uri = self.cupsd.run("lpstat", "-v", "Labels").stdout
        self.assertIn("ipp://localhost:%d/ipp/print/lab" % self.server.port, uri)
        self.assertNotIn("@", uri)
        self.assertNotIn("secret", uri)
        sent = self.cupsd.run("lp", "-d", "Labels", "-o", "rfid-tag-text=SIGNED-IN", self.picture)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        self.assertEqual([tag_text(l) for l in self.wait_labels(1)], ["SIGNED-IN"], self.cupsd.log()[-3000:])


if __name__ == "__main__":
    unittest.main()
