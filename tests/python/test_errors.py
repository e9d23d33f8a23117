"""zizire.errors against the C header and the library's own names."""

import ctypes
import os
import pathlib
import re
import unittest

from zizire.errors import Error

HEADER = pathlib.Path(__file__).resolve().parents[2] / "include" / "zizire_errors.h"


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


if __name__ == "__main__":
    unittest.main()
