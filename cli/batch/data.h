// The data of a batch: one label per row, from a CSV file with a header row
// (UTF-8 or a named encoding, quoted fields, the delimiter detected or
// given) or from JSON lines (one object a line), read whole from a file or
// standard input.
#ifndef ZIZIRE_CLI_BATCH_DATA_H
#define ZIZIRE_CLI_BATCH_DATA_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cli {

struct BatchRow {
    int number = 0;  // 1 for the first data row
    int line = 0;    // the line of the input where the row starts
    std::map<std::string, std::string> values;
    std::string error;  // a row that cannot be read: why (the others still count)
};

struct BatchData {
    enum class Format { Csv, JsonLines };
    Format format = Format::Csv;
    char delimiter = ',';
    std::vector<std::string> columns;  // in the order of the header (JSON lines: of first appearance)
    std::vector<BatchRow> rows;
    std::string bytes;  // the input as read, for the journal's fingerprint
};

constexpr std::size_t kMaxBatchInput = 64u << 20;

// format: "" (JSON lines when the first character that is not blank is
// '{', else CSV), "csv" or "jsonl". delimiter: 0 to detect it from the
// header row. False with a message for input that cannot be read at all (not
// UTF-8, an open quote, no header); a row that cannot be read keeps its error.
bool ParseBatchData(const std::string& bytes, const std::string& format, char delimiter, BatchData& data,
                    std::string& error);

struct BatchReading {
    std::string format;    // as above
    char delimiter = 0;    // as above
    std::string encoding;  // "": UTF-8, or UTF-16 with its byte order mark; else any name iconv knows
};

// The same with an encoding for CSV; a refusal may come with a hint (the
// encoding to name for text that is not UTF-8).
bool ParseBatchData(const std::string& bytes, const BatchReading& how, BatchData& data, std::string& error,
                    std::string& hint);

// Reads PATH, or standard input for "-", at most kMaxBatchInput bytes.
bool ReadBatchInput(const std::string& path, std::string& bytes, std::string& error);

// The delimiter that --delimiter names: one character, or "tab".
bool ParseDelimiter(const std::string& text, char& delimiter);

// A short fingerprint of bytes (64-bit FNV-1a, 16 hexadecimal digits): tells
// a journal's data and template from others, not a guard against forgery.
std::string Fingerprint(const std::string& bytes);

}  // namespace cli

#endif
