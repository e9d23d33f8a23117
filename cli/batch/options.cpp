#include "batch/options.h"

namespace cli {

const std::vector<OptionSpec>& BatchOptions() {
    static const std::vector<OptionSpec> kOptions = {
        {"template", "LABEL.json",
         "the label template (its placeholders take the row's columns, {serial}, {date} "
         "and {uid}, the UID of the tag inside the label)"},
        {"tag", "TEXT", "tag data per row in the tag's code page, with placeholders: --tag \"{sku}\""},
        {"tag-hex", "DIGITS",
         "tag data per row as hexadecimal digits, with placeholders: --tag-hex \"{epc}\""},
        {"utf8", nullptr,
         "with --tag: store each row's text as its UTF-8 bytes instead (read --format utf8 reads them back)"},
        {"tag-ndef-uri", "URI",
         "tag data per row as an NDEF message of one URI record, which a phone opens, with placeholders "
         "({uid} too): --tag-ndef-uri \"https://assets.example/{sku}\""},
        {"block", "N", "first block of the tag data, 0 to 27 (default 0)"},
        {"lock", "written|none|N-M",
         "lock the blocks written, none (default), or the blocks N to M, for good"},
        {"journal", "FILE", "the journal (default: DATA.journal beside the data; needed for standard input)"},
        {"resume", nullptr,
         "go on with the journal: nothing printed is printed again, failed rows are retried, "
         "unknown rows are reported"},
        {"reprint-unknown", nullptr, "with --resume: print the rows whose outcome is unknown again"},
        {"report", "FILE.csv|FILE.json", "write the report: row, key, UID, tag data, result, code, message"},
        {"skip-bad-rows", nullptr,
         "print the good rows when some rows are bad (default: a bad row stops the batch "
         "before the first label)"},
        {"check-tag", nullptr,
         "before each label, check that its tag is there and the blocks to write are not locked"},
        {"used-tag", "refuse|print",
         "a loaded label whose tag already holds data before the first label: refuse (default: nothing "
         "is printed) or print on it"},
        {"retries", "N", "labels in a row whose tags cannot be written before the batch stops (default 3)"},
        {"key", "COLUMN", "the column that names a row in the journal and the report (default: the first)"},
        {"set", "NAME=VALUE", "a value for a placeholder that the data lacks (may be repeated)", true},
        {"counters", "FILE", "where the template's counters are kept (default: LABEL.json.counters)"},
        {"format", "csv|jsonl", "the data's format (default: JSON lines when it starts with '{', else CSV)"},
        {"delimiter", "CHAR", "the CSV delimiter, or tab (default: found from the header row)"},
        {"encoding", "NAME",
         "the CSV data's encoding: windows-1252 (a spreadsheet's CSV on Windows), latin-1, utf-16 or any "
         "name iconv -l lists (default: UTF-8, or UTF-16 that starts with its byte order mark)"},
        {"tape", "MM", "the tape, when the template names none (default: the loaded tape's)"},
        {"preview", "SHEET.png",
         "do not print: draw the first rows as a contact sheet with cut marks and each "
         "label's tag data under it; more than 30 rows take several sheets, SHEET-1.png, "
         "SHEET-2.png, ..."},
        {"preview-rows", "N|all", "rows to preview (default 12)"},
    };
    return kOptions;
}

}  // namespace cli
