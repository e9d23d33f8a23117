#include "device_id.h"

#include <algorithm>
#include <cctype>

namespace lxfilo {

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ModelOf(const std::string& deviceId) {
    size_t start = 0;
    while (start < deviceId.size()) {
        size_t end = deviceId.find(';', start);
        if (end == std::string::npos) end = deviceId.size();
        const std::string field = deviceId.substr(start, end - start);
        const size_t colon = field.find(':');
        if (colon != std::string::npos) {
            const std::string key = Trimmed(field.substr(0, colon));
            if (SameIgnoringCase(key, "MDL") || SameIgnoringCase(key, "MODEL"))
                return Trimmed(field.substr(colon + 1));
        }
        start = end + 1;
    }
    return std::string();
}

std::string DeviceIdFromReport(const unsigned char* bytes, size_t size) {
    if (bytes == nullptr) return std::string();
    size_t begin = 0;
    size_t end = size;
    if (size >= 2) {
        const size_t length = (static_cast<size_t>(bytes[0]) << 8) | bytes[1];
        // A length byte pair is never text of an ID: its first byte is below
        // a blank for any ID under 8 KB.
        if (length >= 2 && length <= size && bytes[0] < 0x20) {
            begin = 2;
            end = length;
        }
    }
    std::string id(reinterpret_cast<const char*>(bytes) + begin, end - begin);
    const size_t zero = id.find('\0');
    if (zero != std::string::npos) id.resize(zero);
    return id;
}

std::string NoModelReason(const std::string& model, const std::vector<FoundPrinter>& found,
                          const std::string& whereLooked) {
    std::string others;
    for (const FoundPrinter& printer : found)
        others += (others.empty() ? "" : ", ") + (printer.model.empty() ? "no model" : printer.model) +
                  " at " + printer.where;
    return "no USB printer of model \"" + model + "\"; " +
           (others.empty() ? "no USB printers found" + whereLooked : "found: " + others);
}

}  // namespace lxfilo
