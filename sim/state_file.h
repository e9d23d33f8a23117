// What the label files share with the state file: a tag as JSON, as both
// the state file and the manifest write it, and the check of the state file
// that the output folder's check ends with. Private to sim/.
#ifndef ZIZIRE_SIM_STATE_FILE_H
#define ZIZIRE_SIM_STATE_FILE_H

#include <string>

#include <nlohmann/json.hpp>

#include "zizire_sim/printer.h"

namespace zizire_sim {
namespace state_file {

nlohmann::json TagToJson(const Tag& tag);

// False when j is not a tag as TagToJson writes it.
bool TagFromJson(const nlohmann::json& j, Tag& tag);

// A state file is the simulator's JSON, an empty file or none yet (then its
// folder is there); anything else is refused rather than overwritten.
bool CheckStateFile(const Options& options, std::string& error);

}  // namespace state_file
}  // namespace zizire_sim

#endif  // ZIZIRE_SIM_STATE_FILE_H
