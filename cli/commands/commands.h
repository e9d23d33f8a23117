// The subcommands of the tool, each run with its parsed arguments and the
// reporter; each returns the exit status. The command table
// (frame/command_table.cpp) names them, with their options and help.
#ifndef ZIZIRE_CLI_COMMANDS_COMMANDS_H
#define ZIZIRE_CLI_COMMANDS_COMMANDS_H

#include "frame/context.h"

namespace cli {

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
int RunVoid(Context& context);
int RunPrinters(Context& context);
int RunBatch(Context& context);

}  // namespace cli

#endif
