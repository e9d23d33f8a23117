/* zizire: the error codes.

   Every operation leaves one of these codes (GetLastErrorCode in zizire.h,
   zizire_get_last_error_code in zizire_c.h), with an English message.
   1xx: printer conditions, 100 + the condition the printer's status reports;
   2xx: RFID module errors, 200 + the module's error number;
   3xx: errors of the library and its transport.

   The list holds every code that the library records and every code that has
   a message of its own. Two codes show another code's message: 108 and 111
   show "No media". zizire_error_name (zizire_c.h) gives the name of a code as
   text, "ZIZIRE_ERR_TAPE_WIDTH" for 301.

   Plain C and C++. ZIZIRE_ERROR_LIST(X) expands X(name, code) once per code,
   in ascending order, for programs that build tables of their own from it. */
#ifndef ZIZIRE_ERRORS_H
#define ZIZIRE_ERRORS_H

/* clang-format off */
#define ZIZIRE_ERROR_LIST(X)                                                                          \
    X(ZIZIRE_ERR_NONE, 0)                            /* no error */                                  \
    X(ZIZIRE_ERR_PRINT_STATUS, 100)                  /* "Print status error" */                      \
    X(ZIZIRE_ERR_NO_MEDIA, 101)                      /* "No media" */                                \
    X(ZIZIRE_ERR_END_OF_MEDIA, 102)                  /* "End of media" */                            \
    X(ZIZIRE_ERR_CUTTER_JAM, 103)                    /* "Cutter jam" */                              \
    X(ZIZIRE_ERR_WEAK_BATTERIES, 104)                /* "Weak batteries" */                          \
    X(ZIZIRE_ERR_PRINTER_BUSY, 105)                  /* "Printer is busy" */                         \
    X(ZIZIRE_ERR_TURNED_OFF, 106)                    /* "Turned off" */                              \
    X(ZIZIRE_ERR_HIGH_VOLTAGE_ADAPTER, 107)          /* "High-voltage adapter" */                    \
    X(ZIZIRE_ERR_REPLACE_MEDIA, 108)                 /* shows "No media" */                          \
    X(ZIZIRE_ERR_EXPANSION_BUFFER_FULL, 109)         /* "Expansion buffer full" */                   \
    X(ZIZIRE_ERR_COMMUNICATION, 110)                 /* "Communication error" */                     \
    X(ZIZIRE_ERR_COMMUNICATION_BUFFER_FULL, 111)     /* shows "No media" */                          \
    X(ZIZIRE_ERR_COVER_OPEN, 112)                    /* "Cover open" */                              \
    X(ZIZIRE_ERR_CANCEL_KEY, 113)                    /* "Cancel key pressed" */                      \
    X(ZIZIRE_ERR_MEDIA_END_DETECTION, 114)           /* "Media end detection error" */               \
    X(ZIZIRE_ERR_RFID, 115)                          /* "RFID error" */                              \
    X(ZIZIRE_ERR_STATUS_UNREADABLE, 121)             /* a status reply shorter than 32 bytes */      \
    X(ZIZIRE_ERR_PRINTER_UNKNOWN, 199)               /* a printer condition without a name */        \
    X(ZIZIRE_ERR_RFID_COMMAND, 200)                  /* "RFID command error" */                      \
    X(ZIZIRE_ERR_TAG_ACCESS, 201)                    /* "Tag access error" */                        \
    X(ZIZIRE_ERR_TAG_WRITE, 202)                     /* "Tag write error" */                         \
    X(ZIZIRE_ERR_TAG_NOT_FOUND, 203)                 /* "Tag cannot be found" */                     \
    X(ZIZIRE_ERR_TAG_COMMAND, 204)                   /* "Tag command error" */                       \
    X(ZIZIRE_ERR_TAG_ADDRESS, 205)                   /* "Tag address error" */                       \
    X(ZIZIRE_ERR_RFID_FLAMING, 211)                  /* "RFID flaming error" */                      \
    X(ZIZIRE_ERR_RFID_OVERRUN, 212)                  /* "RFID overrun error" */                      \
    X(ZIZIRE_ERR_RFID_BCC, 213)                      /* "RFID BCC error" */                          \
    X(ZIZIRE_ERR_RFID_FORMAT, 214)                   /* "RFID format error" */                       \
    X(ZIZIRE_ERR_RFID_FRAME, 215)                    /* "RFID frame error" */                        \
    X(ZIZIRE_ERR_NO_TAG, 221)                        /* "Tag cannot be found. " */                   \
    X(ZIZIRE_ERR_MULTIPLE_TAGS, 222)                 /* "Multi tag could be found" */                \
    X(ZIZIRE_ERR_NO_MODULE_RESPONSE, 223)            /* "No RFID R/W response" */                    \
    X(ZIZIRE_ERR_MODULE_UNKNOWN, 299)                /* a module status without a name */            \
    X(ZIZIRE_ERR_LIBRARY, 300)                       /* "RFID library internal error" */             \
    X(ZIZIRE_ERR_TAPE_WIDTH, 301)                    /* "Tape width error" */                        \
    X(ZIZIRE_ERR_UNSUPPORTED_BMP, 302)               /* "Unsupported BMP file" */                    \
    X(ZIZIRE_ERR_FILE_OPEN, 303)                     /* "File cannot be opened" */                   \
    X(ZIZIRE_ERR_UNEXPECTED_DATA, 304)               /* "Unexpected received data" */                \
    X(ZIZIRE_ERR_INVALID_HEX, 305)                   /* "Invalid hexadecimal string" */              \
    X(ZIZIRE_ERR_INVALID_TAPE_WIDTH, 306)            /* "Invalid tape width" */                      \
    X(ZIZIRE_ERR_OVERLAP, 307)                       /* "Overlap set address " */                    \
    X(ZIZIRE_ERR_INVALID_UID, 308)                   /* "Invalid UID" */                             \
    X(ZIZIRE_ERR_USB_DRIVER, 311)                    /* "Failed to open USB driver" */               \
    X(ZIZIRE_ERR_USB_CONNECTION, 312)                /* "USB connection error" */                    \
    X(ZIZIRE_ERR_USB_TRANSMISSION, 313)              /* "USB data transmission error" */             \
    X(ZIZIRE_ERR_USB_TIMEOUT, 314)                   /* "USB reception timeout" */                   \
    X(ZIZIRE_ERR_USB_RECEPTION, 315)                 /* "USB data reception error" */                \
    X(ZIZIRE_ERR_UNINTERPRETABLE, 321)               /* "Received data cannot be interpreted" */     \
    X(ZIZIRE_ERR_ADDRESS_RANGE, 322)                 /* "Address setting area error" */              \
    X(ZIZIRE_ERR_NO_TEMPLATE, 323)                   /* "A template file has not been opened" */     \
    X(ZIZIRE_ERR_INVALID_FLAG, 324)                  /* "Invalid flag" */                            \
    X(ZIZIRE_ERR_INVALID_WRITE_DATA, 325)            /* "Invalid write data" */                      \
    X(ZIZIRE_ERR_INVALID_RETRY_COUNT, 326)           /* "Invalid retry number of times" */           \
    X(ZIZIRE_ERR_TAPE_NOT_SET, 327)                  /* "QF tape has not been set" */                \
    X(ZIZIRE_ERR_INVALID_OPEN_ARGUMENT, 328)         /* "Open() was called with invalid argument" */ \
    X(ZIZIRE_ERR_PRINTER_NOT_AVAILABLE, 329)         /* "Specified printer is not available" */      \
    X(ZIZIRE_ERR_INTERNAL, 390)                      /* "Internal error" */
/* clang-format on */

#define ZIZIRE_ERROR_ENUMERATOR(name, code) name = (code),
enum zizire_error { ZIZIRE_ERROR_LIST(ZIZIRE_ERROR_ENUMERATOR) };
#undef ZIZIRE_ERROR_ENUMERATOR

/* The first code of each group: a printer condition n is recorded as
   ZIZIRE_ERR_PRINTER_BASE + n, a module error n as ZIZIRE_ERR_MODULE_BASE + n. */
enum { ZIZIRE_ERR_PRINTER_BASE = 100, ZIZIRE_ERR_MODULE_BASE = 200, ZIZIRE_ERR_LIBRARY_BASE = 300 };

#endif /* ZIZIRE_ERRORS_H */
