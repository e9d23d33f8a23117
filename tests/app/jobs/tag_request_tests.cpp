// The job's tag values as the printer application reads them: one value for
// every label or one a page, and each mistake refused with the value named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/tag_request.h"
#include "labels/ndef.h"

namespace {

using app::AttributeValues;
using app::TagAttributes;
using app::TagRequest;

AttributeValues Values(std::vector<std::string> values) { return AttributeValues{true, std::move(values)}; }

TEST(TagRequest, OneValueForEveryLabelOrOneAPage) {
    TagAttributes attributes;
    attributes.text = Values({"FIRST", "SECOND", "THIRD"});
    attributes.lock = Values({"written"});
    TagRequest request;
    std::string error;
    ASSERT_TRUE(TagRequest::Parse(attributes, request, error)) << error;
    EXPECT_EQ(request.ValueCount(), 3);
    EXPECT_TRUE(request.CheckPageCount(3, error));
    EXPECT_FALSE(request.CheckPageCount(2, error));
    EXPECT_NE(error.find("3 values"), std::string::npos) << error;
    // Copies come round to the first page's values again.
    EXPECT_EQ(request.ForPage(1).bytes, (labels::Bytes{'S', 'E', 'C', 'O', 'N', 'D'}));
    EXPECT_EQ(request.ForPage(4).text, request.ForPage(1).text);
    // "written" locks the blocks of each page's own data.
    EXPECT_EQ(request.ForPage(0).lockCount, 2);
    EXPECT_EQ(request.ForPage(1).lockCount, 2);

    TagAttributes one;
    one.hex = Values({"0102030405"});
    one.firstBlock = Values({"0"});
    ASSERT_TRUE(TagRequest::Parse(one, request, error)) << error;
    EXPECT_TRUE(request.CheckPageCount(7, error));
    EXPECT_EQ(request.ForPage(6).bytes, (labels::Bytes{1, 2, 3, 4, 5, 0, 0, 0}));  // whole blocks
    EXPECT_EQ(request.ForPage(6).firstBlock, 0);                                   // 0 stays 0
}

TEST(TagRequest, NothingToWriteIsNoTagData) {
    TagAttributes attributes;
    attributes.text = Values({""});
    attributes.lock = Values({"none"});
    attributes.check = Values({"false"});
    TagRequest request;
    std::string error;
    ASSERT_TRUE(TagRequest::Parse(attributes, request, error)) << error;
    EXPECT_TRUE(request.Empty());
    EXPECT_TRUE(request.ForPage(0).Empty());
}

TEST(TagRequest, LockRanges) {
    const struct {
        const char* value;
        int first;
        int count;
    } cases[] = {{"none", 0, 0}, {"5", 5, 1}, {"0-3", 0, 4}, {" 2 - 27 ", 2, 26}, {"WRITTEN", 4, 1}};
    for (const auto& c : cases) {
        TagAttributes attributes;
        attributes.text = Values({"AB"});
        attributes.firstBlock = Values({"4"});
        attributes.lock = Values({c.value});
        TagRequest request;
        std::string error;
        ASSERT_TRUE(TagRequest::Parse(attributes, request, error)) << c.value << ": " << error;
        EXPECT_EQ(request.ForPage(0).lockFirst, c.first) << c.value;
        EXPECT_EQ(request.ForPage(0).lockCount, c.count) << c.value;
    }
}

TEST(TagRequest, MistakesNameTheValue) {
    const struct {
        const char* attribute;
        std::vector<std::string> values;
        const char* named;
    } cases[] = {
        {"rfid-tag-text", {"\xe6\x97\xa5"}, "\xe6\x97\xa5"},  // not in the code page
        {"rfid-tag-text", {std::string(113, 'X')}, "too long"},
        {"rfid-tag-hex", {"0G"}, "\"0G\""},
        {"rfid-tag-hex", {"ABC"}, "\"ABC\""},
        {"rfid-tag-first-block", {"28"}, "\"28\""},
        {"rfid-tag-first-block", {"1.5"}, "\"1.5\""},
        {"rfid-tag-lock", {"3-1"}, "\"3-1\""},
        {"rfid-tag-lock", {"all"}, "\"all\""},
        {"rfid-tag-check", {"perhaps"}, "\"perhaps\""},
        {"rfid-tag-text", {"A", "B", "C"}, "2 values where another tag attribute has 3"},  // two locks
        // A NUL would cut the tag's text short; bytes that are not UTF-8 are
        // shown escaped, never as they came.
        {"rfid-tag-text", {std::string("AB\0CD", 5)}, "\"AB\\0CD\" holds a NUL character at byte 3"},
        {"rfid-tag-text",
         {"A\xff\xfe"
          "B"},
         "\"A\\xFF\\xFEB\" is not UTF-8 text (byte 2)"},
        {"rfid-tag-text", {"\xc3(x"}, "\"\\xC3(x\" is not UTF-8"},
        {"rfid-tag-text", {"\xc0\xaf"}, "\"\\xC0\\xAF\" is not UTF-8"},  // an overlong "/"
        {"rfid-tag-text", {"\xed\xa0\x80"}, "is not UTF-8"},             // a surrogate
        {"rfid-tag-hex", {std::string("0\x01\xff", 3)}, "\"0\\x01\\xFF\""},
    };
    for (const auto& c : cases) {
        TagAttributes attributes;
        attributes.Named(c.attribute) = Values(c.values);
        if (std::string(c.attribute) != "rfid-tag-text") attributes.text = Values({"DATA"});
        if (c.values.size() == 3) attributes.lock = Values({"0", "1"});
        TagRequest request;
        std::string error;
        EXPECT_FALSE(TagRequest::Parse(attributes, request, error)) << c.attribute;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        for (const char byte : error) EXPECT_TRUE(byte != '\0' && byte != '\xff' && byte != '\xfe') << error;
    }
}

TEST(TagRequest, NdefUriAndTextBecomeOneMessageFromBlockZero) {
    TagAttributes attributes;
    attributes.ndefUri = Values({"https://assets.example/A1", "https://assets.example/A2"});
    attributes.ndefText = Values({"Regal 4@de"});
    attributes.firstBlock = Values({"0"});
    TagRequest request;
    std::string error;
    ASSERT_TRUE(TagRequest::Parse(attributes, request, error)) << error;
    ASSERT_EQ(request.ValueCount(), 2);
    for (int page = 0; page < 2; ++page) {
        const app::LabelTag& tag = request.ForPage(page);
        EXPECT_TRUE(tag.hasData && tag.isNdef && !tag.isText);
        EXPECT_EQ(tag.firstBlock, 0);
        const labels::NdefReading reading = labels::DecodeNdefTag(tag.bytes);
        ASSERT_EQ(reading.state, labels::NdefReading::State::Message) << reading.problem;
        ASSERT_EQ(reading.records.size(), 2u);
        EXPECT_EQ(reading.records[0].uri, "https://assets.example/A" + std::to_string(page + 1));
        EXPECT_EQ(reading.records[1].language, "de");
        EXPECT_FALSE(reading.readOnly);
    }
}

TEST(TagRequest, AnNdefTagSaysReadOnlyOnlyWhenAllOfItIsLocked) {
    // The message of this URI takes blocks 0 to 7.
    const struct {
        const char* lock;
        std::uint8_t access;
    } cases[] = {{"written", 0x43}, {"0-7", 0x43}, {"0-27", 0x43},
                 {"0-6", 0x40},     {"1-7", 0x40}, {"none", 0x40}};
    for (const auto& c : cases) {
        TagAttributes attributes;
        attributes.ndefUri = Values({"https://assets.example/A1"});
        attributes.lock = Values({c.lock});
        TagRequest request;
        std::string error;
        ASSERT_TRUE(TagRequest::Parse(attributes, request, error)) << c.lock << ": " << error;
        ASSERT_EQ(request.ForPage(0).BlockCount(), 8);
        EXPECT_EQ(request.ForPage(0).bytes[1], c.access) << c.lock;
    }
}

TEST(TagRequest, NdefMistakesNameTheValue) {
    const struct {
        std::vector<std::pair<const char*, std::string>> given;
        const char* named;
    } cases[] = {
        {{{"rfid-tag-ndef-uri", "https://assets.example/" + std::string(90, 'x')}},
         "bytes more than the 101"},
        {{{"rfid-tag-ndef-uri", "https://a.example"}, {"rfid-tag-text", "ITEM"}}, "not both"},
        {{{"rfid-tag-ndef-text", "x"}, {"rfid-tag-first-block", "2"}}, "starts at block 0"},
        {{{"rfid-tag-ndef-text", std::string("\xC3\x28", 2)}}, "not UTF-8"},
    };
    for (const auto& c : cases) {
        TagAttributes attributes;
        for (const auto& [name, value] : c.given) attributes.Named(name) = Values({value});
        TagRequest request;
        std::string error;
        EXPECT_FALSE(TagRequest::Parse(attributes, request, error)) << c.named;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

}  // namespace
