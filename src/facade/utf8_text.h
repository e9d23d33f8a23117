// UTF-8 <-> wchar_t for the C interface's _utf8 functions. wchar_t holds
// UTF-16 on Windows and UTF-32 elsewhere; both are handled by the width of
// wchar_t. Whatever cannot be decoded (a malformed or overlong UTF-8
// sequence, an encoded surrogate, an unpaired surrogate, a value beyond
// U+10FFFF) becomes U+FFFD, so that a conversion never fails.
#ifndef ZIZIRE_UTF8_TEXT_H
#define ZIZIRE_UTF8_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace utf8_text {

constexpr char32_t kReplacement = 0xFFFD;
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes the code point that starts at text[i] and advances i past it; a
// malformed sequence yields U+FFFD and i moves past its first byte only, so
// that decoding resumes at the next possible start.
inline char32_t DecodeOne(const std::string& text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    ++i;
    if (lead < 0x80) return lead;
    std::size_t extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;  // a continuation byte or an invalid lead byte
    }
    if (text.size() - i < extra) return kReplacement;
    for (std::size_t k = 0; k < extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return kReplacement;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || IsSurrogate(value)) return kReplacement;
    i += extra;
    return value;
}

inline void AppendWide(std::wstring& out, char32_t c) {
    if (kWideIsUtf16 && c >= 0x10000) {
        const char32_t v = c - 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (v & 0x3FF)));
    } else {
        out.push_back(static_cast<wchar_t>(c));
    }
}

inline std::wstring FromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) AppendWide(out, DecodeOne(text, i));
    return out;
}

inline void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads the code point at text[i] (a surrogate pair counts as one on UTF-16)
// and advances i past it.
inline char32_t ReadWide(std::wstring_view text, std::size_t& i) {
    // Through an unsigned type of the same width: a signed 32-bit wchar_t
    // must not turn a large value into a negative one.
    using Unit = std::conditional_t<kWideIsUtf16, char16_t, char32_t>;
    const char32_t c = static_cast<Unit>(text[i]);
    ++i;
    if (kWideIsUtf16 && c >= 0xD800 && c <= 0xDBFF && i < text.size()) {
        const char32_t low = static_cast<Unit>(text[i]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return c;  // an unpaired surrogate is replaced by AppendUtf8
}

inline std::string ToUtf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    const std::wstring_view wide(text);
    out.reserve(wide.size());
    std::size_t i = 0;
    while (i < wide.size()) AppendUtf8(out, ReadWide(wide, i));
    return out;
}

}  // namespace utf8_text

#endif
