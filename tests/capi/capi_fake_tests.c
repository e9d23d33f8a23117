/* The C interface from a C program, over the scripted lxfilo: what reaches
   the wire from UTF-8 and wide arguments, what comes back as UTF-8 and wide
   results, the caller's buffers and arrays, and the null handle. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "capi_check.h"
#include "fake_lxfilo.h"
#include "zizire_c.h"

#define UID_TEXT "0102030405060708"
#define UID_WIDE L"0102030405060708"
#define UID_ON_WIRE "08 07 06 05 04 03 02 01"
#define REPLY_PREFIX "1B 69 61 41 00 02"

enum { MAX_BYTES = 512 };

typedef struct {
    unsigned char bytes[MAX_BYTES];
    unsigned length;
} Bytes;

/* "1B 69 53" -> 1B 69 53; blanks are optional. */
static Bytes hex(const char* text) {
    Bytes out = {{0}, 0};
    unsigned value = 0;
    int digits = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == ' ') continue;
        value = value * 16u + (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++digits == 2) {
            out.bytes[out.length++] = (unsigned char)value;
            value = 0;
            digits = 0;
        }
    }
    return out;
}

static int same_bytes(const Bytes* a, const Bytes* b) {
    return a->length == b->length && memcmp(a->bytes, b->bytes, a->length) == 0;
}

static void print_bytes(const char* label, const Bytes* b) {
    fprintf(stderr, "  %s:", label);
    for (unsigned i = 0; i < b->length; ++i) fprintf(stderr, " %02X", b->bytes[i]);
    fprintf(stderr, "\n");
}

#define CHECK_BYTES(actual, expected_hex)                                        \
    do {                                                                         \
        const Bytes capi_actual = (actual);                                      \
        const Bytes capi_expected = hex(expected_hex);                           \
        if (!same_bytes(&capi_actual, &capi_expected)) {                         \
            fprintf(stderr, "%s:%d: %s differs\n", __FILE__, __LINE__, #actual); \
            print_bytes("actual  ", &capi_actual);                               \
            print_bytes("expected", &capi_expected);                             \
            ++capi_failures;                                                     \
        }                                                                        \
    } while (0)

/* The bytes of the nth recorded call of kind (0 = the first), or nothing. */
static Bytes call_bytes(int kind, unsigned nth) {
    Bytes out = {{0}, 0};
    const unsigned count = fake_lxfilo_call_count();
    for (unsigned i = 0; i < count; ++i) {
        int k = 0;
        unsigned length = 0;
        fake_lxfilo_call(i, &k, NULL, NULL, NULL, out.bytes, MAX_BYTES, &length);
        if (k == kind && nth-- == 0) {
            out.length = length < MAX_BYTES ? length : MAX_BYTES;
            return out;
        }
    }
    out.length = 0;
    return out;
}

static Bytes last_write(void) {
    Bytes out = {{0}, 0};
    const unsigned count = fake_lxfilo_call_count();
    for (unsigned i = count; i-- > 0;) {
        int kind = 0;
        unsigned length = 0;
        fake_lxfilo_call(i, &kind, NULL, NULL, NULL, out.bytes, MAX_BYTES, &length);
        if (kind == FAKE_WRITE) {
            out.length = length < MAX_BYTES ? length : MAX_BYTES;
            return out;
        }
    }
    out.length = 0;
    return out;
}

static void reply_to(const char* prefix_hex, const char* reply_hex) {
    const Bytes prefix = hex(prefix_hex);
    const Bytes reply = hex(reply_hex);
    fake_lxfilo_reply_to(prefix.bytes, prefix.length, reply.bytes, reply.length, 0);
}

/* A reader-mode command as it goes out: prefix 'A', start byte, LEN, the
   body, and the check byte over LEN and the body. */
static Bytes module_command(const char* body_hex) {
    const Bytes body = hex(body_hex);
    Bytes out = hex("1B 69 61 41 00 02");
    unsigned char check = (unsigned char)(body.length + 1);
    out.bytes[out.length++] = check;
    for (unsigned i = 0; i < body.length; ++i) {
        out.bytes[out.length++] = body.bytes[i];
        check ^= body.bytes[i];
    }
    out.bytes[out.length++] = check;
    return out;
}

#define CHECK_COMMAND(body_hex)                                              \
    do {                                                                     \
        const Bytes capi_sent = last_write();                                \
        const Bytes capi_expected = module_command(body_hex);                \
        if (!same_bytes(&capi_sent, &capi_expected)) {                       \
            fprintf(stderr, "%s:%d: command differs\n", __FILE__, __LINE__); \
            print_bytes("sent    ", &capi_sent);                             \
            print_bytes("expected", &capi_expected);                         \
            ++capi_failures;                                                 \
        }                                                                    \
    } while (0)

static zizire_device* open_fresh(int32_t mode) {
    fake_lxfilo_reset();
    return zizire_open(L"QD-test", mode);
}

/* ------------------------------------------------------------------------ */

static void open_by_utf8_name(void) {
    static const struct {
        const char* name;
        const char* ansi_on_wire; /* NULL: not compared (the code page decides) */
        const char* name_back;
    } cases[] = {
        {"QD-test", "51 44 2D 74 65 73 74", "QD-test"},
        {"", "", ""},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\x80", "43 61 66 E9 20 80 20 3F",
         "Caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\x80"},
        /* A malformed byte becomes U+FFFD, which the code page lacks. */
        {"A\xFF"
         "B",
         "41 3F 42",
         "A\xEF\xBF\xBD"
         "B"},
        /* Beyond the BMP: a surrogate pair on Windows, one wchar_t elsewhere. */
        {"x\xF0\x9F\x98\x80", NULL, "x\xF0\x9F\x98\x80"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        fake_lxfilo_reset();
        zizire_device* device = zizire_open_utf8(cases[i].name, ZIZIRE_MODE_READER);
        CHECK(device != NULL);
        if (device == NULL) continue;
        if (cases[i].ansi_on_wire != NULL) CHECK_BYTES(call_bytes(FAKE_OPEN, 0), cases[i].ansi_on_wire);
        CHECK_STR(zizire_get_printer_name_utf8(device), cases[i].name_back);
        zizire_release(device);
    }

    fake_lxfilo_reset();
    zizire_device* device = zizire_open_utf8("x\xF0\x9F\x98\x80", ZIZIRE_MODE_READER);
    REQUIRE(device != NULL);
    const wchar_t* wide = zizire_get_printer_name(device);
    REQUIRE(wide != NULL);
    CHECK_INT(wcslen(wide), sizeof(wchar_t) == 2 ? 3 : 2);
    if (sizeof(wchar_t) == 2) {
        CHECK_INT(wide[1], 0xD83D);
        CHECK_INT(wide[2], 0xDE00);
    } else {
        CHECK_INT(wide[1], 0x1F600);
    }
    zizire_release(device);

    fake_lxfilo_reset();
    device = zizire_open(L"Caf\u00e9", ZIZIRE_MODE_PRINTER);
    REQUIRE(device != NULL);
    CHECK_BYTES(call_bytes(FAKE_OPEN, 0), "43 61 66 E9");
    CHECK_WSTR(zizire_get_printer_name(device), L"Caf\u00e9");
    zizire_release(device);
}

static void refused_open_gives_null(void) {
    fake_lxfilo_reset();
    fake_lxfilo_set_open_result(0);
    CHECK(zizire_open(L"QD-test", ZIZIRE_MODE_PRINTER) == NULL);
    CHECK(zizire_open_utf8("QD-test", ZIZIRE_MODE_READER) == NULL);
    CHECK_INT(fake_lxfilo_call_count(), 4); /* open and purge, twice */
    fake_lxfilo_reset();
    CHECK(zizire_open_utf8(NULL, ZIZIRE_MODE_READER) == NULL);
    CHECK(zizire_open(NULL, ZIZIRE_MODE_READER) == NULL);
    CHECK_INT(fake_lxfilo_call_count(), 0);
}

static void null_handle_fails_without_touching_anything(void) {
    zizire_device* none = NULL;
    int32_t blocks[4] = {7, 7, 7, 7};
    unsigned char buffer[4] = {9, 9, 9, 9};
    const int32_t cut = 800;
    const zizire_sheet_layout layout = {&cut, 1, 680, 0, 0};
    fake_lxfilo_reset();

    zizire_release(none);
    zizire_close(none);
    CHECK(zizire_get_printer_name(none) == NULL);
    CHECK(zizire_get_printer_name_utf8(none) == NULL);
    CHECK_INT(zizire_change_mode(none, ZIZIRE_MODE_READER), 0);
    CHECK_INT(zizire_get_mode(none), -1);
    CHECK_INT(zizire_write_data(none, 0, buffer, 4, UID_WIDE), 0);
    CHECK_INT(zizire_write_data_utf8(none, 0, buffer, 4, UID_TEXT), 0);
    CHECK_INT(zizire_write_text(none, 0, L"a", 0, UID_WIDE), 0);
    CHECK_INT(zizire_write_text_utf8(none, 0, "a", 0, UID_TEXT), 0);
    CHECK_INT(zizire_lock_blocks(none, 0, 1, UID_WIDE), 0);
    CHECK_INT(zizire_lock_blocks_utf8(none, 0, 1, UID_TEXT), 0);
    CHECK_INT(zizire_write_tag_flag(none, 1, 0, UID_WIDE), 0);
    CHECK_INT(zizire_write_tag_flag_utf8(none, 1, 0, UID_TEXT), 0);
    CHECK_INT(zizire_write_tag_byte_a(none, 1, 0, UID_WIDE), 0);
    CHECK_INT(zizire_write_tag_byte_a_utf8(none, 1, 0, UID_TEXT), 0);
    CHECK_INT(zizire_write_tag_byte_b(none, 1, 0, UID_WIDE), 0);
    CHECK_INT(zizire_write_tag_byte_b_utf8(none, 1, 0, UID_TEXT), 0);
    CHECK(zizire_read_uid_list(none) == NULL);
    CHECK(zizire_read_uid_list_utf8(none) == NULL);
    CHECK_INT(zizire_read_data(none, 0, 4, buffer, 4, UID_WIDE), -1);
    CHECK_INT(zizire_read_data_utf8(none, 0, 4, buffer, 4, UID_TEXT), -1);
    CHECK(zizire_read_text(none, 0, 4, 0, UID_WIDE) == NULL);
    CHECK(zizire_read_text_utf8(none, 0, 4, 0, UID_TEXT) == NULL);
    CHECK_INT(zizire_query_tag_flag(none, UID_WIDE), 0);
    CHECK_INT(zizire_query_tag_flag_utf8(none, UID_TEXT), 0);
    CHECK_INT(zizire_get_tag_afi(none, UID_WIDE), 0);
    CHECK_INT(zizire_get_tag_afi_utf8(none, UID_TEXT), 0);
    CHECK_INT(zizire_get_tag_dsfid(none, UID_WIDE), 0);
    CHECK_INT(zizire_get_tag_dsfid_utf8(none, UID_TEXT), 0);
    CHECK_INT(zizire_get_locked_blocks(none, UID_WIDE, blocks, 4), -1);
    CHECK_INT(zizire_get_locked_blocks_utf8(none, UID_TEXT, blocks, 4), -1);
    CHECK_INT(zizire_print(none, 0, &layout, buffer), 0);
    CHECK_INT(zizire_get_status(none), 0);
    CHECK_INT(zizire_can_print(none), 0);
    CHECK_INT(zizire_get_block_size(none), 0);
    CHECK_INT(zizire_get_block_count(none), 0);
    CHECK_INT(zizire_set_rfid_option(none, 0), 0);
    CHECK(zizire_get_device_info(none) == NULL);
    CHECK(zizire_get_device_info_utf8(none) == NULL);
    CHECK_INT(zizire_get_last_error_code(none), 0);
    CHECK(zizire_get_last_error_message(none) == NULL);
    CHECK(zizire_get_last_error_message_utf8(none) == NULL);

    CHECK_INT(fake_lxfilo_call_count(), 0);
    CHECK(blocks[0] == 7 && blocks[3] == 7);
    CHECK(buffer[0] == 9 && buffer[3] == 9);
}

static void results_and_error_state_cross_unchanged(void) {
    zizire_device* device = open_fresh(ZIZIRE_MODE_PRINTER);
    REQUIRE(device != NULL);
    CHECK_INT(zizire_get_mode(device), ZIZIRE_MODE_PRINTER);
    CHECK_INT(zizire_can_print(device), 1);
    CHECK_INT(zizire_get_block_size(device), 4);
    CHECK_INT(zizire_get_block_count(device), 28);

    reply_to("1B 69 61 44 00", "1B 69 61 44 00 00");
    CHECK_INT(zizire_set_rfid_option(device, 2), 1);
    CHECK_BYTES(last_write(), "1B 69 61 44 00 02");
    CHECK_INT(zizire_get_last_error_code(device), 0);
    CHECK_STR(zizire_get_last_error_message_utf8(device), "");

    CHECK_INT(zizire_set_rfid_option(device, 1), 0); /* nothing scripted: no answer */
    CHECK_INT(zizire_get_last_error_code(device), 314);
    CHECK_STR(zizire_get_last_error_message_utf8(device), "USB reception timeout");
    CHECK_WSTR(zizire_get_last_error_message(device), L"USB reception timeout");

    CHECK_INT(zizire_set_rfid_option(device, 3), 0);
    CHECK_INT(zizire_get_last_error_code(device), 324);
    CHECK_STR(zizire_get_last_error_message_utf8(device), "Invalid flag");

    /* Mode values travel as they are; every value but 0 is a reader. */
    CHECK_INT(zizire_change_mode(device, 5), 1);
    CHECK_INT(zizire_get_mode(device), 5);
    CHECK_INT(zizire_can_print(device), 0);
    CHECK_INT(zizire_get_last_error_code(device), 0);
    fake_lxfilo_set_open_result(0);
    CHECK_INT(zizire_change_mode(device, ZIZIRE_MODE_PRINTER), 0);
    CHECK_INT(zizire_get_mode(device), ZIZIRE_MODE_PRINTER);

    zizire_close(device);
    CHECK_INT(zizire_set_rfid_option(device, 0), 0);
    CHECK_INT(zizire_get_last_error_code(device), 312);
    zizire_release(device);
}

static void texts_reach_the_tag_in_the_code_page_and_come_back_as_utf8(void) {
    zizire_device* device = open_fresh(ZIZIRE_MODE_READER);
    REQUIRE(device != NULL);

    /* "é€" through the UTF-8 entry: the code page bytes E9 80, the block
       filled with zeros, behind the reversed UID. */
    reply_to(REPLY_PREFIX " 14 32", REPLY_PREFIX " 02 00 00");
    CHECK_INT(zizire_write_text_utf8(device, 2, "\xC3\xA9\xE2\x82\xAC", ZIZIRE_FORMAT_TEXT, UID_TEXT), 1);
    CHECK_COMMAND("32 90 18 00 00 00 04 " UID_ON_WIRE " E9 80 00 00");

    reply_to(REPLY_PREFIX " 14 32", REPLY_PREFIX " 02 00 00");
    CHECK_INT(zizire_write_text(device, 0, L"\u00e9\u20ac", ZIZIRE_FORMAT_TEXT, UID_WIDE), 1);
    CHECK_COMMAND("32 90 18 00 00 00 01 " UID_ON_WIRE " E9 80 00 00");

    /* Tag bytes E9 74 C3 read back: "étÃ" in both forms. */
    reply_to(REPLY_PREFIX " 10 31", REPLY_PREFIX " 06 00 E9 74 C3 00 00");
    CHECK_STR(zizire_read_text_utf8(device, 0, 4, ZIZIRE_FORMAT_TEXT, UID_TEXT), "\xC3\xA9t\xC3\x83");
    CHECK_COMMAND("31 90 18 00 00 00 01 " UID_ON_WIRE);
    reply_to(REPLY_PREFIX " 10 31", REPLY_PREFIX " 06 00 E9 74 C3 00 00");
    CHECK_WSTR(zizire_read_text(device, 0, 4, ZIZIRE_FORMAT_TEXT, UID_WIDE), L"\u00e9t\u00c3");
    reply_to(REPLY_PREFIX " 10 31", REPLY_PREFIX " 06 00 E9 74 C3 00 00");
    CHECK_STR(zizire_read_text_utf8(device, 0, 4, ZIZIRE_FORMAT_HEX, UID_TEXT), "E974C300");

    /* A UID that is not 16 characters long never reaches the wire, and a
       null one is refused as the C++ interface refuses it. */
    const unsigned calls = fake_lxfilo_call_count();
    CHECK(zizire_read_text_utf8(device, 0, 4, ZIZIRE_FORMAT_TEXT, "01020304") == NULL);
    CHECK_INT(zizire_get_last_error_code(device), 308);
    CHECK_STR(zizire_get_last_error_message_utf8(device), "Invalid UID");
    CHECK_INT(zizire_write_text_utf8(device, 0, "a", ZIZIRE_FORMAT_TEXT, NULL), 0);
    CHECK_INT(zizire_write_text_utf8(device, 0, NULL, ZIZIRE_FORMAT_TEXT, NULL), 0);
    CHECK_INT(fake_lxfilo_call_count() - calls, 2); /* the first one's drain: purge and read */
    zizire_release(device);
}

static void buffers_pass_byte_for_byte(void) {
    zizire_device* device = open_fresh(ZIZIRE_MODE_READER);
    REQUIRE(device != NULL);

    const unsigned char data[3] = {0x00, 0xFF, 0x10};
    reply_to(REPLY_PREFIX " 14 32", REPLY_PREFIX " 02 00 00");
    CHECK_INT(zizire_write_data_utf8(device, 27, data, 3, UID_TEXT), 1);
    CHECK_COMMAND("32 90 18 08 00 00 00 " UID_ON_WIRE " 00 FF 10 00");

    unsigned char buffer[8];
    memset(buffer, 0xAA, sizeof buffer);
    reply_to(REPLY_PREFIX " 10 31", REPLY_PREFIX " 06 00 00 01 FE FF 00");
    CHECK_INT(zizire_read_data_utf8(device, 3, 4, buffer, (int32_t)sizeof buffer, UID_TEXT), 4);
    CHECK_COMMAND("31 90 18 00 00 00 08 " UID_ON_WIRE);
    CHECK(buffer[0] == 0x00 && buffer[1] == 0x01 && buffer[2] == 0xFE && buffer[3] == 0xFF);
    CHECK(buffer[4] == 0xAA);

    /* A smaller buffer takes only what fits. */
    memset(buffer, 0xAA, sizeof buffer);
    reply_to(REPLY_PREFIX " 10 31", REPLY_PREFIX " 06 00 00 01 FE FF 00");
    CHECK_INT(zizire_read_data(device, 3, 4, buffer, 2, UID_WIDE), 2);
    CHECK(buffer[0] == 0x00 && buffer[1] == 0x01 && buffer[2] == 0xAA);

    /* No answer: -1 and the transport's code. */
    CHECK_INT(zizire_read_data_utf8(device, 3, 4, buffer, 2, UID_TEXT), -1);
    CHECK_INT(zizire_get_last_error_code(device), 314);
    zizire_release(device);
}

static void locked_blocks_fill_the_callers_array(void) {
    static const char* const page0 = REPLY_PREFIX " 05 00 00 80 05 00"; /* blocks 0, 2, 15 */
    static const char* const page1 = REPLY_PREFIX " 05 00 00 00 03 00"; /* blocks 16, 17 */
    zizire_device* device = open_fresh(ZIZIRE_MODE_READER);
    REQUIRE(device != NULL);

    int32_t blocks[28];
    for (int i = 0; i < 28; ++i) blocks[i] = -7;
    reply_to(REPLY_PREFIX " 0F 39", page0);
    reply_to(REPLY_PREFIX " 0F 39", page1);
    CHECK_INT(zizire_get_locked_blocks_utf8(device, UID_TEXT, blocks, 28), 5);
    CHECK(blocks[0] == 0 && blocks[1] == 2 && blocks[2] == 15 && blocks[3] == 16 && blocks[4] == 17);
    CHECK_INT(blocks[5], -7);

    /* The count tells how many there are, whatever fits. */
    for (int i = 0; i < 28; ++i) blocks[i] = -7;
    reply_to(REPLY_PREFIX " 0F 39", page0);
    reply_to(REPLY_PREFIX " 0F 39", page1);
    CHECK_INT(zizire_get_locked_blocks(device, UID_WIDE, blocks, 2), 5);
    CHECK(blocks[0] == 0 && blocks[1] == 2 && blocks[2] == -7);
    reply_to(REPLY_PREFIX " 0F 39", page0);
    reply_to(REPLY_PREFIX " 0F 39", page1);
    CHECK_INT(zizire_get_locked_blocks_utf8(device, UID_TEXT, NULL, 0), 5);

    /* A failed query and printer mode give -1. */
    CHECK_INT(zizire_get_locked_blocks_utf8(device, UID_TEXT, blocks, 28), -1);
    CHECK_INT(zizire_get_last_error_code(device), 314);
    CHECK_INT(zizire_change_mode(device, ZIZIRE_MODE_PRINTER), 1);
    CHECK_INT(zizire_get_locked_blocks_utf8(device, UID_TEXT, blocks, 28), -1);
    zizire_release(device);
}

static void utf8_results_live_until_their_own_function_runs_again(void) {
    static const char* const inventory =
        REPLY_PREFIX " 12 00 01 02 03 04 05 06 07 08 11 12 13 14 15 16 17 18 00";
    zizire_device* device = open_fresh(ZIZIRE_MODE_READER);
    REQUIRE(device != NULL);

    reply_to("1B 69 61 41 00 02 03 35", inventory);
    const char* uids = zizire_read_uid_list_utf8(device);
    CHECK_STR(uids, "0807060504030201,1817161514131211");
    CHECK_BYTES(last_write(), "1B 69 61 41 00 02 03 35 20 16");

    /* Other UTF-8 results and a failing operation leave it in place. */
    CHECK_STR(zizire_get_printer_name_utf8(device), "QD-test");
    CHECK(zizire_read_text_utf8(device, 0, 4, ZIZIRE_FORMAT_TEXT, "bad") == NULL);
    CHECK_STR(zizire_get_last_error_message_utf8(device), "Invalid UID");
    CHECK_STR(uids, "0807060504030201,1817161514131211");

    reply_to("1B 69 61 41 00 02 03 35", inventory);
    CHECK_WSTR(zizire_read_uid_list(device), L"0807060504030201,1817161514131211");

    /* Each handle keeps its own results. */
    zizire_device* other = zizire_open_utf8("QD-other", ZIZIRE_MODE_READER);
    REQUIRE(other != NULL);
    CHECK_STR(zizire_get_printer_name_utf8(other), "QD-other");
    CHECK_STR(zizire_get_printer_name_utf8(device), "QD-test");
    zizire_release(other);
    zizire_release(device);
}

int main(void) {
    open_by_utf8_name();
    refused_open_gives_null();
    null_handle_fails_without_touching_anything();
    results_and_error_state_cross_unchanged();
    texts_reach_the_tag_in_the_code_page_and_come_back_as_utf8();
    buffers_pass_byte_for_byte();
    locked_blocks_fill_the_callers_array();
    utf8_results_live_until_their_own_function_runs_again();
    if (capi_failures != 0) fprintf(stderr, "%d check(s) failed\n", capi_failures);
    return CAPI_RESULT();
}
