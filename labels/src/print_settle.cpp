#include "labels/print_settle.h"

#include <algorithm>

namespace labels {

namespace {

bool HoldsAt(const std::vector<std::uint8_t>& memory, int block, const std::vector<std::uint8_t>& data) {
    const size_t start = static_cast<size_t>(block) * 4;
    if (block < 0 || data.empty() || start + data.size() > memory.size()) return false;
    return std::equal(data.begin(), data.end(), memory.begin() + static_cast<std::ptrdiff_t>(start));
}

}  // namespace

TagAfterFailure SettleFailedPrint(const PrintPositionReads& reads) {
    if (!reads.uidBefore || !reads.uidAfter || reads.uidBefore->empty() ||
        *reads.uidBefore != *reads.uidAfter)
        return TagAfterFailure::Unknown;
    if (!reads.dataStaged && !reads.locksStaged) return TagAfterFailure::NotWritten;
    if (!reads.dataStaged) return TagAfterFailure::Written;
    if (!reads.memoryAfter) return TagAfterFailure::Unknown;
    const bool written = reads.memoryBefore ? *reads.memoryAfter != *reads.memoryBefore
                                            : HoldsAt(*reads.memoryAfter, reads.block, reads.data);
    return written ? TagAfterFailure::Written : TagAfterFailure::NotWritten;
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

}  // namespace labels
