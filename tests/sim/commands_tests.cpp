// The simulated printer's own commands: status replies, device information,
// the settings of a job and the log line of every command.
#include <gtest/gtest.h>

#include <iterator>

#include "printer_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

// The checks go by offset in the 32-byte reply: 8 and 9 hold the error bits, 10 the tape width in
// mm, 11 the media type and 18 the status type. A reply to a request with no error has type 0.
TEST(SimPrinterStatus, ReplyToAStatusRequestDescribesTheLoadedTape) {
    Printer printer(Opts("tape=12"));
    const Bytes reply = Exchange(printer, kStatusRequest);
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply[0], 0x80);
    EXPECT_EQ(reply[1], 0x20);
    EXPECT_EQ(reply[2], 'B');
    EXPECT_EQ(reply[3], '0');
    EXPECT_EQ(reply[8], 0);
    EXPECT_EQ(reply[9], 0);
    EXPECT_EQ(reply[10], 12);
    EXPECT_EQ(reply[11], 0x10);
    EXPECT_EQ(reply[18], 0);
    EXPECT_EQ(reply[19], 0);
    EXPECT_EQ(reply[21], 0);

    // The media option sets byte 11 alone: "none" gives 0x00 and a hex value goes through as it
    // is, where the printer above shows 0x10 without the option.
    Printer bare(Opts("media=none"));
    EXPECT_EQ(Exchange(bare, kStatusRequest)[11], 0x00);
    Printer other(Opts("media=0x08"));
    EXPECT_EQ(Exchange(other, kStatusRequest)[11], 0x08);
}

TEST(SimPrinterStatus, EveryConditionSetsItsExactErrorBits) {
    struct Case {
        const char* name;
        std::uint8_t byte8, byte9;
    };
    const Case cases[] = {
        {"no_media", 0x01, 0},
        {"end_of_media", 0x02, 0},
        {"cutter_jam", 0x04, 0},
        {"cutter_jam_40", 0x40, 0},
        {"weak_batteries", 0x08, 0},
        {"busy", 0x10, 0},
        {"turned_off", 0x20, 0},
        {"replace_media", 0, 0x01},
        {"expansion_buffer_full", 0, 0x02},
        {"communication_error", 0, 0x04},
        {"communication_buffer_full", 0, 0x08},
        {"cover_open", 0, 0x10},
        {"cancel_key", 0, 0x20},
        {"media_end_detection", 0, 0x40},
        {"rfid", 0, 0x80},
        {"unknown", 0x03, 0},
    };
    // The condition table ends at an entry with a null name. Counting its rows makes this test
    // fail when a condition is added there without a case here.
    int rows = 0;
    for (const zizire_sim::Condition* c = zizire_sim::ConditionTable(); c->name != nullptr; ++c) ++rows;
    EXPECT_EQ(rows, static_cast<int>(std::size(cases)) + 1);  // and "none"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The RFID error is set for each condition, so the check of byte 23 also proves that it
        // stays 0x00 unless bit 0x80 of byte 9 is set.
        Printer printer(Opts(std::string("condition=") + c.name + ",rfid_error=multi_tag"));
        const Bytes reply = Exchange(printer, kStatusRequest);
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(reply[18], 2);
        EXPECT_EQ(reply[8], c.byte8);
        EXPECT_EQ(reply[9], c.byte9);
        EXPECT_EQ(reply[23], c.byte9 == 0x80 ? 0x62 : 0x00);
    }
}

TEST(SimPrinterCommands, DeviceInformationAndRfidOption) {
    Printer printer(Opts(""));
    const Bytes info = Exchange(printer, Hex("55 08 31 00 09 00"));
    ASSERT_EQ(info.size(), 9u);
    EXPECT_EQ(std::string(info.begin(), info.begin() + 8), "ZZSIM1.0");
    EXPECT_EQ(info[8], 0);

    // The answer repeats the prefix of the request with a result byte of 0x00. The value sent, 2,
    // is then read back from the printer.
    EXPECT_EQ(Exchange(printer, Cat(Prefix('D'), {0x02})), Cat(Prefix('D'), {0x00}));
    EXPECT_EQ(printer.RfidOption(), 2);
}

TEST(SimPrinterCommands, SettingsOfAJobAreAcceptedAndLogged) {
    Printer printer(Opts(""));
    // Each log line below comes from one command here. 10 18 in the first is media 0x10 and tape
    // 0x18 = 24 mm; 0E 00 is the margin, low byte first, so 14 dots.
    const Bytes settings =
        Hex("1B 69 63 04 10 18 00 00 1B 69 4D 00 1B 69 4B 0C 1B 69 64 0E 00 4D 00 1B 69 61 01");
    EXPECT_TRUE(Exchange(printer, Cat(Hex("1B 40"), settings)).empty());
    EXPECT_EQ(printer.Margin(), 14);
    EXPECT_TRUE(printer.RasterMode());
    const std::vector<std::string> expected = {"initialise",
                                               "print information: media 0x10, tape 24 mm, byte 17 0x00",
                                               "mode 0x00",
                                               "extended mode 0x0C",
                                               "margin 14 dots",
                                               "compression off",
                                               "command mode 0x01 (raster)"};
    EXPECT_EQ(printer.Log(), expected);
}

TEST(SimLog, DecodesEveryCommand) {
    Printer printer(Opts("uids=E004010000000001"));
    // The mask has one bit for each block: 0x0F has bits 0 to 3 set, hence "blocks 0-3" in the
    // log.
    Exchange(printer, Cat(kStatusRequest, Frame('A', Addressed(0x31, Mask(0x0F), kUid1))));
    // No tag in the field has this UID, so the lock ends in 0x72. Its data is the page, 01, and a
    // mask with the high byte first, 00 03. The bytes 01 02 after it begin no command and are
    // skipped together in one line; the two 5A are blank columns, which 0C prints.
    Exchange(printer, Cat(Frame('A', Addressed(0x39, Hex("01 00 03"), MakeUid("0102030405060708"))),
                          Hex("01 02 5A 5A 0C")));
    const std::vector<std::string> expected = {
        "status request",
        "RFID A: read blocks 0-3 of E0 04 01 00 00 00 00 01 -> 0x00",
        "RFID A: lock page 1 mask 0x0003 of 01 02 03 04 05 06 07 08 -> 0x72",
        "unknown data: 2 bytes skipped",
        "raster: 2 columns (2 blank)",
        "print with feed (0x0C): label 1, 2 columns",
    };
    EXPECT_EQ(printer.Log(), expected);
}
