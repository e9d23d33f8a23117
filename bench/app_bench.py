#!/usr/bin/python3
"""The printer application's own cost per label, beside Debian's printer
application for label printers (lprint), measured in one run.

Each job is a Print-Job on a fresh connection, then Get-Job-Attributes every
millisecond until the job has ended. A bare Get-Job-Attributes on a fresh
connection is the floor (the connection and one request); a job's own cost
is its time less its server's floor.

The comparison treats both servers alike: one printer each (ours on the
instant simulator, lprint's on a raw socket that takes every byte at once),
the same number of jobs each round (two), the floor measured the same way on
each, and PAPPL's state save after a job left out of every measured request
on both (an unmeasured request before each takes it), while the printer's
time is left in on both (the simulator's exchanges for ours, the socket's
writes for lprint). Our rows are a PNG label with tag data (rfid-tag-text,
rfid-tag-lock=written, and so the tag history's synced record) and the same
label without.

A second server of ours then gives the share of a real label's time: its
instant and slow simulators (delay ms a reply), PNG and PDF labels with tag
data, and each job's own cost less the time its library calls on the
printer took (the server logs them for each job).

Both get the same: a picture of about 180 000 dots (600 x 300 at 300 dpi
for lprint, 340 x 531 at 360 dpi here), log level info into a file in their
state folder, the same cores (taskset), the same client pinned apart, an
idle pause before every measured request, and medians of the rounds.

    bench/app_bench.py --app build/linux/bin/zizire-printer-app [--runs 60] [--real-runs 20] [--delay 200]

Needs python3-pil, and lprint for the comparison (left out when it is not
installed). Run as root, lprint runs as nobody, with its state in a
temporary folder.
"""

import argparse
import http.client
import os
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
import app_support  # noqa: E402

# IPP requests by hand (RFC 8010): the standard library has no IPP client,
# and ipptool waits at least a second between the polls of a job.
TAG_OPERATION, TAG_JOB, TAG_END = 0x01, 0x02, 0x03
TAG_INTEGER, TAG_TEXT, TAG_NAME, TAG_KEYWORD, TAG_URI, TAG_CHARSET, TAG_LANGUAGE, TAG_MIME = (
    0x21, 0x41, 0x42, 0x44, 0x45, 0x47, 0x48, 0x49)
TAG_BEGIN_COLLECTION, TAG_END_COLLECTION, TAG_MEMBER_NAME = 0x34, 0x37, 0x4a


def attribute(tag, name, value):
    data = struct.pack(">i", value) if isinstance(value, int) else value.encode()
    return bytes([tag]) + struct.pack(">H", len(name)) + name.encode() + struct.pack(">H", len(data)) + data


def collection(name, members):
    """A collection attribute (RFC 8010 3.1.6); members are (name, tag, value),
    a value of a list being a collection in turn."""
    data = bytes([TAG_BEGIN_COLLECTION]) + struct.pack(">H", len(name)) + name.encode() + struct.pack(">H", 0)
    for member, tag, value in members:
        data += bytes([TAG_MEMBER_NAME]) + struct.pack(">HH", 0, len(member)) + member.encode()
        if tag == TAG_BEGIN_COLLECTION:
            data += collection("", value)
        else:
            data += attribute(tag, "", value)
    return data + bytes([TAG_END_COLLECTION]) + struct.pack(">HH", 0, 0)


def media_size(width_hmm, length_hmm):
    """media-col with a custom size, in hundredths of a millimetre."""
    return collection("media-col", [("media-size", TAG_BEGIN_COLLECTION,
                                     [("x-dimension", TAG_INTEGER, width_hmm), ("y-dimension", TAG_INTEGER, length_hmm)])])


def request(operation, uri, extra=b"", job=b""):
    body = struct.pack(">BBHi", 2, 0, operation, 1) + bytes([TAG_OPERATION])
    body += attribute(TAG_CHARSET, "attributes-charset", "utf-8")
    body += attribute(TAG_LANGUAGE, "attributes-natural-language", "en")
    body += attribute(TAG_URI, "printer-uri", uri) + extra
    if job:
        body += bytes([TAG_JOB]) + job
    return body + bytes([TAG_END])


def integer_of(response, name):
    """The first integer value of the named attribute in an IPP response."""
    key = struct.pack(">H", len(name)) + name.encode() + struct.pack(">H", 4)
    at = response.find(key)
    if at < 1:
        raise RuntimeError("no %s in the response" % name)
    return struct.unpack(">i", response[at + len(key):at + len(key) + 4])[0]


class Client:
    def __init__(self, uri):
        parts = uri.split("/", 3)
        host, port = parts[2].rsplit(":", 1)
        self.path = "/" + parts[3]
        self.connection = http.client.HTTPConnection(host, int(port), timeout=60)

    def post(self, body):
        self.connection.request("POST", self.path, body=body, headers={"Content-Type": "application/ipp"})
        response = self.connection.getresponse().read()
        status = struct.unpack(">H", response[2:4])[0]
        if status > 0xff:
            raise RuntimeError("IPP status 0x%04x" % status)
        return response

    def close(self):
        self.connection.close()


def bare_request(uri, job_id):
    """A fresh connection and one request that the printer has no part in
    (Get-Job-Attributes of a job that has ended): the floor. (A
    Get-Printer-Attributes may read the printer's status first, and lprint
    waits for an answer that a raw socket never gives.)"""
    start = time.perf_counter()
    client = Client(uri)
    client.post(request(0x0009, uri, attribute(TAG_INTEGER, "job-id", job_id) +
                        attribute(TAG_KEYWORD, "requested-attributes", "job-state")))
    client.close()
    return time.perf_counter() - start


def print_and_wait(uri, document, fmt, tag_text=None, media=None):
    """Print-Job on a fresh connection, then Get-Job-Attributes every
    millisecond until the job has ended; its time and its id."""
    with open(document, "rb") as f:
        data = f.read()
    job = b""
    if tag_text:
        job = attribute(TAG_TEXT, "rfid-tag-text", tag_text) + attribute(TAG_TEXT, "rfid-tag-lock", "written")
    if media:
        job += media
    start = time.perf_counter()
    client = Client(uri)
    extra = attribute(TAG_NAME, "requesting-user-name", "bench") + attribute(TAG_MIME, "document-format", fmt)
    job_id = integer_of(client.post(request(0x0002, uri, extra, job) + data), "job-id")
    ask = request(0x0009, uri, attribute(TAG_INTEGER, "job-id", job_id) +
                  attribute(TAG_KEYWORD, "requested-attributes", "job-state"))
    while True:
        state = integer_of(client.post(ask), "job-state")
        if state >= 7:
            break
        time.sleep(0.001)
    elapsed = time.perf_counter() - start
    client.close()
    if state != 9:
        raise RuntimeError("job %d ended in state %d" % (job_id, state))
    return elapsed, job_id


class Sink:
    """A raw printer port on loopback that takes every byte at once."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self.drain, args=(connection,), daemon=True).start()

    @staticmethod
    def drain(connection):
        with connection:
            while connection.recv(1 << 16):
                pass


class Lprint:
    def __init__(self, sink_port):
        self.state = tempfile.mkdtemp(prefix="zizire-bench-lprint-")
        os.chmod(self.state, 0o777)
        self.port = app_support.free_port()
        self.prefix = []
        if os.geteuid() == 0:
            self.prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        self.env = ["env", "-i", "HOME=" + self.state, "TMPDIR=" + self.state, "PATH=/usr/bin:/bin"]
        self.process = subprocess.Popen(self.prefix + self.env + ["lprint", "server", "-o", "server-port=%d" % self.port,
                                                                  "-o", "log-level=info", "-o",
                                                                  "log-file=" + os.path.join(self.state, "server.log")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 15
        while time.time() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    break
            except OSError:
                time.sleep(0.05)
        self.run("add", "-d", "label", "-v", "socket://127.0.0.1:%d" % sink_port, "-m", "zpl_2inch-300dpi-dt")
        self.uri = "ipp://127.0.0.1:%d/ipp/print/label" % self.port

    def run(self, *args):
        subprocess.run(self.prefix + self.env + ["lprint"] + list(args), check=True, capture_output=True, timeout=60)

    def stop(self):
        os.kill(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait()
        shutil.rmtree(self.state, ignore_errors=True)


LABEL_LENGTH_MM = 37.5
MEDIA = media_size(2400, int(LABEL_LENGTH_MM * 100))


def settle():
    """Every measurement starts on idle servers: after a job PAPPL saves its
    state and ends the job's thread, which would otherwise fall on the next
    request, whichever server it goes to."""
    time.sleep(0.05)


def cpu_list(text):
    return {int(c) for c in text.split(",") if c}


def pin(pid, cpus):
    """Pins every thread of a server to the cores; threads it starts later
    inherit them."""
    subprocess.run(["taskset", "-a", "-p", "-c", cpus, str(pid)], check=True, capture_output=True)


def print_times(server_log):
    """The time of each job's library calls on the printer, in seconds, by (printer, job), from the app's log."""
    times = {}
    # PAPPL rotates a log that grows past its limit into LOG.O.
    for path in (server_log + ".O", server_log):
        if not os.path.exists(path):
            continue
        with open(path, errors="replace") as f:
            lines = f.readlines()
        for line in lines:
            m = re.search(r"\[Job (\d+)\] The printer (\S+) took ([0-9.]+) ms in the library", line)
            if m:
                times[(m.group(2), int(m.group(1)))] = float(m.group(3)) / 1000
    return times


def own_cost_rows(samples, floor, prints=None):
    """(total, library, own) medians of (time, job) samples: own is the time
    less the floor, and less the job's library time when prints is given."""
    total = statistics.median(t for t, _ in samples)
    library = statistics.median((prints or {}).get(j, 0.0) for _, j in samples)
    own = statistics.median(t - floor - ((prints or {}).get(j, 0.0)) for t, j in samples)
    return total, library, own


def print_table(title, rows, runs):
    print("\n%s\n" % title)
    print("| case | job (median of %d) | floor | in the library | own cost per label |" % runs)
    print("|---|---|---|---|---|")
    for name, total, floor, library, own in rows:
        print("| %s | %.2f ms | %.2f ms | %.2f ms | %.2f ms |" % (name, total * 1000, floor * 1000, library * 1000,
                                                                own * 1000))


def compare(options, png, lprint_png, work):
    """Ours and lprint's, like with like; the rows."""
    server = app_support.AppServer().start()
    pin(server.process.pid, options.server_cpus)
    sink = Sink()
    lprint = Lprint(sink.port) if shutil.which("lprint") else None
    if lprint:
        pin(lprint.process.pid, options.server_cpus)
    try:
        server.add_printer("label", app_support.sim_uri(os.path.join(work, "compare"), out="none"))
        uri = server.uri("label")
        servers = [uri] + ([lprint.uri] if lprint else [])
        # Two jobs each before the rounds, and two each round.
        warm = print_and_wait(uri, png, "image/png", None, MEDIA)[1]
        print_and_wait(uri, png, "image/png", "ITEM-0000", MEDIA)
        lprint_warm = 0
        if lprint:
            lprint_warm = print_and_wait(lprint.uri, lprint_png, "image/png")[1]
            print_and_wait(lprint.uri, lprint_png, "image/png")

        def quiet():
            # The state save that a job left pending falls on the next
            # request to its server: an unmeasured one takes it, on both.
            for other, job in zip(servers, (warm, lprint_warm)):
                bare_request(other, job)
            settle()

        floors = {"app": [], "lprint": []}
        samples = {"tag": [], "plain": [], "lprint": []}
        prints = {}
        for _ in range(options.runs):
            quiet()
            floors["app"].append(bare_request(uri, warm))
            if lprint:
                quiet()
                floors["lprint"].append(bare_request(lprint.uri, lprint_warm))
            quiet()
            samples["tag"].append(print_and_wait(uri, png, "image/png", "ITEM-0001", MEDIA))
            quiet()
            samples["plain"].append(print_and_wait(uri, png, "image/png", None, MEDIA))
            if lprint:
                for _ in range(2):
                    quiet()
                    samples["lprint"].append(print_and_wait(lprint.uri, lprint_png, "image/png"))
            prints.update(print_times(os.path.join(server.state, "server.log")))
    finally:
        server.cleanup()
        if lprint:
            lprint.stop()
    rows = []
    floor = statistics.median(floors["app"])
    for key, name in (("tag", "zizire-printer-app, PNG label with tag data"),
                      ("plain", "zizire-printer-app, PNG label without tag data")):
        total, _, own = own_cost_rows(samples[key], floor)
        library = statistics.median(prints.get(("label", j), 0.0) for _, j in samples[key])
        rows.append((name, total, floor, library, own))
    if lprint:
        floor = statistics.median(floors["lprint"])
        total, library, own = own_cost_rows(samples["lprint"], floor)
        rows.append(("lprint 1.1, 300 dpi PNG label, raw socket", total, floor, library, own))
    return rows


def real_share(options, png, pdf, work):
    """Our own cost less the library's time, on the instant and the slow simulator."""
    server = app_support.AppServer().start()
    pin(server.process.pid, options.server_cpus)
    rows = []
    try:
        server.add_printer("instant", app_support.sim_uri(os.path.join(work, "instant"), out="none"))
        server.add_printer("real", app_support.sim_uri(os.path.join(work, "real"), out="none", delay=options.delay,
                                                       wait="real"))
        cases = [("PNG label, instant simulator", "instant", png, "image/png"),
                 ("PDF label, instant simulator", "instant", pdf, "application/pdf"),
                 ("PNG label, simulator with delay=%d" % options.delay, "real", png, "image/png"),
                 ("PDF label, simulator with delay=%d" % options.delay, "real", pdf, "application/pdf")]
        # The floor is the instant printer's: the slow printer's status reads
        # would count the printer's time in it.
        warm = print_and_wait(server.uri("instant"), png, "image/png", "ITEM-0000", MEDIA)[1]
        floors = []
        samples = {name: [] for name, *_ in cases}
        prints = {}
        for _ in range(options.real_runs):
            bare_request(server.uri("instant"), warm)
            settle()
            floors.append(bare_request(server.uri("instant"), warm))
            for name, printer, document, fmt in cases:
                bare_request(server.uri("instant"), warm)
                settle()
                elapsed, job_id = print_and_wait(server.uri(printer), document, fmt, "ITEM-0001", MEDIA)
                samples[name].append((elapsed, (printer, job_id)))
            # Read as the run goes: PAPPL rotates a long log.
            prints.update(print_times(os.path.join(server.state, "server.log")))
        floor = statistics.median(floors)
        for name, *_ in cases:
            total, library, own = own_cost_rows(samples[name], floor, prints)
            rows.append((name, total, floor, library, own))
    finally:
        server.cleanup()
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True)
    parser.add_argument("--runs", type=int, default=60, help="rounds of the comparison with lprint")
    parser.add_argument("--real-runs", type=int, default=20, help="rounds of the library share (0: left out)")
    parser.add_argument("--delay", type=int, default=200, help="ms the slow simulated printer takes for each reply")
    parser.add_argument("--server-cpus", default="10,11", help="the cores both servers are pinned to")
    parser.add_argument("--client-cpus", default="12", help="the cores this client is pinned to")
    options = parser.parse_args()
    app_support.APP = os.path.abspath(options.app)
    os.sched_setaffinity(0, cpu_list(options.client_cpus))

    work = tempfile.mkdtemp(prefix="zizire-bench-app-")
    try:
        # The same picture in dots for both: lprint's 2 x 1 inch label at
        # 300 dpi is 600 x 300 = 180 000 dots; a 24 x 37.5 mm label at 360
        # dpi is 340 x 531 = 180 540.
        page = app_support.label_page(length_mm=LABEL_LENGTH_MM)
        png = os.path.join(work, "label.png")
        pdf = os.path.join(work, "label.pdf")
        app_support.save_png(page, png)
        app_support.save_pdf([page], pdf)
        from PIL import Image, ImageDraw  # a 2 x 1 inch label at 300 dpi for lprint
        lprint_png = os.path.join(work, "lprint.png")
        image = Image.new("L", (600, 300), 255)
        draw = ImageDraw.Draw(image)
        draw.rectangle([20, 20, 200, 280], fill=0)
        draw.line([220, 280, 580, 20], fill=0, width=12)
        image.save(lprint_png, dpi=(300, 300))

        rows = compare(options, png, lprint_png, work)
        print_table("Own cost per label, like with like (one printer each, two jobs a round each, no state "
                    "save measured, the printer's time left in)", rows, options.runs)
        if options.real_runs > 0:
            rows = real_share(options, png, pdf, work)
            print_table("zizire-printer-app with tag data, less the library's time", rows, options.real_runs)
            for name, total, floor, library, own in rows:
                if library > 0.05:
                    print("%s: own cost %.2f %% of the label's time in the library" % (name, 100 * own / library))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
