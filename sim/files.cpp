// What the simulated printer leaves on disk: a PNG per label, the manifest of
// the labels, and the state file of the tags in the field.
#include <atomic>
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
    json j{{"uid", UidToText(tag.uid)},
           {"memory", HexBytes(tag.memory.data(), tag.memory.size())},
           {"locked_blocks", locked},
           {"afi", tag.afi},
           {"dsfid", tag.dsfid},
           {"flag", tag.flag},
           {"afi_locked", tag.afiLocked},
           {"dsfid_locked", tag.dsfidLocked},
           {"flag_locked", tag.flagLocked}};
    if (tag.refusesWrites) j["refuses_writes"] = true;
    if (tag.refusesLocks) j["refuses_locks"] = true;
    return j;
}

bool TagFromJson(const json& j, Tag& tag) {
    if (!j.is_object() || !UidFromText(j.value("uid", ""), tag.uid)) return false;
    if (!BytesFromHex(j.value("memory", std::string(2 * kMemorySize, '0')), tag.memory.data(), kMemorySize)) return false;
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

bool WriteText(const fs::path& path, const std::string& text) {
    // Write beside and rename, so that a reader never sees half a file.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        if (!out) return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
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

std::string ManifestTail() {
    return "\n  ],\n  \"printer\": " + json(Printer::kDeviceInfo).dump() + "\n}\n";
}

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
        error = "the output folder " + folder.string() + " cannot be made: " + existing.string() + " is not a folder";
        return false;
    }
    // A file can be made there exactly when a folder can: make one and take it away again.
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path probe =
        existing / (".zizire-write-check-" + std::to_string(ticks) + "-" + std::to_string(++counter));
    if (!fs::create_directory(probe, code)) {
        error = std::string(made ? "the output folder " + folder.string() + " cannot be made in " + existing.string()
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
    const std::string path = (fs::path(m_options.outDir) / name).string();
    if (stbi_write_png(path.c_str(), label.columns, label.height, 1, grey.data(), label.columns) != 0) {
        label.png = name;
    } else {
        Note(std::string("cannot write ") + path);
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
    if (m_manifestSize > tail.size() && fs::file_size(path, error) == m_manifestSize && !error) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const auto at = static_cast<std::streamoff>(m_manifestSize - tail.size());
        std::string end(tail.size(), '\0');
        if (file.seekg(at) && file.read(&end[0], static_cast<std::streamsize>(end.size())) && end == tail) {
            const std::string more = ",\n" + entry + tail;
            if (file.seekp(at) && file.write(more.data(), static_cast<std::streamsize>(more.size())) && file.flush()) {
                m_manifestSize += more.size() - tail.size();
                return;
            }
        }
    }
    // The first label, or a manifest that someone else changed or removed:
    // a new one, with the labels still held.
    std::string text = kManifestHead;
    if (m_manifestSize != 0) {
        Note("manifest.json was changed or removed: it lists the last " + std::to_string(m_labels.size() + 1) +
             " labels only");
        for (const Label& kept : m_labels) text += ManifestEntry(kept) + ",\n";
    }
    text += entry + tail;
    m_manifestSize = 0;
    if (WriteText(path, text)) m_manifestSize = text.size();
    else Note("cannot write " + path);
}

bool Printer::SaveState() const {
    if (m_options.stateFile.empty()) return false;
    json tags = json::array();
    for (const Tag& tag : m_field) tags.push_back(TagToJson(tag));
    json state{{"next_serial", m_nextSerial}, {"tags", tags}};
    return WriteText(m_options.stateFile, state.dump(2) + "\n");
}

void Printer::StateChanged() { SaveState(); }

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
