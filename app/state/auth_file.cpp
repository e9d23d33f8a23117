#include "state/auth_file.h"

#include <crypt.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "state/state_files.h"

namespace app {

namespace {

constexpr size_t kMaxUserName = 64;
constexpr size_t kMaxPassword = 1024;
constexpr size_t kMaxFileBytes = 1 << 20;

struct Entry {
    std::string user;
    std::string hash;
};

bool ReadEntries(const std::string& path, std::vector<Entry>& entries, std::string& error) {
    entries.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (::access(path.c_str(), F_OK) != 0) return true;
        error = "the password file " + path + " cannot be read";
        return false;
    }
    std::string line;
    size_t bytes = 0;
    while (std::getline(in, line)) {
        bytes += line.size() + 1;
        if (bytes > kMaxFileBytes) {
            error = "the password file " + path + " is larger than 1 MiB";
            return false;
        }
        const size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos) continue;
        entries.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    return true;
}

// The crypt(3) hash of password with setting's method and salt; empty when
// crypt refuses.
std::string Hash(const std::string& password, const char* setting) {
    struct crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* out = crypt_r(password.c_str(), setting, &data);
    // crypt_r gives a "*" string, not a hash, on failure.
    if (out == nullptr || out[0] == '*') return std::string();
    return out;
}

bool SameBytes(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool DecodeBase64(const std::string& text, std::string& out) {
    out.clear();
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '=') --end;
    if (text.size() - end > 2 || text.size() % 4 != 0) return false;
    unsigned bits = 0;
    int count = 0;
    for (size_t i = 0; i < end; ++i) {
        const int value = Base64Value(text[i]);
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return true;
}

}  // namespace

bool ValidUserName(const std::string& user, std::string& error) {
    bool ok = !user.empty() && user.size() <= kMaxUserName;
    for (unsigned char c : user) ok = ok && c != ':' && c >= 0x20 && c != 0x7F;
    if (!ok)
        error = "the user name \"" + user + "\" is not 1 to 64 characters without ':' or control characters";
    return ok;
}

bool SetPassword(const std::string& path, const std::string& user, const std::string& password,
                 std::string& error) {
    if (!ValidUserName(user, error)) return false;
    if (password.empty() || password.size() > kMaxPassword || password.find('\0') != std::string::npos) {
        error = "the password must be 1 to 1024 bytes";
        return false;
    }
    std::vector<Entry> entries;
    if (!ReadEntries(path, entries, error)) return false;
    // A salt of the system's random bytes, for SHA-512 with its default rounds.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$6$", 0, nullptr, 0, setting, sizeof setting) == nullptr) {
        error = std::string("cannot make a salt: ") + std::strerror(errno);
        return false;
    }
    const std::string hash = Hash(password, setting);
    if (hash.empty()) {
        error = "crypt(3) cannot hash with SHA-512 here";
        return false;
    }
    bool found = false;
    for (Entry& e : entries) {
        if (e.user == user) {
            e.hash = hash;
            found = true;
        }
    }
    if (!found) entries.push_back({user, hash});
    std::string text;
    for (const Entry& e : entries) text += e.user + ":" + e.hash + "\n";

    return AtomicReplace(path, text, 0600, error);
}

bool CheckPassword(const std::string& path, const std::string& user, const std::string& password) {
    std::vector<Entry> entries;
    std::string error;
    if (!ReadEntries(path, entries, error) || password.size() > kMaxPassword) return false;
    const Entry* found = nullptr;
    for (const Entry& e : entries) {
        if (e.user == user) found = &e;
    }
    // An unknown user is hashed against a stand-in setting, so that the time
    // taken does not tell which users exist.
    static const char kStandIn[] = "$6$zizirestandinsalt$";
    const std::string setting = found != nullptr ? found->hash : std::string(kStandIn);
    const std::string hash = Hash(password, setting.c_str());
    return found != nullptr && !hash.empty() && found->hash.compare(0, 3, "$6$") == 0 &&
           SameBytes(hash, found->hash);
}

bool ParseBasicAuthorization(const std::string& field, std::string& user, std::string& password) {
    static const char kScheme[] = "Basic ";
    if (field.size() > 4096 || field.compare(0, sizeof kScheme - 1, kScheme) != 0) return false;
    size_t start = sizeof kScheme - 1;
    while (start < field.size() && field[start] == ' ') ++start;
    std::string decoded;
    if (!DecodeBase64(field.substr(start), decoded)) return false;
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos) return false;
    user = decoded.substr(0, colon);
    password = decoded.substr(colon + 1);
    return true;
}

}  // namespace app
