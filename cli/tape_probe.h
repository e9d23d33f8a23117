// Finding the width of the loaded tape through the library alone: a Print
// of every width in turn, read as labels/tape_probe.h says.
#ifndef ZIZIRE_CLI_TAPE_PROBE_H
#define ZIZIRE_CLI_TAPE_PROBE_H

#include "labels_names.h"
#include "frame/arguments.h"
#include "frame/report.h"
#include "frame/session.h"

namespace cli {

// Printer mode; anything staged for the next print is dropped by the tries.
bool DetectTape(Session& session, LoadedTape& tape, Failure& failure);

// --tape MM ("24", "24mm" or "24 mm"), one of the widths there are; tapeMm
// stays as it is when the option is not given.
bool TapeOption(const ParsedArguments& args, int& tapeMm, Failure& failure);

}  // namespace cli

#endif
