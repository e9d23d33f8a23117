"""One version, project(VERSION ...) of the top CMakeLists.txt, in every part
that shows one. The build passes the version and the files it made through
the environment (tests/version/CMakeLists.txt). The tool's --version, with
the library it loaded, is checked by the tool's suite (tests/cli)."""

import email.parser
import importlib
import os
import re
import struct
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import zizire
import zizire._native

# The package's name compose is the function; the module itself:
compose_module = importlib.import_module("zizire.compose")

VERSION = os.environ["ZIZIRE_VERSION"]
MAJOR, MINOR, PATCH = (int(part) for part in VERSION.split("."))
WINDOWS = bool(os.environ.get("ZIZIRE_WINDOWS"))


def soname(path):
    """The SONAME of a shared library, as objdump reads it from the file."""
    dump = subprocess.run([os.environ["ZIZIRE_OBJDUMP"], "-p", path], capture_output=True, text=True, check=True)
    found = re.search(r"^\s*SONAME\s+(\S+)$", dump.stdout, re.MULTILINE)
    if found is None:
        raise AssertionError(f"{path} has no SONAME")
    return found[1]


def fixed_file_version(path):
    """(major, minor, patch, build) of the VS_FIXEDFILEINFO in a PE file's
    version resource: the file version's two 32-bit halves follow the
    signature and the structure's own version."""
    data = Path(path).read_bytes()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        raise AssertionError(f"{path} has no version resource")
    high, low = struct.unpack_from("<II", data, at + 8)
    return high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF


def cpack_setting(name):
    text = Path(os.environ["ZIZIRE_CPACK_CONFIG"]).read_text()
    found = re.search(rf'^set\({name} "([^"]*)"\)$', text, re.MULTILINE)
    return None if found is None else found[1]


class ProgramsAndModule(unittest.TestCase):
    def test_the_python_module(self):
        self.assertEqual(zizire.__version__, VERSION)

    def test_the_printer_application(self):
        app = os.environ.get("ZIZIRE_APP")
        if not app:
            self.skipTest("the printer application is not built")
        with tempfile.TemporaryDirectory() as state:
            shown = subprocess.run([app, "--state-dir", state, "--version"], capture_output=True, text=True,
                                   timeout=30)
        self.assertEqual(shown.stdout.strip(), VERSION, shown.stderr)


class LibraryFiles(unittest.TestCase):
    def test_libzizire(self):
        library = os.environ["ZIZIRE_LIBRARY_FILE"]
        if WINDOWS:
            self.assertEqual(fixed_file_version(library), (MAJOR, MINOR, PATCH, 0))
            return
        self.assertEqual(Path(library).name, f"libzizire.so.{VERSION}")
        self.assertEqual(soname(library), f"libzizire.so.{MAJOR}")
        # The name the Python module falls back on is that SONAME.
        os.environ.pop("ZIZIRE_LIBRARY", None)
        self.assertEqual(zizire._native._candidates()[-1], soname(library))

    def test_the_composition_engine(self):
        engine = os.environ.get("ZIZIRE_COMPOSE_FILE")
        if not engine:
            self.skipTest("the composition engine is not built")
        self.assertEqual(Path(engine).name, f"libzizire_compose.so.{VERSION}")
        self.assertEqual(soname(engine), f"libzizire_compose.so.{MAJOR}")
        # The Python module looks for the engine by that SONAME, beside the
        # library and on the loader's path.
        os.environ.pop("ZIZIRE_COMPOSE_LIBRARY", None)
        os.environ["ZIZIRE_LIBRARY"] = "/lib/libzizire.so.1"
        try:
            candidates = compose_module._candidates()
        finally:
            del os.environ["ZIZIRE_LIBRARY"]
        self.assertEqual(candidates[0], f"/lib/{soname(engine)}")
        self.assertEqual(candidates[-1], soname(engine))


class Packages(unittest.TestCase):
    def test_the_wheel(self):
        wheel = os.environ.get("ZIZIRE_WHEEL")
        if not wheel:
            self.skipTest("no wheel is built here")
        self.assertEqual(Path(wheel).name.split("-")[:2], ["zizire", VERSION])
        with zipfile.ZipFile(wheel) as archive:
            metadata = email.parser.Parser().parsestr(archive.read(f"zizire-{VERSION}.dist-info/METADATA").decode())
        self.assertEqual(metadata["Version"], VERSION)

    def test_the_package_version(self):
        self.assertEqual(cpack_setting("CPACK_PACKAGE_VERSION"), VERSION)
        # The .deb takes the package's version unless told another.
        self.assertIn(cpack_setting("CPACK_DEBIAN_PACKAGE_VERSION"), (None, VERSION))
        if WINDOWS:
            self.assertEqual(cpack_setting("CPACK_PACKAGE_FILE_NAME"), f"zizire-{VERSION}-win64")


if __name__ == "__main__":
    unittest.main()
