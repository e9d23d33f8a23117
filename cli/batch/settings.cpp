#include "batch/settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "batch/data.h"
#include "tag_data.h"
#include "labels/tape.h"
#include "labels_names.h"
#include "tape_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli::batch {

bool ParseSettings(const ParsedArguments& args, Settings& s, Failure& failure) {
    const std::vector<std::string>& operands = args.Operands();
    if (operands.empty()) {
        failure = BadInput("which data? zizire batch DATA.csv --template LABEL.json");
        return false;
    }
    s.dataPath = operands[0];
    if (!args.Has("template")) {
        failure = BadInput("which label? give --template LABEL.json");
        return false;
    }
    s.templatePath = args.Get("template");
    if (args.Has("tag") + args.Has("tag-hex") + args.Has("tag-ndef-uri") > 1) {
        failure = BadInput("give the tag data once: --tag, --tag-hex or --tag-ndef-uri");
        return false;
    }
    s.tagHex = args.Has("tag-hex");
    s.tagNdefUri = args.Has("tag-ndef-uri");
    s.tagTemplate = s.tagHex       ? args.Get("tag-hex")
                    : s.tagNdefUri ? args.Get("tag-ndef-uri")
                                   : args.Get("tag");
    if (s.tagNdefUri && args.Has("block")) {
        failure =
            BadInput("an NDEF message starts at block 0, with its capability container: leave out --block");
        return false;
    }
    if (args.Has("utf8") && !args.Has("tag")) {
        failure =
            BadInput("--utf8 goes with --tag", "--tag \"{name}\" --utf8 stores each row's text as UTF-8");
        return false;
    }
    s.tagUtf8 = args.Has("utf8");
    long number = 0;
    if (args.Has("block")) {
        if (!ParseInteger(args.Get("block"), 0, kTagBlocks - 1, number)) {
            failure = BadInput("block \"" + args.Get("block") + "\" is outside 0 to 27");
            return false;
        }
        s.block = static_cast<int>(number);
    }
    if (args.Has("lock")) {
        LockRequest lock;
        if (!ParseLock(args.Get("lock"), lock)) {
            failure = BadInput("--lock \"" + args.Get("lock") +
                               "\" is not written, none or blocks N-M within 0 to 27");
            return false;
        }
        s.lockFirst = lock.first;
        s.lockCount = lock.count;
        s.lock = lock.kind == LockRequest::Kind::None      ? "none"
                 : lock.kind == LockRequest::Kind::Written ? "written"
                                                           : BlockRangeText(lock.first, lock.count);
        if (s.lock != "none" && s.tagTemplate.empty()) {
            failure =
                BadInput("--lock " + s.lock + " without tag data: give --tag, --tag-hex or --tag-ndef-uri");
            return false;
        }
    }
    if (args.Has("retries")) {
        if (!ParseInteger(args.Get("retries"), 1, 100, number)) {
            failure = BadInput("--retries is a number from 1 to 100");
            return false;
        }
        s.retries = static_cast<int>(number);
    }
    if (!TapeOption(args, s.tapeMm, failure)) return false;
    if (args.Has("delimiter") && !ParseDelimiter(args.Get("delimiter"), s.delimiter)) {
        failure = BadInput("--delimiter \"" + args.Get("delimiter") + "\" is not one character (or tab)");
        return false;
    }
    if (args.Has("preview-rows")) {
        if (args.Get("preview-rows") == "all") {
            s.previewRows = 0;
        } else if (!ParseInteger(args.Get("preview-rows"), 1, 10000, number)) {
            failure = BadInput("--preview-rows is a number from 1 to 10000, or all");
            return false;
        } else {
            s.previewRows = static_cast<int>(number);
        }
    }
    for (const std::string& set : args.All("set")) {
        const size_t equals = set.find('=');
        if (equals == std::string::npos || equals == 0) {
            failure = BadInput("--set \"" + set + "\" is not column=value");
            return false;
        }
        s.sets[set.substr(0, equals)] = set.substr(equals + 1);
    }
    s.format = args.Get("format");
    s.encoding = args.Get("encoding");
    if (args.Has("encoding") && s.encoding.empty()) {
        failure = BadInput("--encoding names the data's encoding", "for example --encoding windows-1252");
        return false;
    }
    s.keyColumn = args.Get("key");
    s.preview = args.Get("preview");
    if (args.Has("preview") && !IsPngName(s.preview)) {
        failure = BadInput("--preview " + s.preview + ": the preview is written as a PNG picture",
                           "give a name that ends in .png (--preview SHEET.png)");
        return false;
    }
    s.reportPath = args.Get("report");
    s.skipBadRows = args.Has("skip-bad-rows");
    s.resume = args.Has("resume");
    s.reprintUnknown = args.Has("reprint-unknown");
    s.checkTag = args.Has("check-tag");
    if (!UsedTagOption(args, s.usedTagPrint, failure)) return false;
    if (s.reprintUnknown && !s.resume) {
        failure = BadInput("--reprint-unknown goes with --resume");
        return false;
    }
    s.journalPath = args.Get("journal");
    if (s.journalPath.empty() && s.preview.empty()) {
        if (s.dataPath == "-") {
            failure = BadInput("data on standard input needs --journal FILE");
            return false;
        }
        s.journalPath = s.dataPath + ".journal";
    }
    s.countersPath = args.Get("counters");
    if (s.countersPath.empty()) s.countersPath = s.templatePath + ".counters";
    return CheckStandardOutput(s, args.Has("json"), failure);
}

bool CheckStandardOutput(const Settings& s, bool json, Failure& failure) {
    // The journal is appended to and read again: it is a file.
    if (s.journalPath == "-" || s.countersPath == "-") {
        failure = BadInput(std::string(s.journalPath == "-" ? "--journal" : "--counters") +
                               " - : the batch reads it again, so it must be a file",
                           "give the name of a file");
        return false;
    }
    if (s.reportPath == "-" && s.preview == "-") {
        failure =
            BadInput("--report - and --preview - both ask for standard output", "give one of them a file");
        return false;
    }
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--report", s.reportPath}, {"--preview", s.preview}}) {
        if (path == "-" && json) {
            failure = BadInput(std::string(option) + " - goes to standard output, which --json has already",
                               std::string("give ") + option + " FILE, or leave out --json");
            return false;
        }
    }
    return true;
}

bool CheckWritable(const std::string& path, const char* what, Failure& failure) {
    if (path.empty() || path == "-") return true;
    std::error_code code;
    const bool existed = std::filesystem::exists(path, code);
    const bool writable = static_cast<bool>(std::ofstream(path, std::ios::binary | std::ios::app));
    if (!existed) std::filesystem::remove(path, code);
    if (!writable || std::filesystem::is_directory(path, code)) {
        failure = BadInput(std::string("cannot write the ") + what + " " + path,
                           "check that its folder exists and is writable");
        return false;
    }
    return true;
}

}  // namespace cli::batch

namespace cli::batch {

bool CheckCountersWritable(const std::string& path, Failure& failure) {
    // The counters file is replaced by a rename in its folder, under a lock
    // kept in path + ".lock".
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        failure = BadInput(
            "cannot write the counters file " + path + ": its folder " + folder + ": " + std::strerror(errno),
            "check that the folder exists and is writable, or give --counters FILE");
        return false;
    }
    const std::string lock = path + ".lock";
    struct stat info;
    const bool existed = ::stat(lock.c_str(), &info) == 0;
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        failure = BadInput("cannot open the counters' lock file " + lock + ": " + std::strerror(errno),
                           "check that it can be written, or give --counters FILE");
        return false;
    }
    ::close(fd);
    if (!existed) ::unlink(lock.c_str());
    return true;
}

}  // namespace cli::batch
