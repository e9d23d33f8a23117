#!/usr/bin/python3
"""Printers side by side in one printer application: N printers x M labels
with a real label time, each printer's device in its own device process.

For each N (1, 2, 4, 8, 16 by default) a fresh server gets N simulated
printers that take a real label's time (delay=MS,wait=real,out=none), one
warm-up label each (its device process starts there), then M one-label PNG
jobs for every printer, all sent at once (each on its own connection,
made beforehand) and polled every 50 ms until it ends (more often, the polls of 48 jobs
would be most of the server's work). A printer's time runs from its first
job's Print-Job to the end of its last job; the figure is the slowest
printer's, against one printer's time for the same M labels in the same
run: the ratio stays near 1 while printers do not wait for one another.
(The time of all jobs, from the first submission, is shown too: it adds
how long the client takes to send N x M jobs.) Rounds interleave the
counts; each figure is a median.

After the jobs the script reads each device process's resident memory and
open descriptors (/proc), and the server's, with N printers.

    bench/app_scale_bench.py --app build/linux/bin/zizire-printer-app [--counts 1,2,4,8,16]
                             [--labels 3] [--delay 100] [--rounds 3]

Needs python3-pil (the system's python3).
"""

import argparse
import os
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
sys.path.insert(0, HERE)
import app_support  # noqa: E402
from app_bench import TAG_INTEGER, TAG_KEYWORD, TAG_MIME, TAG_NAME, TAG_TEXT, Client, attribute, integer_of, request  # noqa: E402


def print_one(uri, data, text, ended, copies=1, barrier=None):
    """Print-Job of one label, then its state every 50 ms until it ends:
    (printer, sent, ended, job-state) goes into ended. With a barrier, the
    connection is made and the request built before it, so that every job
    is sent as soon as all are ready."""
    client = Client(uri)
    client.connection.connect()
    extra = attribute(TAG_NAME, "requesting-user-name", "bench") + attribute(TAG_MIME, "document-format", "image/png")
    job = attribute(TAG_TEXT, "rfid-tag-text", text) if text else b""
    if copies > 1:
        job += attribute(TAG_INTEGER, "copies", copies)
    body = request(0x0002, uri, extra, job) + data
    if barrier is not None:
        barrier.wait()
    sent = time.perf_counter()
    job_id = integer_of(client.post(body), "job-id")
    ask = request(0x0009, uri, attribute(TAG_INTEGER, "job-id", job_id) +
                  attribute(TAG_KEYWORD, "requested-attributes", "job-state"))
    while True:
        state = integer_of(client.post(ask), "job-state")
        if state >= 7:
            break
        time.sleep(0.05)
    client.close()
    ended.append((uri, sent, time.perf_counter(), state))


def device_processes(server_pid):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if ppid == server_pid and len(args) > 1 and args[1] == b"worker":
            pids.append(int(entry))
    return pids


def usage(pid):
    """Resident memory in KiB and open descriptors of a process."""
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return rss, len(os.listdir("/proc/%d/fd" % pid))


def run(app, count, labels, delay, document, tags=True, one_job=False):
    server = app_support.AppServer(options=["log-level=warn"])
    server.env["ZIZIRE_APP"] = app
    app_support.APP = app
    server.start()
    try:
        uris = []
        for i in range(count):
            name = "p%02d" % i
            server.add_printer(name, "zizire://sim/tape=24,delay=%d,wait=real,out=none,id=%s" % (delay, name))
            uris.append(server.uri(name))
        with open(document, "rb") as f:
            data = f.read()
        warm = []
        threads = [threading.Thread(target=print_one, args=(uri, data, "WARM", warm)) for uri in uris]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        ended = []
        jobs = [(uri, "L" if tags else "", labels) for uri in uris] if one_job else \
            [(uri, "L%d" % n if tags else "", 1) for n in range(labels) for uri in uris]
        barrier = threading.Barrier(len(jobs) + 1)
        threads = [threading.Thread(target=print_one, args=(uri, data, text, ended, copies, barrier))
                   for uri, text, copies in jobs]
        for t in threads:
            t.start()
        barrier.wait()
        start = time.perf_counter()
        for t in threads:
            t.join()
        if len(ended) != count * (1 if one_job else labels) or any(state != 9 for *_, state in ended):
            raise RuntimeError("jobs did not complete: %s" % ended)
        wall = max(end for _, _, end, _ in ended) - start
        # A printer's time: from its first job's Print-Job to the end of its last job.
        spans = [max(e for u, _, e, _ in ended if u == uri) - min(s for u, s, _, _ in ended if u == uri)
                 for uri in uris]
        children = [usage(pid) for pid in device_processes(server.process.pid)]
        return max(spans), wall, children, usage(server.process.pid)
    finally:
        server.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--counts", default="1,2,4,8,16")
    parser.add_argument("--labels", type=int, default=3)
    parser.add_argument("--delay", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--one-job", action="store_true", help="one job of M copies a printer")
    parser.add_argument("--no-tags", action="store_true", help="labels without tag data (no tag history)")
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]
    folder = tempfile.mkdtemp(prefix="zizire-scale-")
    document = os.path.join(folder, "label.png")
    app_support.save_png(app_support.label_page(24, 37.5), document)
    times = {n: [] for n in counts}
    walls = {n: [] for n in counts}
    resources = {}
    for _ in range(args.rounds):
        for n in counts:
            slowest, wall, children, server = run(os.path.abspath(args.app), n, args.labels, args.delay, document,
                                               not args.no_tags, args.one_job)
            times[n].append(slowest)
            walls[n].append(wall)
            resources[n] = (children, server)
    one = statistics.median(times[counts[0]])
    print("printers  labels each  slowest printer (median of %d)  ratio to %d printer(s)  all jobs  "
          "device processes  RSS each (KiB)  fds each  server RSS (KiB)  server fds" % (args.rounds, counts[0]))
    for n in counts:
        children, server = resources[n]
        rss = sorted(c[0] for c in children)
        fds = sorted(c[1] for c in children)
        print("%8d  %11d  %8.3f s (%s)  %10.3f  %8.3f s  %16d  %s  %s  %16d  %10d" % (
            n, args.labels, statistics.median(times[n]), " ".join("%.3f" % t for t in times[n]),
            statistics.median(times[n]) / one, statistics.median(walls[n]), len(children),
            "%d-%d" % (rss[0], rss[-1]) if rss else "-", "%d-%d" % (fds[0], fds[-1]) if fds else "-",
            server[0], server[1]))


if __name__ == "__main__":
    main()
