// The RFID subcommands: inventory, reads, writes, locks and option bytes,
// on a tag in the field (reader mode) or on the loaded label's (printer mode).
#include <algorithm>
#include <vector>

#include "commands/commands.h"
#include "commands/tag_target.h"
#include "labels/image.h"
#include "labels/ndef.h"
#include "tag_data.h"
#include "labels/text_codec.h"
#include "labels_names.h"
#include "zizire_errors.h"

namespace cli {

namespace {

// The most UIDs that one inventory reports.
constexpr size_t kMostTagsListed = 8;

std::string Hex2(int value) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[(value >> 4) & 15] + kDigits[value & 15];
}

bool ParseLock(const ParsedArguments& args, bool writing, int& lock, Failure& failure) {
    lock = args.Has("lock") ? 1 : 0;
    if (lock && !writing) {
        failure = BadInput("--lock locks the value that is written: give the value too");
        return false;
    }
    return true;
}

void ShowTarget(Context& context, const TagTarget& target) {
    context.report.Field("uid", "tag", target.label ? Json(nullptr) : Json(target.uid), target.Describe());
}

// Opens the printer in the target's mode and finds the tag; null, with the
// failure, when either fails.
std::unique_ptr<Session> OpenTarget(Context& context, TagTarget& target, Failure& failure) {
    auto session =
        OpenPrinter(context, target.label ? CZiZireDevice::ModePrinter : CZiZireDevice::ModeReader, failure);
    if (!session || !ResolveTarget(*session, target, failure)) return nullptr;
    return session;
}

// The tag flag and the option bytes: --uid or --label, --lock only when a
// value is written; the tag is shown once found.
std::unique_ptr<Session> OpenOptionTarget(Context& context, bool writing, TagTarget& target, int& lock,
                                          Failure& failure) {
    if (!TargetFromArguments(context.args, true, target, failure) ||
        !ParseLock(context.args, writing, lock, failure)) {
        return nullptr;
    }
    auto session = OpenTarget(context, target, failure);
    if (session) ShowTarget(context, target);
    return session;
}

// A record for scripts: its kind and what it says, with the record's own
// fields.
Json NdefRecordJson(const labels::NdefRecord& record) {
    static const char* const kKinds[] = {"uri", "text", "mime", "other"};
    Json out = {{"kind", kKinds[static_cast<int>(record.kind)]},
                {"tnf", static_cast<int>(record.tnf)},
                {"type", WideToUtf8(Utf8ToWide(record.type))}};
    if (!record.id.empty()) out["id"] = WideToUtf8(Utf8ToWide(record.id));
    switch (record.kind) {
    case labels::NdefRecord::Kind::Uri:
        out["uri"] = record.uri;
        break;
    case labels::NdefRecord::Kind::Text:
        out["language"] = record.language;
        out["text"] = record.text;
        break;
    default:
        out["payload"] = BytesToHex(record.payload);
        break;
    }
    return out;
}

// read --format ndef: the whole tag decoded. A tag without an NDEF message,
// or with a damaged one, is a read that worked: said in "ndef" and
// "problem".
int ReportNdef(Context& context, const Bytes& memory) {
    const labels::NdefReading reading = labels::DecodeNdefTag(memory);
    static const char* const kStates[] = {"message", "none", "damaged"};
    const char* state = kStates[static_cast<int>(reading.state)];
    context.report.Field("format", "format", "ndef");
    if (reading.state != labels::NdefReading::State::Message) {
        context.report.Field("ndef", "NDEF", state,
                             reading.state == labels::NdefReading::State::Damaged ? "damaged" : "no message");
        context.report.Field("problem", "problem", reading.problem);
        return context.report.Succeed();
    }
    context.report.Field("ndef", "NDEF", state,
                         "a message of " + Counted(static_cast<long>(reading.records.size()), "record") +
                             (reading.readOnly ? ", read-only" : ""));
    context.report.Document()["read_only"] = reading.readOnly;
    Json records = Json::array();
    for (size_t i = 0; i < reading.records.size(); ++i) {
        records.push_back(NdefRecordJson(reading.records[i]));
        context.report.Line(std::to_string(i + 1) + ": " + labels::DescribeNdefRecord(reading.records[i]));
    }
    context.report.Document()["records"] = records;
    return context.report.Succeed();
}

}  // namespace

int RunInventory(Context& context) {
    Failure failure;
    auto session = OpenPrinter(context, CZiZireDevice::ModeReader, failure);
    if (!session) return context.report.Fail(failure);
    CZiZireDevice& device = session->Device();
    const std::vector<std::string> uids = SplitUids(device.ReadUidList());
    const int code = device.GetLastErrorCode();
    if (code != 0 && !IsNoTag(code))
        return context.report.Fail(session->LastError("cannot list the tags in the field"));
    if (uids.size() >= kMostTagsListed) {
        context.report.Warn("the reader lists at most " + std::to_string(kMostTagsListed) +
                            " tags at a time: more may be in the field");
    }
    context.report.Field("count", "tags in the field", static_cast<int>(uids.size()));
    context.report.Document()["tags"] = uids;
    for (const std::string& uid : uids) context.report.Line(uid);
    return context.report.Succeed();
}

int RunRead(Context& context) {
    const ParsedArguments& args = context.args;
    TagTarget target;
    Failure failure;
    if (!TargetFromArguments(args, true, target, failure)) return context.report.Fail(failure);
    long block = 0;
    long length = 0;
    if (!ParseInteger(args.Get("block", "0"), 0, kTagBlocks - 1, block)) {
        return context.report.Fail(BadInput("block \"" + args.Get("block") + "\" is outside 0 to 27"));
    }
    if (!ParseInteger(args.Get("length", "0"), 0, kTagBytes, length) ||
        block * kBlockBytes + length > kTagBytes) {
        return context.report.Fail(BadInput("cannot read " + Counted(length, "byte") + " from block " +
                                                std::to_string(block) + ": the tag ends after block 27",
                                            "a tag holds 112 bytes; --length 0 reads to its end"));
    }
    const std::string format = args.Get("format", "hex");
    if (format != "hex" && format != "text" && format != "utf8" && format != "ndef") {
        return context.report.Fail(BadInput("unknown format \"" + format + "\": hex, text, utf8 or ndef"));
    }
    if (format == "ndef") {
        for (const char* name : {"block", "length", "out"}) {
            if (args.Has(name)) {
                return context.report.Fail(
                    BadInput(std::string("--format ndef reads the whole tag: leave out --") + name));
            }
        }
    }
    if (args.Has("out")) {
        // Before the tag is read: the file must be one that can be written.
        if (args.Get("out") == "-") {
            if (context.report.IsJson()) {
                return context.report.Fail(
                    BadInput("--out - goes to standard output, which --json has already",
                             "give --out FILE, or leave out --json"));
            }
            context.report.PeopleToErr();
        }
        switch (CheckOutputFile(args.Get("out"))) {
        case OutputFile::Writable:
            break;
        case OutputFile::Folder:
            return context.report.Fail(
                BadInput("--out " + args.Get("out") + " is a folder", "give the name of the file to write"));
        case OutputFile::NotWritable:
            return context.report.Fail(
                BadInput("cannot write " + args.Get("out"), "check that its folder exists and is writable"));
        }
    }
    auto session = OpenTarget(context, target, failure);
    if (!session) return context.report.Fail(failure);
    CZiZireDevice& device = session->Device();
    const std::wstring uid = target.WideUid();
    const int first = static_cast<int>(block);
    const int count = static_cast<int>(length);
    const int blocks = count == 0 ? kTagBlocks - first : (count + kBlockBytes - 1) / kBlockBytes;
    auto showRange = [&]() {
        ShowTarget(context, target);
        context.report.Field("blocks", "blocks", BlockRangeText(first, blocks));
    };
    if (args.Has("out") || format == "utf8" || format == "ndef") {
        unsigned char buffer[kTagBytes];
        const int read = device.ReadData(first, count, buffer, kTagBytes, uid.c_str());
        if (read < 0) return context.report.Fail(session->LastError("cannot read the tag"));
        if (format == "ndef") {
            ShowTarget(context, target);
            return ReportNdef(context, Bytes(buffer, buffer + read));
        }
        if (!args.Has("out")) {
            // The bytes themselves, up to the first zero byte, as UTF-8.
            const std::string text(reinterpret_cast<const char*>(buffer),
                                   std::find(buffer, buffer + read, 0) - buffer);
            const std::string shown = WideToUtf8(Utf8ToWide(text));
            if (shown != text)
                context.report.Warn("the data is not UTF-8 throughout: U+FFFD stands for what is not");
            showRange();
            context.report.Field("format", "format", format);
            context.report.Field("data", "data", shown);
            return context.report.Succeed();
        }
        std::string error;
        if (!WriteFileBytes(args.Get("out"), Bytes(buffer, buffer + read), error)) {
            Failure written;
            written.message = error + "; the tag was read, its data is not in the file";
            return context.report.Fail(written);
        }
        showRange();
        context.report.Field("bytes", "bytes", read);
        context.report.Field("out", "written to", args.Get("out"));
        return context.report.Succeed();
    }
    const wchar_t* text = device.ReadText(first, count, format == "hex" ? 1 : 0, uid.c_str());
    if (text == nullptr) return context.report.Fail(session->LastError("cannot read the tag"));
    showRange();
    context.report.Field("format", "format", format);
    context.report.Field("data", "data", WideToUtf8(text));
    return context.report.Succeed();
}

int RunWrite(Context& context) {
    TagTarget target;
    TagData data;
    Failure failure;
    if (!TargetFromArguments(context.args, false, target, failure) ||
        !TagData::FromArguments(context.args, true, data, failure)) {
        return context.report.Fail(failure);
    }
    if (!data.ReplacementNote().empty()) context.report.Warn(data.ReplacementNote());
    auto session = OpenTarget(context, target, failure);
    if (!session) return context.report.Fail(failure);
    if (!data.Send(session->Device(), target.WideUid().c_str())) {
        return context.report.Fail(session->LastError("cannot write the tag"));
    }
    ShowTarget(context, target);
    context.report.Field("written", "written", data.Describe());
    context.report.Document()["block"] = data.Block();
    context.report.Document()["bytes"] = data.ByteCount();
    return context.report.Succeed();
}

int RunLock(Context& context) {
    TagTarget target;
    Failure failure;
    if (!TargetFromArguments(context.args, false, target, failure)) return context.report.Fail(failure);
    int first = 0;
    int count = 0;
    if (!context.args.Has("blocks"))
        return context.report.Fail(BadInput("which blocks? give --blocks N or N-M"));
    if (!ParseBlockRange(context.args.Get("blocks"), first, count)) {
        return context.report.Fail(BadInput(BlockRangeMistake(context.args.Get("blocks")),
                                            "give one block (5) or a range (4-7) of blocks 0 to 27"));
    }
    auto session = OpenTarget(context, target, failure);
    if (!session) return context.report.Fail(failure);
    if (!session->Device().LockBlocks(first, count, target.WideUid().c_str())) {
        return context.report.Fail(session->LastError("cannot lock the blocks"));
    }
    ShowTarget(context, target);
    context.report.Field("blocks", "locked blocks", BlockRangeText(first, count));
    return context.report.Succeed();
}

int RunLocked(Context& context) {
    TagTarget target;
    Failure failure;
    if (!TargetFromArguments(context.args, false, target, failure)) return context.report.Fail(failure);
    auto session = OpenTarget(context, target, failure);
    if (!session) return context.report.Fail(failure);
    const std::vector<int>* locked = session->Device().GetLockedBlocks(target.WideUid().c_str());
    if (locked == nullptr) return context.report.Fail(session->LastError("cannot list the locked blocks"));
    std::string shown;
    for (int block : *locked) shown += (shown.empty() ? "" : ",") + std::to_string(block);
    ShowTarget(context, target);
    context.report.Field("locked_blocks", "locked blocks", *locked, shown.empty() ? "none" : shown);
    return context.report.Succeed();
}

int RunFlag(Context& context) {
    const std::vector<std::string>& operands = context.args.Operands();
    TagTarget target;
    Failure failure;
    int lock = 0;
    int on = -1;
    if (!operands.empty()) {
        const std::string& value = operands[0];
        if (value == "on" || value == "1") on = 1;
        else if (value == "off" || value == "0") on = 0;
        else return context.report.Fail(BadInput("the flag is on or off, not \"" + value + "\""));
    }
    auto session = OpenOptionTarget(context, on >= 0, target, lock, failure);
    if (!session) return context.report.Fail(failure);
    CZiZireDevice& device = session->Device();
    const std::wstring uid = target.WideUid();
    if (on < 0) {
        const bool set = device.QueryTagFlag(uid.c_str());
        if (device.GetLastErrorCode() != 0)
            return context.report.Fail(session->LastError("cannot read the tag flag"));
        context.report.Field("flag", "flag", set, set ? "on" : "off");
        return context.report.Succeed();
    }
    if (!device.WriteTagFlag(on, lock, uid.c_str()))
        return context.report.Fail(session->LastError("cannot set the tag flag"));
    context.report.Field("flag", "flag", on == 1, on == 1 ? "on" : "off");
    context.report.Field("locked", "locked", lock == 1);
    return context.report.Succeed();
}

namespace {

struct ByteOption {
    const char* key;   // JSON key
    const char* name;  // for people
    unsigned char (CZiZireDevice::*get)(const wchar_t*);
    bool (CZiZireDevice::*set)(int, int, const wchar_t*);
};

int RunByteOption(Context& context, const ByteOption& option) {
    const std::vector<std::string>& operands = context.args.Operands();
    TagTarget target;
    Failure failure;
    long value = -1;
    int lock = 0;
    if (!operands.empty() && !ParseInteger(operands[0], 0, 255, value)) {
        return context.report.Fail(BadInput(std::string(option.name) +
                                            " is a byte, 0 to 255 (or 0x00 to 0xFF), not \"" + operands[0] +
                                            "\""));
    }
    auto session = OpenOptionTarget(context, value >= 0, target, lock, failure);
    if (!session) return context.report.Fail(failure);
    CZiZireDevice& device = session->Device();
    const std::wstring uid = target.WideUid();
    if (value < 0) {
        const int read = (device.*option.get)(uid.c_str());
        if (device.GetLastErrorCode() != 0) {
            return context.report.Fail(session->LastError(std::string("cannot read the ") + option.name));
        }
        context.report.Field(option.key, option.name, read, Hex2(read) + " (" + std::to_string(read) + ")");
        return context.report.Succeed();
    }
    if (!(device.*option.set)(static_cast<int>(value), lock, uid.c_str())) {
        return context.report.Fail(session->LastError(std::string("cannot set the ") + option.name));
    }
    const int written = static_cast<int>(value);
    context.report.Field(option.key, option.name, written,
                         Hex2(written) + " (" + std::to_string(written) + ")");
    context.report.Field("locked", "locked", lock == 1);
    return context.report.Succeed();
}

}  // namespace

int RunAfi(Context& context) {
    return RunByteOption(context, {"afi", "AFI", &CZiZireDevice::GetTagAfi, &CZiZireDevice::WriteTagByteA});
}

int RunDsfid(Context& context) {
    return RunByteOption(context,
                         {"dsfid", "DSFID", &CZiZireDevice::GetTagDsfid, &CZiZireDevice::WriteTagByteB});
}

int RunLabel(Context& context) {
    Failure failure;
    auto session = OpenPrinter(context, CZiZireDevice::ModePrinter, failure);
    if (!session) return context.report.Fail(failure);
    CZiZireDevice& device = session->Device();
    const wchar_t* none = L"0000000000000000";
    const wchar_t* uid = device.ReadUidList();
    if (uid == nullptr) return context.report.Fail(session->LastError("cannot read the loaded label's tag"));
    context.report.Field("uid", "UID", WideToUtf8(uid));
    // Each read clears the last error, so each is checked on its own.
    bool failed = false;
    auto checked = [&](auto value) {
        failed = failed || device.GetLastErrorCode() != 0;
        return value;
    };
    const bool flag = checked(device.QueryTagFlag(none));
    const int afi = failed ? 0 : checked(device.GetTagAfi(none));
    const int dsfid = failed ? 0 : checked(device.GetTagDsfid(none));
    if (failed) return context.report.Fail(session->LastError("cannot read the loaded label's tag"));
    context.report.Field("flag", "flag", flag, flag ? "on" : "off");
    context.report.Field("afi", "AFI", afi, Hex2(afi));
    context.report.Field("dsfid", "DSFID", dsfid, Hex2(dsfid));
    const wchar_t* memory = device.ReadText(0, 0, 1, none);
    if (memory == nullptr)
        return context.report.Fail(session->LastError("cannot read the loaded label's tag"));
    context.report.Field("memory", "memory", WideToUtf8(memory));
    return context.report.Succeed();
}

}  // namespace cli
