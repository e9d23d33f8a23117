// The platform layer for Windows: the system's ANSI code page, Sleep, the
// automation interface's counted strings, and lxfilo.dll by ordinal.
#include "platform/platform.h"

#include <windows.h>
#include <oleauto.h>

#include <new>

namespace platform {

// Two passes: the first call only measures, the second fills out. On false, out is empty; a
// character with no ANSI equivalent becomes the code page's default character and is no failure.
bool WideToAnsi(const wchar_t* text, std::size_t length, std::string& out) {
    out.clear();
    // WideCharToMultiByte fails on a length of 0, so without this an empty text would be reported
    // as an error.
    if (length == 0) return true;
    const int wideLength = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_ACP, 0, text, wideLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    // Straight into out, whose capacity the caller may reuse.
    out.resize(static_cast<std::size_t>(size));
    if (WideCharToMultiByte(CP_ACP, 0, text, wideLength, &out[0], size, nullptr, nullptr) != size) {
        out.clear();
        return false;
    }
    return true;
}

// An empty result means either empty input or a failed conversion; the caller cannot tell which.
std::wstring AnsiToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, &out[0], size);
    return out;
}

void SleepMs(unsigned milliseconds) { ::Sleep(milliseconds); }

void SystemString::Assign(const wchar_t* text, std::size_t length) {
    // The copy is made before the old string is freed, so text may point into the current value,
    // and a failed allocation leaves that value in place.
    BSTR copy = ::SysAllocStringLen(text, static_cast<UINT>(length));
    if (copy == nullptr) throw std::bad_alloc();
    Free();
    m_text = copy;
}

void SystemString::Free() {
    if (m_text != nullptr) ::SysFreeString(m_text);
    // With the pointer cleared, a second Free does nothing.
    m_text = nullptr;
}

namespace {

using OpenEntry = int(WINAPI*)(const char*, void*);
using WriteEntry = int(WINAPI*)(const void*, unsigned, unsigned*, unsigned);
using ReadEntry = int(WINAPI*)(void*, unsigned, unsigned*, unsigned);
using PurgeEntry = int(WINAPI*)();

// Null until LoadLxfilo fills them. The thunks call them unchecked, which holds because the entry
// table is handed out only once all four are set.
OpenEntry g_open;
WriteEntry g_write;
ReadEntry g_read;
PurgeEntry g_purge;

// Thunks from the portable entry table to lxfilo's WINAPI entries.
int OpenThunk(const char* name, void* block) { return g_open(name, block); }
int WriteThunk(const void* data, unsigned size, unsigned* written, unsigned timeoutMs) {
    return g_write(data, size, written, timeoutMs);
}
int ReadThunk(void* buffer, unsigned size, unsigned* received, unsigned timeoutMs) {
    return g_read(buffer, size, received, timeoutMs);
}
int PurgeThunk() { return g_purge(); }

template <typename Entry>
Entry ByOrdinal(HMODULE module, WORD ordinal) {
    // The ordinal travels in the low word of the name pointer; an ordinal the library does not
    // export gives null.
    return reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

}  // namespace

// A failed load is tried again on the next call; after a success the module stays loaded and the
// same table is returned.
const LxfiloEntries* LoadLxfilo() {
    static const LxfiloEntries entries{OpenThunk, WriteThunk, ReadThunk, PurgeThunk};
    static bool loaded = false;
    if (loaded) return &entries;

    HMODULE module = LoadLibraryA("lxfilo.dll");
    if (module == nullptr) return nullptr;
    g_open = ByOrdinal<OpenEntry>(module, 3);
    g_write = ByOrdinal<WriteEntry>(module, 4);
    g_read = ByOrdinal<ReadEntry>(module, 5);
    g_purge = ByOrdinal<PurgeEntry>(module, 6);
    // All or nothing: if ordinal 6 alone is missing, the library is unloaded and the caller gets
    // null.
    if (!g_open || !g_write || !g_read || !g_purge) {
        FreeLibrary(module);
        return nullptr;
    }
    loaded = true;
    return &entries;
}

}  // namespace platform
