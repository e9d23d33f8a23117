// The server's own password file for its web pages, when no PAM service is
// to be used: one "user:hash" line a user, the hash made by crypt(3) with
// SHA-512 ($6$) and a random salt; no password is ever kept in the clear.
// A browser signs in with HTTP Basic authentication, which the server checks
// against the file on each request, so that a user added or changed counts
// at once.
#ifndef ZIZIRE_APP_STATE_AUTH_FILE_H
#define ZIZIRE_APP_STATE_AUTH_FILE_H

#include <string>

namespace app {

// A user name the file takes: 1 to 64 bytes, no ':', no control character.
bool ValidUserName(const std::string& user, std::string& error);

// Adds the user, or gives an existing one a new password. The file is
// written to a temporary file (mode 0600) that replaces it.
bool SetPassword(const std::string& path, const std::string& user, const std::string& password,
                 std::string& error);

// True when the file has the user and the password is theirs. An unknown
// user costs the same hashing as a known one.
bool CheckPassword(const std::string& path, const std::string& user, const std::string& password);

// The user and password of an "Authorization: Basic ..." field; false when
// it is none or is not well formed.
bool ParseBasicAuthorization(const std::string& field, std::string& user, std::string& password);

}  // namespace app

#endif
