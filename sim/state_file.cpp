// The state file of the tags in the field: the tags as JSON, the check of a
// state file before the printer runs, its lock (FILE.lock) and the printer's
// reading and writing of it.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#undef ReplaceFile  // the system's macro (ReplaceFileA/W) would rename disk::ReplaceFile
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "state_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "disk.h"

namespace zizire_sim {

namespace fs = std::filesystem;
using disk::FollowLinks;
using disk::ReadText;
using disk::ReplaceFile;
using nlohmann::json;

namespace {

std::string HexBytes(const std::uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

bool BytesFromHex(const std::string& text, std::uint8_t* out, size_t size) {
    if (text.size() != 2 * size) return false;
    for (size_t i = 0; i < size; ++i) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return false;
        out[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

}  // namespace

namespace state_file {

json TagToJson(const Tag& tag) {
    json locked = json::array();
    for (int b = 0; b < kBlockCount; ++b) {
        if (tag.lockedBlocks & (1u << b)) locked.push_back(b);
    }
    json j{{"uid", UidToText(tag.uid)},    {"memory", HexBytes(tag.memory.data(), tag.memory.size())},
           {"locked_blocks", locked},      {"afi", tag.afi},
           {"dsfid", tag.dsfid},           {"flag", tag.flag},
           {"afi_locked", tag.afiLocked},  {"dsfid_locked", tag.dsfidLocked},
           {"flag_locked", tag.flagLocked}};
    if (tag.refusesWrites) j["refuses_writes"] = true;
    if (tag.refusesLocks) j["refuses_locks"] = true;
    return j;
}

bool TagFromJson(const json& j, Tag& tag) {
    if (!j.is_object() || !UidFromText(j.value("uid", ""), tag.uid)) return false;
    if (!BytesFromHex(j.value("memory", std::string(2 * kMemorySize, '0')), tag.memory.data(), kMemorySize))
        return false;
    tag.lockedBlocks = 0;
    for (const json& b : j.value("locked_blocks", json::array())) {
        if (!b.is_number_integer() || b.get<int>() < 0 || b.get<int>() >= kBlockCount) return false;
        tag.lockedBlocks |= 1u << b.get<int>();
    }
    tag.afi = j.value("afi", std::uint8_t{0});
    tag.dsfid = j.value("dsfid", std::uint8_t{0});
    tag.flag = j.value("flag", std::uint8_t{0}) != 0 ? 1 : 0;
    tag.afiLocked = j.value("afi_locked", false);
    tag.dsfidLocked = j.value("dsfid_locked", false);
    tag.flagLocked = j.value("flag_locked", false);
    tag.refusesWrites = j.value("refuses_writes", false);
    tag.refusesLocks = j.value("refuses_locks", false);
    return true;
}

}  // namespace state_file

using state_file::TagFromJson;
using state_file::TagToJson;

namespace {

// The state file's tags and next serial; false when text is not the
// simulator's state.
bool ParseState(const std::string& text, std::vector<Tag>& field, unsigned& nextSerial) {
    const json state = json::parse(text, nullptr, false);
    if (state.is_discarded() || !state.is_object() || !state.contains("tags") || !state["tags"].is_array()) {
        return false;
    }
    field.clear();
    for (const json& j : state["tags"]) {
        Tag tag;
        if (!TagFromJson(j, tag)) return false;
        field.push_back(tag);
    }
    const json serial = state.value("next_serial", json(1u));
    if (!serial.is_number_unsigned()) return false;
    nextSerial = serial.get<unsigned>();
    return true;
}

// An exclusive lock on the file `path`.lock beside the state file, held
// while this printer reads the state, runs the host's commands on it and
// writes it back, so that two processes on one state file take turns and
// neither loses the other's changes. Without a lock file (a folder that
// cannot take one) the printer goes on unlocked; its writes then say why.
class StateLock {
public:
    explicit StateLock(const fs::path& path) {
        const fs::path name = path.string() + ".lock";
#if defined(_WIN32)
        m_handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) return;
        OVERLAPPED at{};
        if (!LockFileEx(m_handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
            CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
        }
#else
        m_fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) return;
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            close(m_fd);
            m_fd = -1;
            return;
        }
#endif
    }
    ~StateLock() {
#if defined(_WIN32)
        if (m_handle != INVALID_HANDLE_VALUE) {
            OVERLAPPED at{};
            UnlockFileEx(m_handle, 0, 1, 0, &at);
            CloseHandle(m_handle);
        }
#else
        if (m_fd >= 0) close(m_fd);  // closing lets go of the lock
#endif
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
#if defined(_WIN32)
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

}  // namespace

namespace state_file {

// A state file is the simulator's JSON, an empty file or none yet (then its
// folder is there); anything else is refused rather than overwritten.
bool CheckStateFile(const Options& options, std::string& error) {
    if (options.stateFile.empty()) return true;
    fs::path target;
    if (!FollowLinks(options.stateFile, target)) {
        error = "the state file " + options.stateFile + " is a symbolic link that leads nowhere";
        return false;
    }
    std::error_code code;
    const fs::file_status status = fs::status(target, code);
    if (!fs::exists(status)) {
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        if (fs::is_directory(folder, code)) return true;
        error = "the state file " + options.stateFile + " cannot be made: " + folder.string() +
                " is not a folder";
        return false;
    }
    bool readable = false;
    const std::string text = fs::is_regular_file(status) ? ReadText(target, readable) : std::string();
    std::vector<Tag> field;
    unsigned serial = 0;
    if (readable && (text.empty() || ParseState(text, field, serial))) return true;
    error = "the state file " + options.stateFile +
            (readable ? std::string(" is not the simulator's (a JSON object of \"next_serial\" and \"tags\")")
                      : std::string(" cannot be read")) +
            "; it is left as it is";
    return false;
}

}  // namespace state_file

std::string Printer::StateText() const {
    json tags = json::array();
    for (const Tag& tag : m_field) tags.push_back(TagToJson(tag));
    return json{{"next_serial", m_nextSerial}, {"tags", tags}}.dump(2) + "\n";
}

bool Printer::StoreState(std::string& error) {
    if (m_options.stateFile.empty()) return true;
    if (m_stateForeign) {
        error = "it is not the simulator's state file; it is left as it is";
        return false;
    }
    const std::string text = StateText();
    if (text == m_savedState) return true;
    fs::path target;
    if (!FollowLinks(m_options.stateFile, target)) {
        error = "it is a symbolic link that leads nowhere";
        return false;
    }
    if (!ReplaceFile(target, text, error)) return false;
    m_savedState = text;
    return true;
}

bool Printer::SaveState(std::string& error) {
    if (m_options.stateFile.empty()) return false;
    fs::path target;
    FollowLinks(m_options.stateFile, target);
    const StateLock lock(target);
    LoadState();
    return StoreState(error);
}

bool Printer::StateChanged() {
    std::string error;
    if (StoreState(error)) return true;
    Note("cannot write " + m_options.stateFile + ": " + error);
    return false;
}

bool Printer::LoadState() {
    if (m_options.stateFile.empty()) return false;
    fs::path target;
    if (!FollowLinks(m_options.stateFile, target)) return false;
    bool readable = false;
    const std::string text = ReadText(target, readable);
    if (!readable || text.empty()) return false;
    if (text == m_savedState) return true;
    std::vector<Tag> field;
    unsigned serial = 1;
    m_stateForeign = !ParseState(text, field, serial);
    if (m_stateForeign) return false;
    m_field = field;
    m_nextSerial = serial;
    m_savedState = text;
    m_printedInField = std::min(m_printedInField, m_field.empty() ? 0 : m_field.size() - 1);
    // The marks of refuse= and refuse_every= apply to the tags read too.
    for (size_t i = 0; i < m_field.size(); ++i) MarkRefusal(m_field[i], i == 0 ? m_labelCount + 1 : 0);
    return true;
}

void Printer::Feed(const std::uint8_t* data, size_t size) {
    if (m_options.stateFile.empty()) {
        FeedCommands(data, size);
        return;
    }
    // The state file is what holds the tags: read again (another process
    // may have changed it), changed by the commands and written back, all
    // under its lock.
    fs::path target;
    FollowLinks(m_options.stateFile, target);
    const StateLock lock(target);
    LoadState();
    FeedCommands(data, size);
}

}  // namespace zizire_sim
