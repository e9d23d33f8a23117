"""What the printer application's tests share: a fresh server on a free
loopback port with its own state folder, IPP requests through Debian's
ipptool, and the documents and label pictures that the tests compare."""

import os
import plistlib
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import zlib

APP = os.environ.get("ZIZIRE_APP", "zizire-printer-app")
DPI = 360
TAPE_24 = {"width_mm": 24, "print_width": 320, "edge_rows": 10}
MARGIN = 14  # dots the library trims from both ends of a label


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AppServer:
    """One server; stop() ends it by its pid. The state folder outlives a
    stop, so that a second server can start on it."""

    def __init__(self, state=None, env=None, options=()):
        self.options = list(options)  # more -o NAME=VALUE for the server
        self.owns_state = state is None
        self.state = state or tempfile.mkdtemp(prefix="zizire-app-")
        self.port = free_port()
        self.env = dict(os.environ)
        self.env.update(env or {})
        self.process = None

    def start(self):
        self.log = open(os.path.join(self.state, "server.out"), "ab")
        self.process = subprocess.Popen(
            [APP, "server", "--state-dir", self.state, "-o", "server-port=%d" % self.port,
             "-o", "log-level=info", "-o", "log-file=" + os.path.join(self.state, "server.log")] +
            [arg for option in self.options for arg in ("-o", option)],
            stdout=self.log, stderr=subprocess.STDOUT, env=self.env)
        deadline = time.time() + 15
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("the server ended at start: " + self.read_log())
            # The subcommands' socket comes a moment after the TCP port.
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    pass
                with socket.socket(socket.AF_UNIX) as local:
                    local.connect(os.path.join(self.state, "zizire-printer-app.sock"))
                return self
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the server does not listen on port %d" % self.port)

    def stop(self, timeout=15):
        if self.process is None:
            return None
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()
        code = self.process.returncode
        self.process = None
        # A sanitizer build's server reports its findings as it ends.
        with open(os.path.join(self.state, "server.out"), errors="replace") as f:
            out = f.read()
        if "ERROR: AddressSanitizer" in out or "ERROR: LeakSanitizer" in out or "runtime error:" in out:
            raise AssertionError("the server's sanitizers found errors:\n" + out[-6000:])
        return code

    def cleanup(self):
        self.stop()
        if self.owns_state:
            shutil.rmtree(self.state, ignore_errors=True)

    def read_log(self):
        text = ""
        for name in ("server.out", "server.log"):
            path = os.path.join(self.state, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += f.read()
        return text

    def command(self, *args, check=True):
        """The app's own subcommand, against this server."""
        result = subprocess.run([APP, args[0], "--state-dir", self.state] + list(args[1:]),
                                capture_output=True, text=True, env=self.env, timeout=60)
        if check and result.returncode != 0:
            raise AssertionError("%s failed: %s%s" % (args, result.stdout, result.stderr))
        return result

    def add_printer(self, name, uri):
        self.command("add", "-d", name, "-v", uri, "-m", "zizire_rfid")

    def uri(self, printer):
        return "ipp://127.0.0.1:%d/ipp/print/%s" % (self.port, printer)

    def ipp(self, printer, test, filename=None, variables=None):
        """Runs ipptool's test text; returns the parsed plist of the run."""
        folder = tempfile.mkdtemp(dir=self.state)
        path = os.path.join(folder, "request.test")
        with open(path, "w") as f:
            f.write(test)
        args = ["ipptool", "-X", "-T", "30"]
        for key, value in (variables or {}).items():
            args += ["-d", "%s=%s" % (key, value)]
        if filename:
            args += ["-f", filename]
        result = subprocess.run(args + [self.uri(printer), path], capture_output=True, timeout=120)
        return plistlib.loads(result.stdout)

    def print_job(self, printer, filename, fmt, job_attributes=""):
        """Print-Job; the job's id (0 when refused)."""
        run = self.ipp(printer, PRINT_JOB % {"format": fmt, "attrs": job_attributes}, filename)
        for group in run["Tests"][0]["ResponseAttributes"]:
            if "job-id" in group:
                return group["job-id"]
        return 0

    def job(self, printer, job_id):
        run = self.ipp(printer, GET_JOB % {"id": job_id})
        attrs = {}
        for group in run["Tests"][0]["ResponseAttributes"]:
            attrs.update(group)
        if isinstance(attrs.get("job-state"), int):
            attrs["job-state"] = JOB_STATES.get(attrs["job-state"], attrs["job-state"])
        return attrs

    def wait_job(self, printer, job_id, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            attrs = self.job(printer, job_id)
            if attrs.get("job-state") in ("completed", "aborted", "canceled"):
                return attrs
            time.sleep(0.1)
        raise AssertionError("job %d did not end: %s" % (job_id, attrs))

    def printer_attributes(self, printer, names=("all",)):
        requested = ",".join('"%s"' % n for n in names)
        run = self.ipp(printer, GET_PRINTER % {"names": requested})
        attrs = {}
        for group in run["Tests"][0]["ResponseAttributes"]:
            attrs.update(group)
        return attrs


JOB_STATES = {3: "pending", 4: "pending-held", 5: "processing", 6: "processing-stopped", 7: "canceled",
              8: "aborted", 9: "completed"}

HEAD = """
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name tester
"""
PRINT_JOB = "{\n  OPERATION Print-Job" + HEAD + """  ATTR mimeMediaType document-format %(format)s
  GROUP job-attributes-tag
%(attrs)s
  FILE $filename
}
"""
GET_JOB = "{\n  OPERATION Get-Job-Attributes" + HEAD + """  ATTR integer job-id %(id)d
}
"""
GET_PRINTER = "{\n  OPERATION Get-Printer-Attributes" + HEAD + """  ATTR keyword requested-attributes %(names)s
}
"""


def sim_uri(folder, **options):
    options.setdefault("out", folder)
    options.setdefault("id", os.path.basename(folder))
    return "zizire://sim/" + ",".join("%s=%s" % kv for kv in options.items())


# ---- documents ----

def label_page(width_mm=24, length_mm=50):
    """A grey page of a label, 0 black, with shapes that show its
    orientation: a block at the top left, a bar along the right and a cross."""
    from PIL import Image, ImageDraw
    # As PAPPL sizes a page of the media: whole dots at 360 dpi.
    w = int(width_mm * DPI / 25.4)
    h = int(length_mm * DPI / 25.4)
    image = Image.new("L", (w, h), 255)
    draw = ImageDraw.Draw(image)
    draw.rectangle([30, 40, 130, 200], fill=0)
    draw.rectangle([w - 60, 60, w - 30, h - 60], fill=0)
    draw.line([40, h - 300, w - 80, h - 60], fill=0, width=12)
    draw.line([40, h - 60, w - 80, h - 300], fill=0, width=12)
    return image


def write_pwg(path, pages, dpi=DPI, black_1=False):
    """PWG raster of grey pages, 8-bit sGray (or 1-bit black, dots below
    128), each line's bytes in runs."""
    out = bytearray(b"RaS2")
    for image in pages:
        w, h = image.size
        bits, space, line = (1, 3, (w + 7) // 8) if black_1 else (8, 18, w)
        header = bytearray(1796)
        header[0:9] = b"PwgRaster"
        struct.pack_into(">II", header, 276, dpi, dpi)
        struct.pack_into(">I", header, 340, 1)
        struct.pack_into(">II", header, 352, round(w * 72 / dpi), round(h * 72 / dpi))
        struct.pack_into(">IIIIIIIIII", header, 372, w, h, 0, bits, bits, line, 0, space, 0, 0)
        struct.pack_into(">I", header, 420, 1)
        struct.pack_into(">I", header, 452, len(pages))
        out += header
        pixels = image.convert("1", dither=0).point(lambda v: 255 - v).convert("1").tobytes() if black_1 \
            else image.tobytes()
        for y in range(h):
            row = pixels[y * line:(y + 1) * line]
            w = line
            out.append(0)  # the line once
            x = 0
            while x < w:
                run = 1
                while x + run < w and run < 128 and row[x + run] == row[x]:
                    run += 1
                out.append(run - 1)
                out.append(row[x])
                x += run
    with open(path, "wb") as f:
        f.write(out)


def save_png(image, path, dpi=DPI):
    image.save(path, dpi=(dpi, dpi))


def save_pdf(images, path, dpi=DPI):
    images[0].convert("L").save(path, "PDF", resolution=dpi, save_all=True, append_images=images[1:])


# ---- label pictures ----

def expected_label(page, tape=TAPE_24, threshold=128):
    """The label picture that the simulated printer leaves for a page: the
    tape's printed dots across (the page's middle columns), the label less
    its margins along the feed, turned a quarter clockwise, black below the
    threshold; 1 = printed."""
    w, h = page.size
    across = min(w, tape["print_width"])
    left = (w - across) // 2
    along = h - 2 * MARGIN
    pixels = page.load()
    return [[1 if pixels[left + r, MARGIN + along - 1 - c] < threshold else 0 for c in range(along)]
            for r in range(across)]


def label_dots(path):
    from PIL import Image
    image = Image.open(path).convert("L")
    w, h = image.size
    px = image.load()
    return [[1 if px[c, r] < 128 else 0 for c in range(w)] for r in range(h)]


def differing_fraction(a, b):
    if len(a) != len(b) or len(a[0]) != len(b[0]):
        return 1.0
    total = len(a) * len(a[0])
    diff = sum(1 for ra, rb in zip(a, b) for x, y in zip(ra, rb) if x != y)
    return diff / total


def manifest(folder):
    import json
    path = os.path.join(folder, "manifest.json")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return json.load(f)["labels"]


def tag_text(label):
    memory = bytes.fromhex(label["tag"]["memory"])
    return memory.split(b"\0", 1)[0].decode("cp1252")
