"""The module's copies of the C headers (zizire.errors, zizire.tapes)
against the headers and the library's own names."""

import ctypes
import os
import pathlib
import re
import unittest

from zizire import ZizireError, tapes
from zizire.errors import Error

INCLUDE = pathlib.Path(__file__).resolve().parents[2] / "include"
HEADER = INCLUDE / "zizire_errors.h"


def header_codes():
    """The (name, code) rows of ZIZIRE_ERROR_LIST, in the header's order."""
    rows = re.findall(r"X\(ZIZIRE_ERR_(\w+), (\d+)\)", HEADER.read_text(encoding="utf-8"))
    return [(name, int(code)) for name, code in rows]


class ErrorNamesTest(unittest.TestCase):
    def test_the_enumeration_is_the_headers_list(self):
        rows = header_codes()
        self.assertGreater(len(rows), 50)
        self.assertEqual([(e.name, e.value) for e in Error], rows)

    def test_the_library_names_every_code_alike(self):
        library = os.environ.get("ZIZIRE_LIBRARY")
        if not library:
            self.skipTest("ZIZIRE_LIBRARY is not set")
        lib = ctypes.CDLL(library)
        lib.zizire_error_name.argtypes = [ctypes.c_int32]
        lib.zizire_error_name.restype = ctypes.c_char_p
        for error in Error:
            with self.subTest(error=error.name):
                self.assertEqual(lib.zizire_error_name(error.value), b"ZIZIRE_ERR_" + error.name.encode())
        self.assertIsNone(lib.zizire_error_name(116))

    def test_a_failure_carries_its_code_by_name_and_a_code_without_one_as_a_number(self):
        named = ZizireError(301, "Tape width error")
        self.assertIs(named.code, Error.TAPE_WIDTH)
        self.assertEqual(str(named), "Tape width error (error 301)")
        unnamed = ZizireError(116, "")
        self.assertEqual((type(unnamed.code), unnamed.code, str(unnamed)), (int, 116, "error 116"))


class TapeConstantsTest(unittest.TestCase):
    def test_the_label_lengths_are_the_headers(self):
        text = (INCLUDE / "zizire_tapes.h").read_text(encoding="utf-8")
        for name, value in (("ZIZIRE_SHORTEST_CUT_LABEL", tapes.SHORTEST_CUT_LABEL),
                            ("ZIZIRE_DOTS_PER_METRE", tapes.DOTS_PER_METRE)):
            with self.subTest(name=name):
                defined = re.search(rf"^#define {name} (\d+)$", text, re.MULTILINE)
                self.assertIsNotNone(defined, f"{name} is not defined as a number")
                self.assertEqual(int(defined.group(1)), value)


if __name__ == "__main__":
    unittest.main()
