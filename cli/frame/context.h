// What a command runs with: its parsed arguments and the reporter, and the
// printer that --printer or the environment names, opened for it.
#ifndef ZIZIRE_CLI_FRAME_CONTEXT_H
#define ZIZIRE_CLI_FRAME_CONTEXT_H

#include <memory>

#include "frame/arguments.h"
#include "frame/report.h"
#include "frame/session.h"

namespace cli {

struct Context {
    const ParsedArguments& args;
    Reporter& report;
};

// Opens the printer that --printer or the environment names.
std::unique_ptr<Session> OpenPrinter(Context& context, Session::Mode mode, Failure& failure);

}  // namespace cli

#endif
