#include "state/auth_command.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "state/auth_file.h"

namespace app {

namespace {

// One line from standard input, without its line end; no echo on a terminal.
bool ReadPassword(std::string& password) {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    struct termios saved {};
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            struct termios quiet = saved;
            quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    const bool read = static_cast<bool>(std::getline(std::cin, password));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return read;
}

}  // namespace

std::string AuthFilePath(const char* option, const std::string& stateDir) {
    if (option == nullptr || *option == '\0') return std::string();
    if (option[0] == '/') return option;
    return stateDir + "/" + option;
}

http_status_t CheckSignIn(pappl_client_t* client, const std::string& authFile) {
    const char* field = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    std::string user;
    std::string password;
    if (field == nullptr || !ParseBasicAuthorization(field, user, password)) return HTTP_STATUS_UNAUTHORIZED;
    if (!CheckPassword(authFile, user, password)) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Sign-in of \"%s\" refused: wrong user or password.",
                       user.c_str());
        return HTTP_STATUS_UNAUTHORIZED;
    }
    return HTTP_STATUS_CONTINUE;
}

bool IsPasswdCommand(const std::vector<char*>& args) {
    return args.size() > 1 && args[1] != nullptr && std::strcmp(args[1], "passwd") == 0;
}

int PasswdCommand(const std::vector<char*>& args, const std::string& stateDir) {
    const char* option = nullptr;
    std::string user;
    for (size_t i = 2; i < args.size() && args[i] != nullptr; ++i) {
        if (std::strcmp(args[i], "-o") == 0 && i + 1 < args.size() && args[i + 1] != nullptr &&
            std::strncmp(args[i + 1], "auth-file=", 10) == 0) {
            option = args[++i] + 10;
        } else if (std::strncmp(args[i], "-o", 2) == 0 && std::strncmp(args[i] + 2, "auth-file=", 10) == 0) {
            option = args[i] + 12;
        } else if (args[i][0] != '-' && user.empty()) {
            user = args[i];
        } else {
            std::fprintf(stderr,
                         "zizire-printer-app passwd: %s is not an option of passwd "
                         "(passwd -o auth-file=PATH USER)\n",
                         args[i]);
            return 1;
        }
    }
    const std::string path = AuthFilePath(option, stateDir);
    if (path.empty() || user.empty()) {
        std::fprintf(stderr,
                     "Usage: zizire-printer-app passwd -o auth-file=PATH USER\n"
                     "Adds USER to the password file of the web pages, or gives USER a new password,\n"
                     "read from standard input.\n");
        return 1;
    }
    std::string error;
    if (!ValidUserName(user, error)) {
        std::fprintf(stderr, "zizire-printer-app passwd: %s\n", error.c_str());
        return 1;
    }
    std::string password;
    if (!ReadPassword(password)) {
        std::fprintf(stderr, "zizire-printer-app passwd: no password on standard input\n");
        return 1;
    }
    if (!SetPassword(path, user, password, error)) {
        std::fprintf(stderr, "zizire-printer-app passwd: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s may sign in to the web pages of a server started with -o auth-file=%s\n", user.c_str(),
                path.c_str());
    return 0;
}

}  // namespace app
