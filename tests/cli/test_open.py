#!/usr/bin/env python3
"""The zizire tool run as a process with printer names that cannot be opened:
each mistake gives its exit status and says why, and only a device node that
the user may not open brings the udev rule and its commands. Also `zizire
printers`, over a stand-in for the kernel's USB printer folders.

    test_open.py --tool PATH [--wine WINE] [unittest arguments]

Under Wine, --wine runs the Windows tool, where some names mean other
mistakes; the rows say which.
"""
import argparse
import atexit
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from busy_node import BusyNode, without_admin_capability  # noqa: E402

TOOL = None
WINE = None
EXIT_OK, EXIT_FAILED, EXIT_BAD_INPUT, EXIT_PRINTER, EXIT_RFID, EXIT_TRANSPORT = range(6)
NOBODY = 65534
UDEV_COMMANDS = [
    "sudo usermod -a -G zizire nobody",
    "sudo udevadm control --reload-rules",
    "sudo udevadm trigger --subsystem-match=usbmisc --action=change",
]


class Result:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout.decode("utf-8", "replace")
        self.err = completed.stderr.decode("utf-8", "replace")

    def json(self):
        return json.loads(self.out)


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def can_drop_to_nobody():
    if WINE or not hasattr(os, "geteuid") or os.geteuid() != 0:
        return False
    try:
        return subprocess.run(["true"], preexec_fn=as_nobody).returncode == 0
    except (OSError, subprocess.SubprocessError):
        return False


_tool_for_nobody = None


def tool_for_nobody():
    """The tool and the libraries beside it, copied into a folder that nobody
    may read: the build tree may lie in a folder of its owner's only."""
    global _tool_for_nobody
    if _tool_for_nobody is None:
        folder = tempfile.mkdtemp(prefix="zizire-nobody-")
        os.chmod(folder, 0o755)
        atexit.register(shutil.rmtree, folder, True)
        tool = Path(TOOL)
        for entry in tool.parent.iterdir():
            if entry == tool or (entry.name.startswith("lib") and ".so" in entry.name):
                shutil.copy2(entry, folder, follow_symlinks=False)
        _tool_for_nobody = os.path.join(folder, tool.name)
    return _tool_for_nobody


def run(*args, env=None, cwd=None, nobody=False, preexec=None):
    command = ([WINE] if WINE else []) + [tool_for_nobody() if nobody else TOOL] + [str(a) for a in args]
    environment = dict(os.environ)
    for name in ("ZIZIRE_PRINTER", "LXFILO_TRACE", "LXFILO_SYSFS_USBMISC", "LXFILO_DEV_USB"):
        environment.pop(name, None)
    environment["WINEDEBUG"] = "-all"
    environment.update(env or {})
    def once():
        return subprocess.run(command, capture_output=True, env=environment, cwd=cwd, timeout=120,
                              preexec_fn=as_nobody if nobody else preexec)
    completed = once()
    # Under Wine, a status of 1 with no output at all is Wine failing to start
    # the program (now and then, while its server starts or stops): again.
    for _ in range(2):
        if not (WINE and completed.returncode == EXIT_FAILED and not completed.stdout and not completed.stderr):
            break
        print("note: Wine did not start the tool; running it again", file=sys.stderr)
        completed = once()
    return Result(completed)


def free_port():
    """A loopback port that was just free; nobody listens on it once closed."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class OpenTest(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="zizire-open-")
        self.dir = Path(self._folder.name)
        os.chmod(self.dir, 0o755)  # for the rows run as nobody

    def tearDown(self):
        self._folder.cleanup()

    def check(self, result, status, message, hint=None, udev=False):
        shown = f"stdout:\n{result.out}\nstderr:\n{result.err}"
        self.assertEqual(result.status, status, shown)
        self.assertIn(message, result.err, shown)
        if hint:
            self.assertIn(hint, result.err, shown)
        for command in UDEV_COMMANDS:
            (self.assertIn if udev else self.assertNotIn)(command, result.err, shown)
        if not udev:
            self.assertNotIn("udev", result.err, shown)


class Mistakes(OpenTest):
    def test_each_mistake_says_why_with_its_exit_status(self):
        port = free_port()
        blocker = self.dir / "a-file"
        blocker.write_text("keep me")
        sim_help = "zizire-printer-sim --help lists"
        listing = "zizire printers lists"
        # name, exit status, message after 'cannot open the printer "NAME": ', hint
        rows = [
            ("sim:bogus=1", EXIT_BAD_INPUT,
             'unknown simulator option "bogus"; the options are tape, media, tags, uids, out,', sim_help),
            ("sim:tags=17", EXIT_BAD_INPUT, "tags=17 is out of range: 0 to 16", sim_help),
            ("sim:tape=wide", EXIT_BAD_INPUT, 'bad value for tape: "wide" (a number from 1 to 255)', sim_help),
            ("sim:fault=loud", EXIT_BAD_INPUT, 'bad value for fault: "loud" (fault=KIND)', sim_help),
            (f"sim:out={blocker}/labels", EXIT_BAD_INPUT,
             f"the output folder {blocker}/labels cannot be made: {blocker} is not a folder", "sim:out=none"),
            (f"tcp:{port}", EXIT_TRANSPORT, f"connection refused: 127.0.0.1:{port}", "zizire-printer-sim --tcp PORT"),
            ("tcp:localhost", EXIT_BAD_INPUT, 'bad TCP address "localhost"', "printer names:"),
            ("tcp:127.0.0.1:70000", EXIT_BAD_INPUT,
             'bad TCP address "127.0.0.1:70000": tcp:PORT or tcp:HOST:PORT, PORT 1 to 65535', "printer names:"),
            ("usb:lp0", EXIT_BAD_INPUT, 'unknown kind of printer name "usb:"; the kinds are sim:, tcp:, unix: and dev:',
             "printer names:"),
        ]
        missing = self.dir / "lp9"
        if WINE:
            rows += [
                ("/dev/usb/lp9", EXIT_BAD_INPUT,
                 '"/dev/usb/lp9" is not a device path: on Windows a device path begins with \\\\?\\ or \\\\.\\',
                 "printer names:"),
                ("QD-620RF", EXIT_BAD_INPUT, 'no USB printer of model "QD-620RF"; no USB printers found', listing),
                ("dev:\\\\.\\pipe\\zizire-none", EXIT_BAD_INPUT, "no such device: \\\\.\\pipe\\zizire-none",
                 listing),
                ("unix:/tmp/printer.sock", EXIT_BAD_INPUT, "unix sockets are not offered on Windows", "printer names:"),
            ]
        else:
            rows += [
                (str(missing), EXIT_BAD_INPUT, f"no such device: {missing}", listing),
                (f"dev:{missing}", EXIT_BAD_INPUT, f"no such device: {missing}", listing),
                (str(blocker), EXIT_BAD_INPUT, f"{blocker} is a regular file, not a printer's device node", listing),
                (str(self.dir), EXIT_BAD_INPUT, f"{self.dir} is a folder, not a printer's device node", listing),
                (f"unix:{self.dir}/none.sock", EXIT_BAD_INPUT, f"no such socket: {self.dir}/none.sock", None),
            ]
            if not Path("/dev/usb/lp9").exists():
                rows.append(("/dev/usb/lp9", EXIT_BAD_INPUT, "no such device: /dev/usb/lp9", listing))
        for name, status, message, hint in rows:
            with self.subTest(name=name):
                result = run("--printer", name, "status", cwd=self.dir)
                self.check(result, status, f'cannot open the printer "{name}": {message}', hint)
        self.assertEqual(blocker.read_text(), "keep me")
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["a-file"])  # the checks leave nothing

    def test_a_server_that_does_not_accept_in_time(self):
        # A listening socket whose queue is full leaves a new connection
        # waiting: its backlog of 0 holds one connection, a second fills it.
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(0)
        port = server.getsockname()[1]
        waiting = [socket.create_connection(("127.0.0.1", port)), socket.socket()]
        waiting[1].setblocking(False)
        try:
            waiting[1].connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        try:
            result = run("--printer", f"tcp:{port}", "status")
        finally:
            for connection in waiting + [server]:
                connection.close()
        self.check(result, EXIT_TRANSPORT,
                   f'cannot open the printer "tcp:{port}": connection timed out after 3 s: 127.0.0.1:{port}',
                   "is the host on and reachable")

    def test_json_carries_the_reason_and_the_status(self):
        result = run("--json", "--printer", "sim:tags=17", "inventory")
        self.assertEqual(result.status, EXIT_BAD_INPUT)
        error = result.json()["error"]
        self.assertEqual(error["message"], 'cannot open the printer "sim:tags=17": tags=17 is out of range: 0 to 16')
        self.assertEqual(error["exit_status"], EXIT_BAD_INPUT)
        self.assertIn("zizire-printer-sim --help", error["hint"])

    def test_a_sim_printer_opens_when_its_folder_can_be_made(self):
        result = run("--printer", f"sim:out={self.dir}/new/labels", "status", cwd=self.dir)
        self.assertEqual(result.status, EXIT_OK, result.err)
        self.assertFalse((self.dir / "new").exists())  # made at the first label, not at open


class AsAnotherUser(OpenTest):
    """Rows that need a user other than root: the tests run as root and the
    tool as nobody."""

    def setUp(self):
        super().setUp()
        if not can_drop_to_nobody():
            self.skipTest("needs root on Linux, to run the tool as nobody")

    def test_a_node_the_user_may_not_open_gives_the_udev_rule_and_its_commands(self):
        node = self.dir / "lp0"
        try:
            os.mknod(node, 0o600 | 0o020000, os.makedev(1, 3))  # a character device, as /dev/null, for root only
        except OSError as error:
            self.skipTest(f"cannot make a device node here: {error}")
        for name in (str(node), f"dev:{node}"):
            with self.subTest(name=name):
                result = run("--printer", name, "status", cwd=self.dir, nobody=True)
                self.check(result, EXIT_BAD_INPUT,
                           f'cannot open the printer "{name}": permission denied: {node} (crw-------, group root)',
                           "60-zizire.rules", udev=True)

    def test_an_output_folder_the_user_may_not_write(self):
        folder = self.dir / "labels"
        folder.mkdir(mode=0o755)  # root's
        result = run("--printer", f"sim:out={folder}", "status", cwd=self.dir, nobody=True)
        self.check(result, EXIT_BAD_INPUT,
                   f'cannot open the printer "sim:out={folder}": the output folder {folder} cannot be written: '
                   "Permission denied", "sim:out=none")
        self.assertEqual(list(folder.iterdir()), [])


class Printers(OpenTest):
    def fake_usb_printers(self):
        """lp0: QD-620RF, a node anybody may open; lp1: QD-500, a node for root
        only; lp2: no device ID and no node. As the kernel lays them out, as far
        as lxfilo reads them."""
        sysfs, dev = self.dir / "sys", self.dir / "dev"
        for entry, device_id in (("lp0", "MFG:Maker;MDL:QD-620RF;"), ("lp1", "MFG:Maker;MDL:QD-500;"), ("lp2", None)):
            (sysfs / entry / "device").mkdir(parents=True)
            if device_id:
                (sysfs / entry / "device" / "ieee1284_id").write_text(device_id)
        dev.mkdir()
        os.symlink("/dev/null", dev / "lp0")
        try:
            os.mknod(dev / "lp1", 0o600 | 0o020000, os.makedev(1, 3))
        except OSError:
            (dev / "lp1").write_text("")
            os.chmod(dev / "lp1", 0o600)
        for path in (self.dir, sysfs, dev):
            os.chmod(path, 0o755)
        return {"LXFILO_SYSFS_USBMISC": str(sysfs), "LXFILO_DEV_USB": str(dev)}, dev

    def test_printers_lists_the_usb_printers_the_simulator_and_the_servers(self):
        if WINE:
            result = run("printers")
            self.assertEqual(result.status, EXIT_OK, result.err)
            self.assertIn("USB printers:\r\n  none found (a USB printer appears while", result.out)  # Wine has no USB printing interfaces
            self.assertIn("sim:", result.out)
            self.assertIn("tcp:[HOST:]PORT", result.out)
            self.assertNotIn("unix:PATH", result.out)
            # What the system would list comes from lxfilo's table of interfaces:
            # one that is not there now.
            path = "\\\\.\\pipe\\zizire-no-printer"
            table = self.dir / "interfaces.txt"
            table.write_text(f"{path}\tMFG:Maker;MDL:QD-620RF;\n")
            env = {"LXFILO_USBPRINT_TABLE": str(table)}
            result = run("--json", "printers", env=env)
            self.assertEqual(result.status, EXIT_OK, result.err)
            self.assertEqual(result.json()["usb_printers"], [
                {"node": path, "model": "QD-620RF", "may_open": False, "access": "gone",
                 "names": ["QD-620RF", "dev:" + path]}])
            result = run("--printer", "QD-620RF", "status", env=env)
            self.check(result, EXIT_BAD_INPUT, f"no such device: {path}", "zizire printers")
            return
        env, dev = self.fake_usb_printers()
        result = run("--json", "printers", env=env)
        self.assertEqual(result.status, EXIT_OK, result.err)
        document = result.json()
        self.assertEqual(document["usb_printers"], [
            {"node": f"{dev}/lp0", "model": "QD-620RF", "may_open": True, "access": None,
             "names": ["QD-620RF", f"{dev}/lp0"]},
            {"node": f"{dev}/lp1", "model": "QD-500", "may_open": True, "access": None,
             "names": ["QD-500", f"{dev}/lp1"]},
            {"node": f"{dev}/lp2", "model": None, "may_open": False, "access": f"no such device: {dev}/lp2",
             "names": [f"{dev}/lp2"]},
        ])
        self.assertEqual([p["name"] for p in document["other_printers"]], ["sim:", "tcp:[HOST:]PORT", "unix:PATH"])
        # A model that the list names opens the printer.
        self.assertEqual(run("--printer", "QD-620RF", "status", "--no-tape", env=env).status, EXIT_TRANSPORT)
        result = run("--printer", "QD-700", "status", env=env)
        self.check(result, EXIT_BAD_INPUT, f'no USB printer of model "QD-700"; found: QD-620RF at {dev}/lp0, '
                                           f"QD-500 at {dev}/lp1, no model at {dev}/lp2", "zizire printers")

    def test_printers_says_which_the_user_may_not_open_and_what_to_do(self):
        if not can_drop_to_nobody():
            self.skipTest("needs root on Linux, to run the tool as nobody")
        env, dev = self.fake_usb_printers()
        result = run("printers", env=env, nobody=True, cwd=self.dir)
        self.assertEqual(result.status, EXIT_OK, result.err)
        lines = result.out.splitlines()
        self.assertIn(f"  {dev}/lp0  model QD-620RF  you may open it: --printer QD-620RF or --printer {dev}/lp0",
                      lines)
        self.assertTrue(any(line.startswith(f"  {dev}/lp1  model QD-500  you may not open it: permission denied: "
                                            f"{dev}/lp1 (") for line in lines), result.out)
        for command in UDEV_COMMANDS:
            self.assertIn(command, result.out)


@unittest.skipUnless(sys.platform.startswith("linux"), "device nodes held by another program: Linux")
class BusyNodes(OpenTest):
    """A device node that another program holds: the tool names it, and
    --wait tries again until it lets go or the seconds have passed."""

    def open_held(self, seconds, *args):
        """Runs the tool with --printer at a node held for seconds (None: until
        the end); the result, the time it took, the holder's words."""
        with BusyNode(str(self.dir), seconds=seconds) as node:
            start = time.monotonic()
            result = run("--printer", node.path, *args, preexec=without_admin_capability)
            took = time.monotonic() - start
            held = f'cannot open the printer "{node.path}": {node.path} is in use by label-holder (pid {node.pid})'
        return result, took, held

    def test_busy_open_names_the_holder_and_waits_only_when_asked(self):
        if WINE:
            self.skipTest("the Windows tool reaches no device nodes")
        result, took, held = self.open_held(None, "status", "--no-tape")
        self.check(result, EXIT_TRANSPORT, held, "give --wait[=SECONDS] to wait for it")
        self.assertLess(took, 1)
        result, took, held = self.open_held(None, "--wait=1", "inventory")
        self.check(result, EXIT_TRANSPORT, held + " (still, after waiting 1 s)")
        self.assertGreaterEqual(took, 1)
        # A holder that lets go after a second: the tool opens the node then
        # and goes on to ask it, which nothing answers here.
        for wait in ("--wait", "--wait=30"):
            with self.subTest(wait):
                result, took, _ = self.open_held(1, wait, "status", "--no-tape")
                self.assertIn("printer: ", result.out, result.err)
                self.assertNotIn("in use by", result.err)
                self.assertLess(took, 20)

    def test_batch_waits_for_the_printer_too(self):
        if WINE:
            self.skipTest("the Windows tool reaches no device nodes")
        data = self.dir / "items.csv"
        data.write_text("sku,name\nSKU-0001,Item 1\n")
        label = Path(__file__).resolve().parents[2] / "examples" / "asset-label.json"
        batch = ["batch", data, "--template", label, "--tag", "{sku}", "--journal"]
        result, _, held = self.open_held(None, *batch, self.dir / "first.journal")
        self.check(result, EXIT_TRANSPORT, held)
        # Opened once the holder lets go: the batch goes on to ask the
        # printer for its status, which nothing answers here.
        result, _, _ = self.open_held(1, "--wait=30", *batch, self.dir / "second.journal")
        self.check(result, EXIT_TRANSPORT, "cannot read the printer's status")
        self.assertNotIn("in use by", result.err)

    def test_python_batches_wait_through_the_tool(self):
        if WINE:
            self.skipTest("the Windows tool reaches no device nodes")
        root = Path(__file__).resolve().parents[2]
        script = (
            "import sys, zizire\n"
            "wait = None if sys.argv[3] == 'none' else int(sys.argv[3])\n"
            "try:\n"
            "    zizire.print_batch([{'sku': 'A-1', 'name': 'Drill'}], sys.argv[1], sys.argv[2], tag='{sku}',\n"
            "                       journal=sys.argv[4], wait=wait)\n"
            "except zizire.BatchError as error:\n"
            "    print(error.message)\n")
        env = dict(os.environ, ZIZIRE_TOOL=TOOL, PYTHONPATH=str(root / "python"))
        for wait, words in [("none", "is in use by label-holder"), ("30", "cannot read the printer's status")]:
            with self.subTest(wait=wait), BusyNode(str(self.dir), seconds=1) as node:
                ran = subprocess.run([sys.executable, "-c", script, root / "examples" / "asset-label.json",
                                      node.path, wait, self.dir / f"{wait}.journal"], env=env, capture_output=True,
                                     text=True, timeout=60, preexec_fn=without_admin_capability)
                self.assertIn(words, ran.stdout, ran.stderr)

    def test_wait_takes_whole_seconds_only(self):
        for value in ("abc", "-1", "1.5", "86401"):
            with self.subTest(value):
                result = run("--printer", "sim:out=none", f"--wait={value}", "status")
                self.check(result, EXIT_BAD_INPUT, f"--wait={value} is no number of seconds from 0 to 86400")
        result = run("--printer", "sim:out=none", "--wait", "status", "--no-tape")
        self.assertEqual(result.status, EXIT_OK, result.err)


def main():
    global TOOL, WINE
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--server")  # given to every process test of the tool; not needed here
    known, rest = parser.parse_known_args()
    TOOL, WINE = known.tool, known.wine
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
