// What a tag holds and how the front-ends name its blocks: 28 blocks of 4
// bytes, block ranges "N" or "N-M", and what a label's tag is to lock.
#ifndef ZIZIRE_LABELS_TAG_DATA_H
#define ZIZIRE_LABELS_TAG_DATA_H

#include <string>

namespace labels {

constexpr int kTagBlocks = 28;
constexpr int kBlockBytes = 4;
constexpr int kTagBytes = kTagBlocks * kBlockBytes;

// A block range: "N" or "N-M" in decimal digits, both within 0 to 27 and
// the first not after the last; blanks are allowed around the numbers and
// the dash.
bool ParseBlockRange(const std::string& text, int& first, int& count);
// Why ParseBlockRange refused text, for the message.
std::string BlockRangeMistake(const std::string& text);

// The blocks that a label's tag locks once it is written.
struct LockRequest {
    enum class Kind { None, Written, Blocks };
    Kind kind = Kind::None;
    int first = 0;  // Kind::Blocks: count blocks from first
    int count = 0;
};
// "none", "written" (in any case, blanks around them allowed) or a block
// range as ParseBlockRange takes it; false on anything else.
bool ParseLock(const std::string& text, LockRequest& lock);

// "\"日\" (U+65E5), \"本\" (U+672C)" for messages.
std::string CharacterList(const std::u32string& characters);

// "0-3", "5" or "none".
std::string BlockRangeText(int first, int count);

}  // namespace labels

#endif
