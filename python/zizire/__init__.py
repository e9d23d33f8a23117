"""zizire: drive an RFID label printer over USB from Python.

A pure-Python module over the C interface of libzizire (ctypes, standard
library only).

    import zizire

    with zizire.Device("sim:tape=24", zizire.Mode.READER) as reader:
        for uid in reader.read_uid_list():
            print(uid, reader.read_text(0, 16, uid=uid))

Device opens a printer, in printer mode (print_labels, after staging the
data of each label's tag) or reader mode (the tags in the field); compose
renders a label template to the image that print_labels takes; print_batch
prints one label per data row through the zizire tool. A failed operation
raises ZizireError (OpenError, PrintFailed) with the library's code, an
Error; arguments out of their range raise ValueError or TypeError before
anything is sent.

The library comes from ZIZIRE_LIBRARY when set, else from the wheel or the
install that brought this module (with lxfilo, the composition engine and
the tool beside it), else from the system's loader.
"""

# The project's version (project(VERSION) of the top CMakeLists.txt). A
# literal, so that the module has it both from the source tree and installed;
# tests/version holds it to the project's.
__version__ = "1.0.0"

from zizire._native import load_library
from zizire.device import Device, Format, Mode, OpenError, PrintFailed, ZizireError, check_layout
from zizire.errors import Error
from zizire.compose import ComposeError, Label, Template as ComposeTemplate, compose  # label composition (Linux)
from zizire.batch import BatchError, BatchResult, print_batch  # batches of labels through the tool (Linux)
from zizire import ndef  # noqa: F401  NDEF messages on the tag: building and reading them (zizire.ndef)

# What `from zizire import *` gives, and what help(zizire) shows.
__all__ = ["BatchError", "BatchResult", "ComposeError", "ComposeTemplate", "Device", "Error", "Format", "Label",
           "Mode", "OpenError", "PrintFailed", "ZizireError", "check_layout", "compose", "load_library",
           "print_batch"]
