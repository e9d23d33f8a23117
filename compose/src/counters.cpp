// Counters kept on disk. The file is a small JSON object:
//   {"zizire_counters": 1, "counters": {"serial": {"next": 43, "period": "2026-12-24"}}}
// Next() takes an exclusive lock on PATH.lock, reads the file afresh, counts
// on, and writes the file through (a synced temporary file renamed over it,
// then the folder synced) before the number is handed out.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "labels/files.h"
#include "zizire_compose.h"

namespace compose {
namespace {

// Eighteen digits: a counter never passes this.
constexpr long long kLargestNumber = 999999999999999999LL;

std::string Period(const std::string& reset, std::time_t now) {
    if (reset == "never") return "";
    if (now == 0) now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    const char* format = reset == "daily" ? "%Y-%m-%d" : reset == "monthly" ? "%Y-%m" : "%Y";
    char text[32];
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

class FileLock {
public:
    explicit FileLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (m_fd < 0) throw Error(SystemError("cannot open the counters' lock file", path));
        if (::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            throw Error(SystemError("cannot lock", path));
        }
    }
    ~FileLock() {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

}  // namespace

std::string FormatCounter(const CounterSpec& spec, long long number) {
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < spec.width) {
        digits.insert(0, static_cast<size_t>(spec.width) - digits.size(), '0');
    }
    return digits;
}

CounterFile::CounterFile(std::string path) : m_path(std::move(path)) {
    // The file is replaced by rename, so an open either finds a whole file or
    // none; only "none" means a fresh set of counters. Asking whether the file
    // exists after a failed open would race with another process creating it.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;
        throw Error(SystemError("cannot read the counters file", m_path));
    }
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string message = SystemError("cannot read the counters file", m_path);
            ::close(fd);
            throw Error(message);
        }
        if (n == 0) break;
        text.append(block, static_cast<size_t>(n));
    }
    ::close(fd);
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.value("zizire_counters", 0) != 1 ||
        !doc.contains("counters") || !doc["counters"].is_object()) {
        throw Error(m_path + " is not a counters file (it is left as it is)");
    }
    for (const auto& [name, state] : doc["counters"].items()) {
        if (!state.is_object() || !state.contains("next") || !state["next"].is_number_integer() ||
            !state.value("period", nlohmann::json("")).is_string()) {
            throw Error(m_path + ": the counter \"" + name +
                        "\" is not a counter's state (it is left as it is)");
        }
        m_states[name] = State{state["next"].get<long long>(), state.value("period", std::string())};
    }
}

long long CounterFile::NextNumber(const CounterSpec& spec, const std::string& period) const {
    const auto it = m_states.find(spec.name);
    if (it == m_states.end() || it->second.period != period) return spec.start;
    return it->second.next < spec.start ? spec.start : it->second.next;
}

std::string CounterFile::Peek(const CounterSpec& spec, std::time_t now) const {
    return FormatCounter(spec, NextNumber(spec, Period(spec.reset, now)));
}

std::string CounterFile::Next(const CounterSpec& spec, std::time_t now) {
    FileLock lock(m_path + ".lock");
    // Another process may have counted on since this object read the file.
    *this = CounterFile(m_path);
    const std::string period = Period(spec.reset, now);
    const long long number = NextNumber(spec, period);
    if (number > kLargestNumber - spec.step) {
        throw Error("the counter \"" + spec.name + "\" in " + m_path + " has run out of numbers");
    }
    m_states[spec.name] = State{number + spec.step, period};
    Save();
    return FormatCounter(spec, number);
}

void CounterFile::Save() const {
    nlohmann::json doc = {{"zizire_counters", 1}, {"counters", nlohmann::json::object()}};
    for (const auto& [name, state] : m_states) {
        doc["counters"][name] = {{"next", state.next}, {"period", state.period}};
    }
    std::string error;
    if (!labels::AtomicReplace(m_path, doc.dump(2) + "\n", 0644, error))
        throw Error("the counters file: " + error);
}

void TakeCounters(const Template& tmpl, CounterFile& counters, Values& values, std::time_t now) {
    for (const Placeholder& p : tmpl.Placeholders()) {
        if (p.kind != PlaceholderKind::Counter) continue;
        for (const CounterSpec& spec : tmpl.Counters()) {
            if (spec.name == p.name) values[p.name] = counters.Next(spec, now);
        }
    }
}

}  // namespace compose
