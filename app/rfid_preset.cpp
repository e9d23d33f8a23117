#include "rfid_preset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace app {

namespace {

constexpr int kMaxSerialWidth = 18;
constexpr long long kMaxSerial = 999999999999999999LL;
constexpr size_t kMaxTemplate = 1000;

const char* const kPlaceholders[] = {"serial", "job-name", "document-name", "page", "date"};

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoll(text);
    return value >= low && value <= high;
}

// Values in the preset file: one name=value a line, with %, CR and LF escaped.
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '%') out += "%25";
        else if (c == '\n') out += "%0A";
        else if (c == '\r') out += "%0D";
        else out += c;
    }
    return out;
}

std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            const std::string code = value.substr(i + 1, 2);
            if (code == "25") out += '%';
            else if (code == "0A") out += '\n';
            else if (code == "0D") out += '\r';
            else out += value.substr(i, 3);
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool WriteSynced(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = SystemError("cannot write", temporary);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    if (!ok) error = SystemError("cannot write", temporary);
    ::close(fd);
    if (!ok) return false;
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = SystemError("cannot replace", path);
        return false;
    }
    SyncFolderOf(path);
    return true;
}

// The counter file holds the next number to give, as decimal digits.
bool ReadNext(const std::string& path, long long& next, std::string& error) {
    next = 0;
    std::ifstream in(path);
    if (!in) {
        if (::access(path.c_str(), F_OK) == 0) {
            error = SystemError("cannot read the serial counter", path);
            return false;
        }
        return true;
    }
    std::string text;
    std::getline(in, text);
    if (!ParseNumber(text, 0, kMaxSerial + 1, next)) {
        error = "the serial counter " + path + " does not hold a number (it is left as it is)";
        return false;
    }
    return true;
}

class FileLock {
public:
    explicit FileLock(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640)) {
        m_locked = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
    }
    ~FileLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

// Calls each(name) for every placeholder and literal(text) for the text
// between them; false with a message on a brace that is not closed or an
// unknown name.
template <typename Literal, typename Each>
bool Scan(const std::string& text, Literal literal, Each each, std::string& error) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            plain += c;
            ++i;
            continue;
        }
        if (c == '}') {
            error = std::string(kPresetText) + " \"" + text + "\" has a } without its {: write }} for a brace";
            return false;
        }
        if (c != '{') {
            plain += c;
            continue;
        }
        const size_t end = text.find('}', i);
        if (end == std::string::npos) {
            error = std::string(kPresetText) + " \"" + text + "\" has a { without its }: write {{ for a brace";
            return false;
        }
        const std::string name = text.substr(i + 1, end - i - 1);
        bool known = false;
        for (const char* p : kPlaceholders) known = known || name == p;
        if (!known) {
            error = std::string(kPresetText) + " \"" + text + "\" has the placeholder {" + name +
                    "}, which is none of {serial}, {job-name}, {document-name}, {page}, {date}";
            return false;
        }
        literal(plain);
        plain.clear();
        if (!each(name)) return false;
        i = end;
    }
    literal(plain);
    return true;
}

}  // namespace

bool CheckTemplate(const std::string& text, std::string& error) {
    return Scan(text, [](const std::string&) {}, [](const std::string&) { return true; }, error);
}

bool SetPresetValue(Preset& preset, const std::string& name, const std::string& value, std::string& error) {
    const std::string what = name + " value \"" + value + "\"";
    if (name == kPresetText) {
        if (value.size() > kMaxTemplate) {
            error = name + " is longer than " + std::to_string(kMaxTemplate) + " bytes";
            return false;
        }
        if (!CheckTemplate(value, error)) return false;
        preset.text = value;
    } else if (name == kPresetLock) {
        // The lock is checked as a job's rfid-tag-lock is, with data of one block.
        TagAttributes probe;
        probe.hex = {true, {"00000000"}};
        probe.lock = {true, {value}};
        TagRequest request;
        std::string why;
        if (!TagRequest::Parse(probe, request, why)) {
            error = what + " is not none, written or a block range such as 0-3 within blocks 0 to 27";
            return false;
        }
        preset.lock = value.empty() ? "none" : value;
    } else if (name == kPresetSerialPrefix) {
        if (value.size() > 32) {
            error = what + " is longer than 32 bytes";
            return false;
        }
        if (!CheckTemplate(value, error) || value.find('{') != std::string::npos) {
            error = what + " holds a brace; the prefix is plain text";
            return false;
        }
        preset.serialPrefix = value;
    } else if (name == kPresetSerialWidth) {
        long long width = 0;
        if (!ParseNumber(value, 0, kMaxSerialWidth, width)) {
            error = what + " is not a number of digits from 0 to " + std::to_string(kMaxSerialWidth);
            return false;
        }
        preset.serialWidth = static_cast<int>(width);
    } else if (name == kPresetSerialStart) {
        long long start = 0;
        if (!ParseNumber(value, 0, kMaxSerial, start)) {
            error = what + " is not a number from 0 to " + std::to_string(kMaxSerial);
            return false;
        }
        preset.serialStart = start;
    } else {
        error = name + " is no setting of the RFID preset (" + kPresetText + ", " + kPresetLock + ", " +
                kPresetSerialPrefix + ", " + kPresetSerialWidth + ", " + kPresetSerialStart + ")";
        return false;
    }
    return true;
}

std::string PresetValue(const Preset& preset, const std::string& name) {
    if (name == kPresetText) return preset.text;
    if (name == kPresetLock) return preset.lock;
    if (name == kPresetSerialPrefix) return preset.serialPrefix;
    if (name == kPresetSerialWidth) return std::to_string(preset.serialWidth);
    if (name == kPresetSerialStart) return std::to_string(preset.serialStart);
    return std::string();
}

bool LoadPreset(const std::string& path, Preset& preset, std::string& error) {
    preset = Preset();
    std::ifstream in(path);
    if (!in) {
        if (::access(path.c_str(), F_OK) == 0) {
            error = SystemError("cannot read the RFID preset", path);
            return false;
        }
        return true;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string why;
        if (!SetPresetValue(preset, line.substr(0, equals), Unescape(line.substr(equals + 1)), why)) {
            error = "the RFID preset " + path + ": " + why;
            return false;
        }
    }
    return true;
}

bool SavePreset(const std::string& path, const Preset& preset, std::string& error) {
    std::string text;
    for (const char* name : kPresetSettings) text += std::string(name) + "=" + Escape(PresetValue(preset, name)) + "\n";
    return WriteSynced(path, text, error);
}

bool SerialCounter::Peek(long long start, long long& number, std::string& error) const {
    long long next = 0;
    if (!ReadNext(m_path, next, error)) return false;
    number = next < start ? start : next;
    return true;
}

bool SerialCounter::Take(long long start, long long& number, std::string& error) {
    FileLock lock(m_path + ".lock");
    if (!lock.Locked()) {
        error = SystemError("cannot lock the serial counter", m_path + ".lock");
        return false;
    }
    if (!Peek(start, number, error)) return false;
    if (number > kMaxSerial) {
        error = "the serial counter " + m_path + " has given every number up to " + std::to_string(kMaxSerial);
        return false;
    }
    return WriteSynced(m_path, std::to_string(number + 1) + "\n", error);
}

bool PresetAttributes(const Preset& preset, SerialCounter& serial, const PresetJob& job, int pages,
                      TagAttributes& attributes, std::string& error) {
    attributes = TagAttributes();
    if (!preset.Active()) return true;
    char date[16] = "";
    const std::time_t now = job.now != 0 ? job.now : std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    attributes.text.present = true;
    for (int page = 1; page <= pages; ++page) {
        std::string out;
        const bool ok = Scan(
            preset.text, [&](const std::string& plain) { out += plain; },
            [&](const std::string& name) {
                if (name == "serial") {
                    long long number = 0;
                    if (!serial.Take(preset.serialStart, number, error)) return false;
                    std::string digits = std::to_string(number);
                    if (static_cast<int>(digits.size()) < preset.serialWidth) {
                        digits.insert(0, static_cast<size_t>(preset.serialWidth) - digits.size(), '0');
                    }
                    out += preset.serialPrefix + digits;
                } else if (name == "job-name") {
                    out += job.jobName;
                } else if (name == "document-name") {
                    out += job.documentName;
                } else if (name == "page") {
                    out += std::to_string(page);
                } else {
                    out += date;
                }
                return true;
            },
            error);
        if (!ok) return false;
        attributes.text.values.push_back(out);
    }
    attributes.lock = {true, {preset.lock}};
    return true;
}

}  // namespace app
