// What our lxfilo tells beyond the four entries that the library uses: why
// the last open failed, and the USB printers it finds. Both are looked up by
// name at run time in the lxfilo of this process, since another lxfilo has
// only the four; nothing here links lxfilo.
#ifndef ZIZIRE_LABELS_LXFILO_ENTRIES_H
#define ZIZIRE_LABELS_LXFILO_ENTRIES_H

#include <string>
#include <vector>

namespace labels {

enum class LxfiloAnswer {
    NotLoaded,  // no lxfilo in the process (the library could not load it)
    NoEntry,    // an lxfilo without that entry
    Answered,
};

// The kind (an LXFILO_OPEN_* value) and reason of the last failed open, from
// the lxfilo that the library loaded.
LxfiloAnswer LastOpenFailure(int& kind, std::string& reason);

// The USB printers, one a line of node, model and access separated by tabs,
// from the lxfilo that the library would load (loaded now when it is not).
LxfiloAnswer UsbPrinterList(std::string& list);

struct UsbPrinter {
    std::string node;
    std::string model;
    std::string access;  // "yes", or why this user may not open the node
};
// The printers of such a list; a line without its three fields is passed over.
std::vector<UsbPrinter> ParseUsbPrinterList(const std::string& list);

// The name of the user that runs the process; empty when unknown.
std::string UserName();

}  // namespace labels

#endif
