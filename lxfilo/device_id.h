// IEEE 1284 device IDs and the printer-name matching that both platforms'
// USB printer lookups share: the model field of an ID, names compared
// without regard to case, and the reason given when no printer has a model.
#ifndef LXFILO_DEVICE_ID_H
#define LXFILO_DEVICE_ID_H

#include <string>
#include <vector>

namespace lxfilo {

// Text without the blanks, tabs and line ends around it.
std::string Trimmed(const std::string& text);

bool SameIgnoringCase(const std::string& a, const std::string& b);

// The model in a device ID such as "MFG:Maker;CMD:...;MDL:QD-620RF;CLS:PRINTER;"
// (the key may be spelled MODEL); empty when it has none.
std::string ModelOf(const std::string& deviceId);

// The ID as a printer reports it: two bytes of length, most significant
// first, counting themselves, then the text. The length is kept when it
// fits what arrived; an ID without a plausible length is taken whole (some
// drivers strip it). Zero bytes end the text.
std::string DeviceIdFromReport(const unsigned char* bytes, size_t size);

// A USB printer that a lookup found: where it is and the model of its ID
// ("" when it has none).
struct FoundPrinter {
    std::string where;
    std::string model;
};

// Why no printer of that model opens: the models found, in the order given;
// where says where they were looked for when none were found.
std::string NoModelReason(const std::string& model, const std::vector<FoundPrinter>& found,
                          const std::string& whereLooked);

}  // namespace lxfilo

#endif
