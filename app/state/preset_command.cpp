#include "state/preset_command.h"

#include <cstdio>
#include <cstring>

#include "state/rfid_preset.h"
#include "state/state_files.h"

namespace app {

namespace {

struct Parsed {
    bool options = false;
    std::string printer;
    std::vector<std::pair<std::string, std::string>> settings;  // rfid-preset-* only
};

Parsed Parse(const std::vector<char*>& args) {
    Parsed p;
    if (args.size() < 2 || args[1] == nullptr || std::strcmp(args[1], "options") != 0) return p;
    p.options = true;
    for (size_t i = 2; i < args.size() && args[i] != nullptr; ++i) {
        const std::string arg = args[i];
        std::string value;
        bool isOption = false;
        if ((arg == "-d" || arg == "-o") && i + 1 < args.size() && args[i + 1] != nullptr) {
            value = args[++i];
            isOption = arg == "-o";
            if (!isOption) p.printer = value;
        } else if (arg.size() > 2 && arg.compare(0, 2, "-d") == 0) {
            p.printer = arg.substr(2);
        } else if (arg.size() > 2 && arg.compare(0, 2, "-o") == 0) {
            value = arg.substr(2);
            isOption = true;
        }
        if (!isOption) continue;
        const size_t equals = value.find('=');
        const std::string name = value.substr(0, equals);
        if (name.compare(0, 12, "rfid-preset-") != 0 && name != kUsedTag) continue;
        std::string setting = equals == std::string::npos ? std::string() : value.substr(equals + 1);
        // Quoted as the other subcommands' -o values are: -o "name='a b'".
        if (setting.size() >= 2 && (setting.front() == '\'' || setting.front() == '"') &&
            setting.back() == setting.front()) {
            setting = setting.substr(1, setting.size() - 2);
        }
        p.settings.emplace_back(name, setting);
    }
    return p;
}

void Show(const std::string& printer, const Preset& preset) {
    std::printf("RFID preset of %s (for jobs without rfid-tag-* attributes)%s:\n", printer.c_str(),
                preset.Active() ? "" : ", not set: jobs without tag attributes get the printer's defaults");
    for (const char* name : kPresetSettings)
        std::printf("  %s=%s\n", name, PresetValue(preset, name).c_str());
    long long next = 0;
    std::string error;
    if (SerialCounter(SerialPath(StateDir(), printer)).Peek(preset.serialStart, next, error)) {
        std::printf("  next {serial} number: %lld\n", next);
    }
}

}  // namespace

bool IsPresetCommand(const std::vector<char*>& args) {
    const Parsed p = Parse(args);
    return p.options && !p.settings.empty();
}

int PresetCommand(const std::vector<char*>& args) {
    const Parsed p = Parse(args);
    if (p.printer.empty()) {
        std::fprintf(stderr, "zizire-printer-app options: give the printer: -d PRINTER\n");
        return 1;
    }
    const std::string path = PresetPath(StateDir(), p.printer);
    Preset preset;
    std::string error;
    if (!LoadPreset(path, preset, error)) {
        std::fprintf(stderr, "zizire-printer-app options: %s\n", error.c_str());
        return 1;
    }
    for (const auto& [name, value] : p.settings) {
        if (!SetPresetValue(preset, name, value, error)) {
            std::fprintf(stderr, "zizire-printer-app options: %s; the preset is left as it was\n",
                         error.c_str());
            return 1;
        }
    }
    if (!SavePreset(path, preset, error)) {
        std::fprintf(stderr, "zizire-printer-app options: %s\n", error.c_str());
        return 1;
    }
    Show(p.printer, preset);
    return 0;
}

void ShowPresetAfterOptions(const std::vector<char*>& args) {
    const Parsed p = Parse(args);
    if (!p.options || p.printer.empty()) return;
    Preset preset;
    std::string error;
    if (!LoadPreset(PresetPath(StateDir(), p.printer), preset, error)) {
        std::fprintf(stderr, "zizire-printer-app options: %s\n", error.c_str());
        return;
    }
    std::printf("\n");
    Show(p.printer, preset);
}

}  // namespace app
