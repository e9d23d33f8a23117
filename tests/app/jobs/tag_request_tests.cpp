// The job's tag values as the printer application reads them: one value for
// every label or one a page, and each mistake refused with the value named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/tag_request.h"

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

}  // namespace
