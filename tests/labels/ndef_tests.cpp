// NDEF messages on the tag: the bytes written by hand from the tag layout's
// rules, the records back from them, the room on the tag, read-only only
// when locked, and the damaged tags told apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labels/ndef.h"
#include "labels/print_settle.h"

namespace labels {
namespace {

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

NdefRecord Uri(const std::string& uri) {
    NdefRecord record;
    std::string error;
    EXPECT_TRUE(MakeNdefUri(uri, record, error)) << error;
    return record;
}

TEST(NdefTag, OneUriRecordIsLaidOutAsAPhoneReadsIt) {
    Bytes tag;
    std::string error;
    ASSERT_TRUE(EncodeNdefTag({Uri("https://assets.example/A1")}, false, tag, error)) << error;
    // Block 0, the capability container: E1 (a 4-byte container), 40
    // (mapping version 1.0, read and write access always), 0D (13 units of
    // 8 bytes: the 108 bytes after block 0, rounded down), 00 (no extra
    // features). Then the NDEF TLV (type 03, one length byte), a short
    // well-known record with MB and ME set (D1), type length 1, payload
    // length, type "U", identifier code 04 for "https://", and the
    // terminator TLV FE; zeros to the end of the block.
    const Bytes record = Join({{0xD1, 0x01, 0x12, 'U', 0x04}, Of("assets.example/A1")});
    const Bytes expected = Join({{0xE1, 0x40, 0x0D, 0x00, 0x03, static_cast<std::uint8_t>(record.size())},
                                 record,
                                 {0xFE, 0x00, 0x00, 0x00}});
    EXPECT_EQ(tag, expected);
    EXPECT_EQ(tag.size() % 4, 0u);
}

TEST(NdefTag, UriIdentifierCodeIsTheLongestPrefix) {
    struct Case {
        const char* uri;
        std::uint8_t code;
        const char* rest;
    };
    const Case cases[] = {
        {"https://www.example.org/", 0x02, "example.org/"},
        {"http://example.org", 0x03, "example.org"},
        {"tel:+4930123", 0x05, "+4930123"},
        {"mailto:desk@example.org", 0x06, "desk@example.org"},
        {"urn:epc:id:sgtin:1.2.3", 0x1E, "sgtin:1.2.3"},
        {"urn:isbn:123", 0x13, "isbn:123"},
        {"urn:nfc:ext:x", 0x23, "ext:x"},
        {"geo:52.5,13.4", 0x00, "geo:52.5,13.4"},
        {"HTTPS://example.org", 0x00, "HTTPS://example.org"},
    };
    for (const Case& c : cases) {
        const NdefRecord record = Uri(c.uri);
        ASSERT_FALSE(record.payload.empty()) << c.uri;
        EXPECT_EQ(record.payload[0], c.code) << c.uri;
        EXPECT_EQ(std::string(record.payload.begin() + 1, record.payload.end()), c.rest) << c.uri;
    }
    EXPECT_EQ(NdefUriPrefixes().size(), 36u);
}

TEST(NdefTag, TextTakesItsLanguageFromAnEndingThatIsOne) {
    struct Case {
        const char* given;
        const char* text;
        const char* language;
    };
    const Case cases[] = {
        {"Regal 4@de", "Regal 4", "de"}, {"Shelf 4@en-GB", "Shelf 4", "en-GB"},
        {"Shelf 4", "Shelf 4", "en"},    {"mail desk@example", "mail desk@example", "en"},
        {"a@b@fr", "a@b", "fr"},         {"x@", "x@", "en"},
    };
    for (const Case& c : cases) {
        std::string text, language;
        SplitTextLanguage(c.given, text, language);
        EXPECT_EQ(text, c.text) << c.given;
        EXPECT_EQ(language, c.language) << c.given;
    }
    NdefRecord record;
    std::string error;
    ASSERT_TRUE(MakeNdefText("Größe", "de", record, error));
    // The status byte: bit 7 clear for UTF-8, the language's length below.
    EXPECT_EQ(record.payload, Join({{0x02}, Of("de"), Of("Größe")}));
    EXPECT_FALSE(MakeNdefText(std::string("\xC3\x28", 2), "de", record, error));
    EXPECT_FALSE(MakeNdefText("x", "d e", record, error));
    EXPECT_FALSE(MakeNdefMime("vcard", {}, record, error));
    EXPECT_FALSE(MakeNdefMime("text/ vcard", {}, record, error));
    EXPECT_FALSE(MakeNdefUri("", record, error));
}

TEST(NdefTag, SeveralRecordsComeBackRecordForRecord) {
    NdefRecord text, card;
    std::string error;
    ASSERT_TRUE(MakeNdefText("Lager 3", "de", text, error));
    ASSERT_TRUE(MakeNdefMime("text/vcard", Of("BEGIN:VCARD\nFN:Desk\nEND:VCARD\n"), card, error));
    Bytes tag;
    ASSERT_TRUE(EncodeNdefTag({Uri("https://a.example/1"), text, card}, false, tag, error)) << error;
    tag.resize(112, 0);
    const NdefReading reading = DecodeNdefTag(tag);
    ASSERT_EQ(reading.state, NdefReading::State::Message) << reading.problem;
    EXPECT_FALSE(reading.readOnly);
    ASSERT_EQ(reading.records.size(), 3u);
    EXPECT_EQ(reading.records[0].kind, NdefRecord::Kind::Uri);
    EXPECT_EQ(reading.records[0].uri, "https://a.example/1");
    EXPECT_EQ(reading.records[1].kind, NdefRecord::Kind::Text);
    EXPECT_EQ(reading.records[1].language, "de");
    EXPECT_EQ(reading.records[1].text, "Lager 3");
    EXPECT_EQ(reading.records[2].kind, NdefRecord::Kind::Mime);
    EXPECT_EQ(reading.records[2].type, "text/vcard");
    EXPECT_EQ(reading.records[2].payload, card.payload);
    // Only the first record begins the message, only the last ends it.
    const Bytes message = EncodeNdefMessage({Uri("https://a.example/1"), text, card});
    EXPECT_EQ(message[0] & 0xC0, 0x80);
    EXPECT_EQ(tag[6], message[0]);
}

TEST(NdefTag, ARecordOfMoreThan255BytesHasALongLength) {
    NdefRecord big;
    std::string error;
    ASSERT_TRUE(MakeNdefMime("application/octet-stream", Bytes(300, 0x5A), big, error));
    const Bytes message = EncodeNdefMessage({big});
    // No short-record flag: four length bytes, most significant first.
    EXPECT_EQ(message[0], 0xC2);
    EXPECT_EQ(Bytes(message.begin() + 2, message.begin() + 6), Bytes({0x00, 0x00, 0x01, 0x2C}));
    const NdefReading reading = DecodeNdefMessage(message.data(), message.size());
    ASSERT_EQ(reading.state, NdefReading::State::Message) << reading.problem;
    EXPECT_EQ(reading.records.at(0).payload, big.payload);
    Bytes tag;
    EXPECT_FALSE(EncodeNdefTag({big}, false, tag, error));
}

TEST(NdefTag, TheMessageFitsOrIsRefusedByHowManyBytes) {
    // A URI record of n bytes of URI after "https://" is 5 + n bytes; the
    // tag holds 101 (104 in the area less the TLV's 2 and the terminator).
    Bytes tag;
    std::string error;
    ASSERT_TRUE(EncodeNdefTag({Uri("https://" + std::string(96, 'a'))}, false, tag, error)) << error;
    EXPECT_EQ(tag.size(), 108u);
    EXPECT_EQ(tag[107], 0xFE);
    EXPECT_FALSE(EncodeNdefTag({Uri("https://" + std::string(99, 'a'))}, false, tag, error));
    EXPECT_NE(error.find("104 bytes, 3 bytes more than the 101"), std::string::npos) << error;
}

TEST(NdefTag, ReadOnlyOnlyWhenBlockZeroAndEveryMessageBlockAreLocked) {
    Bytes tag;
    std::string error;
    ASSERT_TRUE(EncodeNdefTag({Uri("https://assets.example/A1")}, false, tag, error));
    ASSERT_EQ(tag.size(), 32u);  // blocks 0 to 7
    struct Case {
        std::uint32_t locked;
        bool readOnly;
    };
    const Case cases[] = {
        {0xFF, true}, {0xFFFFFFF, true}, {0xFE, false}, {0x7F, false}, {0xEF, false}, {0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(NdefTagLocked(c.locked, tag.size()), c.readOnly) << c.locked;
    // Write access "never" is 11 in the access byte's two lowest bits.
    SetNdefReadOnly(tag, true);
    EXPECT_EQ(tag[1], 0x43);
    EXPECT_TRUE(DecodeNdefTag(tag).readOnly);
    SetNdefReadOnly(tag, false);
    EXPECT_EQ(tag[1], 0x40);
}

TEST(NdefTag, AnEmptyMessageIsABlankTag) {
    Bytes tag;
    std::string error;
    ASSERT_TRUE(EncodeNdefTag({}, false, tag, error));
    EXPECT_EQ(tag, Bytes({0xE1, 0x40, 0x0D, 0x00, 0x03, 0x00, 0xFE, 0x00}));
    tag.resize(112, 0);
    EXPECT_TRUE(IsBlankTag(tag));
    const NdefReading reading = DecodeNdefTag(tag);
    EXPECT_EQ(reading.state, NdefReading::State::Message);
    EXPECT_TRUE(reading.records.empty());
    ASSERT_TRUE(EncodeNdefTag({Uri("https://a.example")}, false, tag, error));
    tag.resize(112, 0);
    EXPECT_FALSE(IsBlankTag(tag));
}

TEST(NdefTag, TagsWithoutAGoodMessageSayWhy) {
    const Bytes cc = {0xE1, 0x40, 0x0D, 0x00};
    const Bytes uri = {0xD1, 0x01, 0x03, 'U', 0x04, 'a', 'b'};
    struct Case {
        const char* name;
        Bytes memory;
        NdefReading::State state;
        const char* words;
    };
    const Case cases[] = {
        {"blank", Bytes(112, 0), NdefReading::State::NoMessage, "blank"},
        {"text", Of("ITEM-0042"), NdefReading::State::NoMessage, "first byte is 0x49"},
        {"container only", Join({cc, {0xFE}}), NdefReading::State::NoMessage, "no NDEF message"},
        {"version 2", {0xE1, 0x80, 0x0D, 0x00, 0x03, 0x00}, NdefReading::State::NoMessage, "version 2.0"},
        {"TLV past the area", Join({cc, {0x03, 0x69}}), NdefReading::State::Damaged, "bad TLV length"},
        {"long TLV past the area", Join({cc, {0x03, 0xFF, 0x01, 0x00}}), NdefReading::State::Damaged,
         "bad TLV length"},
        {"record past the message", Join({cc, {0x03, 0x06}, uri, {0xFE}}), NdefReading::State::Damaged,
         "runs 1 byte past"},
        {"reserved TNF", Join({cc, {0x03, 0x03, 0xD7, 0x00, 0x00, 0xFE}}), NdefReading::State::Damaged,
         "type name format 7"},
        {"no message begin", Join({cc, {0x03, 0x07, 0x51, 0x01, 0x03, 'U', 0x04, 'a', 'b', 0xFE}}),
         NdefReading::State::Damaged, "begins"},
        {"no message end", Join({cc, {0x03, 0x07, 0x91, 0x01, 0x03, 'U', 0x04, 'a', 'b', 0xFE}}),
         NdefReading::State::Damaged, "ends without"},
        {"after the end", Join({cc, {0x03, 0x08}, uri, {0x00, 0xFE}}), NdefReading::State::Damaged,
         "goes on after"},
        {"unknown URI code", Join({cc, {0x03, 0x07, 0xD1, 0x01, 0x03, 'U', 0x40, 'a', 'b', 0xFE}}),
         NdefReading::State::Damaged, "0x40"},
        {"chunk", Join({cc, {0x03, 0x07, 0xB1, 0x01, 0x03, 'U', 0x04, 'a', 'b', 0xFE}}),
         NdefReading::State::Damaged, "chunk"},
        // A good record before the damage is not handed out as if the
        // message were whole.
        {"good then reserved",
         Join({cc, {0x03, 0x0A, 0x91, 0x01, 0x03, 'U', 0x04, 'a', 'b', 0x57, 0x00, 0x00, 0xFE}}),
         NdefReading::State::Damaged, "record 2 has the reserved"},
    };
    for (const Case& c : cases) {
        Bytes memory = c.memory;
        memory.resize(112, 0);
        const NdefReading reading = DecodeNdefTag(memory);
        EXPECT_EQ(reading.state, c.state) << c.name << ": " << reading.problem;
        EXPECT_NE(reading.problem.find(c.words), std::string::npos) << c.name << ": " << reading.problem;
        EXPECT_TRUE(reading.records.empty()) << c.name;
    }
    // NULL TLVs and a TLV of another type before the message are passed over.
    Bytes memory = Join({cc, {0x00, 0x00, 0xFD, 0x01, 0x77, 0x03, 0x07}, uri, {0xFE}});
    memory.resize(112, 0);
    const NdefReading reading = DecodeNdefTag(memory);
    ASSERT_EQ(reading.state, NdefReading::State::Message) << reading.problem;
    EXPECT_EQ(reading.records.at(0).uri, "https://ab");
}

TEST(NdefTag, UtfSixteenTextIsRead) {
    // Status byte 0x82: UTF-16, a language of 2 bytes; a byte order mark
    // FF FE says little-endian.
    const Bytes payload = {0x82, 'e', 'n', 0xFF, 0xFE, 'H', 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
    NdefRecord record;
    record.tnf = NdefTnf::WellKnown;
    record.type = "T";
    record.payload = payload;
    const Bytes message = EncodeNdefMessage({record});
    const NdefReading reading = DecodeNdefMessage(message.data(), message.size());
    ASSERT_EQ(reading.state, NdefReading::State::Message) << reading.problem;
    EXPECT_EQ(reading.records.at(0).text, "H\u00E9\U0001F600");
}

}  // namespace
}  // namespace labels
