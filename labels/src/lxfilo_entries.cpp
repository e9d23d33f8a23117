// The only file of the shared code that looks into the process's libraries: the
// extra entries of lxfilo, found by name with dlsym or GetProcAddress.
#include "labels/lxfilo_entries.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include "lxfilo.h"

namespace labels {

namespace {

#if defined(_WIN32)
void* Lxfilo(bool load) {
    HMODULE module = GetModuleHandleA("lxfilo.dll");
    if (module == nullptr && load) module = LoadLibraryA("lxfilo.dll");
    return reinterpret_cast<void*>(module);
}

void* Entry(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
// The library opens lxfilo by this bare name; an lxfilo already loaded with
// that SONAME is the one it uses. The handle stays open for the process.
void* Lxfilo(bool load) {
    void* handle = dlopen("liblxfilo.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr && load) handle = dlopen("liblxfilo.so", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

void* Entry(void* library, const char* name) { return dlsym(library, name); }
#endif

template <typename Function>
Function Find(void* library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(Entry(library, name)));
}

}  // namespace

LxfiloAnswer LastOpenFailure(int& kind, std::string& reason) {
    void* library = Lxfilo(false);
    if (library == nullptr) return LxfiloAnswer::NotLoaded;
    const auto entry = Find<lxfilo_open_failure_fn>(library, LXFILO_OPEN_FAILURE_ENTRY);
    if (entry == nullptr) return LxfiloAnswer::NoEntry;
    std::vector<char> text(4096, '\0');
    kind = entry(text.data(), static_cast<unsigned>(text.size()));
    reason = text.data();
    return LxfiloAnswer::Answered;
}

LxfiloAnswer UsbPrinterList(std::string& list) {
    void* library = Lxfilo(true);
    if (library == nullptr) return LxfiloAnswer::NotLoaded;
    const auto entry = Find<lxfilo_usb_printers_fn>(library, LXFILO_USB_PRINTERS_ENTRY);
    if (entry == nullptr) return LxfiloAnswer::NoEntry;
    std::vector<char> text(4096, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const unsigned length = entry(text.data(), static_cast<unsigned>(text.size()));
        if (length < text.size()) break;
        text.assign(length + 1, '\0');  // the list grew: ask again with room for all of it
    }
    list = text.data();
    return LxfiloAnswer::Answered;
}

std::vector<UsbPrinter> ParseUsbPrinterList(const std::string& list) {
    std::vector<UsbPrinter> printers;
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        printers.push_back(
            {line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return printers;
}

std::string UserName() {
#if defined(_WIN32)
    const char* name = std::getenv("USERNAME");
    return name != nullptr ? name : "";
#else
    if (const passwd* entry = getpwuid(geteuid())) return entry->pw_name;
    const char* name = std::getenv("USER");
    return name != nullptr ? name : "";
#endif
}

}  // namespace labels
