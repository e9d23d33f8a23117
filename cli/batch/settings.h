// zizire batch's settings, taken from its arguments and checked before the
// data, the template or the printer is touched.
#ifndef ZIZIRE_CLI_BATCH_SETTINGS_H
#define ZIZIRE_CLI_BATCH_SETTINGS_H

#include <string>

#include "frame/arguments.h"
#include "frame/report.h"
#include "zizire_compose.h"

namespace cli::batch {

struct Settings {
    std::string dataPath;
    std::string templatePath;
    std::string journalPath;
    std::string reportPath;
    std::string preview;
    int previewRows = 12;  // 0: all
    std::string countersPath;
    std::string keyColumn;
    std::string format;
    char delimiter = 0;
    std::string encoding;  // of CSV data; "" for UTF-8
    std::string tagTemplate;
    bool tagHex = false;
    bool tagUtf8 = false;     // --utf8: the text's UTF-8 bytes, not the tag's code page
    bool tagNdefUri = false;  // the tag template is the URI of an NDEF message
    int block = 0;
    std::string lock = "none";
    int lockFirst = 0;
    int lockCount = 0;  // with lock "N-M"
    bool skipBadRows = false;
    bool resume = false;
    bool reprintUnknown = false;
    bool checkTag = false;
    bool usedTagPrint = false;  // --used-tag=print: no check of the loaded label's tag
    int retries = 3;
    int tapeMm = 0;
    compose::Values sets;
};

bool ParseSettings(const ParsedArguments& args, Settings& s, Failure& failure);

// A file that the batch writes at its end can be written: found out before
// the first label rather than after the last. A file that was not there is
// not left behind.
bool CheckWritable(const std::string& path, const char* what, Failure& failure);
// The counters file can be replaced in its folder and its lock file opened.
bool CheckCountersWritable(const std::string& path, Failure& failure);
// "-" names standard output for the report and the preview: refused with
// --json, which has standard output already, and for the files that the
// batch reads again.
bool CheckStandardOutput(const Settings& s, bool json, Failure& failure);

}  // namespace cli::batch

#endif
