// The web pages' own escaping, for a page put together as a string, and the
// Base64 of their inline pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "web/web_helpers.h"

namespace {

TEST(WebHelpers, HtmlEscapeLeavesNoMarkup) {
    EXPECT_EQ(app::HtmlEscape("<b a=\"1\" c='2'>&</b>"),
              "&lt;b a=&quot;1&quot; c=&#39;2&#39;&gt;&amp;&lt;/b&gt;");
}

TEST(WebHelpers, Base64OfEveryLengthModuloThree) {
    // RFC 4648's test vectors, and bytes that use the last digits and the high bit.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(app::Base64(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), expected) << expected;
    }
}

}  // namespace
