// Placeholders in texts and values: {name}, {date}, {date:FORMAT}; {{ and }}
// stand for the braces themselves.
#include <time.h>

#include <cstring>

#include "zizire_compose.h"

namespace compose {
namespace {

struct Piece {
    bool literal;
    std::string text;    // the literal text, or the placeholder's name
    std::string format;  // after the colon of {date:FORMAT}
    bool hasFormat = false;
};

// A name is any text but braces, the colon of a format and control
// characters: a column's name as a spreadsheet writes it ({Größe}, {Item
// name}). Bytes of UTF-8 sequences are all above 0x7F.
bool NameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F && c != '{' && c != '}' && c != ':';
}

bool Blank(char c) { return c == ' '; }

std::vector<Piece> Split(const std::string& value) {
    std::vector<Piece> pieces;
    std::string literal;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '}') {
            if (i + 1 < value.size() && value[i + 1] == '}') {
                literal += '}';
                ++i;
                continue;
            }
            throw Error("\"" + value + "\": a '}' without its '{' (write }} for the brace itself)");
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        if (i + 1 < value.size() && value[i + 1] == '{') {
            literal += '{';
            ++i;
            continue;
        }
        const size_t close = value.find('}', i + 1);
        if (close == std::string::npos) {
            throw Error("\"" + value + "\": a '{' without its '}' (write {{ for the brace itself)");
        }
        const std::string inside = value.substr(i + 1, close - i - 1);
        Piece piece{false, inside, "", false};
        const size_t colon = inside.find(':');
        if (colon != std::string::npos) {
            piece.text = inside.substr(0, colon);
            piece.format = inside.substr(colon + 1);
            piece.hasFormat = true;
        }
        if (piece.text.empty()) throw Error("\"" + value + "\": an empty placeholder {}");
        for (char n : piece.text) {
            if (!NameChar(n)) {
                throw Error("\"" + value + "\": the placeholder {" + inside +
                            "} has a character that a name cannot hold (a brace or a control character)");
            }
        }
        if (Blank(piece.text.front()) || Blank(piece.text.back())) {
            throw Error("\"" + value + "\": the placeholder {" + inside +
                        "} starts or ends with a blank, which no column's name does");
        }
        if (piece.hasFormat && piece.text != "date") {
            throw Error("\"" + value + "\": only {date} takes a format, not {" + inside + "}");
        }
        if (piece.hasFormat && piece.format.empty()) {
            throw Error("\"" + value + "\": {date:} has an empty format");
        }
        if (!literal.empty()) pieces.push_back({true, literal, "", false});
        literal.clear();
        pieces.push_back(piece);
        i = close;
    }
    if (!literal.empty()) pieces.push_back({true, literal, "", false});
    return pieces;
}

std::string FormatDate(const std::string& format, std::time_t now) {
    if (now == 0) now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[256];
    const size_t n = std::strftime(text, sizeof text, format.c_str(), &local);
    if (n == 0) throw Error("{date:" + format + "} gives no text (or more than 255 bytes)");
    return std::string(text, n);
}

}  // namespace

std::vector<Placeholder> PlaceholdersOf(const std::string& value, const std::vector<CounterSpec>& counters) {
    std::vector<Placeholder> found;
    for (const Piece& piece : Split(value)) {
        if (piece.literal) continue;
        PlaceholderKind kind = PlaceholderKind::Column;
        if (piece.text == "date") {
            kind = PlaceholderKind::Date;
        } else if (piece.text == "uid") {
            kind = PlaceholderKind::Uid;
        } else {
            for (const CounterSpec& counter : counters) {
                if (counter.name == piece.text) kind = PlaceholderKind::Counter;
            }
        }
        bool seen = false;
        for (const Placeholder& p : found) seen = seen || p.name == piece.text;
        if (!seen) found.push_back({piece.text, kind});
    }
    return found;
}

std::string Fill(const std::string& value, const Values& values, std::time_t now) {
    std::string out;
    for (const Piece& piece : Split(value)) {
        if (piece.literal) {
            out += piece.text;
            continue;
        }
        // {date} is always the time of rendering, never a value of that name.
        if (piece.text == "date") {
            out += FormatDate(piece.hasFormat ? piece.format : "%Y-%m-%d", now);
            continue;
        }
        const auto it = values.find(piece.text);
        if (it == values.end()) throw Error("no value for {" + piece.text + "}");
        out += it->second;
    }
    return out;
}

}  // namespace compose
