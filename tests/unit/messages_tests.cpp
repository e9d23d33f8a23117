// The message every error code shows.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <set>
#include <string>

#include "core/error_messages.h"
#include "resources/message_table.h"
#include "zizire_c.h"

namespace {

std::wstring MessageOf(int code) {
    const wchar_t* text = LoadMessage(MessageIdForCode(code));
    return text != nullptr ? text : L"";
}

TEST(ErrorMessages, EveryCodeMapsToItsMessage) {
    struct Case {
        int code;
        const wchar_t* message;
    } cases[] = {
        {0, L""},
        {-5, L"RFID command error"},
        {50, L"RFID command error"},
        {100, L"Print status error"},
        {101, L"No media"},
        {102, L"End of media"},
        {103, L"Cutter jam"},
        {107, L"High-voltage adapter"},
        {108, L"No media"},
        {109, L"Expansion buffer full"},
        {110, L"Communication error"},
        {111, L"No media"},
        {112, L"Cover open"},
        {113, L"Cancel key pressed"},
        {114, L"Media end detection error"},
        {115, L"RFID error"},
        {116, L"Print status error"},
        {121, L"Print status error"},
        {199, L"Print status error"},
        {200, L"RFID command error"},
        {201, L"Tag access error"},
        {203, L"Tag cannot be found"},
        {205, L"Tag address error"},
        {206, L"RFID command error"},
        {211, L"RFID flaming error"},
        {215, L"RFID frame error"},
        {216, L"RFID command error"},
        {221, L"Tag cannot be found. "},
        {222, L"Multi tag could be found"},
        {223, L"No RFID R/W response"},
        {224, L"RFID command error"},
        {299, L"RFID command error"},
        {300, L"RFID library internal error"},
        {301, L"Tape width error"},
        {307, L"Overlap set address "},
        {308, L"Invalid UID"},
        {309, L"RFID library internal error"},
        {312, L"USB connection error"},
        {314, L"USB reception timeout"},
        {316, L"RFID library internal error"},
        {321, L"Received data cannot be interpreted"},
        {325, L"Invalid write data"},
        {329, L"Specified printer is not available"},
        {330, L""},  // its id has no row
        {341, L""},
        {390, L"Internal error"},
        {399, L"RFID library internal error"},
        {400, L"Invalid error"},
        {INT_MAX, L"Invalid error"},
        {INT_MIN, L"RFID command error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf(c.code), c.message) << "code " << c.code;
    }
}

TEST(ErrorMessages, TableHasNoRowForUnknownIds) {
    EXPECT_EQ(LoadMessage(1330), nullptr);
    EXPECT_EQ(LoadMessage(1341), nullptr);
    EXPECT_EQ(LoadMessage(0), nullptr);
    EXPECT_NE(LoadMessage(1099), nullptr);
    EXPECT_NE(LoadMessage(1390), nullptr);
}

// The names that applications compare codes by, each with its number as
// applications have always seen it: this table is the check of the list of
// codes, and so it holds the numbers themselves.
TEST(ErrorNames, EveryCodeHasItsNameAndNumber) {
    struct Row {
        int code;
        const char* name;
    } rows[] = {
        {0, "ZIZIRE_ERR_NONE"},
        {100, "ZIZIRE_ERR_PRINT_STATUS"},
        {101, "ZIZIRE_ERR_NO_MEDIA"},
        {102, "ZIZIRE_ERR_END_OF_MEDIA"},
        {103, "ZIZIRE_ERR_CUTTER_JAM"},
        {104, "ZIZIRE_ERR_WEAK_BATTERIES"},
        {105, "ZIZIRE_ERR_PRINTER_BUSY"},
        {106, "ZIZIRE_ERR_TURNED_OFF"},
        {107, "ZIZIRE_ERR_HIGH_VOLTAGE_ADAPTER"},
        {108, "ZIZIRE_ERR_REPLACE_MEDIA"},
        {109, "ZIZIRE_ERR_EXPANSION_BUFFER_FULL"},
        {110, "ZIZIRE_ERR_COMMUNICATION"},
        {111, "ZIZIRE_ERR_COMMUNICATION_BUFFER_FULL"},
        {112, "ZIZIRE_ERR_COVER_OPEN"},
        {113, "ZIZIRE_ERR_CANCEL_KEY"},
        {114, "ZIZIRE_ERR_MEDIA_END_DETECTION"},
        {115, "ZIZIRE_ERR_RFID"},
        {121, "ZIZIRE_ERR_STATUS_UNREADABLE"},
        {199, "ZIZIRE_ERR_PRINTER_UNKNOWN"},
        {200, "ZIZIRE_ERR_RFID_COMMAND"},
        {201, "ZIZIRE_ERR_TAG_ACCESS"},
        {202, "ZIZIRE_ERR_TAG_WRITE"},
        {203, "ZIZIRE_ERR_TAG_NOT_FOUND"},
        {204, "ZIZIRE_ERR_TAG_COMMAND"},
        {205, "ZIZIRE_ERR_TAG_ADDRESS"},
        {211, "ZIZIRE_ERR_RFID_FLAMING"},
        {212, "ZIZIRE_ERR_RFID_OVERRUN"},
        {213, "ZIZIRE_ERR_RFID_BCC"},
        {214, "ZIZIRE_ERR_RFID_FORMAT"},
        {215, "ZIZIRE_ERR_RFID_FRAME"},
        {221, "ZIZIRE_ERR_NO_TAG"},
        {222, "ZIZIRE_ERR_MULTIPLE_TAGS"},
        {223, "ZIZIRE_ERR_NO_MODULE_RESPONSE"},
        {299, "ZIZIRE_ERR_MODULE_UNKNOWN"},
        {300, "ZIZIRE_ERR_LIBRARY"},
        {301, "ZIZIRE_ERR_TAPE_WIDTH"},
        {302, "ZIZIRE_ERR_UNSUPPORTED_BMP"},
        {303, "ZIZIRE_ERR_FILE_OPEN"},
        {304, "ZIZIRE_ERR_UNEXPECTED_DATA"},
        {305, "ZIZIRE_ERR_INVALID_HEX"},
        {306, "ZIZIRE_ERR_INVALID_TAPE_WIDTH"},
        {307, "ZIZIRE_ERR_OVERLAP"},
        {308, "ZIZIRE_ERR_INVALID_UID"},
        {311, "ZIZIRE_ERR_USB_DRIVER"},
        {312, "ZIZIRE_ERR_USB_CONNECTION"},
        {313, "ZIZIRE_ERR_USB_TRANSMISSION"},
        {314, "ZIZIRE_ERR_USB_TIMEOUT"},
        {315, "ZIZIRE_ERR_USB_RECEPTION"},
        {321, "ZIZIRE_ERR_UNINTERPRETABLE"},
        {322, "ZIZIRE_ERR_ADDRESS_RANGE"},
        {323, "ZIZIRE_ERR_NO_TEMPLATE"},
        {324, "ZIZIRE_ERR_INVALID_FLAG"},
        {325, "ZIZIRE_ERR_INVALID_WRITE_DATA"},
        {326, "ZIZIRE_ERR_INVALID_RETRY_COUNT"},
        {327, "ZIZIRE_ERR_TAPE_NOT_SET"},
        {328, "ZIZIRE_ERR_INVALID_OPEN_ARGUMENT"},
        {329, "ZIZIRE_ERR_PRINTER_NOT_AVAILABLE"},
        {390, "ZIZIRE_ERR_INTERNAL"},
    };
    for (const Row& row : rows) {
        const char* name = zizire_error_name(row.code);
        ASSERT_NE(name, nullptr) << "code " << row.code;
        EXPECT_STREQ(name, row.name) << "code " << row.code;
    }

    // The enumeration holds the same codes, no more: the list expands into
    // its names as the library's table does.
    std::set<std::string> listed;
#define ZIZIRE_LISTED(name, code) listed.insert(#name);
    ZIZIRE_ERROR_LIST(ZIZIRE_LISTED)
#undef ZIZIRE_LISTED
    EXPECT_EQ(listed.size(), std::size(rows));
    for (const Row& row : rows) EXPECT_EQ(listed.count(row.name), 1u) << row.name;
}

TEST(ErrorNames, EveryMessageOfACodeHasAName) {
    // Message id 1000 + c belongs to code c; 1099 is the message of every
    // code of 400 or more and belongs to none.
    int named = 0;
    for (int id = 1100; id < 1400; ++id) {
        if (LoadMessage(id) == nullptr) continue;
        EXPECT_NE(zizire_error_name(id - kMessageIdBase), nullptr) << "message " << id;
        ++named;
    }
    EXPECT_EQ(named, 54);
}

TEST(ErrorNames, OtherNumbersHaveNone) {
    for (int code : {-1,  1,   99,  116, 120, 122, 198, 206,  216,     224,    298,
                     309, 310, 330, 341, 389, 391, 400, 1301, INT_MIN, INT_MAX}) {
        EXPECT_EQ(zizire_error_name(code), nullptr) << "code " << code;
    }
}

}  // namespace
