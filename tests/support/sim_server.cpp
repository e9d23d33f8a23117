#include "sim_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {
namespace {

constexpr int kPollMs = 5;
constexpr int kWaitMs = 5000;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

SimServer::SimServer(const std::string& program, const std::string& options,
                     const std::vector<std::string>& serverArgs)
    : m_dir("zizire-server-"),
      m_socket(m_dir.File("printer.sock")),
      m_log(m_dir.File("server.log")),
      m_name("unix:" + m_socket) {
    std::vector<std::string> args = {program, "--unix", m_socket, "--sim", options};
    args.insert(args.end(), serverArgs.begin(), serverArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    m_pid = pid;
    for (int waited = 0; waited < kWaitMs && !m_ready; waited += kPollMs) {
        if (Log().find("listening on unix:") != std::string::npos) {
            m_ready = true;
        } else {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {  // it gave up: nothing left to stop
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
    }
}

SimServer::~SimServer() { Stop(); }

std::string SimServer::Log() const { return ReadFile(m_log); }

bool SimServer::Stop() {
    if (m_stopped) return m_stoppedCleanly;
    m_stopped = true;
    if (m_pid <= 0) return false;
    const pid_t pid = static_cast<pid_t>(m_pid);
    kill(pid, SIGTERM);
    int status = 0;
    bool exited = false;
    for (int waited = 0; waited < kWaitMs && !exited; waited += kPollMs) {
        if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    m_stoppedCleanly = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m_stoppedCleanly;
}

}  // namespace test_support
