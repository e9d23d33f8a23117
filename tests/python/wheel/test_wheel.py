"""The wheel: pip builds it from python/ with the native files of a built
tree, writing nothing into the source tree; installed into a fresh virtual
environment (offline), it runs the fenced examples of python/README.md with
no PYTHONPATH, ZIZIRE_LIBRARY or ZIZIRE_TOOL and no tool on the PATH, and
shows its type hints and docstrings (py.typed included) as the source tree's
module does.

Environment (tests/python/CMakeLists.txt): ZIZIRE_VERSION, ZIZIRE_WHEEL_FROM
(the built tree), ZIZIRE_WHEEL_OUT (a scratch folder of the build tree)."""

import os
import shutil
import stat
import subprocess
import sys
import unittest
import zipfile
from email.parser import Parser
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
PYTHON_DIR = ROOT / "python"
OUT = Path(os.environ["ZIZIRE_WHEEL_OUT"])
VERSION = os.environ["ZIZIRE_VERSION"]
WHEEL_NAME = f"zizire-{VERSION}-py3-none-linux_x86_64.whl"

# What the build must not leave behind in the source tree's environment.
_FOREIGN = ("ZIZIRE_LIBRARY", "ZIZIRE_TOOL", "ZIZIRE_COMPOSE_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH",
            "PYTHONHOME", "VIRTUAL_ENV")


def clean_environment(**extra):
    env = {key: value for key, value in os.environ.items() if key not in _FOREIGN}
    env["PATH"] = "/usr/bin:/bin"  # no build folder, no tool
    env.update(extra)
    return env


def tree_listing(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*"))


def run(args, **kwargs):
    done = subprocess.run([str(arg) for arg in args], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} exited with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


def build_wheel(platform="linux_x86_64"):
    """pip wheel as the README says, into OUT/dist, from the files of
    ZIZIRE_WHEEL_FROM; returns the folder that holds the wheel."""
    shutil.rmtree(OUT, ignore_errors=True)
    OUT.mkdir(parents=True)
    run([sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation", "--no-index",
         "--wheel-dir", OUT / "dist", PYTHON_DIR],
        env=clean_environment(ZIZIRE_WHEEL_WORK_DIR=str(OUT / "work"), PIP_NO_CACHE_DIR="1",
                              ZIZIRE_WHEEL_FROM=os.environ["ZIZIRE_WHEEL_FROM"], ZIZIRE_WHEEL_PLATFORM=platform),
        timeout=120)
    return OUT / "dist"


def package_files(archive):
    """The names in a wheel outside its .dist-info folder."""
    return {name for name in archive.namelist() if not name.startswith(f"zizire-{VERSION}.dist-info/")}


def module_files():
    """What the wheel holds of the module's own files."""
    return {f"zizire/{path.name}" for path in (PYTHON_DIR / "zizire").glob("*.py")} | {"zizire/py.typed"}


def needed_libraries(elf):
    """The NEEDED entries of an ELF file, as objdump reads them."""
    dump = run(["objdump", "-p", elf]).stdout
    return [line.split()[1] for line in dump.splitlines() if line.strip().startswith("NEEDED")]


def debian_package_of(soname):
    found = run(["dpkg-query", "-S", f"*/{soname}"]).stdout
    return {line.split(":", 1)[0] for line in found.splitlines()}


class Wheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        before = tree_listing(PYTHON_DIR)
        cls.wheel = build_wheel() / WHEEL_NAME
        cls.source_after = tree_listing(PYTHON_DIR)
        cls.source_before = before

    def test_the_build_writes_nothing_into_the_source_tree(self):
        self.assertEqual(self.source_after, self.source_before)

    def test_name_files_and_metadata(self):
        self.assertEqual(sorted(path.name for path in (OUT / "dist").iterdir()), [WHEEL_NAME])
        native = {"zizire/lib/libzizire.so.1", "zizire/lib/liblxfilo.so", "zizire/lib/libzizire_compose.so.1",
                  "zizire/bin/zizire"}
        with zipfile.ZipFile(self.wheel) as archive:
            entries = {info.filename: info for info in archive.infolist()}
            metadata = Parser().parsestr(archive.read(f"zizire-{VERSION}.dist-info/METADATA").decode())
            wheel_info = archive.read(f"zizire-{VERSION}.dist-info/WHEEL").decode()
            self.assertEqual(package_files(archive), module_files() | native | {"zizire/_location.py"})
        self.assertTrue(entries["zizire/bin/zizire"].external_attr >> 16 & stat.S_IXUSR, "the tool is not executable")
        self.assertIn("Tag: py3-none-linux_x86_64", wheel_info)
        self.assertIn("Root-Is-Purelib: false", wheel_info)
        self.assertEqual(metadata["Name"], "zizire")
        self.assertEqual(metadata["Version"], VERSION)

        # Every library that the native files need from the system is named
        # by its Debian package (the files are read back from the wheel).
        listed = set(metadata.get_all("Requires-External") or [])
        unpacked = OUT / "unpacked"
        with zipfile.ZipFile(self.wheel) as archive:
            archive.extractall(unpacked, members=sorted(native))
        ours = {Path(name).name for name in native}
        for name in sorted(native):
            for soname in needed_libraries(unpacked / name):
                if soname in ours:
                    continue
                with self.subTest(file=name, needs=soname):
                    self.assertTrue(debian_package_of(soname) & listed, f"{soname} is not in {sorted(listed)}")
        for package_name in ("libpng16-16", "libfreetype6", "libharfbuzz0b", "libfontconfig1"):
            self.assertIn(package_name, listed)
        self.assertTrue(any(name.startswith("libzint") for name in listed), listed)

    def test_a_fresh_venv_runs_the_readme_examples(self):
        venv = OUT / "venv"
        run([sys.executable, "-m", "venv", venv], env=clean_environment(), timeout=60)
        run([venv / "bin" / "pip", "install", "--no-index", "--no-cache-dir", self.wheel],
            env=clean_environment(), timeout=60)
        # The module, the library, the engine and the tool all come from the
        # venv; the examples run there as the README has them.
        env = clean_environment(PYTHONDONTWRITEBYTECODE="1")
        where = run([venv / "bin" / "python", "-c",
                     "import importlib, zizire, zizire._native, zizire.batch\n"
                     "print(zizire.__file__); print(zizire._native.library()._name)\n"
                     "print(zizire.batch._tool()); print(importlib.import_module(\"zizire.compose\")._load()._name)"],
                    env=env, cwd=OUT, timeout=30).stdout.splitlines()
        site = venv.resolve() / "lib"
        self.assertEqual(len(where), 4, where)
        for path in where:
            with self.subTest(path=path):
                self.assertTrue(Path(path).resolve().is_relative_to(site), f"{path} is not in {site}")
        checks = run([venv / "bin" / "python", "-m", "unittest", "-v", "test_readme_examples", "test_interface"],
                     env=env, cwd=ROOT / "tests" / "python", timeout=60)
        self.assertIn("test_every_example_runs", checks.stderr)
        self.assertNotIn("skipped", checks.stderr)


if __name__ == "__main__":
    unittest.main()
