"""The IPP Everywhere and IPP/2.0 conformance tests of Debian's ipptool
(our copies under ipptool/) against a fresh server on the simulated
printer. Every test that fails must be in ipptool/expected-failures.txt,
with the reason there; a listed test that passes is reported, so that the
list can shrink."""

import os
import re
import shutil
import subprocess
import plistlib
import time
import unittest

from app_support import AppServer, label_page, save_pdf, sim_uri, write_pwg

HERE = os.path.dirname(os.path.abspath(__file__))
SUITES = os.path.join(HERE, "ipptool")


def expected_failures():
    names = set()
    with open(os.path.join(SUITES, "expected-failures.txt")) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names


def make_documents(folder):
    """Every file that the suites name: PWG raster at the printer's
    resolution in the raster types it takes, a PDF, JPEG pictures. The
    suites skip the tests of other resolutions, raster types and formats,
    whose files are empty; ipptool only needs them to exist."""
    page = label_page()
    named = set()
    for suite in os.listdir(SUITES):
        if suite.endswith(".test"):
            with open(os.path.join(SUITES, suite)) as f:
                named.update(re.findall(r"^\s*FILE\s+(\S+)", f.read(), re.M))
    named.discard("$filename")
    for name in sorted(named):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        base = os.path.basename(name)
        if name.endswith(".pwg") and "-360dpi" in name and ("sgray-8" in name or "black-1" in name):
            pages = [page, label_page()] if base.startswith("document-") else [page]
            write_pwg(path, pages, black_1="black-1" in name)
        elif name.endswith(".pdf"):
            save_pdf([page, label_page()], path)
        elif name.endswith(".jpg"):
            page.convert("RGB" if base.startswith("color") else "L").save(path, "JPEG", dpi=(360, 360))
        else:
            open(path, "wb").close()


def run_suite(server, folder, printer):
    for suite in os.listdir(SUITES):
        if suite.endswith(".test"):
            shutil.copy(os.path.join(SUITES, suite), folder)
    # -I: every test runs, whatever failed before it.
    result = subprocess.run(["ipptool", "-V", "2.0", "-I", "-t", "-T", "30", "-f", os.path.join(folder, "color.jpg"),
                             server.uri(printer), os.path.join(folder, "ipp-everywhere.test")],
                            capture_output=True, text=True, timeout=900, cwd=folder)
    return result.stdout


def outcomes(report):
    """(name, PASS|FAIL|SKIP, the lines that say why) for each test of
    ipptool's report."""
    found = []
    for line in report.splitlines():
        match = re.match(r"^    (\S.*?)\s+\[(PASS|FAIL|SKIP)\]$", line)
        if match:
            found.append([match.group(1), match.group(2), []])
        elif found and line.startswith("        ") and ("EXPECTED" in line or "GOT" in line):
            found[-1][2].append(line.strip())
    return found


class ConformanceTest(unittest.TestCase):
    def test_ipp_everywhere_and_ipp_2_0(self):
        server = AppServer().start()
        self.addCleanup(server.cleanup)
        folder = os.path.join(server.state, "suites")
        os.makedirs(folder)
        make_documents(folder)
        server.add_printer("lab", sim_uri(os.path.join(server.state, "labels"), out="none"))
        # printer-up-time counts whole seconds since the server started and
        # must be above 0.
        deadline = time.time() + 10
        while server.printer_attributes("lab", ["printer-up-time"]).get("printer-up-time", 0) < 1:
            self.assertLess(time.time(), deadline, "printer-up-time stays 0")
            time.sleep(0.2)
        report = run_suite(server, folder, "lab")
        self.assertIsNone(server.process.poll(), "the server ended during the suites:\n" + server.read_log()[-4000:])
        tests = outcomes(report)
        passed = [name for name, result, _ in tests if result == "PASS"]
        # The printing tests at the printer's resolution run, not only the queries.
        self.assertGreater(len(passed), 60, "the suites did not run:\n" + report)
        self.assertIn("Print document-a4 @ 360dpi, sgray-8", passed)
        failed = [(name, why) for name, result, why in tests if result == "FAIL"]
        listed = expected_failures()
        for name in sorted(listed - set(name for name, _ in failed)):
            print("listed as failing but passes now:", name)
        unexpected = ["%s: %s" % (name, "; ".join(why)) for name, why in failed if name not in listed]
        self.assertEqual(unexpected, [], "\n".join(unexpected))


if __name__ == "__main__":
    unittest.main()
