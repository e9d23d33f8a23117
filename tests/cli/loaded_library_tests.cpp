// The version that the loaded library's file name carries.
#include <gtest/gtest.h>

#include "frame/loaded_library.h"

namespace {

TEST(LoadedLibrary, VersionFromFileName) {
    const struct {
        const char* name;
        const char* version;
    } kCases[] = {
        {"libzizire.so.1.0.0", "1.0.0"},
        {"libzizire.so.12.3.45", "12.3.45"},
        {"libzizire.so.1", ""},  // the SONAME: the major version only
        {"libzizire.so", ""},
        {"libzizire.so.", ""},
        {"libzizire.so.1.0", ""},
        {"libzizire.so.1.0.0.0", ""},
        {"libzizire.so.1.0.0.", ""},
        {"libzizire.so.1..0", ""},
        {"libzizire.so.1.0.x", ""},
        {"libzizire.so.1.0.0~old", ""},
        {"liblxfilo.so.1.0.0", ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(cli::VersionFromFileName(c.name, "libzizire.so."), c.version) << c.name;
    }
}

}  // namespace
