// The outcome of a failed Print from the reads at the print position: the
// table that the Python module's rule runs too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "labels/print_settle.h"

#ifndef ZIZIRE_SETTLE_CASES
#error "ZIZIRE_SETTLE_CASES names the table of cases"
#endif

namespace labels {
namespace {

using Memory = std::vector<std::uint8_t>;

void Put(Memory& memory, int block, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        memory[static_cast<size_t>(block) * 4 + i] = static_cast<std::uint8_t>(text[i]);
}

std::optional<Memory> MemoryOf(const std::string& word) {
    if (word == "-") return std::nullopt;
    Memory memory(112, 0);
    if (word == "data" || word == "other+data") Put(memory, 2, "DROP");
    if (word == "other" || word == "other+data") Put(memory, 0, "KEEP");
    return memory;
}

std::optional<std::string> UidOf(const std::string& word) {
    if (word == "-") return std::nullopt;
    return word == "A" ? "E0040150AAAA0001" : "E0040150BBBB0002";
}

TEST(SettleFailedPrint, TableOfCases) {
    std::ifstream file(ZIZIRE_SETTLE_CASES);
    ASSERT_TRUE(file) << ZIZIRE_SETTLE_CASES;
    std::string line;
    int cases = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string staged, before, after, memBefore, memAfter, expected;
        ASSERT_TRUE(words >> staged >> before >> after >> memBefore >> memAfter >> expected) << line;
        PrintPositionReads reads;
        reads.dataStaged = staged == "data" || staged == "both";
        reads.locksStaged = staged == "locks" || staged == "both";
        reads.block = 2;
        reads.data = {'D', 'R', 'O', 'P'};
        reads.uidBefore = UidOf(before);
        reads.uidAfter = UidOf(after);
        reads.memoryBefore = MemoryOf(memBefore);
        reads.memoryAfter = MemoryOf(memAfter);
        EXPECT_EQ(std::string(TagWrittenJson(SettleFailedPrint(reads))), expected) << line;
        ++cases;
    }
    EXPECT_GT(cases, 0) << "no case read";
}

TEST(LoadedTag, BlankAsNewMediaComeAndWhatOthersHold) {
    const struct {
        std::vector<std::uint8_t> start;  // the first bytes; the rest of the 112 are zero
        bool blank;
        const char* preview;
    } kCases[] = {
        {{}, true, nullptr},
        {{0xE1, 0x40, 0x0E, 0x00, 0x03, 0x00}, true, nullptr},
        {{0xE1, 0x40, 0x0E, 0x00, 0x03, 0x00, 0xFE}, true, nullptr},
        {{0xE1, 0x40, 0x0E, 0x00, 0x03, 0x05, 0xD1}, false, nullptr},  // an NDEF message with a record
        {{0xE1, 0x40, 0x0E, 0x00, 0x03, 0x00, 0xFE, 0x01}, false, nullptr},
        {{0xE1, 0x40, 0x0E, 0x00}, false, nullptr},  // a capability container without its TLV
        {{'D', 'R', 'O', 'P'}, false, "DROP"},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q'},
         false,
         "ABCDEFGHIJKLMNOP\u2026"},
        {{0, 0, 0, 0, 0x01}, false, "0000000001000000\u2026"},
    };
    for (const auto& c : kCases) {
        std::vector<std::uint8_t> memory(112, 0);
        std::copy(c.start.begin(), c.start.end(), memory.begin());
        EXPECT_EQ(IsBlankTag(memory), c.blank) << c.start.size();
        if (c.preview != nullptr) {
            EXPECT_EQ(TagContentPreview(memory), c.preview) << c.preview;
        }
    }
}

}  // namespace
}  // namespace labels
