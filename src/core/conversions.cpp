#include "core/conversions.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/platform.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The two wide digits of every byte, so that a byte costs one lookup.
struct WideHexPairs {
    wchar_t pairs[256][2];
    constexpr WideHexPairs() : pairs() {
        for (int b = 0; b < 256; ++b) {
            pairs[b][0] = static_cast<wchar_t>(kHexDigits[b >> 4]);
            pairs[b][1] = static_cast<wchar_t>(kHexDigits[b & 0x0F]);
        }
    }
};
constexpr WideHexPairs kWideHexPairs;

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

AnsiText WideToAnsi(const wchar_t* text) {
    AnsiText out;
    WideToAnsi(text, out);
    return out;
}

void WideToAnsi(const wchar_t* text, AnsiText& out) {
    // A null text and a failed conversion both give the empty text.
    if (text == nullptr || !platform::WideToAnsi(text, std::wcslen(text), out)) out.clear();
}

std::wstring AnsiToWide(const AnsiText& text) { return platform::AnsiToWide(text); }

bool NormaliseHexText(AnsiText& text) {
    // Work on the wide form, so that a multibyte character of the code page
    // is one character: it is not hexadecimal, and a blank byte inside it is
    // not a blank.
    std::wstring copy = AnsiToWide(text);
    copy.erase(std::remove(copy.begin(), copy.end(), L' '), copy.end());
    for (wchar_t& c : copy) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    const bool allHex = std::all_of(copy.begin(), copy.end(), [](wchar_t c) {
        return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F');
    });
    if (!allHex) return false;
    text = WideToAnsi(copy.c_str());
    return true;
}

ByteString HexTextToBytes(const AnsiText& hex) {
    ByteString bytes;
    HexTextToBytes(hex, bytes);
    return bytes;
}

void HexTextToBytes(const AnsiText& hex, ByteString& out) {
    out.resize((hex.size() + 1) / 2);
    unsigned char* to = out.data();
    // An odd count of digits is read as if a '0' stood before the last one.
    const std::size_t pairedEnd = hex.size() - hex.size() % 2;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const char lastPair[2] = {'0', hex[i]};
        const char* pair = i < pairedEnd ? &hex[i] : lastPair;
        unsigned char value = 0;
        // A pair that is not hexadecimal (possible only in a UID, whose
        // characters are not checked) gives 0x00, so that a 16-character
        // UID always converts to 8 bytes and always addresses one tag.
        if (!HexPairToByte(pair, &value)) value = 0;
        *to++ = value;
    }
}

bool HexPairToByte(const char* twoDigits, unsigned char* value) {
    unsigned accumulator = 0;
    for (int i = 0; i < 2; ++i) {
        const char c = twoDigits[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c) & 0x0F;
        } else if (IsAsciiLetter(c)) {
            digit = (static_cast<unsigned>(c) & 0x0F) + 9;
            if (digit > 15) return false;
        } else {
            return false;  // neither a digit nor a letter
        }
        accumulator = accumulator * 16 + digit;
    }
    *value = static_cast<unsigned char>(accumulator & 0xFF);
    return true;
}

void BytesToWideHexText(const ByteString& bytes, std::wstring& out) {
    out.resize(bytes.size() * 2);
    wchar_t* to = &out[0];
    for (unsigned char b : bytes) {
        std::memcpy(to, kWideHexPairs.pairs[b], sizeof kWideHexPairs.pairs[b]);
        to += 2;
    }
}

AnsiText BytesToHexText(const ByteString& bytes) {
    AnsiText text(bytes.size() * 2, '\0');
    char* out = &text[0];
    for (unsigned char b : bytes) {
        *out++ = kHexDigits[b >> 4];
        *out++ = kHexDigits[b & 0x0F];
    }
    return text;
}

AnsiText TextBeforeZero(const ByteString& bytes) {
    return AnsiText(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0x00));
}
