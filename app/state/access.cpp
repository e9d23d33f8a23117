#include "state/access.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "state/auth_command.h"

namespace app {

namespace {

std::string g_authFile;

// An address and port as /proc/net/tcp and tcp6 write them: each 32-bit word
// of the address in the machine's byte order, the port as a number.
std::string TableAddress(const sockaddr_storage& address) {
    char text[64];
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        std::uint32_t word = 0;
        std::memcpy(&word, &in.sin_addr, sizeof word);
        std::snprintf(text, sizeof text, "%08X:%04X", word, ntohs(in.sin_port));
        return text;
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::uint32_t words[4];
    std::memcpy(words, &in6.sin6_addr, sizeof words);
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                  ntohs(in6.sin6_port));
    return text;
}

// An IPv4 client of an IPv6 socket (::ffff:127.0.0.1) as the IPv4 address
// that its own socket has.
void UnmapV4(sockaddr_storage& address) {
    if (address.ss_family != AF_INET6) return;
    const auto in6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (!IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = in6.sin6_port;
    std::memcpy(&in.sin_addr, in6.sin6_addr.s6_addr + 12, 4);
    address = sockaddr_storage{};
    std::memcpy(&address, &in, sizeof in);
}

// The operations that change a job: of another user's job, an administrator's.
bool ChangesAJob(ipp_op_t op) {
    return op == IPP_OP_CANCEL_JOB || op == IPP_OP_HOLD_JOB || op == IPP_OP_RELEASE_JOB;
}

// The job was sent in the name of the user at the other end of the connection.
bool SentByPeer(pappl_client_t* client, http_t* http) {
    pappl_job_t* job = papplClientGetJob(client);
    uid_t uid = 0;
    if (job == nullptr || papplJobGetUsername(job) == nullptr || !LoopbackPeerUser(httpGetFd(http), uid))
        return false;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    return ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
           std::strcmp(found->pw_name, papplJobGetUsername(job)) == 0;
}

http_status_t CheckAccess(pappl_client_t* client, const char* group, gid_t, void*) {
    http_t* http = papplClientGetHTTP(client);
    const bool loopback = httpAddrLocalhost(httpGetAddress(http)) != 0;
    // PAPPL asks with the printer's print group (none) for the printer's
    // operations, and then with the system's admin group when the job is not
    // the client's by its sign-in, which a client that has not signed in
    // never has. The print service's backend sends a job's documents and
    // reads its state in its sender's name, but it is not that user.
    const ipp_op_t op = papplClientGetOperation(client);
    if (loopback && IsPrintingOperation(op) &&
        (group == nullptr || !ChangesAJob(op) || SentByPeer(client, http))) {
        return HTTP_STATUS_CONTINUE;
    }
    if (!g_authFile.empty()) return CheckSignIn(client, g_authFile);
    uid_t uid = 0;
    const bool known = loopback && LoopbackPeerUser(httpGetFd(http), uid);
    if (known && (uid == ::geteuid() || uid == 0)) return HTTP_STATUS_CONTINUE;
    if (known) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN,
                       "Refused: user %u is not the server's user %u, and the server has no password file "
                       "(-o auth-file=PATH) to sign in with.",
                       static_cast<unsigned>(uid), static_cast<unsigned>(::geteuid()));
    } else {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refused: the client's user cannot be found.");
    }
    return HTTP_STATUS_FORBIDDEN;
}

}  // namespace

bool IsPrintingOperation(ipp_op_t op) {
    switch (op) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_CLOSE_JOB:
    case IPP_OP_CANCEL_JOB:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_HOLD_JOB:
    case IPP_OP_RELEASE_JOB:
    case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
    case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
    case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
    case IPP_OP_GET_SUBSCRIPTIONS:
    case IPP_OP_RENEW_SUBSCRIPTION:
    case IPP_OP_CANCEL_SUBSCRIPTION:
    case IPP_OP_GET_NOTIFICATIONS:
        return true;
    default:
        return false;
    }
}

bool UserInSocketTable(const std::string& table, const std::string& local, const std::string& remote,
                       uid_t& uid) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, localField, remoteField, state, queues, timer, retransmits, user;
        if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> user))
            continue;
        if (localField != local || remoteField != remote) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(user.c_str(), &end, 10);
        if (user.empty() || *end != '\0') return false;
        uid = static_cast<uid_t>(value);
        return true;
    }
    return false;
}

bool LoopbackPeerUser(int fd, uid_t& uid) {
    sockaddr_storage ours{};
    sockaddr_storage theirs{};
    socklen_t oursSize = sizeof ours;
    socklen_t theirsSize = sizeof theirs;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &oursSize) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsSize) != 0) {
        return false;
    }
    UnmapV4(ours);
    UnmapV4(theirs);
    if (ours.ss_family != theirs.ss_family || (ours.ss_family != AF_INET && ours.ss_family != AF_INET6))
        return false;
    // The peer's own socket is the line whose local address is our remote one.
    std::ifstream in(ours.ss_family == AF_INET ? "/proc/self/net/tcp" : "/proc/self/net/tcp6");
    std::stringstream table;
    table << in.rdbuf();
    return in.is_open() && UserInSocketTable(table.str(), TableAddress(theirs), TableAddress(ours), uid);
}

void UseAccessRules(pappl_system_t* system, const std::string& authFile) {
    g_authFile = authFile;
    // A named admin group (that names none of the machine's groups) tells the
    // callback an administrator's check from a printing one.
    papplSystemSetAdminGroup(system, "none");
    papplSystemSetAuthCallback(system, "Basic", CheckAccess, nullptr);
}

}  // namespace app
