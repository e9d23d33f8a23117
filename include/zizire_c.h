/* zizire: the C interface.

   The same devices as the C++ interface of zizire.h, reachable from C and
   from any language that can call C functions (C#, Python, Delphi, ...),
   whatever compiler built the program. Only C types cross it: an opaque
   handle, fixed-width integers, byte buffers and texts.

   Texts come in two forms. The plain functions take and return wchar_t
   texts exactly as the C++ interface does (UTF-16 on Windows, UTF-32
   elsewhere). The _utf8 functions take and return UTF-8; a malformed UTF-8
   sequence in an argument, or an unpaired surrogate in a result, becomes
   U+FFFD.

   Results: truth values are int32_t, 1 for true and 0 for false. Texts
   returned belong to the handle: a wchar_t text stays valid until the same
   operation runs again on the handle or the handle is released (as in the
   C++ interface); a UTF-8 text until the same _utf8 function runs again on
   the handle or it is released. Nothing returned is freed by the caller.

   Every function accepts a null handle and then returns its failure value
   (0, -1 or NULL) without doing anything. No C++ exception leaves a
   function: a failure inside the library (such as exhausted memory) gives
   the failure value, and zizire_get_last_error_code then reports 390
   ("Internal error") until the next call on the handle.

   Error codes: 0 no error; 1xx printer conditions; 2xx RFID module errors;
   3xx errors of the library and its transport; each has its name
   ZIZIRE_ERR_... in zizire_errors.h.

   A handle must be used by one thread at a time. */
#ifndef ZIZIRE_C_H
#define ZIZIRE_C_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "zizire_errors.h"

#if defined(_WIN32)
#if defined(ZIZIRE_BUILDING_LIBRARY)
#define ZIZIRE_C_API __declspec(dllexport)
#else
#define ZIZIRE_C_API __declspec(dllimport)
#endif
#else
#define ZIZIRE_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One opened printer; obtained from zizire_open, given back with zizire_release. */
typedef struct zizire_device zizire_device;

/* Device modes. Any other value selects a reader-mode device under its own value. */
enum {
    ZIZIRE_MODE_PRINTER = 0, /* print labels, staging the data written into each label's tag */
    ZIZIRE_MODE_READER = 1   /* the printer's RFID module as a stand-alone reader/writer */
};

/* Text formats of zizire_write_text and zizire_read_text. */
enum {
    ZIZIRE_FORMAT_TEXT = 0, /* 8-bit text */
    ZIZIRE_FORMAT_HEX = 1   /* hexadecimal digits, two per byte */
};

/* The sheet layout of zizire_print, laid out exactly as SheetLayout of
   zizire.h. Units are half dots (a dot is 1000/14173 mm) for sheet_width and
   the margins; cut lines are image columns. */
typedef struct zizire_sheet_layout {
    const int32_t* cut_lines; /* cut_line_count ascending cut positions */
    uint32_t cut_line_count;  /* 0: the whole image is one label */
    uint32_t sheet_width;     /* tape width across the print, in half dots */
    uint32_t margin_left;     /* feed margin trimmed from both ends of each label */
    uint32_t margin_right;    /* carried along, not used for printing */
} zizire_sheet_layout;

/* Opening and closing. */

/* Opens the printer by its name in mode; NULL when it cannot be opened (or
   lxfilo cannot be loaded). */
ZIZIRE_C_API zizire_device* zizire_open(const wchar_t* printer_name, int32_t mode);
ZIZIRE_C_API zizire_device* zizire_open_utf8(const char* printer_name, int32_t mode);
/* Closes the connection and frees the handle and everything it returned. */
ZIZIRE_C_API void zizire_release(zizire_device* device);
/* Closes the connection; operations that talk to the printer then fail with 312. */
ZIZIRE_C_API void zizire_close(zizire_device* device);
ZIZIRE_C_API const wchar_t* zizire_get_printer_name(zizire_device* device);
ZIZIRE_C_API const char* zizire_get_printer_name_utf8(zizire_device* device);
/* Switches to mode, reconnecting to the same printer; 0 when that connect fails. */
ZIZIRE_C_API int32_t zizire_change_mode(zizire_device* device, int32_t mode);
/* The mode of the last switch (-1 for a null handle). */
ZIZIRE_C_API int32_t zizire_get_mode(zizire_device* device);

/* Tag operations. In reader mode uid names the tag (16 hexadecimal digits);
   in printer mode the operations work on the tag of the loaded label, and
   the write and lock operations stage what the next zizire_print writes. */

ZIZIRE_C_API int32_t zizire_write_data(zizire_device* device, int32_t block, const uint8_t* data,
                                       uint32_t size, const wchar_t* uid);
ZIZIRE_C_API int32_t zizire_write_data_utf8(zizire_device* device, int32_t block, const uint8_t* data,
                                            uint32_t size, const char* uid);
ZIZIRE_C_API int32_t zizire_write_text(zizire_device* device, int32_t block, const wchar_t* text,
                                       uint32_t format, const wchar_t* uid);
ZIZIRE_C_API int32_t zizire_write_text_utf8(zizire_device* device, int32_t block, const char* text,
                                            uint32_t format, const char* uid);
ZIZIRE_C_API int32_t zizire_lock_blocks(zizire_device* device, int32_t first_block, int32_t block_count,
                                        const wchar_t* uid);
ZIZIRE_C_API int32_t zizire_lock_blocks_utf8(zizire_device* device, int32_t first_block, int32_t block_count,
                                             const char* uid);
ZIZIRE_C_API int32_t zizire_write_tag_flag(zizire_device* device, int32_t on, int32_t lock,
                                           const wchar_t* uid);
ZIZIRE_C_API int32_t zizire_write_tag_flag_utf8(zizire_device* device, int32_t on, int32_t lock,
                                                const char* uid);
ZIZIRE_C_API int32_t zizire_write_tag_byte_a(zizire_device* device, int32_t value, int32_t lock,
                                             const wchar_t* uid);
ZIZIRE_C_API int32_t zizire_write_tag_byte_a_utf8(zizire_device* device, int32_t value, int32_t lock,
                                                  const char* uid);
ZIZIRE_C_API int32_t zizire_write_tag_byte_b(zizire_device* device, int32_t value, int32_t lock,
                                             const wchar_t* uid);
ZIZIRE_C_API int32_t zizire_write_tag_byte_b_utf8(zizire_device* device, int32_t value, int32_t lock,
                                                  const char* uid);
/* Reader mode: the UIDs of the tags in the field, separated by commas;
   printer mode: the UID of the loaded label's tag. */
ZIZIRE_C_API const wchar_t* zizire_read_uid_list(zizire_device* device);
ZIZIRE_C_API const char* zizire_read_uid_list_utf8(zizire_device* device);
/* Copies at most buffer_size bytes into buffer; returns the bytes copied, -1 on failure. */
ZIZIRE_C_API int32_t zizire_read_data(zizire_device* device, int32_t first_block, int32_t length,
                                      void* buffer, int32_t buffer_size, const wchar_t* uid);
ZIZIRE_C_API int32_t zizire_read_data_utf8(zizire_device* device, int32_t first_block, int32_t length,
                                           void* buffer, int32_t buffer_size, const char* uid);
ZIZIRE_C_API const wchar_t* zizire_read_text(zizire_device* device, int32_t first_block, int32_t length,
                                             uint32_t format, const wchar_t* uid);
ZIZIRE_C_API const char* zizire_read_text_utf8(zizire_device* device, int32_t first_block, int32_t length,
                                               uint32_t format, const char* uid);
ZIZIRE_C_API int32_t zizire_query_tag_flag(zizire_device* device, const wchar_t* uid);
ZIZIRE_C_API int32_t zizire_query_tag_flag_utf8(zizire_device* device, const char* uid);
ZIZIRE_C_API uint8_t zizire_get_tag_afi(zizire_device* device, const wchar_t* uid);
ZIZIRE_C_API uint8_t zizire_get_tag_afi_utf8(zizire_device* device, const char* uid);
ZIZIRE_C_API uint8_t zizire_get_tag_dsfid(zizire_device* device, const wchar_t* uid);
ZIZIRE_C_API uint8_t zizire_get_tag_dsfid_utf8(zizire_device* device, const char* uid);
/* Copies the numbers of the tag's locked blocks, ascending, into blocks (at
   most capacity of them; blocks may be NULL when capacity is 0). Returns how
   many blocks are locked, which may exceed capacity (28 is always enough),
   or -1 on failure (and always in printer mode). */
ZIZIRE_C_API int32_t zizire_get_locked_blocks(zizire_device* device, const wchar_t* uid, int32_t* blocks,
                                              size_t capacity);
ZIZIRE_C_API int32_t zizire_get_locked_blocks_utf8(zizire_device* device, const char* uid, int32_t* blocks,
                                                   size_t capacity);

/* Printing (printer mode): prints the labels of image, a 1-bit BMP file held
   in memory, cut at the layout's cut lines, after writing the staged tag
   data. The library reads the image as far as its header says. */
ZIZIRE_C_API int32_t zizire_print(zizire_device* device, int32_t options, const zizire_sheet_layout* layout,
                                  const uint8_t* image);

/* Status and settings. */

/* 1 when the printer is ready, 100 + n for printer condition n, 0 on failure. */
ZIZIRE_C_API int32_t zizire_get_status(zizire_device* device);
ZIZIRE_C_API int32_t zizire_can_print(zizire_device* device);
ZIZIRE_C_API int32_t zizire_get_block_size(zizire_device* device);
ZIZIRE_C_API int32_t zizire_get_block_count(zizire_device* device);
/* RFID module setting 0, 1 or 2. */
ZIZIRE_C_API int32_t zizire_set_rfid_option(zizire_device* device, int32_t option);
/* Reader mode: the printer's device information; printer mode: NULL. */
ZIZIRE_C_API const wchar_t* zizire_get_device_info(zizire_device* device);
ZIZIRE_C_API const char* zizire_get_device_info_utf8(zizire_device* device);

/* Errors: the code and message that the last operation left. */
ZIZIRE_C_API int32_t zizire_get_last_error_code(zizire_device* device);
ZIZIRE_C_API const wchar_t* zizire_get_last_error_message(zizire_device* device);
ZIZIRE_C_API const char* zizire_get_last_error_message_utf8(zizire_device* device);
/* The name of an error code as text, such as "ZIZIRE_ERR_TAPE_WIDTH" for 301
   (zizire_errors.h); NULL for a number that is not one of the codes. The
   text is static: it stays valid and is never freed. */
ZIZIRE_C_API const char* zizire_error_name(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* ZIZIRE_C_H */
