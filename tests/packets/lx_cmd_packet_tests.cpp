// CLxCmdPacket: builders, status decoding, status index, print
// phase and the raster geometry table.
#include <gtest/gtest.h>

#include "packets/lx_cmd_packet.h"
#include "test_bytes.h"

namespace {

TEST(LxCmdPacket, InitialSettings) {
    CLxCmdPacket p;
    EXPECT_TRUE(p.m_buffer.empty());
    EXPECT_EQ(p.m_tapeWidth, 24);
    EXPECT_EQ(p.m_modeBit6, 0);
    EXPECT_EQ(p.m_modeBit7, 0);
    EXPECT_EQ(p.m_extBit2, 1);
    EXPECT_EQ(p.m_extBit3, 1);
    EXPECT_EQ(p.m_extBit5, 0);
    EXPECT_EQ(p.m_margin, 14);
    EXPECT_EQ(p.m_statusIndex, 0);
    EXPECT_EQ(p.m_mediaWidth, 0);
    EXPECT_EQ(p.m_mediaType, 0);
    EXPECT_EQ(p.m_statusByte7, 0);
    EXPECT_EQ(p.m_errorInfo1, 0);
    EXPECT_EQ(p.m_errorInfo2, 0);
    EXPECT_EQ(p.m_statusType, 0);
    EXPECT_EQ(p.m_phaseType, 0);
    EXPECT_EQ(p.m_phaseNumber, 0);
    EXPECT_EQ(p.m_statusByte17, 0);
    EXPECT_EQ(p.m_rfidErrorNumber, 0);
}

TEST(LxCmdPacket, FixedBlocksWhateverWasBuiltBefore) {
    CLxCmdPacket p;
    p.BuildPrintSettings();
    EXPECT_EQ(p.BuildInitialize(), Hex("1B 40"));
    EXPECT_EQ(p.m_buffer, Hex("1B 40"));
    p.BuildPrintSettings();
    EXPECT_EQ(p.BuildStatusRequest(), Hex("1B 69 53"));
    EXPECT_EQ(p.m_buffer, Hex("1B 69 53"));
    p.BuildPrintSettings();
    EXPECT_EQ(p.BuildDeviceInfoRequest(), Hex("55 08 31 00 09 00"));
    EXPECT_EQ(p.m_buffer, Hex("55 08 31 00 09 00"));
}

TEST(LxCmdPacket, PrintCommandKinds) {
    struct Row {
        int kind;
        unsigned char byte;
    };
    const Row rows[] = {{0, 0x1A}, {1, 0x0C}, {2, 0x0B}, {3, 0x1A}, {-1, 0x1A}, {1000, 0x1A}};
    CLxCmdPacket p;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(p.BuildPrintCommand(r.kind), ByteString{r.byte});
        EXPECT_EQ(p.m_buffer, ByteString{r.byte});
    }
}

TEST(LxCmdPacket, PrintSettingsWithInitialSettings) {
    CLxCmdPacket p;
    const ByteString expected =
        Hex("1B 69 63 04 00 18 00 00 1B 69 4D 00 1B 69 4B 0C 1B 69 64 0E 00 4D 00 1B 69 61 01");
    EXPECT_EQ(p.BuildPrintSettings(), expected);
    EXPECT_EQ(p.m_buffer.size(), 27u);
    EXPECT_EQ(p.m_buffer, expected);
}

struct SettingsCase {
    const char* name;
    unsigned char tape, bit6, bit7, ext2, ext3, ext5, mediaType, byte17;
    int margin;
    const char* expected;
};

TEST(LxCmdPacket, PrintSettingsTable) {
    const SettingsCase cases[] = {
        {"initial", 24, 0, 0, 1, 1, 0, 0x00, 0x00, 14,
         "1B 69 63 04 00 18 00 00 1B 69 4D 00 1B 69 4B 0C 1B 69 64 0E 00 4D 00 1B 69 61 01"},
        {"all bits", 36, 1, 1, 1, 1, 1, 0x01, 0x42, 14,
         "1B 69 63 04 01 24 42 00 1B 69 4D C0 1B 69 4B 2C 1B 69 64 0E 00 4D 00 1B 69 61 01"},
        {"bit6 only, ext5 only", 12, 1, 0, 0, 0, 1, 0x10, 0x00, 0,
         "1B 69 63 04 10 0C 00 00 1B 69 4D 40 1B 69 4B 20 1B 69 64 00 00 4D 00 1B 69 61 01"},
        {"flags of 2 set nothing", 24, 2, 2, 2, 2, 2, 0x00, 0x00, 14,
         "1B 69 63 04 00 18 00 00 1B 69 4D 00 1B 69 4B 00 1B 69 64 0E 00 4D 00 1B 69 61 01"},
        {"margin 300", 24, 0, 0, 1, 1, 0, 0x00, 0x00, 300,
         "1B 69 63 04 00 18 00 00 1B 69 4D 00 1B 69 4B 0C 1B 69 64 2C 01 4D 00 1B 69 61 01"},
        {"margin 65535", 24, 0, 0, 1, 1, 0, 0x00, 0x00, 65535,
         "1B 69 63 04 00 18 00 00 1B 69 4D 00 1B 69 4B 0C 1B 69 64 FF FF 4D 00 1B 69 61 01"},
        {"media type 8 suppresses margin", 24, 0, 0, 1, 1, 0, 0x08, 0x00, 300,
         "1B 69 63 04 08 18 00 00 1B 69 4D 00 1B 69 4B 0C 1B 69 64 00 00 4D 00 1B 69 61 01"},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLxCmdPacket p;
        p.m_tapeWidth = c.tape;
        p.m_modeBit6 = c.bit6;
        p.m_modeBit7 = c.bit7;
        p.m_extBit2 = c.ext2;
        p.m_extBit3 = c.ext3;
        p.m_extBit5 = c.ext5;
        p.m_mediaType = c.mediaType;
        p.m_statusByte17 = c.byte17;
        p.m_margin = c.margin;
        EXPECT_EQ(ToHex(p.BuildPrintSettings()), ToHex(Hex(c.expected)));
    }
}

TEST(LxCmdPacket, PrintSettingsTakeDecodedStatus) {
    CLxCmdPacket p;
    ByteString status(32, 0);
    status[11] = 0x08;  // media type
    status[17] = 0x5A;
    ASSERT_TRUE(p.DecodeStatus(status));
    EXPECT_EQ(ToHex(p.BuildPrintSettings()),
              "1B 69 63 04 08 18 5A 00 1B 69 4D 00 1B 69 4B 0C 1B 69 64 00 00 4D 00 1B 69 61 01");
}

TEST(LxCmdPacket, GeometryOfAllNineTapeWidths) {
    struct Row {
        int tape, left, width, edge, height, line;
    };
    const Row rows[] = {
        {6, 160, 64, 10, 84, 28},   {9, 139, 106, 11, 128, 31}, {12, 117, 150, 10, 170, 34},
        {17, 96, 192, 24, 240, 36}, {18, 75, 234, 11, 256, 39}, {19, 80, 224, 24, 272, 38},
        {20, 72, 240, 24, 288, 39}, {24, 32, 320, 10, 340, 44}, {36, 0, 384, 64, 512, 48},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tape);
        const RasterGeometry* g = CLxCmdPacket::FindGeometry(r.tape);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->tapeWidth, r.tape);
        EXPECT_EQ(g->leftOffset, r.left);
        EXPECT_EQ(g->printWidth, r.width);
        EXPECT_EQ(g->edgeRows, r.edge);
        EXPECT_EQ(g->ImageHeight(), r.height);
        EXPECT_EQ(g->LineLength(), r.line);
    }
    int found = 0;
    for (int tape = -300; tape < 300; ++tape) found += CLxCmdPacket::FindGeometry(tape) != nullptr;
    EXPECT_EQ(found, 9);
    for (int tape : {0, 5, 10, 25, 255, -24}) EXPECT_EQ(CLxCmdPacket::FindGeometry(tape), nullptr);
}

TEST(LxCmdPacket, DecodeStatusCopiesItsBytes) {
    CLxCmdPacket p;
    ByteString reply(32);
    for (int i = 0; i < 32; ++i) reply[i] = static_cast<unsigned char>(0xA0 + i);
    reply[18] = 0;  // not an error status
    ASSERT_TRUE(p.DecodeStatus(reply));
    EXPECT_EQ(p.m_statusByte7, 0xA7);
    EXPECT_EQ(p.m_errorInfo1, 0xA8);
    EXPECT_EQ(p.m_errorInfo2, 0xA9);
    EXPECT_EQ(p.m_mediaWidth, 0xAA);
    EXPECT_EQ(p.m_mediaType, 0xAB);
    EXPECT_EQ(p.m_statusByte17, 0xB1);
    EXPECT_EQ(p.m_statusType, 0x00);
    EXPECT_EQ(p.m_phaseType, 0xB3);
    EXPECT_EQ(p.m_phaseNumber, 0xB5);
    EXPECT_EQ(p.m_rfidErrorNumber, 0xB7);
    EXPECT_EQ(p.m_statusIndex, 0);
    // Print settings are untouched.
    EXPECT_EQ(p.m_tapeWidth, 24);
    EXPECT_EQ(p.m_margin, 14);
}

TEST(LxCmdPacket, DecodeStatusRejectsShortRepliesAndChangesNothing) {
    CLxCmdPacket p;
    ByteString good(32, 0);
    good[10] = 24;
    good[18] = 2;
    good[9] = 0x80;
    ASSERT_TRUE(p.DecodeStatus(good));
    ASSERT_EQ(p.m_statusIndex, 15);
    ByteString bad(31, 0x55);
    EXPECT_FALSE(p.DecodeStatus(bad));
    EXPECT_EQ(p.m_mediaWidth, 24);
    EXPECT_EQ(p.m_statusType, 2);
    EXPECT_EQ(p.m_errorInfo2, 0x80);
    EXPECT_EQ(p.m_statusIndex, 15);
    // Longer replies are accepted; extra bytes are ignored.
    ByteString longer(64, 0);
    EXPECT_TRUE(p.DecodeStatus(longer));
    EXPECT_EQ(p.m_statusIndex, 0);
}

struct IndexCase {
    unsigned char byte7, byte8, byte9, byte18;
    int index;
};

TEST(LxCmdPacket, StatusIndexTable) {
    const IndexCase cases[] = {
        // Not an error status: always 0.
        {0x00, 0x01, 0x80, 0x00, 0},
        {0x00, 0x01, 0x00, 0x01, 0},
        {0x00, 0x3F, 0xFF, 0x03, 0},
        {0x00, 0x01, 0x00, 0xFF, 0},
        // Byte 8, exact values.
        {0x00, 0x01, 0x00, 2, 1},
        {0x00, 0x02, 0x00, 2, 2},
        {0x00, 0x04, 0x00, 2, 3},
        {0x00, 0x40, 0x00, 2, 3},
        {0x00, 0x08, 0x00, 2, 4},
        {0x00, 0x10, 0x00, 2, 5},
        {0x00, 0x20, 0x00, 2, 6},
        // Byte 8 wins over byte 9; byte 7 does not matter then.
        {0x10, 0x01, 0x80, 2, 1},
        {0x00, 0x20, 0x01, 2, 6},
        // Byte 8 other (not an exact value) -> byte 9, exact values.
        {0x00, 0x00, 0x01, 2, 8},
        {0x00, 0x00, 0x02, 2, 9},
        {0x00, 0x00, 0x04, 2, 10},
        {0x00, 0x00, 0x08, 2, 11},
        {0x00, 0x00, 0x10, 2, 12},
        {0x00, 0x00, 0x20, 2, 13},
        {0x00, 0x00, 0x40, 2, 14},
        {0x00, 0x00, 0x80, 2, 15},
        {0x00, 0x03, 0x80, 2, 15},
        {0x00, 0x80, 0x01, 2, 8},
        {0x00, 0x44, 0x02, 2, 9},
        // Neither byte an exact value: 99, or 0 when byte 7 is 0x10.
        {0x00, 0x03, 0x00, 2, 99},
        {0x10, 0x03, 0x00, 2, 0},
        {0x11, 0x03, 0x00, 2, 99},
        {0x00, 0x00, 0x00, 2, 99},
        {0x10, 0x00, 0x00, 2, 0},
        {0x00, 0x00, 0x03, 2, 99},
        {0x00, 0x00, 0xC0, 2, 99},
        {0x00, 0x05, 0x81, 2, 99},
        {0x00, 0xFF, 0xFF, 2, 99},
        {0x30, 0x00, 0x00, 2, 99},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "b7=" << int(c.byte7) << " b8=" << int(c.byte8)
                                        << " b9=" << int(c.byte9) << " b18=" << int(c.byte18));
        CLxCmdPacket p;
        ByteString reply(32, 0);
        reply[7] = c.byte7;
        reply[8] = c.byte8;
        reply[9] = c.byte9;
        reply[18] = c.byte18;
        ASSERT_TRUE(p.DecodeStatus(reply));
        EXPECT_EQ(p.m_statusIndex, c.index);
        EXPECT_EQ(p.GetStatusIndex(), c.index);
        // GetStatusIndex derives again from the members.
        p.m_statusIndex = 77;
        EXPECT_EQ(p.GetStatusIndex(), c.index);
        EXPECT_EQ(p.m_statusIndex, c.index);
    }
}

TEST(LxCmdPacket, StatusIndexNeverSeven) {
    CLxCmdPacket p;
    p.m_statusType = 2;
    for (int b7 : {0x00, 0x10}) {
        for (int b8 = 0; b8 < 256; ++b8) {
            for (int b9 = 0; b9 < 256; ++b9) {
                p.m_statusByte7 = static_cast<unsigned char>(b7);
                p.m_errorInfo1 = static_cast<unsigned char>(b8);
                p.m_errorInfo2 = static_cast<unsigned char>(b9);
                const int index = p.GetStatusIndex();
                ASSERT_NE(index, 7);
                ASSERT_TRUE((index >= 0 && index <= 15) || index == 99);
            }
        }
    }
}

TEST(LxCmdPacket, PrintPhases) {
    struct Row {
        unsigned char type, number;
        int phase;
    };
    const Row rows[] = {
        {0, 0, 1},  {0, 1, 2},   {1, 0, 3},   {1, 20, 4},  {2, 0, -1},     {0, 2, -1},
        {1, 1, -1}, {1, 19, -1}, {0, 20, -1}, {2, 20, -1}, {255, 255, -1},
    };
    for (const Row& r : rows) {
        CLxCmdPacket p;
        ByteString reply(32, 0);
        reply[19] = r.type;
        reply[21] = r.number;
        ASSERT_TRUE(p.DecodeStatus(reply));
        EXPECT_EQ(p.GetPrintPhase(), r.phase) << int(r.type) << "/" << int(r.number);
    }
    int matches = 0;
    CLxCmdPacket p;
    for (int t = 0; t < 256; ++t) {
        for (int n = 0; n < 256; ++n) {
            p.m_phaseType = static_cast<unsigned char>(t);
            p.m_phaseNumber = static_cast<unsigned char>(n);
            matches += p.GetPrintPhase() != -1;
        }
    }
    EXPECT_EQ(matches, 4);
}

}  // namespace
