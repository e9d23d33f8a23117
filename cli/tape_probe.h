// Finding the width of the loaded tape through the library alone: a Print
// of every width in turn, read as labels/tape_probe.h says.
#ifndef ZIZIRE_CLI_TAPE_PROBE_H
#define ZIZIRE_CLI_TAPE_PROBE_H

#include "labels_names.h"
#include "frame/report.h"
#include "frame/session.h"

namespace cli {

// Printer mode; anything staged for the next print is dropped by the tries.
bool DetectTape(Session& session, LoadedTape& tape, Failure& failure);

}  // namespace cli

#endif
