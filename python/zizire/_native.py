"""The C interface of libzizire through ctypes: finding and loading the
library, and the signature of every function used; why lxfilo's last open
failed, from the lxfilo that the library loaded."""

import ctypes
import ctypes.util
import os
import sys
from typing import Optional, Tuple

# Where a build or a package put the library; written at install time.
try:
    from zizire._location import LIBRARY_PATH as _INSTALLED_LIBRARY
except ImportError:  # running from the source tree
    _INSTALLED_LIBRARY = None


class SheetLayout(ctypes.Structure):
    """zizire_sheet_layout of zizire_c.h."""

    _fields_ = [
        ("cut_lines", ctypes.POINTER(ctypes.c_int32)),
        ("cut_line_count", ctypes.c_uint32),
        ("sheet_width", ctypes.c_uint32),
        ("margin_left", ctypes.c_uint32),
        ("margin_right", ctypes.c_uint32),
    ]


_handle = ctypes.c_void_p
_text = ctypes.c_char_p
_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32
_u8 = ctypes.c_uint8
_bytes_in = ctypes.c_char_p  # a byte buffer the library only reads

# name: (result type, argument types)
_SIGNATURES = {
    "zizire_open_utf8": (_handle, [_text, _i32]),
    "zizire_release": (None, [_handle]),
    "zizire_close": (None, [_handle]),
    "zizire_get_printer_name_utf8": (_text, [_handle]),
    "zizire_change_mode": (_i32, [_handle, _i32]),
    "zizire_get_mode": (_i32, [_handle]),
    "zizire_write_data_utf8": (_i32, [_handle, _i32, _bytes_in, _u32, _text]),
    "zizire_write_text_utf8": (_i32, [_handle, _i32, _text, _u32, _text]),
    "zizire_lock_blocks_utf8": (_i32, [_handle, _i32, _i32, _text]),
    "zizire_write_tag_flag_utf8": (_i32, [_handle, _i32, _i32, _text]),
    "zizire_write_tag_byte_a_utf8": (_i32, [_handle, _i32, _i32, _text]),
    "zizire_write_tag_byte_b_utf8": (_i32, [_handle, _i32, _i32, _text]),
    "zizire_read_uid_list_utf8": (_text, [_handle]),
    "zizire_read_data_utf8": (_i32, [_handle, _i32, _i32, ctypes.c_void_p, _i32, _text]),
    "zizire_read_text_utf8": (_text, [_handle, _i32, _i32, _u32, _text]),
    "zizire_query_tag_flag_utf8": (_i32, [_handle, _text]),
    "zizire_get_tag_afi_utf8": (_u8, [_handle, _text]),
    "zizire_get_tag_dsfid_utf8": (_u8, [_handle, _text]),
    "zizire_get_locked_blocks_utf8": (_i32, [_handle, _text, ctypes.POINTER(ctypes.c_int32), ctypes.c_size_t]),
    "zizire_print": (_i32, [_handle, _i32, ctypes.POINTER(SheetLayout), _bytes_in]),
    "zizire_get_status": (_i32, [_handle]),
    "zizire_can_print": (_i32, [_handle]),
    "zizire_get_block_size": (_i32, [_handle]),
    "zizire_get_block_count": (_i32, [_handle]),
    "zizire_set_rfid_option": (_i32, [_handle, _i32]),
    "zizire_get_device_info_utf8": (_text, [_handle]),
    "zizire_get_last_error_code": (_i32, [_handle]),
    "zizire_get_last_error_message_utf8": (_text, [_handle]),
}


def _candidates():
    explicit = os.environ.get("ZIZIRE_LIBRARY")
    if explicit:
        # Named on purpose: no fallback that would hide a wrong path.
        return [explicit]
    names = []
    if _INSTALLED_LIBRARY:
        names.append(_INSTALLED_LIBRARY)
    found = ctypes.util.find_library("zizire")
    if found:
        names.append(found)
    names.append("zizire.dll" if sys.platform == "win32" else "libzizire.so.1")
    return names


# lxfilo.dll loaded from beside zizire.dll, kept for the life of the process.
_lxfilo_beside = None


def _load_lxfilo_beside(library_path):
    """On Windows, loads the lxfilo.dll that lies beside zizire.dll. The
    library asks for lxfilo.dll by name, which the system looks for beside the
    program (python.exe) and in its own folders, never beside zizire.dll; a
    module of that name already loaded is the one it gets."""
    global _lxfilo_beside
    folder = os.path.dirname(library_path)
    beside = os.path.join(folder, "lxfilo.dll")
    if _lxfilo_beside is None and folder and os.path.isfile(beside):
        _lxfilo_beside = ctypes.WinDLL(beside)


def load_library() -> ctypes.CDLL:
    """Loads libzizire (the ZIZIRE_LIBRARY path if set) and declares its C
    functions. Raises OSError naming every place tried."""
    errors = []
    for name in _candidates():
        try:
            if sys.platform == "win32":
                _load_lxfilo_beside(name)
            library = ctypes.CDLL(name)
        except OSError as error:
            errors.append(f"{name}: {error}")
            continue
        for function, (result, arguments) in _SIGNATURES.items():
            entry = getattr(library, function)
            entry.restype = result
            entry.argtypes = arguments
        return library
    raise OSError("cannot load the zizire library (set ZIZIRE_LIBRARY to its path): " + "; ".join(errors))


_library = None


def library() -> ctypes.CDLL:
    """The loaded library, loaded at the first use."""
    global _library
    if _library is None:
        _library = load_library()
    return _library


# lxfilo's kind of open failure when another program holds the printer
# (LXFILO_OPEN_BUSY of lxfilo.h).
OPEN_BUSY = 6


def open_failure() -> Tuple[Optional[int], Optional[str]]:
    """The kind of lxfilo's last failed open and why, in the words of the
    lxfilo that libzizire loaded: (None, None) when no lxfilo is loaded or it
    does not say (the optional entry lxfilo_open_failure, looked up by name:
    another lxfilo has only the four entries that libzizire uses); the reason
    is None when it gives none."""
    try:
        if sys.platform == "win32":
            if not ctypes.windll.kernel32.GetModuleHandleW("lxfilo.dll"):
                return None, None
            lxfilo = ctypes.WinDLL("lxfilo.dll")  # the module already loaded
        else:
            # The library opens lxfilo by this bare name; RTLD_NOLOAD finds the
            # one loaded with that SONAME and loads none.
            lxfilo = ctypes.CDLL("liblxfilo.so", mode=os.RTLD_NOW | os.RTLD_NOLOAD)
    except OSError:
        return None, None
    entry = getattr(lxfilo, "lxfilo_open_failure", None)
    if entry is None:
        return None, None
    entry.restype = ctypes.c_int
    entry.argtypes = [ctypes.c_char_p, ctypes.c_uint]
    text = ctypes.create_string_buffer(4096)
    kind = entry(text, len(text))
    reason = text.value.decode("utf-8", "replace")
    return kind, reason or None
