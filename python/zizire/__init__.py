"""zizire: drive an RFID label printer over USB from Python.

A pure-Python module over the C interface of libzizire (ctypes, standard
library only). Set ZIZIRE_LIBRARY to the library's path when it is not
where the system's loader looks.

    import zizire

    with zizire.Device("sim:tape=24", zizire.Mode.READER) as reader:
        for uid in reader.read_uid_list():
            print(uid, reader.read_text(0, 16, uid=uid))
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

__all__ = ["Device", "Error", "Format", "Mode", "OpenError", "PrintFailed", "ZizireError", "check_layout", "load_library"]
