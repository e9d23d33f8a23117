// What the simulated printer leaves on disk: a PNG per label, the manifest of
// the labels, and the state file of the tags in the field.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "stb_image_write.h"
#include "zizire_sim/printer.h"

namespace zizire_sim {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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

std::string Reason() { return std::error_code(errno, std::generic_category()).message(); }

std::FILE* OpenFile(const fs::path& path, bool update) {
#if defined(_WIN32)
    return _wfopen(path.c_str(), update ? L"r+b" : L"wb");
#else
    return std::fopen(path.c_str(), update ? "r+b" : "wb");
#endif
}

// Flushes the file's buffer and asks the system to put its bytes on the disk.
bool FlushAndSync(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
#if defined(_WIN32)
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// Puts a rename into the folder on the disk too (POSIX; Windows keeps it
// with the file). A file system that cannot sync a folder says EINVAL.
bool SyncFolder(const fs::path& folder, std::string& error) {
#if defined(_WIN32)
    (void)folder;
    (void)error;
    return true;
#else
    const std::string name = folder.empty() ? std::string(".") : folder.string();
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY);
    bool synced = fd >= 0 && (fsync(fd) == 0 || errno == EINVAL);
    if (!synced) error = "cannot sync its folder: " + Reason();
    if (fd >= 0 && close(fd) != 0 && synced) {
        error = "cannot sync its folder: " + Reason();
        synced = false;
    }
    return synced;
#endif
}

// Writes bytes into a file beside path, syncs it and renames it over path, so
// that a reader never sees half a file and a crash leaves either file whole.
// Every step is checked; on failure the file beside is taken away, path is
// left as it was and error says why.
bool ReplaceFile(const fs::path& path, const std::string& bytes, std::string& error) {
    const fs::path temporary = path.string() + ".tmp";
    std::FILE* file = OpenFile(temporary, false);
    if (file == nullptr) {
        error = Reason();
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && FlushAndSync(file);
    if (!written) error = Reason();
    if (std::fclose(file) != 0 && written) {
        error = Reason();
        written = false;
    }
    std::error_code code;
    if (written) {
        fs::rename(temporary, path, code);
        if (!code) return SyncFolder(path.parent_path(), error);
        error = "cannot rename " + temporary.filename().string() + " to it: " + code.message();
    }
    fs::remove(temporary, code);
    return false;
}

// Appends at offset `at`, in place of the bytes there up to the end, which
// must equal `end`: more is written, flushed and synced. When the file is not
// as expected nothing is written and error stays empty; a failed write puts
// the old end back, so that the file is as it was.
bool ReplaceEnd(const fs::path& path, std::uintmax_t at, const std::string& end, const std::string& more,
                std::string& error) {
    std::FILE* file = OpenFile(path, true);
    if (file == nullptr) return false;
    const long offset = static_cast<long>(at);
    std::string found(end.size(), '\0');
    bool written = false;
    const bool asLeft = std::fseek(file, offset, SEEK_SET) == 0 &&
                        std::fread(&found[0], 1, found.size(), file) == found.size() && found == end;
    if (asLeft) {
        written = std::fseek(file, offset, SEEK_SET) == 0 &&
                  std::fwrite(more.data(), 1, more.size(), file) == more.size() && FlushAndSync(file);
        if (!written) error = Reason();
    }
    if (std::fclose(file) != 0 && written) {
        error = Reason();
        written = false;
    }
    if (!written && !error.empty()) {
        if (std::FILE* again = OpenFile(path, true)) {
            if (std::fseek(again, offset, SEEK_SET) == 0) std::fwrite(end.data(), 1, end.size(), again);
            std::fclose(again);
        }
        std::error_code code;
        fs::resize_file(path, at + end.size(), code);
    }
    return written;
}

// The folder that holds path or would hold it once made: path itself when it
// is there, else its nearest ancestor that is.
fs::path NearestExisting(const fs::path& path) {
    std::error_code error;
    fs::path at = path;
    while (!at.empty() && !fs::exists(at, error)) {
        const fs::path parent = at.parent_path();
        if (parent == at) break;
        at = parent;
    }
    return at.empty() ? fs::path(".") : at;
}

// The manifest as nlohmann-json writes {"labels": [...], "printer": ...}
// with an indent of 2, built one label's entry at a time.
const char kManifestHead[] = "{\n  \"labels\": [\n";

std::string ManifestTail() { return "\n  ],\n  \"printer\": " + json(Printer::kDeviceInfo).dump() + "\n}\n"; }

std::string ManifestEntry(const Label& label) {
    json entry{{"number", label.number},
               {"png", label.png.empty() ? json(nullptr) : json(label.png)},
               {"columns", label.columns},
               {"height", label.height},
               {"first_dot", label.firstDot},
               {"tape_width", label.tapeWidth},
               {"print_command", label.printCommand}};
    entry["tag"] = label.hasTag ? TagToJson(label.tag) : json(nullptr);
    std::string text = "    ";
    for (const char c : entry.dump(2)) {
        text += c;
        if (c == '\n') text += "    ";
    }
    return text;
}

// The file that a state file's name stands for: a symbolic link is followed
// to its target (through further links), so that the link stays and the
// target is what is read and replaced. False when a link leads nowhere
// within 40 steps.
bool FollowLinks(const fs::path& path, fs::path& target) {
    target = path;
    std::error_code code;
    for (int step = 0; step < 40; ++step) {
        if (!fs::is_symlink(target, code)) return true;
        const fs::path to = fs::read_symlink(target, code);
        if (code) return false;
        target = to.is_absolute() ? to : target.parent_path() / to;
    }
    return false;
}

std::string ReadText(const fs::path& path, bool& readable) {
    std::ifstream in(path, std::ios::binary);
    readable = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// The highest number of a label-NNNN.png in folder, 0 when there is none.
int HighestPictureNumber(const fs::path& folder) {
    int highest = 0;
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        const size_t digits = name.size() - std::min(name.size(), sizeof "label-.png" - 1);
        if (digits == 0 || digits > 9 || name.compare(0, 6, "label-") != 0 ||
            name.compare(name.size() - 4, 4, ".png") != 0)
            continue;
        const std::string number = name.substr(6, digits);
        if (number.find_first_not_of("0123456789") == std::string::npos)
            highest = std::max(highest, std::stoi(number));
    }
    return highest;
}

bool LabelFromJson(const json& j, Label& label) {
    if (!j.is_object() || !j.contains("number") || !j["number"].is_number_integer()) return false;
    label.number = j["number"].get<int>();
    label.png = j.value("png", json(nullptr)).is_string() ? j["png"].get<std::string>() : std::string();
    label.columns = j.value("columns", 0);
    label.height = j.value("height", 0);
    label.firstDot = j.value("first_dot", 0);
    label.tapeWidth = j.value("tape_width", 0);
    label.printCommand = j.value("print_command", std::uint8_t{0});
    label.hasTag = j.contains("tag") && j["tag"].is_object();
    return !label.hasTag || TagFromJson(j["tag"], label.tag);
}

// The labels of the manifest as the simulator wrote it; false when text is
// not such a manifest.
bool ParseManifest(const std::string& text, std::vector<Label>& labels) {
    const json manifest = json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object() || !manifest.contains("labels") ||
        !manifest["labels"].is_array())
        return false;
    for (const json& j : manifest["labels"]) {
        Label label;
        if (!LabelFromJson(j, label)) return false;
        labels.push_back(label);
    }
    return true;
}

// A manifest already in the output folder is continued; one that is not the
// simulator's is refused rather than overwritten.
bool CheckManifest(const fs::path& folder, std::string& error) {
    const fs::path path = folder / "manifest.json";
    std::error_code code;
    if (!fs::exists(path, code)) return true;
    bool readable = false;
    const std::string text = ReadText(path, readable);
    std::vector<Label> labels;
    if (readable && (text.empty() || ParseManifest(text, labels))) return true;
    error = "the output folder " + folder.string() + " holds a manifest.json that is not the simulator's" +
            " (it is left as it is: remove it, or name another folder)";
    return false;
}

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

}  // namespace

bool CheckOutputFolder(const Options& options, std::string& error) {
    if (options.outDir.empty()) return CheckStateFile(options, error);
    const fs::path folder = options.outDir;
    const fs::path existing = NearestExisting(folder);
    std::error_code code;
    const bool made = existing != folder;  // the folder is made at the first label
    if (!fs::is_directory(existing, code)) {
        error = "the output folder " + folder.string() + " cannot be made: " + existing.string() +
                " is not a folder";
        return false;
    }
    // A file can be made there exactly when a folder can: make one and take it away again.
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path probe =
        existing / (".zizire-write-check-" + std::to_string(ticks) + "-" + std::to_string(++counter));
    if (!fs::create_directory(probe, code)) {
        error = std::string(made ? "the output folder " + folder.string() + " cannot be made in " +
                                       existing.string()
                                 : "the output folder " + folder.string() + " cannot be written") +
                ": " + (code ? code.message() : std::string("a file of that name is in the way"));
        return false;
    }
    fs::remove(probe, code);
    if (!made && !CheckManifest(folder, error)) return false;
    return CheckStateFile(options, error);
}

std::string Printer::ManifestPath() const {
    if (m_options.outDir.empty()) return std::string();
    return (fs::path(m_options.outDir) / "manifest.json").string();
}

bool Printer::WriteLabelPicture(Label& label) {
    if (m_options.outDir.empty() || label.columns == 0 || label.height == 0) return true;
    std::error_code error;
    fs::create_directories(m_options.outDir, error);
    char name[32];
    std::snprintf(name, sizeof name, "label-%04d.png", label.number);
    const std::vector<std::uint8_t> grey = m_raster.Render(label.firstDot, label.height);
    const fs::path path = fs::path(m_options.outDir) / name;
    std::string png;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    std::string failure = "the picture could not be encoded";
    if (stbi_write_png_to_func(append, &png, label.columns, label.height, 1, grey.data(), label.columns) !=
            0 &&
        ReplaceFile(path, png, failure)) {
        label.png = name;
        return true;
    }
    Note("cannot write " + path.string() + ": " + failure);
    return false;
}

bool Printer::WriteManifest(const Label& label) {
    if (m_options.outDir.empty()) return true;
    std::error_code error;
    fs::create_directories(m_options.outDir, error);
    const std::string path = ManifestPath();
    const std::string tail = ManifestTail();
    const std::string entry = ManifestEntry(label);
    // Each later label takes the place of the closing lines of the manifest
    // as this printer left it, so that no label needs to be held for it.
    std::string failure;
    if (!m_manifestBehind && m_manifestSize > tail.size() && fs::file_size(path, error) == m_manifestSize &&
        !error) {
        if (ReplaceEnd(path, m_manifestSize - tail.size(), tail, ",\n" + entry + tail, failure)) {
            m_manifestSize += entry.size() + 2;
            return true;
        }
    }
    // The first label, a manifest that someone else changed or removed, or
    // one that a label could not be added to: a new one, with the labels
    // still held.
    std::string text = kManifestHead;
    if (m_manifestSize != 0 || m_manifestBehind) {
        if (!failure.empty()) {
            Note("cannot write " + path + ": " + failure);
        } else if (!m_manifestBehind) {
            Note("manifest.json was changed or removed: it lists the last " +
                 std::to_string(m_labels.size() + 1) + " labels only");
        }
        for (const Label& kept : m_labels) text += ManifestEntry(kept) + ",\n";
    }
    text += entry + tail;
    failure.clear();
    m_manifestBehind = !ReplaceFile(path, text, failure);
    m_manifestSize = m_manifestBehind ? 0 : text.size();
    if (m_manifestBehind) Note("cannot write " + path + ": " + failure);
    return !m_manifestBehind;
}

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

void Printer::ResumeLabels() {
    if (m_options.outDir.empty()) return;
    const fs::path folder = m_options.outDir;
    const std::string path = ManifestPath();
    bool readable = false;
    const std::string text = ReadText(path, readable);
    std::vector<Label> labels;
    if (readable && ParseManifest(text, labels) && !labels.empty()) {
        for (const Label& label : labels) m_labelCount = std::max(m_labelCount, label.number);
        const size_t first = labels.size() > kKeptLabels ? labels.size() - kKeptLabels : 0;
        m_labels.assign(labels.begin() + static_cast<std::ptrdiff_t>(first), labels.end());
        m_manifestSize = text.size();
    }
    // Pictures of labels that the manifest does not list yet keep their
    // numbers too.
    m_labelCount = std::max(m_labelCount, HighestPictureNumber(folder));
}

}  // namespace zizire_sim
