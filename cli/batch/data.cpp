#include "batch/data.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "batch/text_encoding.h"

namespace cli {

namespace {

// One CSV record from pos on: its fields, the line it ends on. False with
// an error for a quote that is never closed.
bool NextRecord(const std::string& text, size_t& pos, int& line, char delimiter,
                std::vector<std::string>& fields, std::string& error) {
    fields.assign(1, std::string());
    bool quoted = false;
    bool wasQuoted = false;
    const int startLine = line;
    while (pos < text.size()) {
        const char c = text[pos];
        if (quoted) {
            if (c == '"') {
                if (pos + 1 < text.size() && text[pos + 1] == '"') {
                    fields.back() += '"';
                    pos += 2;
                    continue;
                }
                quoted = false;
                ++pos;
                continue;
            }
            // A line break in a cell is one '\n', whichever a spreadsheet
            // wrote: CR LF, LF or a lone CR.
            if (c == '\r') {
                fields.back() += '\n';
                pos += pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
                ++line;
                continue;
            }
            if (c == '\n') ++line;
            fields.back() += c;
            ++pos;
            continue;
        }
        if (c == '"' && fields.back().empty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            ++pos;
        } else if (c == delimiter) {
            fields.emplace_back();
            wasQuoted = false;
            ++pos;
        } else if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
            ++pos;
        } else if (c == '\n') {
            ++pos;
            ++line;
            return true;
        } else {
            fields.back() += c;
            ++pos;
        }
    }
    if (quoted) {
        error = "line " + std::to_string(startLine) + ": a quoted field is never closed";
        return false;
    }
    ++line;
    return true;
}

bool BlankRecord(const std::vector<std::string>& fields) { return fields.size() == 1 && fields[0].empty(); }

char DetectDelimiter(const std::string& header) {
    const char candidates[] = {',', ';', '\t', '|'};
    char best = ',';
    size_t bestCount = 0;
    for (char candidate : candidates) {
        size_t count = 0;
        bool quoted = false;
        for (char c : header) {
            if (c == '"') quoted = !quoted;
            else if (!quoted && c == candidate) ++count;
        }
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

bool ParseCsv(const std::string& text, char delimiter, BatchData& data, std::string& error) {
    size_t pos = 0;
    int line = 1;
    std::vector<std::string> fields;
    // The header: the first record that is not blank.
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) {
        if (text[pos] == '\n') ++line;
        ++pos;
    }
    if (pos >= text.size()) {
        error = "the data is empty: it needs a header row naming the columns";
        return false;
    }
    const size_t headerEnd = text.find('\n', pos);
    data.delimiter = delimiter != 0 ? delimiter : DetectDelimiter(text.substr(pos, headerEnd - pos));
    if (!NextRecord(text, pos, line, data.delimiter, fields, error)) return false;
    std::set<std::string> seen;
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string& name = fields[i];
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
        if (name.empty()) {
            error = "the header row names no column " + std::to_string(i + 1);
            return false;
        }
        if (!seen.insert(name).second) {
            error = "the header row names the column \"" + name + "\" twice";
            return false;
        }
    }
    data.columns = fields;
    int number = 0;
    while (pos < text.size()) {
        const int start = line;
        if (!NextRecord(text, pos, line, data.delimiter, fields, error)) return false;
        if (BlankRecord(fields)) continue;
        BatchRow row;
        row.number = ++number;
        row.line = start;
        if (fields.size() != data.columns.size()) {
            row.error = std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                        " where the header has " + std::to_string(data.columns.size());
        }
        for (size_t i = 0; i < fields.size() && i < data.columns.size(); ++i)
            row.values[data.columns[i]] = fields[i];
        data.rows.push_back(std::move(row));
    }
    return true;
}

bool ParseJsonLines(const std::string& text, BatchData& data, std::string& error) {
    size_t pos = 0;
    int line = 0;
    int number = 0;
    std::set<std::string> seen;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (content.find_first_not_of(" \t\r") == std::string::npos) continue;
        BatchRow row;
        row.number = ++number;
        row.line = line;
        // Ordered: the first key of a line is the first column, the default key.
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(content, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            row.error = "not a JSON object";
        } else {
            for (auto it = object.begin(); it != object.end(); ++it) {
                const nlohmann::ordered_json& value = it.value();
                std::string textValue;
                if (value.is_string()) textValue = value.get<std::string>();
                else if (value.is_number() || value.is_boolean()) textValue = value.dump();
                else if (value.is_null()) textValue.clear();
                else {
                    row.error = "the value of \"" + it.key() + "\" is not a string, number or true/false";
                    break;
                }
                row.values[it.key()] = textValue;
                if (seen.insert(it.key()).second) data.columns.push_back(it.key());
            }
        }
        data.rows.push_back(std::move(row));
    }
    if (number == 0) {
        error = "the data holds no rows";
        return false;
    }
    return true;
}

}  // namespace

bool ParseBatchData(const std::string& bytes, const std::string& format, char delimiter, BatchData& data,
                    std::string& error) {
    BatchReading how;
    how.format = format;
    how.delimiter = delimiter;
    std::string hint;
    return ParseBatchData(bytes, how, data, error, hint);
}

bool ParseBatchData(const std::string& bytes, const BatchReading& how, BatchData& data, std::string& error,
                    std::string& hint) {
    const std::string& format = how.format;
    BatchData out;
    out.bytes = bytes;
    std::string text;
    if (!DecodeText(bytes, how.encoding, text, error, hint)) return false;
    if (text.find('\0') != std::string::npos) {
        error = "the data holds a zero byte: it is not text";
        // UTF-16 of ASCII without its byte order mark reads as UTF-8 with
        // every other byte zero.
        if (how.encoding.empty()) hint = "if it is UTF-16 without a byte order mark, give --encoding utf-16";
        return false;
    }
    std::string chosen = format;
    if (chosen.empty()) {
        const size_t first = text.find_first_not_of(" \t\r\n");
        chosen = first != std::string::npos && text[first] == '{' ? "jsonl" : "csv";
    }
    bool ok = false;
    if (chosen == "csv") {
        out.format = BatchData::Format::Csv;
        ok = ParseCsv(text, how.delimiter, out, error);
    } else if (chosen == "jsonl") {
        // JSON is UTF-8 text (or UTF-16 with its byte order mark): there is
        // no encoding to name.
        const bool utf16 = bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0;
        if (!how.encoding.empty() && !IsUtf8Name(how.encoding) && !utf16) {
            error = "--encoding " + how.encoding + " is for CSV; JSON lines are UTF-8 text";
            hint = "save the JSON lines as UTF-8 and leave out --encoding";
            return false;
        }
        out.format = BatchData::Format::JsonLines;
        ok = ParseJsonLines(text, out, error);
    } else {
        error = "--format \"" + format + "\" is neither csv nor jsonl";
        return false;
    }
    if (!ok) return false;
    if (out.rows.empty()) {
        error = "the data holds a header row and no rows";
        return false;
    }
    data = std::move(out);
    return true;
}

bool ReadBatchInput(const std::string& path, std::string& bytes, std::string& error) {
    std::string out;
    std::istream* in = &std::cin;
    std::ifstream file;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) {
            error = "cannot open the data " + path;
            return false;
        }
        in = &file;
    }
    char buffer[65536];
    while (*in) {
        in->read(buffer, sizeof buffer);
        out.append(buffer, static_cast<size_t>(in->gcount()));
        if (out.size() > kMaxBatchInput) {
            error = "the data " + (path == "-" ? std::string("on standard input") : path) +
                    " is larger than " + std::to_string(kMaxBatchInput >> 20) + " MiB";
            return false;
        }
    }
    if (in->bad()) {
        error = "cannot read the data " + path;
        return false;
    }
    bytes = std::move(out);
    return true;
}

bool ParseDelimiter(const std::string& text, char& delimiter) {
    if (text == "tab" || text == "\\t") {
        delimiter = '\t';
        return true;
    }
    if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r') return false;
    delimiter = text[0];
    return true;
}

std::string Fingerprint(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace cli
