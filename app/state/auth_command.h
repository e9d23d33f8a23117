// Sign-in for the web pages from the app's own password file: the server's
// -o auth-file=PATH, and the passwd subcommand that adds a user to the file.
#ifndef ZIZIRE_APP_STATE_AUTH_COMMAND_H
#define ZIZIRE_APP_STATE_AUTH_COMMAND_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace app {

// The file that -o auth-file=PATH names: a relative path is taken from the
// state folder. Empty when the option is not given.
std::string AuthFilePath(const char* option, const std::string& stateDir);

// The client's "Authorization: Basic" sign-in checked against the password
// file: HTTP_STATUS_CONTINUE for a user of it with the right password, else
// HTTP_STATUS_UNAUTHORIZED (a wrong password is logged).
http_status_t CheckSignIn(pappl_client_t* client, const std::string& authFile);

// zizire-printer-app passwd -o auth-file=PATH USER: the password is read from
// standard input (without echo on a terminal).
bool IsPasswdCommand(const std::vector<char*>& args);
int PasswdCommand(const std::vector<char*>& args, const std::string& stateDir);

}  // namespace app

#endif
