"""Device: one printer opened through libzizire's C interface."""

import ctypes
import enum
import struct

from zizire import _native

_INT32 = (-(2**31), 2**31 - 1)
_UINT32 = (0, 2**32 - 1)
_BITMAP_HEADER_SIZE = 54  # file header and information header
# Bytes in a tag: 28 blocks of 4 bytes.
_TAG_BYTES = 112
_NO_CODE = "the library refused the call without an error code"


class Mode(enum.IntEnum):
    """Device modes. Other values select a reader-mode device of their own."""

    PRINTER = 0  # print labels, staging the data written into each label's tag
    READER = 1  # the printer's RFID module as a stand-alone reader/writer


class Format(enum.IntEnum):
    """How write_text takes and read_text gives tag bytes."""

    TEXT = 0  # 8-bit text in the library's code page
    HEX = 1  # two hexadecimal digits per byte


class ZizireError(Exception):
    """An operation failed; code and message are the library's (code 0 when
    it refused the call without recording one)."""

    def __init__(self, code, message):
        super().__init__(f"{message} (error {code})" if message else f"error {code}")
        self.code = code
        self.message = message


class OpenError(ZizireError):
    """The printer could not be opened (or lxfilo could not be loaded)."""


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


def _uid(uid):
    # Printer mode does not read the UID: None stands for "the loaded label".
    return b"" if uid is None else _utf8("uid", uid)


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


class Device:
    """One printer, in printer mode (print labels, writing each label's tag)
    or reader mode (the RFID module as a reader/writer of the tags in its
    field). Use it as a context manager, or call release() when done.

    Every operation raises ZizireError with the library's code and message
    when it fails."""

    def __init__(self, printer_name, mode=Mode.PRINTER):
        self._lib = _native.library()
        name = _utf8("printer_name", printer_name)
        handle = self._lib.zizire_open_utf8(name, _checked_int("mode", int(mode), _INT32))
        if not handle:
            raise OpenError(0, f"cannot open printer {printer_name!r}")
        self._handle = handle

    # -- lifetime --------------------------------------------------------

    def release(self):
        """Closes the connection and frees the device; later calls raise."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._lib.zizire_release(handle)

    def close(self):
        """Closes the connection; operations that talk to the printer then
        fail with error 312 until a mode change reconnects."""
        self._lib.zizire_close(self._live())

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.release()

    def __del__(self):
        self.release()

    def _live(self):
        if not self._handle:
            raise ZizireError(0, "the device has been released")
        return self._handle

    # -- errors ----------------------------------------------------------

    @property
    def last_error_code(self):
        return self._lib.zizire_get_last_error_code(self._live())

    @property
    def last_error_message(self):
        message = self._lib.zizire_get_last_error_message_utf8(self._live())
        return message.decode("utf-8") if message is not None else ""

    def _error(self):
        code = self.last_error_code
        return ZizireError(code, self.last_error_message if code != 0 else _NO_CODE)

    def _check(self, succeeded):
        """Raises unless the call succeeded and left no error code."""
        if not succeeded or self.last_error_code != 0:
            raise self._error()

    def _text_result(self, raw):
        self._check(raw is not None)
        return raw.decode("utf-8")

    # -- connection and mode ---------------------------------------------

    @property
    def printer_name(self):
        raw = self._lib.zizire_get_printer_name_utf8(self._live())
        return raw.decode("utf-8") if raw is not None else ""

    @property
    def mode(self):
        value = self._lib.zizire_get_mode(self._live())
        try:
            return Mode(value)
        except ValueError:
            return value

    def change_mode(self, mode):
        """Switches to mode, reconnecting to the same printer."""
        if not self._lib.zizire_change_mode(self._live(), _checked_int("mode", int(mode), _INT32)):
            raise ZizireError(self.last_error_code, f"cannot reconnect to the printer in mode {int(mode)}")

    @property
    def can_print(self):
        return bool(self._lib.zizire_can_print(self._live()))

    @property
    def block_size(self):
        return self._lib.zizire_get_block_size(self._live())

    @property
    def block_count(self):
        return self._lib.zizire_get_block_count(self._live())

    # -- tags --------------------------------------------------------------
    # In reader mode uid names the tag (16 hexadecimal digits); in printer
    # mode it is not read and may be left out. In printer mode write_data,
    # write_text and lock_blocks stage what the next print_labels writes.

    def write_data(self, block, data, uid=None):
        """Writes bytes (any bytes-like object) from block on."""
        data = bytes(data)
        ok = self._lib.zizire_write_data_utf8(
            self._live(), _checked_int("block", block, _INT32), data, len(data), _uid(uid))
        self._check(ok)

    def write_text(self, block, text, format=Format.TEXT, uid=None):
        """Writes text (Format.TEXT) or hexadecimal digits (Format.HEX) from block on."""
        ok = self._lib.zizire_write_text_utf8(
            self._live(), _checked_int("block", block, _INT32), _utf8("text", text),
            _checked_int("format", int(format), _UINT32), _uid(uid))
        self._check(ok)

    def lock_blocks(self, first_block, block_count, uid=None):
        ok = self._lib.zizire_lock_blocks_utf8(
            self._live(), _checked_int("first_block", first_block, _INT32),
            _checked_int("block_count", block_count, _INT32), _uid(uid))
        self._check(ok)

    def write_tag_flag(self, on, lock=False, uid=None):
        ok = self._lib.zizire_write_tag_flag_utf8(self._live(), int(bool(on)), int(bool(lock)), _uid(uid))
        self._check(ok)

    def write_tag_byte_a(self, value, lock=False, uid=None):
        """Writes the tag's AFI byte, locking it when lock is true."""
        ok = self._lib.zizire_write_tag_byte_a_utf8(
            self._live(), _checked_int("value", value, (0, 255)), int(bool(lock)), _uid(uid))
        self._check(ok)

    def write_tag_byte_b(self, value, lock=False, uid=None):
        """Writes the tag's DSFID byte, locking it when lock is true."""
        ok = self._lib.zizire_write_tag_byte_b_utf8(
            self._live(), _checked_int("value", value, (0, 255)), int(bool(lock)), _uid(uid))
        self._check(ok)

    def read_uid_list(self):
        """The UIDs of the tags in the field (reader mode) or of the loaded
        label's tag (printer mode), each as 16 hexadecimal digits."""
        text = self._text_result(self._lib.zizire_read_uid_list_utf8(self._live()))
        return text.split(",") if text else []

    def read_data(self, first_block, length=0, uid=None):
        """length bytes from first_block on (0: to the end of the tag)."""
        _checked_int("length", length, (0, _TAG_BYTES))
        buffer = ctypes.create_string_buffer(_TAG_BYTES)
        count = self._lib.zizire_read_data_utf8(
            self._live(), _checked_int("first_block", first_block, _INT32), length, buffer, _TAG_BYTES,
            _uid(uid))
        self._check(count >= 0)
        return buffer.raw[:count]

    def read_text(self, first_block, length=0, format=Format.TEXT, uid=None):
        """length bytes from first_block on as text (up to the first zero
        byte) or as hexadecimal digits (Format.HEX)."""
        raw = self._lib.zizire_read_text_utf8(
            self._live(), _checked_int("first_block", first_block, _INT32),
            _checked_int("length", length, _INT32), _checked_int("format", int(format), _UINT32), _uid(uid))
        return self._text_result(raw)

    def query_tag_flag(self, uid=None):
        flag = self._lib.zizire_query_tag_flag_utf8(self._live(), _uid(uid))
        self._check(True)
        return bool(flag)

    def tag_afi(self, uid=None):
        value = self._lib.zizire_get_tag_afi_utf8(self._live(), _uid(uid))
        self._check(True)
        return value

    def tag_dsfid(self, uid=None):
        value = self._lib.zizire_get_tag_dsfid_utf8(self._live(), _uid(uid))
        self._check(True)
        return value

    def locked_blocks(self, uid=None):
        """The numbers of the tag's locked blocks, ascending (reader mode)."""
        blocks = (ctypes.c_int32 * 32)()
        count = self._lib.zizire_get_locked_blocks_utf8(self._live(), _uid(uid), blocks, len(blocks))
        self._check(count >= 0)
        return list(blocks[: min(count, len(blocks))])

    # -- printing and status -------------------------------------------------

    def print_labels(self, image, sheet_width, cut_lines=(), margin_left=0, margin_right=0, options=0):
        """Prints image (a 1-bit BMP file image as bytes) as labels cut at
        cut_lines (image columns), after writing the staged tag data.
        sheet_width and the margins are in half dots (a dot is 1000/14173 mm):
        680 for a 24 mm tape."""
        image = bytes(image)
        if len(image) < _bitmap_length(image):
            raise ValueError("image is shorter than its BMP headers say")
        cuts = [_checked_int("cut line", c, _INT32) for c in cut_lines]
        cut_array = (ctypes.c_int32 * max(len(cuts), 1))(*cuts)
        layout = _native.SheetLayout(
            cut_array, len(cuts), _checked_int("sheet_width", sheet_width, _UINT32),
            _checked_int("margin_left", margin_left, _UINT32),
            _checked_int("margin_right", margin_right, _UINT32))
        ok = self._lib.zizire_print(self._live(), _checked_int("options", options, _INT32),
                                    ctypes.byref(layout), image)
        # Reader mode refuses without touching the error code, which may
        # still hold an earlier operation's.
        if not ok and not self.can_print:
            raise ZizireError(0, "printing needs printer mode")
        self._check(ok)

    def status(self):
        """1 when the printer is ready, or 100 + n for printer condition n."""
        value = self._lib.zizire_get_status(self._live())
        if value == 0:
            raise self._error()
        return value

    def set_rfid_option(self, option):
        """RFID module setting 0, 1 or 2."""
        self._check(self._lib.zizire_set_rfid_option(self._live(), _checked_int("option", option, _INT32)))

    @property
    def device_info(self):
        """The printer's device information (reader mode); None in printer mode."""
        raw = self._lib.zizire_get_device_info_utf8(self._live())
        if raw is None:
            return None
        # The query keeps an earlier error code when it succeeds.
        if not raw and self.last_error_code != 0:
            raise self._error()
        return raw.decode("utf-8")
