"""The error codes of the library by name.

Error.TAPE_WIDTH is 301, the code that zizire_errors.h names
ZIZIRE_ERR_TAPE_WIDTH; the codes compare equal to the numbers that
Device.last_error_code gives.
"""

import enum


class Error(enum.IntEnum):
    """Every error code, as the C header lists them."""

    NONE = 0  # no error
    PRINT_STATUS = 100  # "Print status error"
    NO_MEDIA = 101  # "No media"
    END_OF_MEDIA = 102  # "End of media"
    CUTTER_JAM = 103  # "Cutter jam"
    WEAK_BATTERIES = 104  # "Weak batteries"
    PRINTER_BUSY = 105  # "Printer is busy"
    TURNED_OFF = 106  # "Turned off"
    HIGH_VOLTAGE_ADAPTER = 107  # "High-voltage adapter"
    REPLACE_MEDIA = 108  # shows "No media"
    EXPANSION_BUFFER_FULL = 109  # "Expansion buffer full"
    COMMUNICATION = 110  # "Communication error"
    COMMUNICATION_BUFFER_FULL = 111  # shows "No media"
    COVER_OPEN = 112  # "Cover open"
    CANCEL_KEY = 113  # "Cancel key pressed"
    MEDIA_END_DETECTION = 114  # "Media end detection error"
    RFID = 115  # "RFID error"
    STATUS_UNREADABLE = 121  # a status reply shorter than 32 bytes
    PRINTER_UNKNOWN = 199  # a printer condition without a name
    RFID_COMMAND = 200  # "RFID command error"
    TAG_ACCESS = 201  # "Tag access error"
    TAG_WRITE = 202  # "Tag write error"
    TAG_NOT_FOUND = 203  # "Tag cannot be found"
    TAG_COMMAND = 204  # "Tag command error"
    TAG_ADDRESS = 205  # "Tag address error"
    RFID_FLAMING = 211  # "RFID flaming error"
    RFID_OVERRUN = 212  # "RFID overrun error"
    RFID_BCC = 213  # "RFID BCC error"
    RFID_FORMAT = 214  # "RFID format error"
    RFID_FRAME = 215  # "RFID frame error"
    NO_TAG = 221  # "Tag cannot be found. "
    MULTIPLE_TAGS = 222  # "Multi tag could be found"
    NO_MODULE_RESPONSE = 223  # "No RFID R/W response"
    MODULE_UNKNOWN = 299  # a module status without a name
    LIBRARY = 300  # "RFID library internal error"
    TAPE_WIDTH = 301  # "Tape width error"
    UNSUPPORTED_BMP = 302  # "Unsupported BMP file"
    FILE_OPEN = 303  # "File cannot be opened"
    UNEXPECTED_DATA = 304  # "Unexpected received data"
    INVALID_HEX = 305  # "Invalid hexadecimal string"
    INVALID_TAPE_WIDTH = 306  # "Invalid tape width"
    OVERLAP = 307  # "Overlap set address "
    INVALID_UID = 308  # "Invalid UID"
    USB_DRIVER = 311  # "Failed to open USB driver"
    USB_CONNECTION = 312  # "USB connection error"
    USB_TRANSMISSION = 313  # "USB data transmission error"
    USB_TIMEOUT = 314  # "USB reception timeout"
    USB_RECEPTION = 315  # "USB data reception error"
    UNINTERPRETABLE = 321  # "Received data cannot be interpreted"
    ADDRESS_RANGE = 322  # "Address setting area error"
    NO_TEMPLATE = 323  # "A template file has not been opened"
    INVALID_FLAG = 324  # "Invalid flag"
    INVALID_WRITE_DATA = 325  # "Invalid write data"
    INVALID_RETRY_COUNT = 326  # "Invalid retry number of times"
    TAPE_NOT_SET = 327  # "QF tape has not been set"
    INVALID_OPEN_ARGUMENT = 328  # "Open() was called with invalid argument"
    PRINTER_NOT_AVAILABLE = 329  # "Specified printer is not available"
    INTERNAL = 390  # "Internal error"
