/*
 * Converts text between wide strings, UTF-8, the tag's code page and hex. Wide text is taken apart
 * into code points first, so UTF-16 pairs are joined in one place and the later steps work alike
 * for 16-bit and 32-bit wchar_t. EncodeForTag tries ExactEncoder on each code point and falls back
 * on LibraryReplacement, noting what was lost; both have a Windows form and one for other systems.
 * The hex functions stand apart, and NormaliseUid chains them to bring a UID into one spelling.
 */
#include "labels/text_codec.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <string>

namespace labels {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Where wchar_t has 16 bits, a code from 0x10000 up becomes a surrogate pair: 0x1F600 less 0x10000
// is 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
void AppendWide(std::wstring& out, char32_t code) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(code));
}

// Writes 1 to 4 bytes by the size of the code: 0x20AC becomes E2 82 AC. Surrogates and codes above
// 0x10FFFF are not caught here; CodePointsToUtf8 replaces them before the call.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == ':' || c == '-' || c == '\t'; }

// The code points of wide text (UTF-16 pairs joined on Windows).
std::u32string CodePoints(const std::wstring& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // Keeps just the 16 bits of the unit, should the cast have extended a sign.
            code &= 0xFFFF;
            // A high surrogate without a low one after it is passed on as a code point of its own,
            // so no input makes this function fail.
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Undoes AppendWide: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        out.push_back(code);
    }
    return out;
}

// Each lost character is kept once, in order of first appearance, however often the text repeats
// it.
void NoteLost(std::u32string& lost, char32_t code) {
    if (lost.find(code) == std::u32string::npos) lost.push_back(code);
}

#if defined(_WIN32)

// One character at a time in the ANSI code page, without the look-alikes
// that the plain conversion would put in its place; false when it has no
// exact byte form or does not convert back to itself.
class ExactEncoder {
public:
    bool Encode(char32_t code, std::string& bytes) const;
};

bool ExactEncoder::Encode(char32_t code, std::string& bytes) const {
    std::wstring wide;
    AppendWide(wide, code);
    char buffer[8];
    BOOL usedDefault = FALSE;
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), buffer,
                            sizeof buffer, nullptr, &usedDefault);
    if (size <= 0 || usedDefault) return false;
    wchar_t back[8];
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, buffer, size, back, 8);
    // The lengths are compared first, so that std::equal reads only the part of back that the
    // conversion filled.
    if (length != static_cast<int>(wide.size()) || !std::equal(wide.begin(), wide.end(), back)) return false;
    bytes.assign(buffer, static_cast<size_t>(size));
    return true;
}

// What the library stores for a character without an exact form: its
// look-alike or the default character. A character beyond the basic plane
// reaches the library as its first UTF-16 unit only, and becomes one byte.
std::string LibraryReplacement(char32_t code) {
    std::wstring wide;
    AppendWide(wide, code);
    char buffer[8];
    const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), 1, buffer, sizeof buffer, nullptr, nullptr);
    // The input length was given explicitly, so size counts no terminating null.
    return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string("?");
}

#else

// What the library stores for a character that Windows-1252 lacks.
std::string LibraryReplacement(char32_t) { return "?"; }

// One character at a time in Windows-1252. The five bytes that the code
// page leaves undefined stand for the C1 controls of the same value, as on
// Windows.
class ExactEncoder {
public:
    // iconv_open takes the target before the source. Naming the byte order fixes how Encode must
    // lay out its four input bytes. A failed open is not reported here: Encode then returns false
    // for all but the five codes it handles itself.
    ExactEncoder() : m_converter(iconv_open("WINDOWS-1252", "UTF-32LE")) {}
    ~ExactEncoder() {
        if (m_converter != kNoConverter) iconv_close(m_converter);
    }
    // A copy would hold the same converter, and the second destructor would close it again.
    ExactEncoder(const ExactEncoder&) = delete;
    ExactEncoder& operator=(const ExactEncoder&) = delete;
    bool Encode(char32_t code, std::string& bytes) const;

private:
    // iconv_open signals failure with this value, not with null. A reinterpret_cast is no constant
    // expression, hence const and not constexpr.
    static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
    iconv_t m_converter;
};

bool ExactEncoder::Encode(char32_t code, std::string& bytes) const {
    static const char32_t kUndefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    // Handled before iconv is asked, because the result must not depend on how a given iconv
    // treats bytes the code page leaves undefined.
    if (std::find(std::begin(kUndefined), std::end(kUndefined), code) != std::end(kUndefined)) {
        bytes.assign(1, static_cast<char>(code));
        return true;
    }
    if (m_converter == kNoConverter) return false;
    // Lowest byte first whatever the machine's own order, to match UTF-32LE: 0x20AC goes in as AC
    // 20 00 00.
    char in[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                  static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 24) & 0xFF)};
    char out[4];
    char* from = in;
    char* to = out;
    size_t inLeft = sizeof in;
    size_t outLeft = sizeof out;
    const size_t result = iconv(m_converter, &from, &inLeft, &to, &outLeft);
    if (result == static_cast<size_t>(-1) || inLeft != 0) return false;
    // outLeft is what iconv did not use: one byte written leaves 3 of 4, so one byte is taken.
    bytes.assign(out, sizeof out - outLeft);
    return true;
}

#endif

}  // namespace

// Both outputs are replaced, not appended to. Lost characters still put their replacement into
// bytes, so the result shows what the tag would hold; a character lost twice is stored twice but
// listed once.
void EncodeForTag(const std::wstring& text, Bytes& bytes, std::u32string& lost) {
    lost.clear();
    std::string stored;
    // One encoder serves the whole text, so outside Windows the converter is opened once and not
    // for each character.
    const ExactEncoder encoder;
    for (char32_t code : CodePoints(text)) {
        std::string one;
        if (encoder.Encode(code, one)) {
            stored += one;
            continue;
        }
        NoteLost(lost, code);
        stored += LibraryReplacement(code);
    }
    bytes.assign(stored.begin(), stored.end());
}

std::string TagCodePageName() {
#if defined(_WIN32)
    return "the ANSI code page " + std::to_string(GetACP());
#else
    return "Windows-1252";
#endif
}

// Never fails: malformed input becomes U+FFFD and decoding goes on. For each lead byte, extra is
// the number of continuation bytes and minimum the smallest code that needs that length, which
// exposes overlong forms: C0 80 decodes to 0, below 0x80, and is replaced.
std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            AppendWide(out, kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        if (!valid || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            AppendWide(out, kReplacement);
            // A well-formed sequence with a forbidden value is skipped whole, so ED A0 80 gives
            // one U+FFFD. After a broken one only the lead byte is skipped, so that E2 41 gives
            // U+FFFD and still keeps the "A".
            i = valid ? j : i + 1;
            continue;
        }
        AppendWide(out, code);
        i = j;
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text) { return CodePointsToUtf8(CodePoints(text)); }

// Surrogates and codes above 0x10FFFF have no valid UTF-8 form, so U+FFFD takes their place; this
// is where an unpaired surrogate from CodePoints ends up.
std::string CodePointsToUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t code : text)
        AppendUtf8(out, (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ? kReplacement : code);
    return out;
}

// Null is caught here because constructing a std::wstring from it is undefined.
std::string WideToUtf8(const wchar_t* text) {
    return text == nullptr ? std::string() : WideToUtf8(std::wstring(text));
}

std::string BytesToHex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Builds the result in out, so that bytes is unchanged when the text is refused. Empty text, or
// separators alone, succeeds with no bytes.
bool HexToBytes(const std::string& text, Bytes& bytes) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        // high is -1 between pairs, and separators are skipped only then: "E0:04" is read, "E 0"
        // is refused.
        if (IsSeparator(c) && high < 0) continue;
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    // A digit left without its partner means an odd number of digits.
    if (high >= 0) return false;
    bytes = out;
    return true;
}

// Accepts exactly 8 bytes in either case, with or without separators, and returns 16 upper-case
// digits, so that UIDs can be compared as strings. On refusal uid keeps its value.
bool NormaliseUid(const std::string& text, std::string& uid) {
    Bytes bytes;
    if (!HexToBytes(text, bytes) || bytes.size() != 8) return false;
    uid = BytesToHex(bytes);
    return true;
}

// Empty parts are kept: "a,,b" gives three parts and "a," gives two, the last one empty. Only an
// entirely empty text gives no parts. Blanks around a part are not trimmed.
std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

}  // namespace labels
