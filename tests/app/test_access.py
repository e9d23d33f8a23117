"""Who may do what on a server that other users of the machine share: the
state folder and the socket are the server's user's alone; on TCP, printing
from loopback is open to every local user and administration is not (the
server's own user, or a signed-in user of the password file). Other users'
clients run as nobody, which needs root; those tests are skipped otherwise."""

import base64
import os
import plistlib
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from app_support import APP, AppServer, HEAD, PRINT_JOB, label_page, manifest, save_png, sim_uri, tag_text

NOBODY = 65534
PASSWORD = "pw for the tests"
IS_ROOT = os.geteuid() == 0

CREATE_PRINTER = """{
  OPERATION Create-Printer
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri $uri
  ATTR name requesting-user-name tester
  ATTR keyword printer-service-type print
  ATTR uri smi55357-device-uri zizire://sim/
  ATTR keyword smi55357-driver zizire_rfid
  GROUP printer-attributes-tag
  ATTR name printer-name %(name)s
}
"""
CANCEL_JOBS = "{\n  OPERATION Cancel-Jobs" + HEAD + "}\n"


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class Client:
    """Runs ipptool, HTTP requests and subcommands as this process's user
    or as nobody, from a folder that both may read."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="zizire-access-")
        os.chmod(self.folder, 0o755)
        test.addCleanup(shutil.rmtree, self.folder, True)
        self.picture = os.path.join(self.folder, "label.png")
        save_png(label_page(), self.picture)
        os.chmod(self.picture, 0o644)

    def app_for_nobody(self):
        """The server's program and the libraries beside it, copied where nobody
        may run them: the build tree may lie in a folder of its owner's only."""
        folder = os.path.join(self.folder, "bin")
        if not os.path.isdir(folder):
            os.mkdir(folder, 0o755)
            built = os.path.dirname(os.path.abspath(APP))
            for name in os.listdir(built):
                if name == os.path.basename(APP) or (name.startswith("lib") and ".so" in name):
                    shutil.copy2(os.path.join(built, name), folder, follow_symlinks=False)
        return os.path.join(folder, os.path.basename(APP))

    def run(self, args, nobody, **kwargs):
        if nobody and args and args[0] == APP:
            args = [self.app_for_nobody()] + list(args[1:])
        return subprocess.run(args, capture_output=True, text=True, timeout=60, cwd=self.folder,
                              env=dict(os.environ, HOME=self.folder), preexec_fn=as_nobody if nobody else None,
                              **kwargs)

    def ipp(self, uri, test, nobody):
        """The status of an ipptool request."""
        path = os.path.join(self.folder, "request%d.test" % time.monotonic_ns())
        with open(path, "w") as f:
            f.write(test)
        os.chmod(path, 0o644)
        ran = self.run(["ipptool", "-X", "-T", "30", "-f", self.picture, uri, path], nobody)
        return plistlib.loads(ran.stdout.encode())["Tests"][0]["StatusCode"]

    def http(self, url, nobody, credentials=None):
        """The HTTP status of a GET."""
        script = ("import base64, sys, urllib.error, urllib.request\n"
                  "r = urllib.request.Request(sys.argv[1])\n"
                  "if len(sys.argv) > 2: r.add_header('Authorization', 'Basic ' + sys.argv[2])\n"
                  "try:\n"
                  "    print(urllib.request.urlopen(r, timeout=10).status)\n"
                  "except urllib.error.HTTPError as e:\n"
                  "    print(e.code)\n")
        args = [sys.executable, "-c", script, url]
        if credentials:
            args.append(base64.b64encode(credentials.encode()).decode())
        return int(self.run(args, nobody).stdout.strip())


class ModesTest(unittest.TestCase):
    def test_the_state_folder_and_the_socket_are_the_owners_alone(self):
        state = tempfile.mkdtemp(prefix="zizire-app-")
        self.addCleanup(shutil.rmtree, state, True)
        os.chmod(state, 0o755)  # as a folder made before, or by hand
        server = AppServer(state=state).start()
        self.addCleanup(server.cleanup)
        socket_path = os.path.join(state, "zizire-printer-app.sock")
        deadline = time.time() + 5
        while time.time() < deadline and stat.S_IMODE(os.stat(socket_path).st_mode) != 0o600:
            time.sleep(0.1)
        self.assertEqual(stat.S_IMODE(os.stat(state).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(socket_path).st_mode), 0o600)


@unittest.skipUnless(IS_ROOT, "acting as another user (nobody) needs root")
class OtherUsersTest(unittest.TestCase):
    def start(self, options=()):
        self.server = AppServer(options=list(options))
        self.addCleanup(self.server.cleanup)
        if options:
            made = subprocess.run([APP, "passwd", "--state-dir", self.server.state, "-o", "auth-file=web-users",
                                   "alice"], input=PASSWORD + "\n", capture_output=True, text=True, timeout=30)
            self.assertEqual(made.returncode, 0, made.stderr)
        self.server.start()
        self.out = os.path.join(self.server.state, "lab")
        self.server.add_printer("lab", sim_uri(self.out))
        self.client = Client(self)
        self.system = "ipp://127.0.0.1:%d/ipp/system" % self.server.port
        self.printer = self.server.uri("lab")
        self.page = "http://127.0.0.1:%d/lab/" % self.server.port

    def print_label(self, nobody, text):
        return self.client.ipp(self.printer, PRINT_JOB % {"format": "image/png",
                                                          "attrs": '  ATTR text rfid-tag-text "%s"' % text}, nobody)

    def wait_tags(self, count):
        deadline = time.time() + 30
        while time.time() < deadline and len(manifest(self.out)) < count:
            time.sleep(0.1)
        return [tag_text(label) for label in manifest(self.out)]

    def printers(self):
        return self.server.command("printers").stdout.split()

    def test_without_a_password_file_only_the_owner_administers_and_everyone_prints(self):
        self.start()
        # The socket: nobody's subcommands do not reach the server.
        added = self.client.run([APP, "add", "--state-dir", self.server.state, "-d", "evil", "-v", "zizire://sim/",
                                 "-m", "zizire_rfid"], nobody=True)
        self.assertNotEqual(added.returncode, 0)
        self.assertIn("is another user's", added.stderr)
        cancelled = self.client.run([APP, "cancel", "--state-dir", self.server.state, "-a"], nobody=True)
        self.assertNotEqual(cancelled.returncode, 0)
        # TCP on loopback: administration is the owner's.
        for nobody, status in ((True, "client-error-forbidden"), (False, "successful-ok")):
            with self.subTest(nobody=nobody):
                self.assertEqual(self.client.ipp(self.system, CREATE_PRINTER % {"name": "p%d" % nobody}, nobody),
                                 status)
                self.assertEqual(self.client.ipp(self.printer, CANCEL_JOBS, nobody), status)
                self.assertEqual(self.client.http(self.page + "rfid", nobody), 403 if nobody else 200)
                self.assertEqual(self.client.http(self.page + "rfid-history.csv", nobody), 403 if nobody else 200)
        self.assertEqual(sorted(self.printers()), ["lab", "p0"])
        self.assertIn("Refused: user 65534 is not the server's user 0", self.server.read_log())
        # Printing is open to every local user.
        self.assertEqual(self.print_label(True, "NOBODY'S"), "successful-ok")
        self.assertEqual(self.wait_tags(1), ["NOBODY'S"])

    def test_with_a_password_file_printing_from_loopback_needs_no_sign_in_and_the_rest_does(self):
        self.start(["auth-file=web-users"])
        signed = "alice:" + PASSWORD
        for nobody in (True, False):
            with self.subTest(nobody=nobody):
                self.assertEqual(self.client.ipp(self.system, CREATE_PRINTER % {"name": "q%d" % nobody}, nobody),
                                 "client-error-not-authenticated")
                for page in ("rfid", "rfid-history.csv"):
                    self.assertEqual(self.client.http(self.page + page, nobody), 401)
                    self.assertEqual(self.client.http(self.page + page, nobody, "alice:wrong"), 401)
                    self.assertEqual(self.client.http(self.page + page, nobody, signed), 200)
        self.assertEqual(self.printers(), ["lab"])
        self.assertEqual(self.print_label(True, "NO SIGN-IN"), "successful-ok")
        self.assertEqual(self.print_label(False, "OWNER"), "successful-ok")
        self.assertEqual(self.wait_tags(2), ["NO SIGN-IN", "OWNER"])


class SubcommandsTest(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="zizire-app-")
        self.addCleanup(shutil.rmtree, self.state, True)

    def app(self, *args):
        return subprocess.run([APP, args[0], "--state-dir", self.state] + list(args[1:]), capture_output=True,
                              text=True, timeout=30)

    def private_servers(self):
        """The processes of this app's binary serving a private server."""
        found = set()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if b"private-server=true" in f.read() and \
                            os.path.realpath("/proc/%s/exe" % pid) == os.path.realpath(shutil.which(APP)):
                        found.add(pid)
            except OSError:
                pass
        return found

    def test_without_a_server_no_subcommand_starts_one(self):
        before = self.private_servers()
        for args in (("add", "-d", "lab", "-v", "zizire://sim/", "-m", "zizire_rfid"), ("printers",),
                     ("jobs",), ("cancel", "-a"), ("delete", "-d", "lab"), ("submit", "-d", "lab", "x.png")):
            with self.subTest(args=args):
                ran = self.app(*args)
                self.assertEqual(ran.returncode, 1)
                self.assertIn("the server is not running", ran.stderr)
                self.assertIn("server --state-dir " + self.state, ran.stderr)
        self.assertEqual(self.private_servers() - before, set())
        # What the main loop would start is refused.
        refused = subprocess.run([APP, "server", "-o", "private-server=true"], capture_output=True, text=True,
                                 timeout=30, env=dict(os.environ, ZIZIRE_APP_STATE_DIR=self.state))
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("private-server=true is not served", refused.stderr)

    def test_delete_deletes_a_printer_and_says_when_there_is_none(self):
        server = AppServer(state=self.state).start()
        self.addCleanup(server.cleanup)
        for name in ("one", "two"):
            server.add_printer(name, sim_uri(os.path.join(self.state, name)))
        deleted = self.app("delete", "-d", "one")
        self.assertEqual(deleted.returncode, 0, deleted.stderr)
        self.assertEqual(server.command("printers").stdout.split(), ["two"])
        again = self.app("delete", "-d", "one")
        self.assertEqual(again.returncode, 1)
        self.assertIn("the server has no printer one", again.stderr)
        # It stays deleted.
        server.stop()
        server.start()
        self.assertEqual(server.command("printers").stdout.split(), ["two"])


class DeviceNodesTest(unittest.TestCase):
    def test_a_printer_on_a_block_device_is_not_added_and_the_log_says_why(self):
        server = AppServer().start()
        self.addCleanup(server.cleanup)
        disk = os.path.join(server.state, "disk")
        try:
            os.mknod(disk, 0o600 | stat.S_IFBLK, os.makedev(7, 0))
        except OSError:
            disk = "/dev/loop0"
            if not os.path.exists(disk) or not stat.S_ISBLK(os.stat(disk).st_mode):
                self.skipTest("no block device can be made (not root) or found")
        added = server.command("add", "-d", "disk", "-v", "zizire://dev" + disk, "-m", "zizire_rfid", check=False)
        self.assertNotEqual(added.returncode, 0)
        self.assertEqual(server.command("printers").stdout.split(), [])
        self.assertIn(disk + " is a block device", server.read_log())


if __name__ == "__main__":
    unittest.main()
