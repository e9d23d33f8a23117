// What the simulated printer leaves on disk: a PNG per label, the manifest of
// the labels, and the state file of the tags in the field.
#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

}  // namespace

bool CheckOutputFolder(const Options& options, std::string& error) {
    if (options.outDir.empty()) return true;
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
    return true;
}

std::string Printer::ManifestPath() const {
    if (m_options.outDir.empty()) return std::string();
    return (fs::path(m_options.outDir) / "manifest.json").string();
}

void Printer::WriteLabelPicture(Label& label) {
    if (m_options.outDir.empty() || label.columns == 0 || label.height == 0) return;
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
    } else {
        Note("cannot write " + path.string() + ": " + failure);
    }
}

void Printer::WriteManifest(const Label& label) {
    if (m_options.outDir.empty()) return;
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
            return;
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
}

bool Printer::SaveState(std::string& error) const {
    if (m_options.stateFile.empty()) return false;
    json tags = json::array();
    for (const Tag& tag : m_field) tags.push_back(TagToJson(tag));
    json state{{"next_serial", m_nextSerial}, {"tags", tags}};
    return ReplaceFile(m_options.stateFile, state.dump(2) + "\n", error);
}

void Printer::StateChanged() {
    std::string error;
    if (!SaveState(error) && !error.empty()) Note("cannot write " + m_options.stateFile + ": " + error);
}

bool Printer::LoadState() {
    if (m_options.stateFile.empty()) return false;
    std::ifstream in(m_options.stateFile, std::ios::binary);
    if (!in) return false;
    const json state = json::parse(in, nullptr, false);
    if (state.is_discarded() || !state.is_object() || !state.contains("tags") || !state["tags"].is_array()) {
        return false;
    }
    std::vector<Tag> field;
    for (const json& j : state["tags"]) {
        Tag tag;
        if (!TagFromJson(j, tag)) return false;
        field.push_back(tag);
    }
    m_field = field;
    m_nextSerial = state.value("next_serial", 1u);
    return true;
}

}  // namespace zizire_sim
