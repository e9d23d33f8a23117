"""The Python examples of the READMEs, run as they are written against the
simulated printer, each in a folder of its own that holds the files they
open: label.bmp (1600 x 340 dots), and the project's asset label and its
rows as label.json and items.csv; so that no example stops working unnoticed.

Run with ZIZIRE_LIBRARY naming the built libzizire (our lxfilo beside it)
and the python folder on PYTHONPATH."""

import contextlib
import io
import os
import re
import shutil
import tempfile
import unittest
from pathlib import Path

from test_zizire import bitmap

ROOT = Path(__file__).resolve().parents[2]
READMES = [ROOT / "python" / "README.md", ROOT / "README.md"]
_FENCED_PYTHON = re.compile(r"^```python\n(.*?)^```", re.S | re.M)


def python_examples(path):
    """The fenced Python blocks of a Markdown file, with their line numbers."""
    text = path.read_text(encoding="utf-8")
    return [(text.count("\n", 0, match.start()) + 2, match.group(1)) for match in _FENCED_PYTHON.finditer(text)]


class ReadmeExamplesTest(unittest.TestCase):
    def test_the_python_readme_has_examples(self):
        self.assertGreater(len(python_examples(READMES[0])), 0)

    def test_every_example_runs(self):
        for readme in READMES:
            for line, code in python_examples(readme):
                with self.subTest(readme=readme.name, line=line):
                    with tempfile.TemporaryDirectory() as folder:
                        Path(folder, "label.bmp").write_bytes(bitmap(1600, 340))
                        shutil.copyfile(ROOT / "examples" / "asset-label.json", Path(folder, "label.json"))
                        shutil.copyfile(ROOT / "examples" / "assets.csv", Path(folder, "items.csv"))
                        here = os.getcwd()
                        os.chdir(folder)
                        try:
                            with contextlib.redirect_stdout(io.StringIO()):
                                exec(compile(code, f"{readme.name}:{line}", "exec"), {"__name__": "__readme__"})
                        finally:
                            os.chdir(here)


if __name__ == "__main__":
    unittest.main()
