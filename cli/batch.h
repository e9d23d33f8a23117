// zizire batch: its options, and whether this build has it.
#ifndef ZIZIRE_CLI_BATCH_H
#define ZIZIRE_CLI_BATCH_H

#include <vector>

#include "arguments.h"

namespace cli {

const std::vector<OptionSpec>& BatchOptions();

}  // namespace cli

#endif
