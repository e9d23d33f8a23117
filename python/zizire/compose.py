"""Label composition: a template (a JSON file, text or dict) and values in,
the 1-bit label that Device.print_labels takes out.

    import zizire

    label = zizire.compose("examples/asset-label.json",
                           {"name": "Drill", "sku": "DR-0042", "uid": "E004010000000001"},
                           counters="counters.json")
    with zizire.Device("sim:out=labels") as printer:
        printer.print_labels(label.bmp, sheet_width=label.sheet_width)

The engine is the shared library libzizire_compose (Linux only), loaded from
ZIZIRE_COMPOSE_LIBRARY when set, else from beside libzizire, else through the
system's loader. ComposeError carries the engine's message, which names the
element and the value at fault.
"""

import ctypes
import ctypes.util
import json
import os
import sys
from typing import Any, Dict, List, Mapping, Optional, Tuple, Union

__all__ = ["ComposeError", "Label", "Template", "compose"]

# A path of a template file, or a path like object.
PathLike = Union[str, "os.PathLike[str]"]


class ComposeError(ValueError):
    """A template or its values that the engine refuses."""


_engine = None


def _candidates():
    explicit = os.environ.get("ZIZIRE_COMPOSE_LIBRARY")
    if explicit:
        return [explicit]
    names = []
    beside = os.environ.get("ZIZIRE_LIBRARY")
    if not beside:
        try:  # installed: the engine lies beside the library of the module's install
            from zizire._location import LIBRARY_PATH as beside
        except ImportError:
            beside = None
    if beside:
        names.append(os.path.join(os.path.dirname(beside), "libzizire_compose.so.1"))
    found = ctypes.util.find_library("zizire_compose")
    if found:
        names.append(found)
    names.append("libzizire_compose.so.1")
    return names


def _load():
    global _engine
    if _engine is not None:
        return _engine
    if sys.platform == "win32":
        raise ComposeError("label composition is available on Linux only")
    errors = []
    for name in _candidates():
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError as e:
            errors.append(str(e))
    else:
        raise ComposeError("the composition engine libzizire_compose cannot be loaded: " + "; ".join(errors))
    p, text, size = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t
    for fname, restype, argtypes in [
        ("zizire_compose_load", p, [text, ctypes.c_char_p, ctypes.c_uint]),
        ("zizire_compose_parse", p, [text, text, ctypes.c_char_p, ctypes.c_uint]),
        ("zizire_compose_template_free", None, [p]),
        ("zizire_compose_placeholders", text, [p]),
        ("zizire_compose_render", p, [p, text, ctypes.c_int, ctypes.c_longlong, text, ctypes.c_char_p, ctypes.c_uint]),
        ("zizire_compose_label_free", None, [p]),
        ("zizire_compose_label_width", ctypes.c_int, [p]),
        ("zizire_compose_label_height", ctypes.c_int, [p]),
        ("zizire_compose_label_tape", ctypes.c_int, [p]),
        ("zizire_compose_label_sheet_width", ctypes.c_uint, [p]),
        ("zizire_compose_label_bmp", ctypes.POINTER(ctypes.c_ubyte), [p, ctypes.POINTER(size)]),
        ("zizire_compose_label_png", ctypes.POINTER(ctypes.c_ubyte), [p, ctypes.POINTER(size)]),
        ("zizire_compose_label_values", text, [p]),
    ]:
        f = getattr(lib, fname)
        f.restype = restype
        f.argtypes = argtypes
    _engine = lib
    return lib


def _error_buffer():
    return ctypes.create_string_buffer(1024)


class Template:
    """A loaded, checked template. template: a path, JSON text or a dict."""

    def __init__(self, template: Union[PathLike, Dict[str, Any]], base_dir: Optional[str] = None) -> None:
        lib = _load()
        error = _error_buffer()
        if isinstance(template, dict):
            handle = lib.zizire_compose_parse(json.dumps(template).encode(), (base_dir or ".").encode(),
                                              error, len(error))
        elif isinstance(template, str) and template.lstrip().startswith("{"):
            handle = lib.zizire_compose_parse(template.encode(), (base_dir or ".").encode(), error, len(error))
        else:
            handle = lib.zizire_compose_load(os.fsencode(template), error, len(error))
        if not handle:
            raise ComposeError(error.value.decode("utf-8", "replace"))
        self._lib = lib
        self._handle = handle

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle:
            self._lib.zizire_compose_template_free(handle)
            self._handle = None

    @property
    def placeholders(self) -> List[Tuple[str, str]]:
        """[(name, kind)] with kind "column", "counter", "date" or "uid"."""
        return [(p["name"], p["kind"]) for p in json.loads(self._lib.zizire_compose_placeholders(self._handle))]

    def render(self, values: Optional[Mapping[str, str]] = None, tape: int = 0,
               counters: Optional[PathLike] = None, now: int = 0) -> "Label":
        """The label of this template with values; as compose() takes them."""
        values = dict(values or {})
        for key, value in values.items():
            if not isinstance(key, str) or not isinstance(value, str):
                raise TypeError(f"values are text: {key!r}: {value!r}")
        error = _error_buffer()
        handle = self._lib.zizire_compose_render(
            self._handle, json.dumps(values).encode(), int(tape), int(now),
            os.fsencode(counters) if counters is not None else None, error, len(error))
        if not handle:
            raise ComposeError(error.value.decode("utf-8", "replace"))
        return Label(self._lib, handle)


class Label:
    """A rendered label: width (dots along the feed), height (image rows
    across the tape), tape (mm), sheet_width (half dots, for print_labels),
    bmp (the 1-bit BMP), png() and values (those used, counters included)."""

    width: int
    height: int
    tape: int
    sheet_width: int
    values: Dict[str, str]
    bmp: bytes

    def __init__(self, lib: ctypes.CDLL, handle: int) -> None:
        try:
            self.width = lib.zizire_compose_label_width(handle)
            self.height = lib.zizire_compose_label_height(handle)
            self.tape = lib.zizire_compose_label_tape(handle)
            self.sheet_width = lib.zizire_compose_label_sheet_width(handle)
            self.values = json.loads(lib.zizire_compose_label_values(handle))
            self.bmp = self._bytes(lib.zizire_compose_label_bmp, handle)
            self._png = self._bytes(lib.zizire_compose_label_png, handle)
        finally:
            lib.zizire_compose_label_free(handle)

    @staticmethod
    def _bytes(function, handle):
        size = ctypes.c_size_t(0)
        data = function(handle, ctypes.byref(size))
        if not data:
            raise ComposeError("the label's image cannot be made")
        return ctypes.string_at(data, size.value)

    def png(self) -> bytes:
        """The label as a PNG image."""
        return self._png


def compose(template: Union[PathLike, Dict[str, Any], Template], values: Optional[Mapping[str, str]] = None, *,
            tape: int = 0, counters: Optional[PathLike] = None, now: int = 0) -> Label:
    """Renders one label of template (a path, JSON text, a dict or a
    Template) with values (a dict of text: the columns, {uid}, and the
    counters unless counters names the counters file to take them from).
    tape: the tape's width in mm when the template names none; now: the time
    {date} shows (seconds since 1970; 0 now). Raises ComposeError."""
    if not isinstance(template, Template):
        template = Template(template)
    return template.render(values, tape=tape, counters=counters, now=now)
