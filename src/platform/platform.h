// The platform layer: the only code that includes an operating system header.
// Windows: the system's ANSI code page, Sleep, SysAllocStringLen and
// LoadLibrary. Elsewhere: Windows-1252 built in, nanosleep, our own counted
// strings and dlopen.
#ifndef ZIZIRE_PLATFORM_H
#define ZIZIRE_PLATFORM_H

#include <cstddef>
#include <string>

namespace platform {

// Wide text to the ANSI code page; unrepresentable characters become the code
// page's default character ('?'). False when the conversion fails.
bool WideToAnsi(const wchar_t* text, std::size_t length, std::string& out);
// ANSI code page to wide text.
std::wstring AnsiToWide(const std::string& text);

void SleepMs(unsigned milliseconds);

// A counted system string owned by its holder (a BSTR on Windows), or null.
class SystemString {
public:
    SystemString() = default;
    ~SystemString() { Free(); }
    SystemString(const SystemString&) = delete;
    SystemString& operator=(const SystemString&) = delete;

    // Replaces the held string by a copy of text (length characters).
    void Assign(const wchar_t* text, std::size_t length);
    void Free();
    const wchar_t* Get() const { return m_text; }

private:
    wchar_t* m_text = nullptr;
};

// The four entries of lxfilo, by ordinal 3 to 6.
struct LxfiloEntries {
    int (*open)(const char* printerName, void* block);
    int (*write)(const void* data, unsigned size, unsigned* written, unsigned timeoutMs);
    int (*read)(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs);
    int (*purge)();
};

// Loads lxfilo at the first call and keeps it; null when the library cannot
// be loaded or lacks an entry (a later call tries again).
const LxfiloEntries* LoadLxfilo();

}  // namespace platform

#endif
