/* The C interface from a C program against the simulated printer of our
   lxfilo: print a job of two labels whose tag gets staged text and a lock,
   find the label and its tag in the simulator's record, then write and read
   a tag back through reader mode.

   Usage: capi_sim_test OUTPUT_FOLDER (relative to the working folder, where
   the simulator writes the labels and manifest.json). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "capi_check.h"
#include "zizire_c.h"

enum {
    IMAGE_WIDTH = 1000, /* columns along the feed */
    IMAGE_HEIGHT = 340, /* rows across a 24 mm tape */
    ROW_STRIDE = (IMAGE_WIDTH + 31) / 32 * 4,
    PIXEL_OFFSET = 14 + 40 + 8,
    IMAGE_SIZE = PIXEL_OFFSET + ROW_STRIDE * IMAGE_HEIGHT
};

static void put16(uint8_t* p, unsigned value) {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

static void put32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(value >> (8 * i));
}

/* A 1-bit BMP file: a bar of printed dots every 50 columns. */
static uint8_t* build_image(void) {
    uint8_t* image = calloc(1, IMAGE_SIZE);
    if (image == NULL) return NULL;
    image[0] = 'B';
    image[1] = 'M';
    put32(image + 2, IMAGE_SIZE);
    put32(image + 10, PIXEL_OFFSET);
    put32(image + 14, 40);
    put32(image + 18, IMAGE_WIDTH);
    put32(image + 22, IMAGE_HEIGHT);
    put16(image + 26, 1);
    put16(image + 28, 1);
    put32(image + 54 + 4, 0x00FFFFFF); /* palette: black, white */
    for (int row = 0; row < IMAGE_HEIGHT; ++row) {
        for (int x = 0; x < IMAGE_WIDTH; x += 50) {
            image[PIXEL_OFFSET + row * ROW_STRIDE + x / 8] |= (uint8_t)(0x80 >> (x % 8));
        }
    }
    return image;
}

/* The whole file as a string, or NULL. */
static char* read_file(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    size_t capacity = 4096;
    size_t length = 0;
    char* text = malloc(capacity);
    while (text != NULL) {
        length += fread(text + length, 1, capacity - length - 1, file);
        if (length < capacity - 1) break;
        char* bigger = realloc(text, capacity * 2);
        if (bigger == NULL) {
            free(text);
            text = NULL;
            break;
        }
        text = bigger;
        capacity *= 2;
    }
    fclose(file);
    if (text != NULL) text[length] = '\0';
    return text;
}

/* How often needle occurs in text. */
static int occurrences(const char* text, const char* needle) {
    int count = 0;
    for (const char* p = strstr(text, needle); p != NULL; p = strstr(p + 1, needle)) ++count;
    return count;
}

/* How many "locked_blocks" arrays of the manifest hold block 5 alone. */
static int labels_with_only_block_5_locked(const char* manifest) {
    static const char key[] = "\"locked_blocks\": [";
    int count = 0;
    for (const char* p = strstr(manifest, key); p != NULL; p = strstr(p + 1, key)) {
        char* end = NULL;
        const long block = strtol(p + sizeof key - 1, &end, 10);
        while (*end == ' ' || *end == '\n' || *end == '\r') ++end;
        count += block == 5 && *end == ']';
    }
    return count;
}

static void print_a_job_with_tag_data(const char* out_dir, const char* printer_name) {
    char manifest_path[512];
    snprintf(manifest_path, sizeof manifest_path, "%s/manifest.json", out_dir);
    remove(manifest_path);

    zizire_device* device = zizire_open_utf8(printer_name, ZIZIRE_MODE_PRINTER);
    REQUIRE(device != NULL);
    CHECK_INT(zizire_get_status(device), 1);

    /* The label at the print position: its tag's UID. */
    const char* uid_text = zizire_read_uid_list_utf8(device);
    REQUIRE(uid_text != NULL && strlen(uid_text) == 16);
    char uid[17];
    memcpy(uid, uid_text, sizeof uid);

    /* Stage "zizire é" from block 0 on and a lock of block 5. */
    CHECK_INT(zizire_write_text_utf8(device, 0, "zizire \xC3\xA9", ZIZIRE_FORMAT_TEXT, uid), 1);
    const uint8_t serial[4] = {0x00, 0x2A, 0xFF, 0x10};
    CHECK_INT(zizire_write_data_utf8(device, 4, serial, 4, uid), 1);
    CHECK_INT(zizire_lock_blocks_utf8(device, 5, 1, uid), 1);

    /* Two labels: columns 0 to 799 and 800 to 999, 10 columns trimmed at
       both ends of each (a margin of 20 half dots). */
    uint8_t* image = build_image();
    REQUIRE(image != NULL);
    const int32_t cut_lines[1] = {800};
    const zizire_sheet_layout layout = {cut_lines, 1, 680, 20, 0};
    const int32_t printed = zizire_print(device, 0, &layout, image);
    CHECK_INT(printed, 1);
    CHECK_INT(zizire_get_last_error_code(device), 0);
    if (!printed) fprintf(stderr, "  print: %s\n", zizire_get_last_error_message_utf8(device));
    free(image);
    zizire_release(device);

    /* The simulator's record of the job. */
    char* manifest = read_file(manifest_path);
    REQUIRE(manifest != NULL);
    char expected[256];
    CHECK_INT(occurrences(manifest, "\"number\":"), 2);
    CHECK_INT(occurrences(manifest, "\"columns\": 780"), 1);
    CHECK_INT(occurrences(manifest, "\"columns\": 180"), 1);
    snprintf(expected, sizeof expected, "\"uid\": \"%s\"", uid);
    CHECK_INT(occurrences(manifest, expected),
              1); /* the first label carries that tag; the next has its own */
    /* Blocks 0 and 1: the text in the code page; 2 and 3 untouched; 4 the bytes. */
    CHECK(strstr(manifest,
                 "\"memory\": \"7A697A69726520E9"
                 "0000000000000000"
                 "002AFF10"
                 "00000000") != NULL);
    CHECK_INT(labels_with_only_block_5_locked(manifest), 1);
    free(manifest);
}

static void write_and_read_back_in_reader_mode(const char* printer_name) {
    zizire_device* device = zizire_open_utf8(printer_name, ZIZIRE_MODE_READER);
    REQUIRE(device != NULL);
    const char* uids = zizire_read_uid_list_utf8(device);
    REQUIRE(uids != NULL && strlen(uids) == 16);
    char uid[17];
    memcpy(uid, uids, sizeof uid);

    CHECK_INT(zizire_write_text_utf8(device, 2,
                                     "Gr\xC3\xBC\xC3\x9F"
                                     "e \xE2\x82\xAC",
                                     ZIZIRE_FORMAT_TEXT, uid),
              1);
    CHECK_STR(zizire_read_text_utf8(device, 2, 8, ZIZIRE_FORMAT_TEXT, uid),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
    CHECK_STR(zizire_read_text_utf8(device, 2, 8, ZIZIRE_FORMAT_HEX, uid), "4772FCDF65208000");
    wchar_t wide_uid[17];
    for (int i = 0; i < 17; ++i) wide_uid[i] = (wchar_t)(unsigned char)uid[i];
    CHECK_WSTR(zizire_read_text(device, 2, 8, ZIZIRE_FORMAT_TEXT, wide_uid), L"Gr\u00fc\u00dfe \u20ac");

    CHECK_INT(zizire_lock_blocks_utf8(device, 2, 2, uid), 1);
    int32_t locked[28];
    const int32_t count = zizire_get_locked_blocks_utf8(device, uid, locked, 28);
    CHECK(count >= 2);
    int found = 0;
    for (int32_t i = 0; i < count && i < 28; ++i) found += locked[i] == 2 || locked[i] == 3;
    CHECK_INT(found, 2);

    /* A locked block refuses a new write with the module's error. */
    CHECK_INT(zizire_write_text_utf8(device, 2, "x", ZIZIRE_FORMAT_TEXT, uid), 0);
    CHECK(zizire_get_last_error_code(device) >= 200 && zizire_get_last_error_code(device) < 300);
    CHECK(strlen(zizire_get_last_error_message_utf8(device)) > 0);
    zizire_release(device);
}

int main(int argc, char** argv) {
    const char* out_dir = argc > 1 ? argv[1] : "capi-sim-labels";
    char printer_name[512];
    snprintf(printer_name, sizeof printer_name, "sim:tape=24,tags=1,out=%s", out_dir);
    print_a_job_with_tag_data(out_dir, printer_name);
    write_and_read_back_in_reader_mode(printer_name);
    if (capi_failures != 0) fprintf(stderr, "%d check(s) failed\n", capi_failures);
    return CAPI_RESULT();
}
