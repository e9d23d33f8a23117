#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy) over the project's own translation units of a
build folder's compile_commands.json, several at once, and fails on any
finding: scripts/tidy.py [-j JOBS] [--clang-tidy PROGRAM] BUILD_DIR [REGEX...]

Left out: units under the build folder (generated code) or outside the source
tree, and the units that only compile Debian's stb headers (their file names
begin with stb_ or end in stb_impl.cpp). REGEX, when given, keeps only the
units whose path relative to the source tree it finds.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time

SOURCE_DIR = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
THIRD_PARTY = re.compile(r"(^|/)stb_[^/]*$|stb_impl\.cpp$")


def own_units(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    units = set()
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if os.path.commonpath([path, build_dir]) == build_dir:
            continue
        if os.path.commonpath([path, SOURCE_DIR]) != SOURCE_DIR:
            continue
        relative = os.path.relpath(path, SOURCE_DIR)
        if THIRD_PARTY.search(relative):
            continue
        units.add(relative)
    return sorted(units)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--clang-tidy", default=shutil.which("clang-tidy-14") or "clang-tidy")
    parser.add_argument("build_dir")
    parser.add_argument("only", nargs="*", metavar="REGEX")
    args = parser.parse_args()

    build_dir = os.path.realpath(args.build_dir)
    units = own_units(build_dir)
    if args.only:
        units = [u for u in units if any(re.search(r, u) for r in args.only)]
    if not units:
        print("tidy: no units to check in " + os.path.join(build_dir, "compile_commands.json"))
        return 1

    def check(unit):
        started = time.monotonic()
        run = subprocess.run([args.clang_tidy, "--quiet", "-p", build_dir, os.path.join(SOURCE_DIR, unit)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
        # clang-tidy counts the warnings of the checks it does not show on
        # standard error; what it finds goes to standard output.
        shown = [line for line in run.stdout.splitlines() if not re.match(r"^\d+ warnings? generated\.$", line)]
        return unit, run.returncode, shown, time.monotonic() - started

    started = time.monotonic()
    failed = []
    seconds = 0.0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for unit, status, shown, took in pool.map(check, units):
            seconds += took
            if status != 0 or shown:
                failed.append(unit)
                print("--- " + unit)
                print("\n".join(shown) if shown else "clang-tidy exited with %d" % status)
    wall = time.monotonic() - started
    print("tidy: %d units, %d with findings; %.0f s with %d jobs, %.1f s a unit" %
          (len(units), len(failed), wall, args.jobs, seconds / len(units)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
