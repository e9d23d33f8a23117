// zizire-printer-app delete -d PRINTER. PAPPL 1.3.1 gives a printer made
// while it runs the printer-id 0 in its attributes, so that a Delete-Printer
// of the system service by printer-id finds none: the subcommand finds the
// printer's URI among the system's printers by its name and sends
// Delete-Printer to the printer itself, which the server's operation
// callback serves.
#ifndef ZIZIRE_APP_STATE_DELETE_COMMAND_H
#define ZIZIRE_APP_STATE_DELETE_COMMAND_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace app {

bool IsDeleteCommand(const std::vector<char*>& args);
int DeleteCommand(const std::vector<char*>& args, const std::string& socket);

// The server's operation callback (PAPPL calls it for the operations that it
// does not serve itself): Delete-Printer sent to a printer, for an
// administrator, refused while the printer has jobs to finish.
bool ServeDeletePrinter(pappl_client_t* client, void* data);

}  // namespace app

#endif
