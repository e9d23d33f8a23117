/*
 * Judges what a failed print left on a label's tag, and describes a tag that already holds data.
 * SettleFailedPrint compares reads taken before and after the print, and TagWrittenJson turns its
 * outcome into a JSON literal. IsBlankTag and TagContentPreview look at a single memory read, and
 * UsedTagMessage builds its text around the preview. Nothing here talks to the printer or keeps
 * state: the answers rest on the reads passed in.
 */
#include "labels/print_settle.h"

#include <algorithm>

namespace labels {

namespace {

// A block is 4 bytes, so 5 bytes at block 2 are compared with memory bytes 8 to 12. Empty data
// never counts as held, and data running past the end of the read is refused before the
// comparison.
bool HoldsAt(const std::vector<std::uint8_t>& memory, int block, const std::vector<std::uint8_t>& data) {
    const size_t start = static_cast<size_t>(block) * 4;
    if (block < 0 || data.empty() || start + data.size() > memory.size()) return false;
    return std::equal(data.begin(), data.end(), memory.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace

TagAfterFailure SettleFailedPrint(const PrintPositionReads& reads) {
    // Without the same non-empty UID on both sides, the two memory reads could come from different
    // labels and comparing them would prove nothing.
    if (!reads.uidBefore || !reads.uidAfter || reads.uidBefore->empty() ||
        *reads.uidBefore != *reads.uidAfter)
        return TagAfterFailure::Unknown;
    if (!reads.dataStaged && !reads.locksStaged) return TagAfterFailure::NotWritten;
    if (!reads.dataStaged) return TagAfterFailure::Written;
    if (!reads.memoryAfter) return TagAfterFailure::Unknown;
    // With an earlier read, one changed byte is enough, so a half-done write counts; without one,
    // the complete data must be found at its block.
    const bool written = reads.memoryBefore ? *reads.memoryAfter != *reads.memoryBefore
                                            : HoldsAt(*reads.memoryAfter, reads.block, reads.data);
    return written ? TagAfterFailure::Written : TagAfterFailure::NotWritten;
}

// Memory that opens with this header may skip 6 bytes, or 7 when 0xFE follows; without it, rest
// stays 0 and the first byte must be zero too. Bytes 1 to 3 are not checked, and empty memory
// counts as blank.
bool IsBlankTag(const std::vector<std::uint8_t>& memory) {
    size_t rest = 0;
    if (memory.size() >= 6 && memory[0] == 0xE1 && memory[4] == 0x03 && memory[5] == 0x00) {
        rest = memory.size() > 6 && memory[6] == 0xFE ? 7 : 6;
    }
    return std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(rest), memory.end(),
                       [](std::uint8_t b) { return b == 0; });
}

// Printable ASCII up to the first zero byte is shown as text, at most 16 characters; anything else
// as the hex of at most 8 bytes, which is 16 digits as well. A leading zero byte selects hex.
std::string TagContentPreview(const std::vector<std::uint8_t>& memory) {
    constexpr size_t kShown = 16;
    const auto zero = std::find(memory.begin(), memory.end(), 0);
    const bool text = zero != memory.begin() &&
                      std::all_of(memory.begin(), zero, [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
    const size_t length = text ? static_cast<size_t>(zero - memory.begin()) : memory.size();
    std::string shown;
    for (size_t i = 0; i < std::min(length, text ? kShown : kShown / 2); ++i) {
        if (text) {
            shown += static_cast<char>(memory[i]);
        } else {
            static const char kDigits[] = "0123456789ABCDEF";
            shown += kDigits[memory[i] >> 4];
            shown += kDigits[memory[i] & 0x0F];
        }
    }
    const bool more = text ? length > kShown : true;
    return shown + (more ? "\u2026" : "");
}

const char* TagWrittenJson(TagAfterFailure outcome) {
    switch (outcome) {
    case TagAfterFailure::NotWritten:
        return "false";
    case TagAfterFailure::Written:
        return "true";
    case TagAfterFailure::Unknown:
        break;
    }
    return "null";
}

const char* const kUsedTagHint =
    "zizire void feeds it out as a VOID label; --used-tag=print prints on it anyway";

std::string UsedTagMessage(const std::string& uid, const std::vector<std::uint8_t>& memory) {
    return "the loaded label's tag " + uid + " already holds data (" + TagContentPreview(memory) +
           "), probably from a job that failed";
}

}  // namespace labels
