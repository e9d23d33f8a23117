#!/usr/bin/env python3
"""Every command of the zizire tool, succeeding and failing, run with --json:
each output must be one JSON object whose keys, types and commands are those
of the key table in cli/README.md, with the error object in every failure.

    test_json_schema.py --tool PATH [--wine WINE] [unittest arguments]
"""
import argparse
import json
import re
import sys
import unittest
from pathlib import Path

import cli_support
from cli_support import (EXIT_BAD_INPUT, EXIT_OK, EXIT_PRINTER, EXIT_RFID, EXIT_TRANSPORT, ToolTest, as_grey,
                       pattern, run, write_png)

README = Path(__file__).resolve().parents[2] / "cli" / "README.md"
CLASSES = {1: "failed", 2: "bad_input", 3: "printer_condition", 4: "rfid", 5: "transport", 6: "tag_written",
           7: "may_have_printed", 8: "unknown_rows", 130: "interrupted"}
TYPES = {
    "boolean": lambda v: isinstance(v, bool),
    "integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "string": lambda v: isinstance(v, str),
    "null": lambda v: v is None,
    "object": lambda v: isinstance(v, dict),
    "array of strings": lambda v: isinstance(v, list) and all(isinstance(i, str) for i in v),
    "array of integers": lambda v: isinstance(v, list) and all(isinstance(i, int) and not isinstance(i, bool)
                                                               for i in v),
    "array of objects": lambda v: isinstance(v, list) and all(isinstance(i, dict) for i in v),
}


def read_tables(text):
    """The two tables under "## JSON keys": {key: (types, commands)} and {key: types}."""
    section = text.split("\n## JSON keys\n", 1)[1].split("\n## ", 1)[0]
    tables, rows = [], None
    for line in section.splitlines():
        if line.startswith("| key |"):
            rows = []
            tables.append(rows)
        elif rows is not None and line.startswith("|") and not line.startswith("|---"):
            rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
        elif not line.startswith("|"):
            rows = None

    def names(cell):
        found = re.findall(r"`([^`]+)`", cell)
        return found if found else [cell]

    def types(cell):
        listed = [t.strip() for t in cell.split(",")]
        unknown = [t for t in listed if t not in TYPES]
        if unknown:
            raise ValueError(f"unknown type {unknown} in cli/README.md")
        return listed

    keys = {names(row[0])[0]: (types(row[1]), names(row[2])) for row in tables[0]}
    error = {names(row[0])[0]: types(row[1]) for row in tables[1]}
    return keys, error


KEYS, ERROR_KEYS = read_tables(README.read_text())


def matches(value, types):
    return any(TYPES[t](value) for t in types)


class KeyTable(ToolTest):
    def check(self, result, where):
        """One output against the table; where names the command (or --help, --version, None)."""
        text = result.out.strip()
        self.assertTrue(text.startswith("{"), f"no JSON object on standard output: {result.out!r}\n{result.err}")
        document, end = json.JSONDecoder().raw_decode(text)
        self.assertEqual(text[end:].strip(), "", "more than one JSON object")
        self.assertIsInstance(document, dict)
        self.assertIs(document["ok"], result.status == EXIT_OK, document)
        self.assertEqual("error" in document, result.status != EXIT_OK, document)
        if where is not None and not where.startswith("--"):
            self.assertEqual(document.get("command"), where)
        for key, value in document.items():
            self.assertIn(key, KEYS, f"{where}: key {key!r} is not in the table of cli/README.md")
            types, commands = KEYS[key]
            self.assertTrue(matches(value, types), f"{where}: {key} = {value!r} is not {types}")
            self.assertTrue("every" in commands or where in commands,
                            f"{where}: key {key!r} is given by {commands} only")
        if "error" in document:
            error = document["error"]
            self.assertEqual(set(error), set(ERROR_KEYS), error)
            for key, types in ERROR_KEYS.items():
                self.assertTrue(matches(error[key], types), f"error {key} = {error[key]!r} is not {types}")
            self.assertEqual((error["exit_status"], error["class"]), (result.status, CLASSES[result.status]))
            self.assertIn(f"library code {error['library_code']}", result.err)
        return document

    def cases(self):
        """(command, arguments, exit status): every command succeeding and failing."""
        picture = self.dir / "picture.png"
        write_png(picture, as_grey(pattern(400, 100)))
        blocker = self.dir / "a-file"
        blocker.write_text("not a folder\n")
        unknown_tag = "E0040100000000FF"
        label = README.parents[1] / "examples" / "asset-label.json"
        rows = self.dir / "rows.csv"
        rows.write_text("sku,name\nA-1,Drill\n")
        return [
            ("status", ["--printer", "sim:tape=36", "status"], EXIT_OK),
            ("status", ["--printer", "sim:", "status", "--no-tape"], EXIT_OK),
            ("status", ["--printer", "sim:condition=cover_open", "status"], EXIT_PRINTER),
            ("info", ["--printer", "sim:", "info"], EXIT_OK),
            ("info", ["--printer", "sim:fault=silence", "info"], EXIT_TRANSPORT),
            ("inventory", ["--printer", "sim:tags=3", "inventory"], EXIT_OK),
            ("inventory", ["--printer", "sim:fault=silence", "inventory"], EXIT_TRANSPORT),
            ("read", ["--printer", "sim:", "read", "--length", "8"], EXIT_OK),
            ("read", ["--printer", "sim:", "read", "--format", "text"], EXIT_OK),
            ("read", ["--printer", "sim:", "read", "--label", "--length", "4"], EXIT_OK),
            ("read", ["--printer", "sim:", "read", "--out", self.dir / "tag.bin"], EXIT_OK),
            ("read", ["--printer", "sim:", "read", "--uid", unknown_tag], EXIT_RFID),
            ("write", ["--printer", "sim:", "write", "--text", "ITEM-1"], EXIT_OK),
            ("write", ["--printer", "sim:", "write", "--block", "28", "--text", "a"], EXIT_BAD_INPUT),
            ("lock", ["--printer", "sim:", "lock", "--blocks", "0-1"], EXIT_OK),
            ("lock", ["--printer", "sim:", "lock"], EXIT_BAD_INPUT),
            ("locked", ["--printer", "sim:", "locked"], EXIT_OK),
            ("locked", ["--printer", "sim:", "locked", "--uid", unknown_tag], EXIT_RFID),
            ("flag", ["--printer", "sim:", "flag"], EXIT_OK),
            ("flag", ["--printer", "sim:", "flag", "on", "--lock"], EXIT_OK),
            ("flag", ["--printer", "sim:", "flag", "maybe"], EXIT_BAD_INPUT),
            ("afi", ["--printer", "sim:", "afi", "0x42"], EXIT_OK),
            ("afi", ["--printer", "sim:", "afi", "300"], EXIT_BAD_INPUT),
            ("dsfid", ["--printer", "sim:", "dsfid", "--label"], EXIT_OK),
            ("dsfid", ["--printer", "sim:", "dsfid", "--uid", unknown_tag], EXIT_RFID),
            ("rfid-option", ["--printer", "sim:", "rfid-option", "1"], EXIT_OK),
            ("rfid-option", ["--printer", "sim:", "rfid-option", "3"], EXIT_BAD_INPUT),
            ("label", ["--printer", "sim:", "label"], EXIT_OK),
            ("label", ["--printer", "sim:fault=silence", "label"], EXIT_TRANSPORT),
            ("print", ["--printer", f"sim:out={self.dir / 'labels'}", "print", picture, "--text", "A1"], EXIT_OK),
            ("print", ["print", picture, "--preview", self.dir / "preview.png"], EXIT_OK),
            ("print", ["--printer", "sim:media=none", "print", picture], EXIT_PRINTER),
            ("void", ["--printer", f"sim:out={self.dir / 'void'}", "void"], EXIT_OK),
            ("void", ["--printer", "sim:media=none", "void"], EXIT_PRINTER),
            ("print", ["--printer", f"sim:fault=drop,out={self.dir / 'dropped'}", "print", picture, "--text", "A"],
             7),
            ("print", ["--printer", "sim:", "print", self.dir / "missing.png"], EXIT_BAD_INPUT),
            ("demo", ["demo", "--out", self.dir / "demo"], EXIT_OK),
            ("demo", ["demo", "--out", blocker / "demo"], EXIT_BAD_INPUT),
            ("printers", ["printers"], EXIT_OK),
            ("printers", ["printers", "extra"], EXIT_BAD_INPUT),
            # The Windows build has no composition engine: there batch refuses
            # every template, and has no success to show.
            ("batch", ["batch", rows, "--template", label, "--tag", "{sku}", "--preview", self.dir / "sheet.png"],
             EXIT_BAD_INPUT if cli_support.WINE else EXIT_OK),
            ("batch", ["--printer", "sim:", "batch", rows, "--template", label, "--tag", "{nothing}"],
             EXIT_BAD_INPUT),
            # Mistakes in the command line itself.
            ("status", ["--printer", "sim:", "status", "--bogus"], EXIT_BAD_INPUT),
            ("read", ["--printer", "sim:", "read", "--block"], EXIT_BAD_INPUT),
            ("status", ["status", "--json=yes"], EXIT_BAD_INPUT),
            (None, ["frob"], EXIT_BAD_INPUT),
            (None, [], EXIT_BAD_INPUT),
            (None, ["--printer"], EXIT_BAD_INPUT),
            ("--help", ["--help"], EXIT_OK),
            ("read", ["read", "--help"], EXIT_OK),
            ("--version", ["--version"], EXIT_OK),
        ]

    def test_every_output_follows_the_key_table(self):
        listed = run("--json", "--help").json()["commands"]
        cases = [case for case in self.cases() if case[0] in listed or case[0] is None or case[0].startswith("--")]
        refused_here = {"batch"} if cli_support.WINE else set()
        for command in listed:
            statuses = {status == EXIT_OK for where, _, status in cases if where == command}
            wanted = {False} if command in refused_here else {True, False}
            self.assertEqual(statuses, wanted, f"the table of cases lacks a success and a failure of {command}")
        for where, args, status in cases:
            with self.subTest(args=[str(a) for a in args]):
                result = run("--json", *args)
                self.expect(result, status)
                self.check(result, where)

    def test_the_table_rejects_what_it_does_not_list(self):
        # The check itself: an output with an unlisted key, a key of another
        # command, a wrong type or a partial error object does not pass.
        class Fake:
            def __init__(self, document, status=EXIT_OK):
                self.out, self.err, self.status = json.dumps(document), "library code 0", status

        good_error = {"exit_status": 2, "class": "bad_input", "message": "m", "library_code": 0,
                      "library_message": "", "hint": None}
        self.check(Fake({"ok": False, "command": "read", "error": good_error}, EXIT_BAD_INPUT), "read")
        bad = [
            ({"ok": True, "command": "read", "colour": "red"}, EXIT_OK, "read"),
            ({"ok": True, "command": "read", "tags": []}, EXIT_OK, "read"),
            ({"ok": True, "command": "read", "data": 7}, EXIT_OK, "read"),
            ({"ok": True, "command": "status"}, EXIT_BAD_INPUT, "status"),
            ({"ok": False, "command": "read", "error": dict(good_error, hint=3)}, EXIT_BAD_INPUT, "read"),
            ({"ok": False, "command": "read", "error": {"exit_status": 2}}, EXIT_BAD_INPUT, "read"),
            ({"ok": False, "command": "read", "error": good_error}, EXIT_RFID, "read"),
        ]
        for document, status, where in bad:
            with self.subTest(document=document):
                with self.assertRaises(AssertionError):
                    self.check(Fake(document, status), where)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--server")  # not needed here
    known, rest = parser.parse_known_args()
    cli_support.TOOL, cli_support.WINE = known.tool, known.wine
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
