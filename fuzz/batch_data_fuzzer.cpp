// A batch's data on any bytes: CSV (the delimiter found or given) and JSON
// lines, in UTF-8, Windows-1252 or UTF-16, as zizire batch reads them.
// Besides memory errors and undefined behaviour it checks that a refusal
// says why, that rows are numbered in order from the line they start on,
// and that a CSV row that reads well has a value for every column of the
// header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/data.h"
#include "fuzz_check.h"

namespace {

void Check(const std::string& bytes, const std::string& format, char delimiter,
           const std::string& encoding = "") {
    cli::BatchData data;
    std::string error;
    std::string hint;
    cli::BatchReading how;
    how.format = format;
    how.delimiter = delimiter;
    how.encoding = encoding;
    if (!cli::ParseBatchData(bytes, how, data, error, hint)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    FUZZ_CHECK(!data.rows.empty());
    int line = 0;
    for (size_t i = 0; i < data.rows.size(); ++i) {
        const cli::BatchRow& row = data.rows[i];
        FUZZ_CHECK(row.number == static_cast<int>(i) + 1);
        FUZZ_CHECK(row.line > line);
        line = row.line;
        if (data.format == cli::BatchData::Format::Csv && row.error.empty()) {
            FUZZ_CHECK(row.values.size() == data.columns.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes, "", 0);
    Check(bytes, "csv", ';');
    Check(bytes, "jsonl", 0);
    Check(bytes, "csv", 0, "windows-1252");
    Check(bytes, "", 0, "utf-16");
    return 0;
}
