// The checked file replace that the front-ends' state files go through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "labels/files.h"
#include "temp_dir.h"

namespace labels {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AtomicReplace, PutsTheWholeTextInPlaceAndLeavesNothingBehind) {
    test_support::TempDir dir("zizire-labels-");
    const std::string path = dir.File("state.json");
    // Larger than one pipe or page buffer, so that a write that stops early
    // would show as a short file.
    std::string text(3 * 1024 * 1024 + 7, 'x');
    text.back() = '\n';
    std::string error;
    ASSERT_TRUE(AtomicReplace(path, "old\n", 0640, error)) << error;
    ASSERT_TRUE(AtomicReplace(path, text, 0640, error)) << error;
    EXPECT_EQ(Contents(path), text);
    EXPECT_FALSE(fs::exists(path + ".new"));
#if !defined(_WIN32)
    const fs::perms perms = fs::status(path).permissions();
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_all), fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
#endif
}

TEST(AtomicReplace, AFailedReplaceKeepsTheOldFileAndNamesTheStep) {
    test_support::TempDir dir("zizire-labels-");
    std::string error;
    // No folder to write the temporary file into.
    const std::string missing = dir.File("no-folder") + "/state.json";
    EXPECT_FALSE(AtomicReplace(missing, "text", 0600, error));
    EXPECT_EQ(error.rfind("cannot write " + missing + ".new: ", 0), 0u) << error;
    // The target is a folder: the temporary file is written, the rename
    // fails, and the temporary file goes again.
    const std::string folder = dir.File("taken");
    fs::create_directory(folder);
    std::ofstream(fs::u8path(folder + "/inside")) << "kept";
    EXPECT_FALSE(AtomicReplace(folder, "text", 0600, error));
    EXPECT_EQ(error.rfind("cannot replace " + folder + ": ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(folder + ".new"));
    EXPECT_EQ(Contents(folder + "/inside"), "kept");
}

}  // namespace
}  // namespace labels
