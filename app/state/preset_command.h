// The RFID preset from the command line, through the options subcommand:
//
//   zizire-printer-app options -d PRINTER -o rfid-preset-text='{serial}'
//       -o rfid-preset-serial-prefix=A- -o rfid-preset-serial-width=6
//   (one line)
//
// sets the preset's settings given (the others stay) and shows the preset;
// options -d PRINTER alone lists the printer's options as PAPPL does and
// then the preset. The preset lives in the server's state folder, which the
// command reaches directly, so the server takes it from its next job.
#ifndef ZIZIRE_APP_STATE_PRESET_COMMAND_H
#define ZIZIRE_APP_STATE_PRESET_COMMAND_H

#include <string>
#include <vector>

namespace app {

// argv without the program's own options; true when it is an options
// subcommand that sets preset values (which PAPPL's main loop never sees).
bool IsPresetCommand(const std::vector<char*>& args);
// Sets and shows; the exit status.
int PresetCommand(const std::vector<char*>& args);
// After PAPPL's options listing: the printer's preset, when args name one.
void ShowPresetAfterOptions(const std::vector<char*>& args);

}  // namespace app

#endif
