"""Device: one printer opened through libzizire's C interface."""

import ctypes
import enum
import struct
import sys
import time
from typing import Iterable, List, Optional, Tuple, Union

from zizire import _native, ndef as _ndef
from zizire.errors import Error
from zizire.settle import settle_failed_print
from zizire.tapes import DOTS_PER_METRE, SHORTEST_CUT_LABEL

_INT32 = (-(2**31), 2**31 - 1)
_UINT32 = (0, 2**32 - 1)
_BITMAP_HEADER_SIZE = 54  # file header and information header
# Bytes in a tag: 28 blocks of 4 bytes.
_TAG_BYTES = 112
_NO_CODE = "the library refused the call without an error code"
_PLAIN_TAPE = "the printer refused the job: the loaded tape has no RFID tags"
# How often a busy printer is tried again while open waits for it.
_BUSY_RETRY_SECONDS = 0.2
_BLOCK_BYTES = 4
# The option bits of print_labels that the library reads: bit 0 and bit 2.
_PRINT_OPTION_BITS = 0x05
# The most UIDs that one inventory reports.
_MOST_TAGS_LISTED = 8


class Mode(enum.IntEnum):
    """Device modes. Device and change_mode take these, their numbers or their
    names in lower case ("printer", "reader")."""

    PRINTER = 0  # print labels, staging the data written into each label's tag
    READER = 1  # the printer's RFID module as a stand-alone reader/writer


class Format(enum.IntEnum):
    """How write_text takes and read_text gives tag bytes."""

    TEXT = 0  # 8-bit text in the library's code page
    HEX = 1  # two hexadecimal digits per byte
    UTF8 = 2  # the text's UTF-8 bytes, written and read as bytes by this module


# What Device and change_mode take for a mode, and read_text and write_text
# for a format.
ModeLike = Union[Mode, int, str]
FormatLike = Union[Format, int]
# The bytes-like objects that write_data and print_labels take.
BytesLike = Union[bytes, bytearray, memoryview]


def _named(code):
    """code as an Error when the library names it, else the number itself."""
    try:
        return Error(code)
    except ValueError:
        return code


class ZizireError(Exception):
    """An operation failed; code and message are the library's (code
    Error.NONE when it refused the call without recording one). code is an
    Error, which compares equal to its number, for every code that the
    library names."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__(f"{message} (error {int(code)})" if message else f"error {int(code)}")
        self.code = _named(code)
        self.message = message


class PrintFailed(ZizireError):
    """print_labels failed after it was sent; code and message are those of
    the print. tag_written says what it left on the tag of the label at the
    print position: True, the label did not move and its tag holds the
    staged data (maybe locked): feed it out before printing again; False,
    the label did not move and its tag was not written: printing again is
    safe; None, the label may have come out with the data: look at the
    printer before printing again. uid is the tag at the print position
    after the failure (None when it cannot be read)."""

    def __init__(self, code: int, message: str, tag_written: Optional[bool], uid: Optional[str]) -> None:
        super().__init__(code, message)
        self.tag_written = tag_written
        self.uid = uid


class OpenError(ZizireError):
    """The printer could not be opened (or lxfilo could not be loaded);
    reason is lxfilo's why, or None when it does not say; busy is True when
    another program holds the printer (its name and process are in reason
    where the system shows them)."""

    reason: Optional[str] = None
    busy: bool = False


def _mode(mode):
    """mode as a Mode: a Mode, 0 or 1, or "printer" or "reader"."""
    if isinstance(mode, str):
        if mode not in ("printer", "reader"):
            raise ValueError(f'mode must be "printer" or "reader" (or Mode.PRINTER, Mode.READER), not {mode!r}')
        return Mode[mode.upper()]
    if isinstance(mode, bool) or not isinstance(mode, int):
        raise TypeError(f'mode must be a Mode, "printer" or "reader", not {type(mode).__name__}')
    if mode not in (Mode.PRINTER, Mode.READER):
        raise ValueError(f"mode must be Mode.PRINTER (0) or Mode.READER (1), not {mode}")
    return Mode(mode)


def _wait_seconds(wait):
    """How long an open waits for a busy printer: None or a number of seconds, 0 or more."""
    if wait is None:
        return 0.0
    if isinstance(wait, bool) or not isinstance(wait, (int, float)):
        raise TypeError(f"wait must be a number of seconds or None, not {type(wait).__name__}")
    if not wait >= 0:
        raise ValueError(f"wait must be 0 seconds or more, not {wait}")
    return float(wait)


def _range_problem(first_block, byte_count=None, block_count=None):
    """Which value puts an operation outside the tag's 28 blocks of 4 bytes,
    in words; None when they all fit."""
    blocks = _TAG_BYTES // _BLOCK_BYTES
    if not 0 <= first_block < blocks:
        return f"block {first_block} is outside 0 to {blocks - 1}"
    if block_count is not None:
        if block_count < 1:
            return f"block_count must be 1 or more, not {block_count}"
        if first_block + block_count > blocks:
            return (f"{block_count} blocks from block {first_block} run past block {blocks - 1}, the tag's last: "
                    f"{blocks - first_block} fit")
    if byte_count is not None and first_block * _BLOCK_BYTES + byte_count > _TAG_BYTES:
        room = _TAG_BYTES - first_block * _BLOCK_BYTES
        return (f"{byte_count} bytes from block {first_block} run past the end of the tag (block {blocks - 1}): "
                f"{room} bytes fit from there")
    return None


def _checked_int(name, value, bounds):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    low, high = bounds
    if not low <= value <= high:
        raise ValueError(f"{name} must lie between {low} and {high}, not {value}")
    return value


def _utf8(name, text):
    if not isinstance(text, str):
        raise TypeError(f"{name} must be a str, not {type(text).__name__}")
    if "\0" in text:
        raise ValueError(f"{name} must not contain a NUL character")
    return text.encode("utf-8", "surrogatepass")


def _bitmap_length(image):
    """The bytes that the library reads from a BMP file image, as its headers
    give them; ValueError when the headers are not those of a bitmap."""
    if len(image) < _BITMAP_HEADER_SIZE or image[:2] != b"BM":
        raise ValueError("image must be a BMP file image (it starts with 'BM' and a 54-byte header)")
    (pixel_offset,) = struct.unpack_from("<I", image, 10)
    width, height = struct.unpack_from("<ii", image, 18)
    (bits_per_pixel,) = struct.unpack_from("<H", image, 28)
    stride = (abs(width) * bits_per_pixel + 31) // 32 * 4
    return pixel_offset + stride * abs(height)


def _bitmap_width(image):
    """The image's columns: the labels run along them."""
    (width,) = struct.unpack_from("<i", image, 18)
    return abs(width)


def _flag(name, value):
    """A yes-or-no argument: a bool, 0 or 1."""
    if isinstance(value, bool) or value in (0, 1):
        return int(value)
    raise ValueError(f"{name} must be True or False (or 1 or 0), not {value!r}")


def _tag_code_page():
    """The code page that the library converts tag text with here, as a
    Python codec: Windows-1252 outside Windows, the system's ANSI code page
    on Windows (whose strict form refuses the look-alikes that the library's
    conversion would put in place of missing characters)."""
    return "mbcs" if sys.platform == "win32" else "cp1252"


def _characters_lost(text):
    """The characters of text that would not come back from the tag as they
    were, each once, in order."""
    codec = _tag_code_page()
    lost = []
    for character in text:
        try:
            if character.encode(codec).decode(codec) == character:
                continue
        except UnicodeError:
            # The five bytes that Windows-1252 leaves undefined stand for the
            # C1 controls of the same value, in the library as on Windows.
            if codec == "cp1252" and ord(character) in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
                continue
        if character not in lost:
            lost.append(character)
    return lost


def _describe_characters(characters):
    return ", ".join(f"{c!r} (U+{ord(c):04X})" for c in characters)


def check_layout(image_width: int, cut_lines: Iterable[int] = (), margin_left: int = 0) -> None:
    """Raises ValueError, naming the value, unless the library prints the
    layout as given: cut lines (image columns) that ascend and lie inside
    the image (one at or past its end would make an empty last label), a
    first cut line of SHORTEST_CUT_LABEL (758) or more (the library drops the ones before it, so
    that label would stay joined to the next), and every label longer than
    the margin (margin_left half dots, halved to whole columns) that the
    library trims at both of its ends."""
    cuts = list(cut_lines)
    margin = margin_left // 2
    for i, cut in enumerate(cuts):
        if i > 0 and cut <= cuts[i - 1]:
            raise ValueError(f"cut_lines must ascend: {cut} comes after {cuts[i - 1]}")
        if cut <= 0:
            raise ValueError(f"cut line {cut} is not inside the image (1 to {image_width - 1})")
        if cut >= image_width:
            raise ValueError(f"cut line {cut} is at or past the end of the image ({image_width} columns): "
                             "the last label would be empty")
    if cuts and cuts[0] < SHORTEST_CUT_LABEL:
        raise ValueError(f"the first cut line, {cuts[0]}, is below {SHORTEST_CUT_LABEL}: the library drops the cut "
                         f"lines before the first one at {SHORTEST_CUT_LABEL} or more, so that label would stay "
                         "joined to the next")
    edges = [0] + cuts + [image_width]
    for number, (start, end) in enumerate(zip(edges, edges[1:]), 1):
        if end - start <= 2 * margin:
            raise ValueError(f"label {number} (columns {start} to {end}) is {end - start} columns long, no longer "
                             f"than its margins of {margin} columns at both ends (margin_left {margin_left}): "
                             "nothing of it would print")


class Device:
    """One printer, in printer mode (print labels, writing each label's tag)
    or reader mode (the RFID module as a reader/writer of the tags in its
    field). Use it as a context manager, or call release() when done.

    Every operation raises ZizireError with the library's code and message
    when it fails."""

    def __init__(self, printer_name: str, mode: ModeLike = Mode.PRINTER, wait: Optional[float] = None) -> None:
        """Opens printer_name in mode (Mode.PRINTER or Mode.READER, 0 or 1,
        "printer" or "reader"). A printer that another program holds is
        tried again for up to wait seconds (None: not at all)."""
        self._handle = None
        self._lib = _native.library()
        name = _utf8("printer_name", printer_name)
        mode = _mode(mode)
        deadline = time.monotonic() + _wait_seconds(wait)
        while True:
            handle = self._lib.zizire_open_utf8(name, int(mode))
            if handle:
                break
            kind, reason = _native.open_failure()
            left = deadline - time.monotonic()
            if kind == _native.OPEN_BUSY and left > 0:
                time.sleep(min(_BUSY_RETRY_SECONDS, left))
                continue
            error = OpenError(Error.NONE, f"cannot open printer {printer_name!r}" + (f": {reason}" if reason else ""))
            error.reason = reason
            error.busy = kind == _native.OPEN_BUSY
            raise error
        self._handle = handle

    # -- lifetime --------------------------------------------------------

    def release(self) -> None:
        """Closes the connection and frees the device; later calls raise."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._lib.zizire_release(handle)

    def close(self) -> None:
        """Closes the connection; operations that talk to the printer then
        fail with Error.USB_CONNECTION (312) until a mode change reconnects."""
        self._lib.zizire_close(self._live())

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.release()

    def __del__(self):
        self.release()

    def _live(self):
        if not self._handle:
            raise ZizireError(Error.NONE, "the device has been released")
        return self._handle

    # -- errors ----------------------------------------------------------

    @property
    def last_error_code(self) -> Union[Error, int]:
        """The code of the last operation, an Error when the library names it."""
        return _named(self._lib.zizire_get_last_error_code(self._live()))

    @property
    def last_error_message(self) -> str:
        """The message of the last operation's code (empty when none)."""
        message = self._lib.zizire_get_last_error_message_utf8(self._live())
        return message.decode("utf-8") if message is not None else ""

    def _error(self):
        code = self.last_error_code
        return ZizireError(code, self.last_error_message if code != Error.NONE else _NO_CODE)

    def _check(self, succeeded, range_problem=None):
        """Raises unless the call succeeded and left no error code. An address
        range error says which value is out of range (range_problem: the
        block and count the call was given)."""
        if succeeded and self.last_error_code == Error.NONE:
            return
        error = self._error()
        if error.code == Error.ADDRESS_RANGE and range_problem is not None:
            problem = _range_problem(*range_problem)
            if problem:
                error = ZizireError(error.code, f"{error.message}: {problem}")
        raise error

    def _uid(self, uid):
        """uid for the library. Printer mode does not read it: None stands for
        "the loaded label". Reader mode needs it: without it the library
        would answer Error.INVALID_UID, so the tags in the field are named."""
        if uid is not None:
            return _utf8("uid", uid)
        if self.mode != Mode.READER:
            return b""
        try:
            tags = self.read_uid_list()
        except ZizireError as error:
            tags = [] if error.code == Error.NO_TAG else None
        found = ("no tag is in the field" if tags == [] else "the field could not be read" if tags is None
                 else f"in the field: {', '.join(tags)}")
        raise ZizireError(Error.INVALID_UID, f"no uid given: reader mode names the tag by its UID "
                                             f"(uid=, 16 hexadecimal digits); {found}")

    def _text_result(self, raw):
        self._check(raw is not None)
        return raw.decode("utf-8")

    # -- connection and mode ---------------------------------------------

    @property
    def printer_name(self) -> str:
        """The name the device was opened with."""
        raw = self._lib.zizire_get_printer_name_utf8(self._live())
        return raw.decode("utf-8") if raw is not None else ""

    @property
    def mode(self) -> Union[Mode, int]:
        """Mode.PRINTER or Mode.READER (the number itself for another mode of
        the library's)."""
        value = self._lib.zizire_get_mode(self._live())
        try:
            return Mode(value)
        except ValueError:
            return value

    def change_mode(self, mode: ModeLike) -> None:
        """Switches to mode (as Device takes it), reconnecting to the same printer."""
        mode = _mode(mode)
        if not self._lib.zizire_change_mode(self._live(), int(mode)):
            raise ZizireError(self.last_error_code, f"cannot reconnect to the printer in {mode.name.lower()} mode")

    @property
    def can_print(self) -> bool:
        """True in printer mode (this device prints), False in reader mode."""
        return bool(self._lib.zizire_can_print(self._live()))

    @property
    def block_size(self) -> int:
        """Bytes in a tag's block (4)."""
        return self._lib.zizire_get_block_size(self._live())

    @property
    def block_count(self) -> int:
        """Blocks in a tag (28)."""
        return self._lib.zizire_get_block_count(self._live())

    # -- tags --------------------------------------------------------------
    # In reader mode uid names the tag (16 hexadecimal digits); in printer
    # mode it is not read and may be left out. In printer mode write_data,
    # write_text and lock_blocks stage what the next print_labels writes.

    def write_data(self, block: int, data: BytesLike, uid: Optional[str] = None) -> None:
        """Writes bytes (any bytes-like object) from block on, the last block
        padded with zeros (printer mode stages whole blocks only); text goes
        through write_text."""
        if isinstance(data, str):
            raise TypeError("data must be bytes (or another bytes-like object), not str: "
                            "write_text writes text")
        data = bytes(data)
        data += bytes(-len(data) % _BLOCK_BYTES)
        ok = self._lib.zizire_write_data_utf8(
            self._live(), _checked_int("block", block, _INT32), data, len(data), self._uid(uid))
        self._check(ok, (block, len(data)))
        self._staged(uid, data=range(block, block + len(data) // _BLOCK_BYTES))

    def write_text(self, block: int, text: str, format: FormatLike = Format.TEXT, uid: Optional[str] = None,
                   errors: str = "strict") -> None:
        """Writes text (Format.TEXT), hexadecimal digits (Format.HEX) or the
        text's UTF-8 bytes (Format.UTF8) from block on.

        Format.TEXT stores one byte per character in the library's code page
        (Windows-1252; on Windows the system's ANSI code page). Characters
        that it cannot hold raise ValueError, naming them, unless errors is
        "replace": the library then stores its replacement in their place."""
        if errors not in ("strict", "replace"):
            raise ValueError(f'errors must be "strict" or "replace", not {errors!r}')
        if int(format) == Format.UTF8:
            _utf8("text", text)
            self.write_data(block, text.encode("utf-8"), uid=uid)
            return
        if int(format) == Format.TEXT and errors == "strict":
            lost = _characters_lost(_utf8("text", text).decode("utf-8", "surrogatepass"))
            if lost:
                raise ValueError(f"text has characters that the tag's code page cannot hold: "
                                 f"{_describe_characters(lost)}; pass errors=\"replace\" to store a replacement, "
                                 "or Format.UTF8 to store the text's UTF-8 bytes")
        ok = self._lib.zizire_write_text_utf8(
            self._live(), _checked_int("block", block, _INT32), _utf8("text", text),
            _checked_int("format", int(format), _UINT32), self._uid(uid))
        size = len(text) // 2 if int(format) == Format.HEX else len(text.encode(_tag_code_page(), "replace"))
        self._check(ok, (block, size))
        length = len(text) if int(format) == Format.TEXT else len("".join(text.split())) // 2
        self._staged(uid, data=range(block, block + (length + _BLOCK_BYTES - 1) // _BLOCK_BYTES))

    def lock_blocks(self, first_block: int, block_count: int, uid: Optional[str] = None) -> None:
        """Locks block_count blocks from first_block on, for good (printer mode: stages the locks)."""
        ok = self._lib.zizire_lock_blocks_utf8(
            self._live(), _checked_int("first_block", first_block, _INT32),
            _checked_int("block_count", block_count, _INT32), self._uid(uid))
        self._check(ok, (first_block, None, block_count))
        self._staged(uid, locks=range(first_block, first_block + block_count))

    def write_ndef(self, records: Iterable["_ndef.AnyRecord"], lock: bool = False, uid: Optional[str] = None) -> None:
        """Writes an NDEF message of records (zizire.ndef.Uri, Text, Mime)
        from block 0, as a phone reads it (printer mode: stages it). lock
        locks block 0 and every block of the message after writing, and only
        then does the capability container say read-only. ValueError, with
        nothing sent, for a message that does not fit the tag."""
        records = list(records)
        tag = _ndef.encode_tag(records, read_only=bool(lock))
        self.write_data(0, tag, uid)
        if lock:
            self.lock_blocks(0, len(tag) // _BLOCK_BYTES, uid)

    def read_ndef(self, uid: Optional[str] = None) -> List["_ndef.AnyRecord"]:
        """The records of the tag's NDEF message (zizire.ndef.decode_tag):
        zizire.ndef.NoMessage when the tag holds none, DamagedMessage when it
        cannot be read."""
        return _ndef.decode_tag(self.read_data(0, 0, uid))

    def write_tag_flag(self, on: Union[bool, int], lock: Union[bool, int] = False, uid: Optional[str] = None) -> None:
        """Sets or clears the tag's flag, locking it when lock is true."""
        ok = self._lib.zizire_write_tag_flag_utf8(self._live(), _flag("on", on), _flag("lock", lock), self._uid(uid))
        self._check(ok)

    def write_tag_byte_a(self, value: int, lock: Union[bool, int] = False, uid: Optional[str] = None) -> None:
        """Writes the tag's AFI byte, locking it when lock is true."""
        ok = self._lib.zizire_write_tag_byte_a_utf8(
            self._live(), _checked_int("value", value, (0, 255)), _flag("lock", lock), self._uid(uid))
        self._check(ok)

    def write_tag_byte_b(self, value: int, lock: Union[bool, int] = False, uid: Optional[str] = None) -> None:
        """Writes the tag's DSFID byte, locking it when lock is true."""
        ok = self._lib.zizire_write_tag_byte_b_utf8(
            self._live(), _checked_int("value", value, (0, 255)), _flag("lock", lock), self._uid(uid))
        self._check(ok)

    def read_uid_list(self) -> List[str]:
        """The UIDs of the tags in the field (reader mode) or of the loaded
        label's tag (printer mode), each as 16 hexadecimal digits. One
        inventory lists at most 8 tags: with 8, more may be in the field."""
        text = self._text_result(self._lib.zizire_read_uid_list_utf8(self._live()))
        return text.split(",") if text else []

    def read_data(self, first_block: int, length: int = 0, uid: Optional[str] = None) -> bytes:
        """length bytes from first_block on (0: to the end of the tag)."""
        _checked_int("length", length, (0, _TAG_BYTES))
        buffer = ctypes.create_string_buffer(_TAG_BYTES)
        count = self._lib.zizire_read_data_utf8(
            self._live(), _checked_int("first_block", first_block, _INT32), length, buffer, _TAG_BYTES,
            self._uid(uid))
        self._check(count >= 0, (first_block, length))
        return buffer.raw[:count]

    def read_text(self, first_block: int, length: int = 0, format: FormatLike = Format.TEXT,
                  uid: Optional[str] = None) -> str:
        """length bytes from first_block on as text (up to the first zero
        byte) in the library's code page, as UTF-8 text (Format.UTF8, as
        write_text stores it; what is not UTF-8 becomes U+FFFD) or as
        hexadecimal digits (Format.HEX)."""
        _checked_int("length", length, (0, _TAG_BYTES))
        if int(format) == Format.UTF8:
            return self.read_data(first_block, length, uid=uid).split(b"\0", 1)[0].decode("utf-8", "replace")
        raw = self._lib.zizire_read_text_utf8(
            self._live(), _checked_int("first_block", first_block, _INT32),
            length, _checked_int("format", int(format), _UINT32), self._uid(uid))
        self._check(raw is not None, (first_block, length))
        return raw.decode("utf-8")

    def query_tag_flag(self, uid: Optional[str] = None) -> bool:
        """Whether the tag's flag is set."""
        flag = self._lib.zizire_query_tag_flag_utf8(self._live(), self._uid(uid))
        self._check(True)
        return bool(flag)

    def tag_afi(self, uid: Optional[str] = None) -> int:
        """The tag's AFI byte."""
        value = self._lib.zizire_get_tag_afi_utf8(self._live(), self._uid(uid))
        self._check(True)
        return value

    def tag_dsfid(self, uid: Optional[str] = None) -> int:
        """The tag's DSFID byte."""
        value = self._lib.zizire_get_tag_dsfid_utf8(self._live(), self._uid(uid))
        self._check(True)
        return value

    def locked_blocks(self, uid: Optional[str] = None) -> List[int]:
        """The numbers of the tag's locked blocks, ascending (reader mode)."""
        blocks = (ctypes.c_int32 * 32)()
        count = self._lib.zizire_get_locked_blocks_utf8(self._live(), self._uid(uid), blocks, len(blocks))
        self._check(count >= 0)
        return list(blocks[: min(count, len(blocks))])

    # -- printing and status -------------------------------------------------

    def print_labels(self, image: BytesLike, sheet_width: int, cut_lines: Iterable[int] = (), margin_left: int = 0,
                     margin_right: int = 0, options: int = 0, lock_blank: bool = False,
                     ndef: Optional[Iterable["_ndef.AnyRecord"]] = None, lock_ndef: bool = False) -> None:
        """Prints image (a 1-bit BMP file image as bytes) as labels cut at
        cut_lines (image columns), after writing the staged tag data.
        sheet_width and margin_left are in half dots (a dot is 1000/14173
        mm): 680 for a 24 mm tape; margin_left, even, is trimmed from both
        ends of every label. margin_right is not used by the printer and must
        be 0; options takes bit 0 (1) and bit 2 (4).

        The layout is checked first (check_layout): ValueError, and nothing
        sent, for one that the library would not print as given; so are
        staged locks of blocks that no staged data fills, unless lock_blank.

        A failure after the print was sent raises PrintFailed, which says
        what it left on the tag of the label at the print position (the UID
        and the tag's memory are read before the print and after a failure).

        ndef (records of zizire.ndef) stages an NDEF message for the label's
        tag before the print, lock_ndef its locks (write_ndef); a message
        that does not fit is refused with the other checks, before anything
        is staged."""
        image = bytes(image)
        ndef_tag = None
        if ndef is not None:
            ndef = list(ndef)
            ndef_tag = _ndef.encode_tag(ndef, read_only=lock_ndef)
        elif lock_ndef:
            raise ValueError("lock_ndef goes with ndef")
        if len(image) < _bitmap_length(image):
            raise ValueError("image is shorter than its BMP headers say")
        cuts = [_checked_int("cut line", c, _INT32) for c in cut_lines]
        _checked_int("options", options, _INT32)
        if options & ~_PRINT_OPTION_BITS:
            raise ValueError(f"options must be 0, 1, 4 or 5 (bit 0 and bit 2; the library ignores the others), "
                             f"not {options}")
        # The library rounds sheet_width / 28.346 (half dots per millimetre) to whole
        # millimetres, kept in a byte.
        tape_mm = int(_checked_int("sheet_width", sheet_width, _UINT32) * 1000 / DOTS_PER_METRE * 0.5 + 0.5)
        if not 1 <= tape_mm <= 255:
            raise ValueError(f"sheet_width {sheet_width} is no tape width: 15 to 7242 half dots (1 to 255 mm), "
                             "680 for 24 mm")
        if _checked_int("margin_left", margin_left, _UINT32) % 2:
            raise ValueError(f"margin_left must be even, not {margin_left}: the library trims whole columns, "
                             "half of it at each end")
        if _checked_int("margin_right", margin_right, _UINT32) != 0:
            raise ValueError(f"margin_right must be 0, not {margin_right}: the printer does not use it "
                             "(margin_left is trimmed from both ends of every label)")
        check_layout(_bitmap_width(image), cuts, margin_left)
        cut_array = (ctypes.c_int32 * max(len(cuts), 1))(*cuts)
        layout = _native.SheetLayout(
            cut_array, len(cuts), _checked_int("sheet_width", sheet_width, _UINT32),
            _checked_int("margin_left", margin_left, _UINT32),
            _checked_int("margin_right", margin_right, _UINT32))
        staged = getattr(self, "_staging", (set(), set()))
        if ndef_tag is not None:
            blocks = set(range(len(ndef_tag) // _BLOCK_BYTES))
            staged = (staged[0] | blocks, staged[1] | (blocks if lock_ndef else set()))
        blank = sorted(staged[1] - staged[0])
        if blank and not lock_blank:
            raise ValueError(f"the staged locks take blocks that no staged data fills ({', '.join(map(str, blank))}): "
                             "locked blank blocks stay blank for good; pass lock_blank=True to lock them anyway")
        if ndef_tag is not None:
            self.write_ndef(ndef, lock=lock_ndef)
        before = self._print_position() if any(staged) and self.can_print else (None, None)
        ok = self._lib.zizire_print(self._live(), _checked_int("options", options, _INT32),
                                    ctypes.byref(layout), image)
        # Reader mode refuses without touching the error code, which may
        # still hold an earlier operation's.
        if not ok and not self.can_print:
            raise ZizireError(Error.NONE, "printing needs printer mode")
        self._staging = (set(), set())
        if ok and self.last_error_code == Error.NONE:
            return
        error = self._error()
        # In printer mode the library refuses a job without a code only when
        # the loaded tape carries no RFID tags.
        if error.code == Error.NONE:
            raise ZizireError(Error.NONE, _PLAIN_TAPE)
        # The tape checks come before the tag write: nothing is left on the tag.
        if not any(staged) or error.code in (Error.NONE, Error.TAPE_WIDTH):
            raise error
        after = self._print_position()
        if after[0] is None:
            # The connection may be gone with the failure: reconnected once.
            try:
                self.change_mode(Mode.PRINTER)
                after = self._print_position()
            except ZizireError:
                pass
        written = settle_failed_print(bool(staged[0]), bool(staged[1]), before[0], after[0], before[1], after[1])
        words = {True: "the label did not move and its tag holds the staged data (its blocks may be locked): "
                       "feed it out before printing again",
                 False: "the label did not move and its tag was not written: printing again is safe",
                 None: "the label may have printed with the staged tag data; look at the printer before printing "
                       "again"}[written]
        raise PrintFailed(error.code, f"{error.message}; {words}", written, after[0])

    def _staged(self, uid, data=(), locks=()):
        """Notes the blocks that the next print_labels writes to, and locks
        in, the loaded label's tag."""
        if uid is None and self.can_print:
            staged = getattr(self, "_staging", (set(), set()))
            self._staging = (staged[0] | set(data), staged[1] | set(locks))

    def _print_position(self):
        """The UID of the tag at the print position and its whole memory;
        None for what cannot be read."""
        uid = self._lib.zizire_read_uid_list_utf8(self._live())
        uid = uid.decode("utf-8") if uid else ""
        if len(uid) != 16 or self.last_error_code != Error.NONE:
            return None, None
        buffer = ctypes.create_string_buffer(_TAG_BYTES)
        count = self._lib.zizire_read_data_utf8(self._live(), 0, _TAG_BYTES, buffer, _TAG_BYTES, self._uid(None))
        return uid, (buffer.raw[:count] if count == _TAG_BYTES else None)

    def status(self) -> int:
        """1 when the printer is ready, or 100 + n for printer condition n."""
        value = self._lib.zizire_get_status(self._live())
        if value == 0:
            raise self._error()
        return value

    def set_rfid_option(self, option: int) -> None:
        """RFID module setting 0, 1 or 2."""
        self._check(self._lib.zizire_set_rfid_option(self._live(), _checked_int("option", option, _INT32)))

    @property
    def device_info(self) -> Optional[str]:
        """The printer's device information (reader mode); None in printer mode."""
        raw = self._lib.zizire_get_device_info_utf8(self._live())
        if raw is None:
            return None
        # The query keeps an earlier error code when it succeeds.
        if not raw and self.last_error_code != Error.NONE:
            raise self._error()
        return raw.decode("utf-8")
