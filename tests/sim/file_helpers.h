// Helpers of the tests of what the simulated printer leaves on disk: a file's
// text, the names in a folder, the log and the statuses of a failed write,
// and (POSIX) a limit on the size of files that makes writes fail.
#ifndef ZIZIRE_SIM_FILE_HELPERS_H
#define ZIZIRE_SIM_FILE_HELPERS_H

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printer_helpers.h"

namespace simtest {

inline bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#if !defined(_WIN32)
// The job's statuses end with an error status (status type 2).
inline bool EndsWithError(const Bytes& replies) {
    return replies.size() >= 32 && replies[replies.size() - 32 + 18] == 2;
}

inline bool AnyLogLineStartsWith(const zizire_sim::Printer& printer, const std::string& start) {
    for (const std::string& line : printer.Log()) {
        if (StartsWith(line, start)) return true;
    }
    return false;
}

// While it lives, no file of this process may grow beyond `bytes`: a write
// past that fails (EFBIG) as a write to a full disk does, and SIGXFSZ is
// ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
};
#endif

}  // namespace simtest

#endif  // ZIZIRE_SIM_FILE_HELPERS_H
