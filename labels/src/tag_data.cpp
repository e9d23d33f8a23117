/*
 * Reads block ranges and lock settings from text, and puts ranges and characters back into words.
 * ParseLock hands whatever is not a keyword to ParseBlockRange, which relies on RangeNumbers and
 * BlockNumber, where -1 means no number. BlockRangeMistake parses the text again to choose its
 * wording. Ranges are written as first and last block but kept as first and count.
 */
#include "labels/tag_data.h"

#include <cctype>
#include <cstdio>

#include "labels/text_codec.h"

namespace labels {

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A block number in decimal digits, blanks around it allowed; -1 when it is
// none (its value is checked by the caller).
long BlockNumber(const std::string& text) {
    const std::string digits = Trim(text);
    // Nine digits are at most 999999999, which fits even a 32-bit long, so std::stol cannot throw.
    if (digits.empty() || digits.size() > 9) return -1;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
    }
    return std::stol(digits);
}

// The two numbers of "N" or "N-M" (for "N", both N); false when either is
// no number.
bool RangeNumbers(const std::string& text, long& low, long& high) {
    // The split is at the first dash: "-5" leaves an empty low part and "1-2-3" a high part of
    // "2-3", and BlockNumber refuses both.
    const size_t dash = text.find('-');
    low = BlockNumber(text.substr(0, dash));
    high = dash == std::string::npos ? low : BlockNumber(text.substr(dash + 1));
    return low >= 0 && high >= 0;
}

}  // namespace

bool ParseBlockRange(const std::string& text, int& first, int& count) {
    long low = 0;
    long high = 0;
    // Checking high against the limit bounds low too, since low may not exceed it. On refusal
    // first and count stay as they were; "4-7" gives first 4 and count 4.
    if (!RangeNumbers(text, low, high) || high >= kTagBlocks || high < low) return false;
    first = static_cast<int>(low);
    count = static_cast<int>(high - low + 1);
    return true;
}

// Meant for text that ParseBlockRange has refused; that is not checked here.
std::string BlockRangeMistake(const std::string& text) {
    long low = 0;
    long high = 0;
    if (RangeNumbers(text, low, high) && high < kTagBlocks && high < low) {
        return "blocks \"" + text + "\" run backwards: give the first block, then the last";
    }
    return "blocks \"" + text + "\" are outside 0 to 27";
}

bool ParseLock(const std::string& text, LockRequest& lock) {
    std::string word = Trim(text);
    // Without the cast to unsigned char, a negative char would be undefined behaviour in
    // std::tolower.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The reset comes first, so a refused text leaves a default request, not the caller's earlier
    // one.
    lock = LockRequest();
    if (word == "none") return true;
    if (word == "written") {
        lock.kind = LockRequest::Kind::Written;
        return true;
    }
    if (!ParseBlockRange(word, lock.first, lock.count)) return false;
    lock.kind = LockRequest::Kind::Blocks;
    return true;
}

// Lists at most 8 characters: ten give eight entries and " and 2 more".
std::string CharacterList(const std::u32string& characters) {
    constexpr size_t kShown = 8;
    std::string text;
    for (size_t i = 0; i < characters.size() && i < kShown; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(characters[i]));
        // A control character is shown by its code alone.
        const bool printable = characters[i] >= 0x20 && (characters[i] < 0x7F || characters[i] > 0x9F);
        if (!text.empty()) text += ", ";
        text += printable ? "\"" + CodePointsToUtf8(characters.substr(i, 1)) + "\" (" + code + ")"
                          : std::string(code);
    }
    if (characters.size() > kShown) text += " and " + std::to_string(characters.size() - kShown) + " more";
    return text;
}

// The inverse of ParseBlockRange: first 4 and count 3 give "4-6".
std::string BlockRangeText(int first, int count) {
    if (count <= 0) return "none";
    if (count == 1) return std::to_string(first);
    return std::to_string(first) + "-" + std::to_string(first + count - 1);
}

}  // namespace labels
