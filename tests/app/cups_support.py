"""A private cupsd for the tests: its own configuration, port, spool, cache,
state and logs in a temporary folder, listening on loopback only, with no
browsing and no DNS-SD; started and stopped by its pid."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from app_support import free_port

CUPSD = shutil.which("cupsd") or "/usr/sbin/cupsd"


class PrivateCupsd:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="zizire-cupsd-")
        os.chmod(self.root, 0o755)  # filters and backends run as lp
        self.port = free_port()
        self.process = None
        for sub in ("spool", "spool/tmp", "cache", "state", "log", "ppd", "ssl"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
            os.chmod(os.path.join(self.root, sub), 0o777 if sub == "spool/tmp" else 0o755)
        with open(os.path.join(self.root, "cupsd.conf"), "w") as f:
            f.write("Listen 127.0.0.1:%d\n" % self.port +
                    "Browsing Off\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
                    "LogLevel debug\nMaxLogSize 0\nDefaultAuthType None\n"
                    "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
        with open(os.path.join(self.root, "cups-files.conf"), "w") as f:
            f.write("ServerRoot %s\n" % self.root +
                    "RequestRoot %s/spool\nTempDir %s/spool/tmp\nCacheDir %s/cache\nStateDir %s/state\n"
                    % (self.root, self.root, self.root, self.root) +
                    "ErrorLog %s/log/error_log\nAccessLog %s/log/access_log\nPageLog %s/log/page_log\n"
                    % (self.root, self.root, self.root) +
                    "ServerKeychain %s/ssl\nSystemGroup root\nUser lp\nGroup lp\n" % self.root)
        self.server = "127.0.0.1:%d" % self.port

    def start(self):
        self.process = subprocess.Popen([CUPSD, "-f", "-c", os.path.join(self.root, "cupsd.conf"),
                                         "-s", os.path.join(self.root, "cups-files.conf")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        deadline = time.time() + 15
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("cupsd ended at start: " + self.log())
            if subprocess.run(["lpstat", "-h", self.server, "-r"], capture_output=True, text=True).stdout.startswith(
                    "scheduler is running"):
                return self
            time.sleep(0.1)
        raise RuntimeError("cupsd does not answer on " + self.server)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def log(self):
        path = os.path.join(self.root, "log", "error_log")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as f:
            return f.read()

    def run(self, *args):
        """A CUPS command (lpadmin, lp, lpstat, ...) against this cupsd."""
        return subprocess.run(list(args), capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, CUPS_SERVER=self.server))
