#include "transport/lx_io.h"

#include <atomic>
#include <cwchar>
#include <string>

#include "platform/platform.h"
#include "transport/lxfilo_seam.h"

namespace {

// The block every channel of the process hands to lxfilo's open entry. Its
// content belongs to lxfilo; the library never reads or writes it.
unsigned char g_lxfiloBlock[20];

// The entries a test or fuzzer installed in place of the loaded lxfilo.
std::atomic<const platform::LxfiloEntries*> g_installedLxfilo{nullptr};

const platform::LxfiloEntries* Lxfilo() {
    const platform::LxfiloEntries* installed = g_installedLxfilo.load(std::memory_order_acquire);
    return installed != nullptr ? installed : platform::LoadLxfilo();
}

}  // namespace

namespace transport {

void InstallLxfilo(const platform::LxfiloEntries* entries) {
    g_installedLxfilo.store(entries, std::memory_order_release);
}

}  // namespace transport

bool CLxUsbIo::Open(const wchar_t* printerName) {
    if (printerName == nullptr) return false;
    std::string narrowName;
    if (!platform::WideToAnsi(printerName, std::wcslen(printerName), narrowName)) return false;
    const platform::LxfiloEntries* lxfilo = Lxfilo();
    if (lxfilo == nullptr) return false;
    const int opened = lxfilo->open(narrowName.c_str(), g_lxfiloBlock);
    // Whatever the printer sent before this connection is not ours to read.
    lxfilo->purge();
    return opened != 0;
}

bool CLxUsbIo::Close() { return true; }

bool CLxUsbIo::Read(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs) {
    const platform::LxfiloEntries* lxfilo = Lxfilo();
    return lxfilo != nullptr && lxfilo->read(buffer, size, received, timeoutMs) != 0;
}

bool CLxUsbIo::Write(const void* data, unsigned size, unsigned* written, unsigned timeoutMs) {
    const platform::LxfiloEntries* lxfilo = Lxfilo();
    return lxfilo != nullptr && lxfilo->write(data, size, written, timeoutMs) != 0;
}

bool CLxUsbIo::Purge() {
    const platform::LxfiloEntries* lxfilo = Lxfilo();
    if (lxfilo != nullptr) lxfilo->purge();
    return true;
}
