"""The Windows wheel, made by pip on this machine from the files of the
mingw-w64 build: its name and file list, DLLs that import only what every
Windows has, and, under Wine, a Windows program that loads the wheel's
lxfilo.dll and zizire.dll by their paths as the module does and opens sim:
(Debian has no Windows Python to run the module itself).

Environment (tests/python/CMakeLists.txt): those of test_wheel.py, and
WINE, LOAD_TEST (the program) and OBJDUMP."""

import os
import re
import unittest
import zipfile
from email.parser import Parser

from test_wheel import OUT, VERSION, build_wheel, module_files, run, tree_listing, PYTHON_DIR

WHEEL_NAME = f"zizire-{VERSION}-py3-none-win_amd64.whl"
NATIVE = {"zizire/bin/zizire.dll", "zizire/bin/lxfilo.dll", "zizire/bin/zizire.exe"}
# DLLs that are part of Windows (the compiler's runtime is linked in), and the
# wheel's own.
_SYSTEM_DLL = re.compile(r"^(kernel32|msvcrt|user32|advapi32|oleaut32|ole32|ws2_32|shell32|version|setupapi"
                         r"|api-ms-win-.*)\.dll$")
_OWN_DLLS = {"zizire.dll", "lxfilo.dll"}


def windows_path(path):
    """path as Wine's programs see it (drive Z: is the root)."""
    return "Z:" + str(path).replace("/", "\\")


class WindowsWheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        before = tree_listing(PYTHON_DIR)
        cls.wheel = build_wheel("win_amd64") / WHEEL_NAME
        cls.source_changed = tree_listing(PYTHON_DIR) != before
        cls.unpacked = OUT / "unpacked"
        with zipfile.ZipFile(cls.wheel) as archive:
            archive.extractall(cls.unpacked)

    def test_name_files_and_metadata(self):
        self.assertFalse(self.source_changed, "the build wrote into the source tree")
        self.assertEqual(sorted(path.name for path in (OUT / "dist").iterdir()), [WHEEL_NAME])
        with zipfile.ZipFile(self.wheel) as archive:
            names = {name for name in archive.namelist() if not name.startswith(f"zizire-{VERSION}.dist-info/")}
            wheel_info = archive.read(f"zizire-{VERSION}.dist-info/WHEEL").decode()
            metadata = Parser().parsestr(archive.read(f"zizire-{VERSION}.dist-info/METADATA").decode())
        self.assertEqual(names, module_files() | NATIVE | {"zizire/_location.py"})
        self.assertIn("Tag: py3-none-win_amd64", wheel_info)
        self.assertEqual(metadata["Version"], VERSION)
        # Debian's packages are no business of a Windows wheel.
        self.assertIsNone(metadata.get_all("Requires-External"))
        location = (self.unpacked / "zizire" / "_location.py").read_text()
        self.assertIn("LIBRARY_PATH = os.path.join(_HERE, 'bin', 'zizire.dll')", location)
        self.assertIn("TOOL_PATH = os.path.join(_HERE, 'bin', 'zizire.exe')", location)

    def test_the_dlls_import_only_windows(self):
        for name in sorted(NATIVE):
            with self.subTest(file=name):
                dump = run([os.environ["OBJDUMP"], "-p", self.unpacked / name]).stdout
                imports = [line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                           if line.strip().startswith("DLL Name:")]
                self.assertTrue(imports)
                self.assertEqual([dll for dll in imports if not _SYSTEM_DLL.match(dll) and dll not in _OWN_DLLS], [])

    def test_a_windows_program_opens_sim_through_the_wheels_dlls(self):
        elsewhere = OUT / "elsewhere"
        elsewhere.mkdir()
        shown = run([os.environ["WINE"], os.environ["LOAD_TEST"], windows_path(self.unpacked / "zizire" / "bin")],
                    cwd=elsewhere, timeout=120).stdout
        self.assertRegex(shown, r"the wheel's DLLs: [0-9A-F]{16},[0-9A-F]{16}")


if __name__ == "__main__":
    unittest.main()
