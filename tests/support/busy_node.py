"""A stand-in for a USB printer's device node that another program holds open,
for the tests of the tool and the Python module (Linux): a pseudo-terminal
linked at FOLDER/lp0, which a holder process opens exclusively, as a USB
printer lets only one program at a time have its node, until it lets go."""

import os
import subprocess
import sys
import termios
import tty

_HOLDER = r"""
import ctypes, fcntl, os, sys, termios, time
path, name, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
ctypes.CDLL(None).prctl(15, name.encode(), 0, 0, 0)  # PR_SET_NAME: the name /proc/PID/comm shows
fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCEXCL)
print("held", flush=True)
if seconds < 0:
    sys.stdin.read()
else:
    time.sleep(seconds)
# A pseudo-terminal keeps the flag past its last close, unlike a printer's node.
fcntl.ioctl(fd, termios.TIOCNXCL)
"""


def without_admin_capability():
    """For preexec_fn: a program started as root goes without CAP_SYS_ADMIN,
    which would let it open an exclusive terminal all the same."""
    if os.geteuid() == 0:
        import ctypes

        ctypes.CDLL(None).prctl(24, 21, 0, 0, 0)  # PR_CAPBSET_DROP, CAP_SYS_ADMIN


class BusyNode:
    """FOLDER/lp0, held by a process called name for seconds (None: until
    let_go()). pid is the holder's."""

    def __init__(self, folder, name="label-holder", seconds=None):
        self._master, slave = os.openpty()
        tty.setraw(self._master, termios.TCSANOW)
        self.path = os.path.join(folder, "lp0")
        os.symlink(os.ttyname(slave), self.path)
        os.close(slave)
        self._holder = subprocess.Popen(
            [sys.executable, "-c", _HOLDER, self.path, name, str(-1 if seconds is None else seconds)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self._holder.stdout.readline() != b"held\n":
            self.let_go()
            raise RuntimeError(f"the holder could not open {self.path}")
        self.pid = self._holder.pid

    def let_go(self):
        if not self._holder.stdin.closed:
            self._holder.stdin.close()
        self._holder.wait()
        self._holder.stdout.close()

    def close(self):
        self.let_go()
        os.close(self._master)
        os.unlink(self.path)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()
