// The web pages' password file: hashes that check, and Authorization fields
// read without trusting them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "state/auth_file.h"

namespace {

TEST(AuthFile, PasswordsCheckAgainstTheirSaltedHashOnly) {
    char name[] = "/tmp/zizire-app-auth-XXXXXX";
    const std::string dir = mkdtemp(name);
    const std::string path = dir + "/users";
    std::string error;
    ASSERT_TRUE(app::SetPassword(path, "alice", "pw one", error)) << error;
    ASSERT_TRUE(app::SetPassword(path, "bob", "pw one", error)) << error;
    EXPECT_TRUE(app::CheckPassword(path, "alice", "pw one"));
    EXPECT_TRUE(app::CheckPassword(path, "bob", "pw one"));
    for (const char* wrong : {"", "pw on", "pw one ", "PW ONE"})
        EXPECT_FALSE(app::CheckPassword(path, "alice", wrong)) << wrong;
    EXPECT_FALSE(app::CheckPassword(path, "carol", "pw one"));
    EXPECT_FALSE(app::CheckPassword(dir + "/none", "alice", "pw one"));
    // The same password, two salts.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string lines = text.str();
    EXPECT_EQ(lines.find("pw one"), std::string::npos);
    const std::string a = lines.substr(6, lines.find('\n') - 6);
    const std::string b = lines.substr(lines.find("bob:") + 4, lines.size() - lines.find("bob:") - 5);
    EXPECT_EQ(a.compare(0, 3, "$6$"), 0) << a;
    EXPECT_NE(a, b);
    // A hash of another method, or none, never lets anyone in.
    std::ofstream(path) << "alice:\nbob:*\n";
    EXPECT_FALSE(app::CheckPassword(path, "alice", ""));
    EXPECT_FALSE(app::CheckPassword(path, "bob", "*"));
    EXPECT_FALSE(app::SetPassword(path, "eve", "", error));
    EXPECT_FALSE(app::SetPassword(path, "e:ve", "pw", error));
    std::filesystem::remove_all(dir);
}

TEST(AuthFile, BasicAuthorizationFields) {
    struct Case {
        const char* field;
        bool ok;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"Basic YWxpY2U6cHcgb25l", true, "alice", "pw one"},  // alice:pw one
        {"Basic  YWxpY2U6YTpiOmM=", true, "alice", "a:b:c"},  // the password may hold ':'
        {"Basic Ojp4", true, "", ":x"},                       // ::x
        {"Basic YWxpY2U=", false, "", ""},                    // no ':'
        {"Basic YWxpY2U6cHc", false, "", ""},                 // not a whole quantum
        {"Basic YWxp!2U6cHcgb25l", false, "", ""},            // not base64
        {"Basic YQ===", false, "", ""},                       // too much padding
        {"Bearer YWxpY2U6cHcgb25l", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string user = "unset";
        std::string password = "unset";
        EXPECT_EQ(app::ParseBasicAuthorization(c.field, user, password), c.ok) << c.field;
        if (c.ok) {
            EXPECT_EQ(user, c.user) << c.field;
            EXPECT_EQ(password, c.password) << c.field;
        }
    }
}

}  // namespace
