// zizire batch's options, which the command table shows in every build; a
// build without the composition engine refuses the command itself
// (batch/unavailable.cpp).
#ifndef ZIZIRE_CLI_BATCH_OPTIONS_H
#define ZIZIRE_CLI_BATCH_OPTIONS_H

#include <vector>

#include "frame/arguments.h"

namespace cli {

const std::vector<OptionSpec>& BatchOptions();

}  // namespace cli

#endif
