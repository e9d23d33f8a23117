#include "batch/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>

namespace cli {

namespace {

// The line (from 1) of the first byte that is not UTF-8, or 0.
int FirstBadUtf8Line(const std::string& text) {
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') ++line;
        size_t extra = 0;
        unsigned min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return line;
        }
        if (i + extra >= text.size()) return line;
        unsigned code = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return line;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return line;
        i += extra + 1;
    }
    return 0;
}

std::string Folded(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ') continue;
        out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return out;
}

bool IsUtf16Name(const std::string& encoding) { return Folded(encoding) == "UTF16"; }

const char* const kHint =
    "give the encoding it was saved in: --encoding windows-1252 (a spreadsheet's CSV on Windows), "
    "latin-1, utf-16 or any name iconv -l lists";

// iconv from one encoding to UTF-8; false with the line it stopped on.
bool Convert(const std::string& bytes, const std::string& from, std::string& text, std::string& error,
             std::string& hint) {
    iconv_t converter = iconv_open("UTF-8", from.c_str());
    // "latin-1" as people write it is LATIN1 to iconv.
    if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", Folded(from).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        error = "--encoding \"" + from + "\" is not an encoding that this system knows";
        hint = "iconv -l lists the encodings; a spreadsheet's CSV on Windows is windows-1252";
        return false;
    }
    std::string out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    int failure = 0;
    char chunk[65536];
    while (inLeft > 0) {
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        const size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(chunk, sizeof chunk - outLeft);
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            failure = errno;
            break;
        }
    }
    iconv_close(converter);
    if (failure != 0) {
        int line = 1;
        for (char c : out) line += c == '\n' ? 1 : 0;
        error = "line " + std::to_string(line) +
                (failure == EINVAL ? " ends in the middle of a character of " : " is not text in ") + from;
        hint = "check the encoding the file was saved in";
        return false;
    }
    text = std::move(out);
    return true;
}

}  // namespace

bool IsUtf8Name(const std::string& encoding) { return Folded(encoding) == "UTF8"; }

bool DecodeText(const std::string& bytes, const std::string& encoding, std::string& text, std::string& error,
                std::string& hint) {
    const bool bomLittle = bytes.compare(0, 2, "\xFF\xFE") == 0;
    const bool bomBig = bytes.compare(0, 2, "\xFE\xFF") == 0;
    std::string out;
    if ((bomLittle || bomBig) && (encoding.empty() || IsUtf16Name(encoding))) {
        if (!Convert(bytes.substr(2), bomLittle ? "UTF-16LE" : "UTF-16BE", out, error, hint)) return false;
    } else if (IsUtf16Name(encoding)) {
        // No byte order mark: the order whose first character is ASCII.
        const bool little = bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0;
        if (!Convert(bytes, little ? "UTF-16LE" : "UTF-16BE", out, error, hint)) return false;
    } else if (encoding.empty() || IsUtf8Name(encoding)) {
        out = bytes;
        if (const int line = FirstBadUtf8Line(out.compare(0, 3, "\xEF\xBB\xBF") == 0 ? out.substr(3) : out)) {
            error = "line " + std::to_string(line) + " is not UTF-8 text";
            hint = kHint;
            return false;
        }
    } else if (!Convert(bytes, encoding, out, error, hint)) {
        return false;
    }
    if (out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
    text = std::move(out);
    return true;
}

}  // namespace cli
