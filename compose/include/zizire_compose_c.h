/* zizire composition, C interface (for ctypes and other languages).

   Texts are UTF-8. A function that fails returns null (or 0) and copies the
   reason into error (error_size bytes, always terminated; error may be
   null). Objects are freed with their _free function; the bytes a label
   gives belong to the label. */
#ifndef ZIZIRE_COMPOSE_C_H
#define ZIZIRE_COMPOSE_C_H

#include <stddef.h>

#if defined(_WIN32)
#define ZIZIRE_COMPOSE_C_API
#else
#define ZIZIRE_COMPOSE_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zizire_compose_template zizire_compose_template;
typedef struct zizire_compose_label zizire_compose_label;

/* The template in the file at path. */
ZIZIRE_COMPOSE_C_API zizire_compose_template* zizire_compose_load(const char* path, char* error,
                                                                  unsigned error_size);
/* The template in json; relative picture and font paths are taken from
   base_dir (null: the current folder). */
ZIZIRE_COMPOSE_C_API zizire_compose_template* zizire_compose_parse(const char* json, const char* base_dir,
                                                                   char* error, unsigned error_size);
ZIZIRE_COMPOSE_C_API void zizire_compose_template_free(zizire_compose_template* tmpl);

/* The template's placeholders as a JSON array of {"name", "kind"} (kind
   "column", "counter", "date" or "uid"), valid while the template lives. */
ZIZIRE_COMPOSE_C_API const char* zizire_compose_placeholders(const zizire_compose_template* tmpl);

/* Renders one label. values_json: a JSON object of strings, one for each
   column and {uid} placeholder (and each counter unless counters_path
   names the counters file to take them from); null for none.
   tape_mm: the tape when the template names none (0: it must). now: the
   time {date} shows, seconds since 1970 (0: now). */
ZIZIRE_COMPOSE_C_API zizire_compose_label* zizire_compose_render(const zizire_compose_template* tmpl,
                                                                 const char* values_json, int tape_mm,
                                                                 long long now, const char* counters_path,
                                                                 char* error, unsigned error_size);
ZIZIRE_COMPOSE_C_API void zizire_compose_label_free(zizire_compose_label* label);

ZIZIRE_COMPOSE_C_API int zizire_compose_label_width(
    const zizire_compose_label* label); /* dots along the feed */
ZIZIRE_COMPOSE_C_API int zizire_compose_label_height(
    const zizire_compose_label* label);                                                /* image rows across */
ZIZIRE_COMPOSE_C_API int zizire_compose_label_tape(const zizire_compose_label* label); /* tape width, mm */
/* The layout's sheet width for the tape, in half dots (680 for 24 mm). */
ZIZIRE_COMPOSE_C_API unsigned zizire_compose_label_sheet_width(const zizire_compose_label* label);
/* The 1-bit BMP file image that zizire_print takes. */
ZIZIRE_COMPOSE_C_API const unsigned char* zizire_compose_label_bmp(const zizire_compose_label* label,
                                                                   size_t* size);
/* A grey PNG of the label. */
ZIZIRE_COMPOSE_C_API const unsigned char* zizire_compose_label_png(const zizire_compose_label* label,
                                                                   size_t* size);
/* The values the label was rendered with, counters taken included, as a
   JSON object. */
ZIZIRE_COMPOSE_C_API const char* zizire_compose_label_values(const zizire_compose_label* label);

#ifdef __cplusplus
}
#endif

#endif
