// The user at the other end of a loopback connection, found in the kernel's
// socket tables, and which operations count as printing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "state/access.h"

namespace {

TEST(Access, TheTableLineWithBothAddressesGivesItsUser) {
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 100\n"
        "   1: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 101\n"
        "   2: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 65534        0 102\n";
    const struct {
        const char* local;
        const char* remote;
        bool found;
        uid_t uid;
    } cases[] = {
        {"0100007F:D431", "0100007F:1F90", true, 65534},  // the client's own socket
        {"0100007F:1F90", "0100007F:D431", true, 0},      // the server's end of it
        {"0100007F:D432", "0100007F:1F90", false, 0},     // another port
        {"0100007F:1F90", "00000000:0000", true, 0},      // the listener
        {"local_address", "rem_address", false, 0},       // the header is no socket
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " " + c.remote);
        uid_t uid = 12345;
        EXPECT_EQ(app::UserInSocketTable(table, c.local, c.remote, uid), c.found);
        if (c.found) {
            EXPECT_EQ(uid, c.uid);
        }
    }
}

// A real connection on loopback: the accepted socket's peer is this process.
void ExpectPeerIsThisProcess(int family) {
    const int listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == AF_INET) {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        size = sizeof in;
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_addr = in6addr_loopback;
        size = sizeof in6;
    }
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        ::close(listener);
        GTEST_SKIP() << "no loopback address of family " << family;
    }
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), size), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    uid_t uid = 12345;
    EXPECT_TRUE(app::LoopbackPeerUser(accepted, uid));
    EXPECT_EQ(uid, ::geteuid());
    // A socket that is not connected has no peer.
    EXPECT_FALSE(app::LoopbackPeerUser(listener, uid));
    ::close(accepted);
    ::close(client);
    ::close(listener);
}

TEST(Access, TheUserOfALoopbackPeerIsFoundForIPv4) { ExpectPeerIsThisProcess(AF_INET); }
TEST(Access, TheUserOfALoopbackPeerIsFoundForIPv6) { ExpectPeerIsThisProcess(AF_INET6); }

TEST(Access, PrintingIsJobsAndTheirEventsNotPrintersOrTheSystem) {
    for (ipp_op_t op : {IPP_OP_PRINT_JOB, IPP_OP_CREATE_JOB, IPP_OP_SEND_DOCUMENT, IPP_OP_CANCEL_JOB,
                        IPP_OP_GET_JOBS, IPP_OP_GET_JOB_ATTRIBUTES, IPP_OP_VALIDATE_JOB})
        EXPECT_TRUE(app::IsPrintingOperation(op)) << ippOpString(op);
    for (ipp_op_t op : {IPP_OP_CREATE_PRINTER, IPP_OP_DELETE_PRINTER, IPP_OP_CANCEL_JOBS,
                        IPP_OP_PAUSE_PRINTER, IPP_OP_DISABLE_PRINTER, IPP_OP_SET_PRINTER_ATTRIBUTES,
                        IPP_OP_SHUTDOWN_ALL_PRINTERS, IPP_OP_CANCEL_CURRENT_JOB, IPP_OP_CUPS_NONE})
        EXPECT_FALSE(app::IsPrintingOperation(op)) << ippOpString(op);
}

}  // namespace
