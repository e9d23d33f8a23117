#include "state/state_files.h"

#include <fstream>

namespace app {

namespace {

std::string g_stateDir;

std::string FileNameOf(const std::string& printerName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : printerName) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

void SetStateDir(const std::string& folder) { g_stateDir = folder; }
const std::string& StateDir() { return g_stateDir; }

void RecordServerPort(int port) {
    std::ofstream(g_stateDir + "/server-port", std::ios::trunc) << port << "\n";
}

int RecordedServerPort() {
    std::ifstream in(g_stateDir + "/server-port");
    int port = 0;
    return in >> port && port > 0 && port < 65536 ? port : 0;
}

std::string PresetPath(const std::string& stateDir, const std::string& printerName) {
    return stateDir + "/" + FileNameOf(printerName) + ".rfid-preset";
}

std::string SerialPath(const std::string& stateDir, const std::string& printerName) {
    return stateDir + "/" + FileNameOf(printerName) + ".rfid-serial";
}

std::string JournalPath(const std::string& stateDir, const std::string& printerName) {
    return stateDir + "/" + FileNameOf(printerName) + ".tag-history.csv";
}

}  // namespace app
