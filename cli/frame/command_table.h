// The tool's command table: its subcommands, their options and help, and the
// run of one command line.
#ifndef ZIZIRE_CLI_FRAME_COMMAND_TABLE_H
#define ZIZIRE_CLI_FRAME_COMMAND_TABLE_H

#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Runs the command line (without the program's name); returns the exit status.
int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The whole help text.
std::string HelpText();

}  // namespace cli

#endif
