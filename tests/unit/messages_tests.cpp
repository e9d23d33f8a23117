// The message every error code shows.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/error_messages.h"
#include "resources/message_table.h"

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

}  // namespace
