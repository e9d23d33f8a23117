// Which programs hold a device node open, as the system shows it: every
// /proc/PID/fd/N that leads to the same character device, named by
// /proc/PID/comm. Processes whose descriptors this user may not see are left
// out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "connection.h"

namespace lxfilo {

namespace {

namespace fs = std::filesystem;

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool HoldsDevice(const fs::path& descriptors, dev_t device) {
    std::error_code code;
    for (fs::directory_iterator it(descriptors, code); !code && it != fs::directory_iterator();
         it.increment(code)) {
        struct stat info {};
        if (stat(it->path().c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device)
            return true;
    }
    return false;
}

std::string CommandOf(const fs::path& process) {
    std::ifstream in(process / "comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? std::string("a program") : name;
}

}  // namespace

std::string NodeHolders(const std::string& path) {
    struct stat node {};
    if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::string();
    const fs::path proc = "/proc";
    std::vector<long> pids;
    std::error_code code;
    for (fs::directory_iterator it(proc, code); !code && it != fs::directory_iterator(); it.increment(code)) {
        const std::string entry = it->path().filename().string();
        if (AllDigits(entry) && HoldsDevice(it->path() / "fd", node.st_rdev))
            pids.push_back(std::stol(entry));
    }
    std::sort(pids.begin(), pids.end());
    std::string holders;
    for (long pid : pids) {
        holders += (holders.empty() ? "" : ", ") + CommandOf(proc / std::to_string(pid)) + " (pid " +
                   std::to_string(pid) + ")";
    }
    return holders;
}

}  // namespace lxfilo
