#include "gs1.h"

#include <algorithm>
#include <cctype>

#include "zizire_compose.h"

namespace compose {

std::string Gs1FromFnc1(const std::string& raw, const std::string& element) {
    // The data length of the element strings that need no FNC1 after them,
    // by the first two digits of their AI.
    auto fixedLength = [](int prefix) {
        switch (prefix) {
        case 0:
            return 18;
        case 1:
        case 2:
        case 3:
            return 14;
        case 4:
            return 16;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            return 6;
        case 20:
            return 2;
        case 31:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
            return 6;
        case 41:
            return 13;
        default:
            return 0;
        }
    };
    // How many digits the AI has, by its first two.
    auto aiDigits = [](int prefix) {
        if (prefix == 23 || prefix == 24 || prefix == 25 || (prefix >= 40 && prefix <= 42) || prefix == 71)
            return 3;
        if ((prefix >= 31 && prefix <= 36) || prefix == 39 || prefix == 43 || prefix == 70 || prefix == 72 ||
            (prefix >= 80 && prefix <= 82))
            return 4;
        return 2;
    };
    const char kGs = '\x1d';
    std::string out;
    size_t at = raw[0] == kGs ? 1 : 0;  // a leading FNC1 only says that GS1 data follows
    const std::string where = element + ": the GS1 data";
    while (at < raw.size()) {
        if (at + 2 > raw.size() || !std::isdigit(static_cast<unsigned char>(raw[at])) ||
            !std::isdigit(static_cast<unsigned char>(raw[at + 1])))
            throw Error(where + " has no AI at byte " + std::to_string(at));
        const int prefix = (raw[at] - '0') * 10 + (raw[at + 1] - '0');
        const size_t digits = static_cast<size_t>(aiDigits(prefix));
        if (at + digits > raw.size() ||
            !std::all_of(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + digits),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
            throw Error(where + " has no AI at byte " + std::to_string(at));
        const std::string ai = raw.substr(at, digits);
        at += digits;
        size_t end = 0;
        if (const int fixed = fixedLength(prefix)) {
            end = at + static_cast<size_t>(fixed);
            if (end > raw.size())
                throw Error(where + ": (" + ai + ") takes " + std::to_string(fixed) + " characters");
        } else {
            end = raw.find(kGs, at);
            if (end == std::string::npos) end = raw.size();
        }
        out += "[" + ai + "]" + raw.substr(at, end - at);
        at = end;
        if (at < raw.size() && raw[at] == kGs) ++at;
    }
    if (out.empty()) throw Error(where + " is empty");
    return out;
}

}  // namespace compose
