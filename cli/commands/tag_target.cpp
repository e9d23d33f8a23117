#include "commands/tag_target.h"

#include "labels/text_codec.h"
#include "labels_names.h"
#include "zizire_errors.h"

namespace cli {

bool IsNoTag(int code) { return code == ZIZIRE_ERR_TAG_NOT_FOUND || code == ZIZIRE_ERR_NO_TAG; }

std::vector<std::string> SplitUids(const wchar_t* list) {
    std::vector<std::string> uids;
    for (const std::string& uid : SplitList(WideToUtf8(list), ',')) {
        if (!uid.empty()) uids.push_back(uid);
    }
    return uids;
}

std::wstring TagTarget::WideUid() const { return Utf8ToWide(label ? std::string(16, '0') : uid); }

std::string TagTarget::Describe() const { return label ? "the loaded label's tag" : uid; }

bool TargetFromArguments(const ParsedArguments& args, bool labelAllowed, TagTarget& target,
                         Failure& failure) {
    target = TagTarget();
    target.labelAllowed = labelAllowed;
    if (args.Has("label")) {
        if (!labelAllowed) {
            failure = BadInput(
                "--label is not possible here: the loaded label's tag is written while it is printed "
                "(zizire print --text/--hex/--file)");
            return false;
        }
        if (args.Has("uid")) {
            failure = BadInput("give --uid or --label, not both");
            return false;
        }
        target.label = true;
        return true;
    }
    if (args.Has("uid") && !NormaliseUid(args.Get("uid"), target.uid)) {
        failure =
            BadInput("malformed UID \"" + args.Get("uid") + "\"",
                     "a UID is 16 hexadecimal digits, such as E004010000000001; zizire inventory lists them");
        return false;
    }
    return true;
}

bool ResolveTarget(Session& session, TagTarget& target, Failure& failure) {
    if (!session.SwitchTo(target.label ? CZiZireDevice::ModePrinter : CZiZireDevice::ModeReader, failure))
        return false;
    if (target.label || !target.uid.empty()) return true;
    CZiZireDevice& device = session.Device();
    const std::vector<std::string> uids = SplitUids(device.ReadUidList());
    const int code = device.GetLastErrorCode();
    if (code != 0 && !IsNoTag(code)) {
        failure = session.LastError("cannot list the tags in the field");
        return false;
    }
    if (uids.size() != 1) {
        failure = uids.empty() ? session.LastError("no tag in the RFID field") : Failure();
        failure.status = ExitStatus::Rfid;
        if (!uids.empty()) failure.message = std::to_string(uids.size()) + " tags in the RFID field";
        failure.hint = std::string("choose one with --uid UID (zizire inventory lists them)") +
                       (target.labelAllowed ? ", or --label for the loaded label's tag" : "");
        return false;
    }
    target.uid = uids.front();
    return true;
}

}  // namespace cli
