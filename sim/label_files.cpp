// The label files in the output folder: a PNG per label, the manifest that
// lists them (continued label by label, read again at the start), and the
// check of the output folder before the printer runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "disk.h"
#include "state_file.h"
#include "stb_image_write.h"
#include "zizire_sim/printer.h"

namespace zizire_sim {

namespace {

namespace fs = std::filesystem;
using disk::NearestExisting;
using disk::ReadText;
using disk::ReplaceEnd;
using disk::ReplaceFile;
using nlohmann::json;
using state_file::CheckStateFile;
using state_file::TagFromJson;
using state_file::TagToJson;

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
