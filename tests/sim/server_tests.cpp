// zizire-printer-sim: the server loop in a thread, and the program itself
// (help text, --once, SIGTERM), reached through lxfilo's socket names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lxfilo.h"
#include "server.h"
#include "sim_test_util.h"

using namespace simtest;

namespace {

// Drives the simulated printer over real sockets, either as RunServer in a thread of the test
// process or as the built program in a child process. ServerThread owns the loop with its stop
// pipe and log; Spawn, ReadLine, ReadAll and WaitFor handle a child's start, output and end. The
// host side goes through lxfilo's one connection, which lxfilo_ordinal_3 must open before Write
// and Read can use it, or through RawClient where a test needs two clients at once. Tests that
// look for a closing line in the log first stop the server or wait for the child, so that the line
// has been written.
unsigned char g_block[20];

// A short write counts as a failure, so a test never goes on to wait for the answer to half a
// command.
bool Write(const Bytes& bytes) {
    unsigned written = 0;
    return lxfilo_ordinal_4(bytes.data(), static_cast<unsigned>(bytes.size()), &written, 5000) != 0 &&
           written == bytes.size();
}

// The call's result is ignored because running out of time with fewer bytes is a normal outcome
// here. The buffer is cut to the count received, and callers judge by its size; received starts at
// 0, so a call that delivers nothing gives an empty result.
Bytes Read(unsigned size, unsigned timeoutMs) {
    Bytes buffer(size);
    unsigned received = 0;
    lxfilo_ordinal_5(buffer.data(), size, &received, timeoutMs);
    buffer.resize(received);
    return buffer;
}

// A stream that several threads may write to.
class LockedLog : public std::stringbuf {
public:
    // Copies the text under the lock, so a test can look at the log while the server thread is
    // still writing to it.
    std::string Text() {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return str();
    }

protected:
    int sync() override { return 0; }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return std::stringbuf::overflow(c);
    }

private:
    // Recursive because std::stringbuf::xsputn may call the virtual overflow on the same object
    // while xsputn here already holds the lock; a plain mutex would then deadlock.
    std::recursive_mutex m_mutex;
};

// The server loop on a unix socket in a temporary folder, in a thread; its
// label files, when asked for, in that folder's "labels".
class ServerThread {
public:
    explicit ServerThread(const std::string& options, bool once = false, bool files = false,
                          std::uint64_t rate = 0, bool replaceClients = false)
        : m_log(&m_buffer) {
        // The socket lies in this object's own temporary folder, so servers of different tests
        // cannot meet on one path.
        m_config.unixPath = m_dir.File("printer.sock");
        m_config.once = once;
        m_config.rate = rate;
        m_config.replaceClients = replaceClients;
        std::string error;
        EXPECT_TRUE(zizire_sim::ParseOptions(options, m_config.options, error)) << error;
        // Set after ParseOptions so that it replaces whatever folder the option text or the
        // defaults gave; an empty string means no files.
        m_config.options.outDir = files ? m_dir.File("labels") : std::string();
        // The server loop gets the read end as its stop signal, and Stop() writes one byte to the
        // other end.
        EXPECT_EQ(pipe(m_stop), 0);
        // Started in the constructor's body, when the members declared after m_thread exist too;
        // the thread uses the mutex and m_served among them.
        m_thread = std::thread([this] {
            m_status = zizire_sim::RunServer(m_config, m_stop[0], m_log, [this](const std::string& served) {
                std::lock_guard<std::mutex> lock(m_readyMutex);
                m_served = served;
            });
        });
        // Waits up to 300 x 10 ms = 3 s for the server to report its name, so that tests can
        // connect as soon as the constructor returns. If the time runs out Served() stays empty.
        for (int i = 0; i < 300 && Served().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ServerThread() { Stop(); }
    // May be called more than once: after the join the thread is no longer joinable, so a later
    // call, such as the destructor's, only returns the stored status.
    int Stop() {
        if (m_thread.joinable()) {
            const char byte = 1;
            EXPECT_EQ(write(m_stop[1], &byte, 1), 1);
            // The join comes before the two closes because the loop may use the read end until it
            // returns. That also keeps the write above valid when the loop has already ended by
            // itself.
            m_thread.join();
            close(m_stop[0]);
            close(m_stop[1]);
        }
        return m_status;
    }
    std::string Served() {
        std::lock_guard<std::mutex> lock(m_readyMutex);
        return m_served;
    }
    std::string Log() { return m_buffer.Text(); }
    std::string Path() const { return m_config.unixPath; }
    // The file can only be expected when the server was made with files set.
    std::string Manifest() const { return m_dir.File("labels/manifest.json"); }

private:
    TempDir m_dir;
    zizire_sim::ServerConfig m_config;
    LockedLog m_buffer;
    // Must stay declared after m_buffer, whose address it takes when it is constructed.
    std::ostream m_log;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_readyMutex;
    std::string m_served;
    // Written by the server thread without a lock, so it may be read only after the join in
    // Stop().
    int m_status = -1;
};

// Reads until end of file, which comes when the last write end of the pipe is closed, or until
// read fails. After ReadLine the descriptor no longer blocks, so an empty pipe ends the loop too;
// call it then only once the child has ended.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// A client of the server's socket of its own, beside lxfilo's one connection.
class RawClient {
public:
    explicit RawClient(const std::string& path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf keeps the path within sun_path and always ends it with a zero byte.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { Close(); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool Connected() const { return m_connected; }
    bool Send(const Bytes& bytes) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error instead
        // of a SIGPIPE, which would end the whole test process.
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives within timeoutMs, up to size bytes; closed is set when the
    // server closed the connection.
    Bytes Receive(size_t size, int timeoutMs, bool* closed = nullptr) {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t buffer[256];
            // Never asks for more than is still missing, so bytes beyond size stay in the socket
            // for the next call. MSG_DONTWAIT keeps recv from blocking past the deadline.
            const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, size - got.size()), MSG_DONTWAIT);
            if (n == 0) {
                if (closed != nullptr) *closed = true;
                break;
            }
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
            else std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        // Marks the descriptor as gone, so the destructor does nothing after an explicit Close().
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Nothing is released on destruction: the test closes out and reaps pid through WaitFor.
struct Child {
    pid_t pid = -1;
    int out = -1;  // standard output, or standard error when asked
};

Child Spawn(const std::vector<std::string>& args, bool captureStderr) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        // Only the chosen stream goes into the pipe; the other one stays that of the test process.
        dup2(pipeFds[1], captureStderr ? 2 : 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        std::string program = ZIZIRE_SIM_SERVER_PATH;
        argv.push_back(program.data());
        // execv wants pointers to writable characters, so the arguments are copied into strings
        // that live until the call.
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream flushing that
        // the child inherited from the test process, and 127 shows up in WaitFor as the status.
        _exit(127);
    }
    // The parent must give up its own write end, or ReadAll would never see end of file after the
    // child has gone.
    close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

// Waits at most timeoutMs for the child; its exit status, or -1 (then killed).
int WaitFor(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status = 0;
        // WNOHANG makes this a poll every 10 ms. A child ended by a signal gives 128 plus its
        // number, so one that dies of SIGTERM (15) gives 143 and cannot be taken for a clean exit
        // with 0.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // Collects the killed child as well, so that no zombie is left behind.
    waitpid(pid, nullptr, 0);
    return -1;
}

// Takes one byte at a time so that nothing after the newline is consumed and a later ReadAll still
// gets it. When the time runs out it returns the part of the line that has come. The descriptor
// stays non-blocking afterwards.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return line;
}

}  // namespace

TEST(SimServerArgs, ParsesTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
    };
    // The rows cover both ways of giving a value, "--name value" and "--name=value", and printer
    // options given as bare key=value words. 99999 fails because a port ends at 65535, and an
    // empty list because neither socket was named.
    const Case cases[] = {
        {{"--unix", "/tmp/x.sock"}, true},
        {{"--tcp", "9100", "--once", "--tape=12", "tags", "3"}, false},  // a bare word
        {{"--tcp", "127.0.0.1:0", "--tape", "12", "tags=3", "--sim", "sim:media=none"}, true},
        {{"--tcp", "[::1]:9100"}, true},
        {{}, false},
        {{"--unix", "/tmp/x.sock", "--tcp", "9100"}, false},
        {{"--tcp", "99999"}, false},
        {{"--tcp", "host:"}, false},
        {{"--unix"}, false},
        {{"--unix", "/tmp/x", "--colour=red"}, false},
        {{"--unix", "/tmp/x", "--tape=wide"}, false},
        {{"--help"}, true},
        {{"--unix", "/tmp/x", "--rate", "35000000"}, true},
        {{"--unix", "/tmp/x", "--rate=fast"}, false},
        {{"--unix", "/tmp/x", "--rate", "999"}, false},
        {{"--unix", "/tmp/x", "--rate", "-5"}, false},
        {{"--unix", "/tmp/x", "--rate"}, false},
        {{"--unix", "/tmp/x", "--clients", "replace"}, true},
        {{"--unix", "/tmp/x", "--clients=one"}, true},
        {{"--unix", "/tmp/x", "--clients", "many"}, false},
        {{"--unix", "/tmp/x", "--out", "/etc/passwd/labels"}, false},  // an output folder that cannot be made
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"zizire-printer-sim"};
        // The parser is given a main-style argument list, so the program's name has to come first.
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        zizire_sim::ServerConfig config;
        std::string error;
        EXPECT_EQ(zizire_sim::ParseServerArgs(static_cast<int>(argv.size()), argv.data(), config, error),
                  c.ok)
            << (c.args.empty() ? "(none)" : c.args[0]) << " " << error;
    }
    const char* argv[] = {"zizire-printer-sim", "--tcp", "127.0.0.1:0", "--tape", "12", "tags=3", "--sim",
                          "media=none"};
    zizire_sim::ServerConfig config;
    std::string error;
    // The 8 counts all entries of argv, the program's name included; it has to change with the
    // list.
    ASSERT_TRUE(zizire_sim::ParseServerArgs(8, argv, config, error));
    EXPECT_EQ(config.tcpPort, 0);
    EXPECT_EQ(config.options.tapeWidth, 12);
    EXPECT_EQ(config.options.tagCount, 3);
    EXPECT_EQ(config.options.mediaType, 0);
}

TEST(SimServer, ServesThePrinterAndLogsEveryCommandDecoded) {
    ServerThread server("uids=E004010000000001/E004010000000002");
    ASSERT_EQ(server.Served(), "unix:" + server.Path());
    ASSERT_NE(lxfilo_ordinal_3(server.Served().c_str(), g_block), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    EXPECT_EQ(Read(32, 2000).size(), 32u);
    ASSERT_TRUE(Write(Frame('A', Unaddressed(0x35, {}))));
    EXPECT_EQ(
        Read(7 + 18, 2000),
        ModuleReply('A', 0x00, Cat(Wire(MakeUid("E004010000000001")), Wire(MakeUid("E004010000000002")))));
    // Mask(0x0F) sets bits 0 to 3, which the log reports as blocks 0-3. The reply is again 25
    // bytes long, since four blocks of 4 bytes take the same 16 bytes as the two UIDs before.
    ASSERT_TRUE(Write(Frame('A', Addressed(0x31, Mask(0x0F), MakeUid("E004010000000002")))));
    EXPECT_EQ(Read(7 + 18, 2000).size(), 25u);
    // Stopping first joins the thread, so the "stopped" line is in the log when it is read.
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    for (const char* line :
         {"listening on unix:", "connection opened", "status request", "RFID A: inventory (2 tags) -> 0x00",
          "RFID A: read blocks 0-3 of E0 04 01 00 00 00 00 02 -> 0x00", "stopped"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // The server removes its socket file when it ends.
    EXPECT_FALSE(std::filesystem::exists(server.Path()));
}

TEST(SimServer, SplitReplyAndDelayCostRealTime) {
    ServerThread server("fault=split,split_at=5,split_delay=150");
    ASSERT_NE(lxfilo_ordinal_3(server.Served().c_str(), g_block), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    // The first 5 bytes come at once and the rest 150 ms later, so a read of 60 ms ends between
    // the two parts; the next read gets the other 32 - 5 = 27.
    EXPECT_EQ(Read(32, 60).size(), 5u);
    EXPECT_EQ(Read(27, 1000).size(), 27u);
}

TEST(SimServer, DroppedConnectionInThePrintJobAndReconnect) {
    ServerThread server("fault=drop");
    ASSERT_NE(lxfilo_ordinal_3(server.Served().c_str(), g_block), 0);
    // Initialise, two blank columns, then the print command, at which the fault cuts the
    // connection instead of sending statuses.
    ASSERT_TRUE(Write(Hex("1B 40 5A 5A 0C")));
    EXPECT_TRUE(Read(32, 1000).empty());
    unsigned written = 0;
    // A write may still succeed before lxfilo notices the close, so the loop tries up to 50 times
    // until one fails.
    for (int i = 0; i < 50 && lxfilo_ordinal_4(kStatusRequest.data(), 3, &written, 100) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The failure has to last: the connection does not come back until the name is opened again
    // below.
    EXPECT_EQ(lxfilo_ordinal_4(kStatusRequest.data(), 3, &written, 100), 0);
    ASSERT_NE(lxfilo_ordinal_3(server.Served().c_str(), g_block), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    EXPECT_EQ(Read(32, 2000).size(), 32u);
    server.Stop();
    EXPECT_NE(server.Log().find("connection dropped (fault)"), std::string::npos) << server.Log();
}

TEST(SimServer, TheManifestKeepsEveryLabelAcrossConnections) {
    ServerThread server("", false, true);
    for (int connection = 0; connection < 3; ++connection) {
        SCOPED_TRACE(connection);
        ASSERT_NE(lxfilo_ordinal_3(server.Served().c_str(), g_block), 0);
        // After the initialise, two blank columns end with 0x0B and one more with 0x0C, which
        // makes the two labels.
        ASSERT_TRUE(Write(Hex("1B 40 5A 5A 0B 5A 0C")));  // two labels
        ASSERT_EQ(Read(96, 2000).size(), 96u);
    }
    EXPECT_EQ(server.Stop(), 0);
    std::ifstream in(server.Manifest());
    // With exceptions off, a parse error gives a discarded value, which the next check reports.
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(manifest.is_discarded());
    ASSERT_EQ(manifest["labels"].size(), 6u);
    // Three connections of two labels give the numbers 1 to 6, so the count does not start again
    // with a new connection.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(manifest["labels"][i]["number"], i + 1);
}

TEST(SimServer, ASecondClientWaitsUntilTheFirstEndsOrReplacesItWhenAskedTo) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "--clients replace" : "--clients one");
        ServerThread server("", false, false, 0, replace);
        RawClient first(server.Path());
        ASSERT_TRUE(first.Connected());
        ASSERT_TRUE(first.Send(kStatusRequest));
        ASSERT_EQ(first.Receive(32, 2000).size(), 32u);
        // The second connects and asks; the first's print job then follows.
        RawClient second(server.Path());
        ASSERT_TRUE(second.Connected());
        ASSERT_TRUE(second.Send(kStatusRequest));
        if (replace) {
            EXPECT_EQ(second.Receive(32, 2000).size(), 32u);
            bool closed = false;
            // An empty result alone could also mean that the time ran out; closed tells that the
            // server ended the connection.
            EXPECT_TRUE(first.Receive(1, 2000, &closed).empty());
            EXPECT_TRUE(closed);
            continue;
        }
        EXPECT_TRUE(second.Receive(1, 300).empty());
        ASSERT_TRUE(first.Send(Hex("1B 40 5A 5A 0C")));
        EXPECT_EQ(first.Receive(96, 2000).size(), 96u);  // the job's statuses go to the first only
        EXPECT_TRUE(second.Receive(1, 200).empty());
        // Only now does the server turn to the second client, whose request has been waiting since
        // it was sent.
        first.Close();
        EXPECT_EQ(second.Receive(32, 2000).size(), 32u);
        EXPECT_TRUE(second.Receive(1, 200).empty());  // its own reply, nothing of the first's
        server.Stop();
        const std::string log = server.Log();
        EXPECT_EQ(log.find("replaced"), std::string::npos) << log;
        EXPECT_NE(log.find("connection closed by the host"), std::string::npos) << log;
    }
}

TEST(SimServer, RateHoldsTheBytesUntilTheirTimeOnTheBusHasPassed) {
    constexpr std::uint64_t kRate = 1000000;
    ServerThread server("", false, false, kRate);
    ASSERT_NE(lxfilo_ordinal_3(server.Served().c_str(), g_block), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    EXPECT_EQ(Read(32, 2000).size(), 32u);
    // 300,000 blank columns and the print command: the job's statuses cannot
    // come before 0.3 s have passed.
    Bytes job(300000, 'Z');
    job.push_back(0x0C);
    // The clock starts before the write because the time spent sending is part of what the rate
    // limits.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Write(job));
    const Bytes replies = Read(96, 10000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(replies.size(), 96u);
    // The job is 300,001 bytes, so at 1,000,000 bytes a second the replies may come after 0.300001
    // s at the earliest. There is no check for an upper limit apart from the read's 10 s.
    EXPECT_GE(std::chrono::duration<double>(elapsed).count(), static_cast<double>(job.size()) / kRate);
    server.Stop();
    EXPECT_NE(server.Log().find("taking at most 1000000 bytes a second"), std::string::npos);
    EXPECT_NE(server.Log().find("print with feed (0x0C): label 1, 300000 columns"), std::string::npos)
        << server.Log();
}

TEST(SimServerProgram, HelpDocumentsEveryOption) {
    Child child = Spawn({"--help"}, false);
    // The output is drained before the wait, since a child that fills the pipe would block and
    // never exit.
    const std::string text = ReadAll(child.out);
    close(child.out);
    EXPECT_EQ(WaitFor(child.pid, 5000), 0);
    EXPECT_EQ(text, zizire_sim::ServerUsage());
    // Both tables end with a row whose key or name is null. The two leading spaces in the search
    // text keep a key from matching as the tail of a longer word.
    for (const zizire_sim::OptionInfo* row = zizire_sim::OptionTable(); row->key != nullptr; ++row) {
        EXPECT_NE(text.find(std::string("  ") + row->key + "="), std::string::npos) << row->key;
    }
    for (const zizire_sim::Condition* row = zizire_sim::ConditionTable(); row->name != nullptr; ++row) {
        EXPECT_NE(text.find(std::string("  ") + row->name + " ("), std::string::npos) << row->name;
    }
    for (const char* flag :
         {"--unix PATH", "--tcp [HOST:]PORT", "--once", "--clients one|replace", "--help"}) {
        EXPECT_NE(text.find(flag), std::string::npos) << flag;
    }
}

TEST(SimServerProgram, BadCommandLineExitsWithStatus2) {
    Child child = Spawn({"--tcp", "nonsense"}, true);
    const std::string text = ReadAll(child.out);
    close(child.out);
    EXPECT_EQ(WaitFor(child.pid, 5000), 2);
    EXPECT_NE(text.find("bad --tcp address"), std::string::npos) << text;
}

TEST(SimServerProgram, OnceExitsAfterTheFirstConnectionCloses) {
    TempDir dir;
    const std::string path = dir.File("once.sock");
    Child child = Spawn({"--unix", path, "--once", "--tape=18"}, true);
    // The line appears once the server listens, so connecting after it cannot come too early.
    const std::string first = ReadLine(child.out, 5000);
    EXPECT_NE(first.find("listening on unix:" + path), std::string::npos) << first;
    ASSERT_NE(lxfilo_ordinal_3(("unix:" + path).c_str(), g_block), 0);
    ASSERT_TRUE(Write(kStatusRequest));
    const Bytes status = Read(32, 2000);
    ASSERT_EQ(status.size(), 32u);
    // Byte 10 of the status carries the tape width, here the 18 from --tape=18.
    EXPECT_EQ(status[10], 18);
    ASSERT_NE(lxfilo_ordinal_3("sim:out=none", g_block), 0);  // closes the socket connection
    EXPECT_EQ(WaitFor(child.pid, 5000), 0);
    close(child.out);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SimServerProgram, SigtermStopsItCleanlyOnTcp) {
    Child child = Spawn({"--tcp", "127.0.0.1:0"}, true);
    const std::string first = ReadLine(child.out, 5000);
    const size_t at = first.find("listening on tcp:127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << first;
    // Port 0 lets the system choose a free port, so the real one is taken from the log. The rest
    // of the line from "tcp:" on is used unchanged as the name to open, so nothing may follow the
    // address there.
    const std::string name = first.substr(first.find("tcp:"));
    ASSERT_NE(lxfilo_ordinal_3(name.c_str(), g_block), 0);
    ASSERT_TRUE(Write(Hex("55 08 31 00 09 00")));
    const Bytes info = Read(9, 2000);
    EXPECT_EQ(std::string(info.begin(), info.end()).substr(0, 8), "ZZSIM1.0");
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    // Status 0 shows that the program handled the signal; dying of it would give 143.
    EXPECT_EQ(WaitFor(child.pid, 5000), 0);
    const std::string log = ReadAll(child.out);
    EXPECT_NE(log.find("device information request"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    close(child.out);
}

TEST(SimServerProgram, ReadmeCarriesTheUsageText) {
    std::ifstream in(ZIZIRE_SIM_README);
    ASSERT_TRUE(in.good()) << ZIZIRE_SIM_README;
    std::stringstream text;
    text << in.rdbuf();
    // The usage text must stand in the readme word for word, so a change to ServerUsage() needs
    // the same change there.
    EXPECT_NE(text.str().find(zizire_sim::ServerUsage()), std::string::npos)
        << "sim/README.md does not hold the text of zizire-printer-sim --help";
}
