// Who may do what on the server's IPP port. The unix socket in the state
// folder is its owner's alone (mode 0600 in a folder of mode 0700), and PAPPL
// lets every client of it through. On TCP:
//
// - printing (jobs, their attributes, subscriptions) from loopback is open
//   to every local user, so that the system's print service and ipptool
//   reach the printer without a sign-in;
// - administration (printers, the web pages, cancelling others' jobs) needs,
//   with a password file, one of its users signed in; without one, the
//   client must be the server's own user (or root), whose process is found
//   from the connection's ports in /proc/net/tcp or tcp6.
#ifndef ZIZIRE_APP_STATE_ACCESS_H
#define ZIZIRE_APP_STATE_ACCESS_H

#include <pappl/pappl.h>
#include <sys/types.h>

#include <string>

namespace app {

// Installs the rules above; authFile is the password file, empty for none.
void UseAccessRules(pappl_system_t* system, const std::string& authFile);

// True for the operations that printing needs.
bool IsPrintingOperation(ipp_op_t op);

// The user of the process at the other end of a TCP connection on this
// machine, from the connected socket fd; false when it cannot be found.
bool LoopbackPeerUser(int fd, uid_t& uid);

// The uid column of the line of a /proc/net/tcp or tcp6 table whose local
// and remote addresses (as the table writes them, "0100007F:1F90") are the
// ones given; false when no line has them.
bool UserInSocketTable(const std::string& table, const std::string& local, const std::string& remote,
                       uid_t& uid);

}  // namespace app

#endif
