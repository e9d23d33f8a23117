#include "transcript.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::string Line(const Call& call) {
    switch (call.kind) {
    case FAKE_OPEN:
        return "open " + std::string(call.bytes.begin(), call.bytes.end());
    case FAKE_WRITE:
        return "W " + std::to_string(call.timeout) + " " + ToHex(call.bytes);
    case FAKE_READ:
        return "R " + std::to_string(call.size) + "/" + std::to_string(call.timeout) + " -> " +
               ToHex(call.bytes);
    case FAKE_PURGE:
        return "purge";
    default:
        return "?";
    }
}

std::string Transcript(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& call : calls) out += Line(call) + "\n";
    return out;
}

std::string Shape(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& call : calls) {
        if (!out.empty()) out += ' ';
        switch (call.kind) {
        case FAKE_PURGE:
            out += "P";
            break;
        case FAKE_READ:
            out += "R" + std::to_string(call.size) + "/" + std::to_string(call.timeout);
            break;
        case FAKE_WRITE:
            out += "W" + std::to_string(call.size) + "/" + std::to_string(call.timeout);
            break;
        default:
            out += "open";
            break;
        }
    }
    return out;
}

namespace {

// Reads one trace line from left to right; every step is false when the
// line does not go on as expected.
class LineReader {
public:
    explicit LineReader(const std::string& text) : m_text(text) {}

    bool Literal(const std::string& literal) {
        if (m_text.compare(m_at, literal.size(), literal) != 0) return false;
        m_at += literal.size();
        return true;
    }
    bool Number(unsigned& value) {
        std::uint64_t n = 0;
        const std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            n = n * 10 + static_cast<unsigned>(m_text[m_at] - '0');
            if (n > 0xFFFFFFFFu) return false;
            ++m_at;
        }
        value = static_cast<unsigned>(n);
        return m_at > start;
    }
    // Up to the next blank.
    void SkipWord() {
        while (m_at < m_text.size() && m_text[m_at] != ' ') ++m_at;
    }
    bool AtEnd() const { return m_at == m_text.size(); }
    std::string Rest() const { return m_text.substr(m_at); }
    std::size_t At() const { return m_at; }
    void MoveTo(std::size_t at) { m_at = at; }
    const std::string& Text() const { return m_text; }

private:
    const std::string& m_text;
    std::size_t m_at = 0;
};

// ", K written[ (no connection)][: XX ...]" after the verdict of a write or
// a read, the bytes counted exactly.
bool ParseCountAndBytes(LineReader& in, const char* word, Call& call, std::string& problem) {
    unsigned count = 0;
    if (!in.Literal(", ") || !in.Number(count) || !in.Literal(std::string(" ") + word)) {
        problem = std::string("no \"N ") + word + "\" count";
        return false;
    }
    // What the trace notes about the connection: " (no connection)",
    // " (gone: reason)".
    if (in.Literal(" (")) {
        const std::size_t withBytes = in.Text().find("): ", in.At());
        if (withBytes != std::string::npos) {
            in.MoveTo(withBytes + 1);
        } else if (in.Text().back() == ')') {
            in.MoveTo(in.Text().size());
        } else {
            problem = "a note about the connection without its end";
            return false;
        }
    }
    if (in.AtEnd()) {
        if (count != 0) {
            problem = "a count of " + std::to_string(count) + " without its bytes";
            return false;
        }
        return true;
    }
    if (!in.Literal(":")) {
        problem = "unexpected text \"" + in.Rest() + "\"";
        return false;
    }
    try {
        call.bytes = Hex(in.Rest());
    } catch (const std::invalid_argument&) {
        problem = "bytes that are not hexadecimal";
        return false;
    }
    if (call.bytes.size() != count) {
        problem = std::to_string(call.bytes.size()) + " bytes where the count is " + std::to_string(count);
        return false;
    }
    return true;
}

bool ParseTransfer(LineReader& in, int kind, Call& call, std::string& problem) {
    const bool write = kind == FAKE_WRITE;
    call.kind = kind;
    unsigned verdict = 0;
    if (!in.Number(call.size) || !in.Literal(" bytes, time-out ") || !in.Number(call.timeout) ||
        !in.Literal(" ms -> ") || !in.Number(verdict) || verdict > 1) {
        problem =
            write ? "not a write's size, time-out and verdict" : "not a read's size, time-out and verdict";
        return false;
    }
    call.verdict = static_cast<int>(verdict);
    if (!ParseCountAndBytes(in, write ? "written" : "received", call, problem)) return false;
    if (call.bytes.size() > call.size) {
        problem = "more bytes than the size passed";
        return false;
    }
    return true;
}

bool ParseOpen(LineReader& in, Call& call, std::string& problem) {
    call.kind = FAKE_OPEN;
    if (in.Literal("(null) -> 0")) {
        call.verdict = 0;
        if (!in.AtEnd()) problem = "unexpected text after the open";
        return in.AtEnd();
    }
    if (!in.Literal("\"")) {
        problem = "no quoted printer name";
        return false;
    }
    const std::size_t nameStart = in.At();
    const std::size_t nameEnd = in.Text().find("\" -> ", nameStart);
    if (nameEnd == std::string::npos) {
        problem = "no verdict after the printer name";
        return false;
    }
    call.bytes.assign(in.Text().begin() + static_cast<long>(nameStart),
                      in.Text().begin() + static_cast<long>(nameEnd));
    in.MoveTo(nameEnd);
    unsigned verdict = 0;
    if (!in.Literal("\" -> ") || !in.Number(verdict) || verdict > 1) {
        problem = "not an open's verdict";
        return false;
    }
    call.verdict = static_cast<int>(verdict);
    // A failed open says why, in brackets.
    if (!in.AtEnd() && !(verdict == 0 && in.Literal(" ("))) {
        problem = "unexpected text after the open";
        return false;
    }
    return true;
}

bool ParseCall(const std::string& text, Call& call, std::string& problem) {
    LineReader in(text);
    in.Literal("lxfilo ");
    in.SkipWord();  // the time of day
    if (!in.Literal(" ")) {
        problem = "no call after the time of day";
        return false;
    }
    if (in.Literal("open ")) return ParseOpen(in, call, problem);
    if (in.Literal("> write ")) return ParseTransfer(in, FAKE_WRITE, call, problem);
    if (in.Literal("< read ")) return ParseTransfer(in, FAKE_READ, call, problem);
    if (in.Literal("purge -> ")) {
        call.kind = FAKE_PURGE;
        call.verdict = 1;
        unsigned discarded = 0;
        if (!in.Number(discarded) || !in.Literal(" bytes discarded") || !in.AtEnd()) {
            problem = "not a purge's count";
            return false;
        }
        return true;
    }
    problem = "not an open, write, read or purge";
    return false;
}

}  // namespace

bool ParseTrace(const std::string& text, std::vector<Call>& calls, std::string& error) {
    std::vector<Call> parsed;
    std::istringstream lines(text);
    std::string line;
    for (unsigned number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 7, "lxfilo ") != 0) continue;
        Call call;
        std::string problem;
        if (!ParseCall(line, call, problem)) {
            error = "trace line " + std::to_string(number) + ": " + problem;
            return false;
        }
        parsed.push_back(std::move(call));
    }
    calls = std::move(parsed);
    return true;
}

}  // namespace test_support
