// The subcommands of the tool, each run with its parsed arguments and the
// reporter; each returns the exit status.
#ifndef ZIZIRE_CLI_COMMANDS_H
#define ZIZIRE_CLI_COMMANDS_H

#include <memory>
#include <string>

#include "arguments.h"
#include "report.h"
#include "session.h"

namespace cli {

struct Context {
    const ParsedArguments& args;
    Reporter& report;
};

// Opens the printer that --printer or the environment names.
std::unique_ptr<Session> OpenPrinter(Context& context, Session::Mode mode, Failure& failure);

// The tag an operation works on: the loaded label's (--label, printer mode),
// the one with --uid, or else the only tag in the field (reader mode).
struct TagTarget {
    bool label = false;
    std::string uid;  // 16 uppercase digits once known

    std::wstring WideUid() const;
    std::string Describe() const;
};
// Checks --uid and --label before anything is sent.
bool TargetFromArguments(const ParsedArguments& args, bool labelAllowed, TagTarget& target, Failure& failure);
// Puts the session in the target's mode and finds the tag when no UID was given.
bool ResolveTarget(Session& session, TagTarget& target, Failure& failure);

int RunStatus(Context& context);
int RunInfo(Context& context);
int RunInventory(Context& context);
int RunRead(Context& context);
int RunWrite(Context& context);
int RunLock(Context& context);
int RunLocked(Context& context);
int RunFlag(Context& context);
int RunAfi(Context& context);
int RunDsfid(Context& context);
int RunRfidOption(Context& context);
int RunLabel(Context& context);
int RunPrint(Context& context);
int RunDemo(Context& context);
int RunPrinters(Context& context);
int RunBatch(Context& context);

}  // namespace cli

#endif
