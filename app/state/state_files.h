// The files that the app keeps for each printer in its state folder beside
// PAPPL's own state file: the RFID preset, its serial counter and the tag
// history. Each is named after the printer, its name escaped (letters,
// digits, '-' and '_' as they are, every other byte as %XX), so that no
// printer name reaches another path.
#ifndef ZIZIRE_APP_STATE_STATE_FILES_H
#define ZIZIRE_APP_STATE_STATE_FILES_H

#include <string>

namespace app {

// The state folder of the server, set once at its start.
void SetStateDir(const std::string& folder);
const std::string& StateDir();

// The TCP port the server listens on, kept in the state folder for the
// subcommands that need it (they reach the server through its socket, whose
// replies name no port); 0 when no server recorded one.
void RecordServerPort(int port);
int RecordedServerPort();

// Syncs the folder of path, so that a file made or renamed there is on the
// disk under its name.
void SyncFolderOf(const std::string& path);

std::string PresetPath(const std::string& stateDir, const std::string& printerName);
std::string SerialPath(const std::string& stateDir, const std::string& printerName);
std::string JournalPath(const std::string& stateDir, const std::string& printerName);

}  // namespace app

#endif
