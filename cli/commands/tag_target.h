// The tag that an RFID subcommand works on: the loaded label's (--label,
// printer mode), the one with --uid, or else the only tag in the field
// (reader mode).
#ifndef ZIZIRE_CLI_COMMANDS_TAG_TARGET_H
#define ZIZIRE_CLI_COMMANDS_TAG_TARGET_H

#include <string>
#include <vector>

#include "frame/arguments.h"
#include "frame/report.h"
#include "frame/session.h"

namespace cli {

struct TagTarget {
    bool label = false;
    std::string uid;           // 16 uppercase digits once known
    bool labelAllowed = true;  // whether the command takes --label (the hints offer it only then)

    std::wstring WideUid() const;
    std::string Describe() const;
};
// Checks --uid and --label before anything is sent.
bool TargetFromArguments(const ParsedArguments& args, bool labelAllowed, TagTarget& target, Failure& failure);
// Puts the session in the target's mode and finds the tag when no UID was given.
bool ResolveTarget(Session& session, TagTarget& target, Failure& failure);

// Codes with which the module says that no tag answered.
bool IsNoTag(int code);
// The UIDs of the library's comma-separated list.
std::vector<std::string> SplitUids(const wchar_t* list);

}  // namespace cli

#endif
