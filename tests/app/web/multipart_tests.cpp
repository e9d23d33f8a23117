// The multipart parser of the label page's upload and the designer's form: parts by name, file names kept as
// text, and bodies that are cut off or malformed refused whole.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "web/multipart.h"

namespace {

const std::string kBoundary = "----b0undary";

std::string Part(const std::string& disposition, const std::string& value) {
    return "--" + kBoundary + "\r\nContent-Disposition: form-data; " + disposition +
           "\r\nContent-Type: x/y\r\n\r\n" + value + "\r\n";
}

TEST(Multipart, PartsByNameWithTheirBytes) {
    const std::string picture("\x89PNG\r\n\x1a\n\0\r\n--not-the-boundary\r\n", 30);
    const std::string body =
        Part("name=\"session\"", "token") + Part("name=\"picture\"; filename=\"../../etc/passwd\"", picture) +
        Part("filename=\"x\"; name=\"rfid-tag-text\"", "Box \"7\"") + "--" + kBoundary + "--\r\n";
    std::map<std::string, app::FormPart> parts;
    std::string error;
    ASSERT_TRUE(app::ParseMultipart(
        body, app::MultipartBoundary("multipart/form-data; boundary=" + kBoundary), parts, error))
        << error;
    EXPECT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts["session"].value, "token");
    EXPECT_EQ(parts["session"].fileName, "");
    EXPECT_EQ(parts["picture"].value, picture);
    EXPECT_EQ(parts["picture"].fileName, "../../etc/passwd");
    EXPECT_EQ(parts["rfid-tag-text"].value, "Box \"7\"");
}

TEST(Multipart, RefusesWhatIsNotAWholeForm) {
    const std::string whole = Part("name=\"a\"", "1") + "--" + kBoundary + "--\r\n";
    struct Case {
        const char* what;
        std::string body;
        std::string contentType;
    };
    const Case cases[] = {
        {"cut off before its closing delimiter", Part("name=\"a\"", "1"),
         "multipart/form-data; boundary=" + kBoundary},
        {"cut off in its headers", "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"",
         "multipart/form-data; boundary=" + kBoundary},
        {"another boundary", whole, "multipart/form-data; boundary=other"},
        {"no boundary", whole, "multipart/form-data"},
        {"not multipart", whole, "application/x-www-form-urlencoded"},
        {"empty", "", "multipart/form-data; boundary=" + kBoundary},
        {"garbage after a delimiter", "--" + kBoundary + "xx", "multipart/form-data; boundary=" + kBoundary},
    };
    for (const Case& c : cases) {
        std::map<std::string, app::FormPart> parts;
        std::string error;
        EXPECT_FALSE(app::ParseMultipart(c.body, app::MultipartBoundary(c.contentType), parts, error))
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(parts.empty()) << c.what;
    }
}

}  // namespace
