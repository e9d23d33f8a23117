// The platform layer for systems other than Windows: Windows-1252 as the ANSI
// code page, so that texts written to a tag on one system read back the same
// on the other; our own counted strings; lxfilo through dlopen.
#include "platform/platform.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

namespace platform {
namespace {

// Windows-1252 bytes 0x80 to 0x9F. The five bytes the code page leaves
// undefined map to the C1 control of the same value, as Windows does.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
constexpr char kDefaultChar = '?';

char EncodeCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    const auto* end = std::end(kCp1252High);
    const auto* found = std::find(std::begin(kCp1252High), end, c);
    if (found == end) return kDefaultChar;
    return static_cast<char>(0x80 + (found - std::begin(kCp1252High)));
}

// Every byte of the code page and its character, for a lookup per byte.
struct Cp1252Decoder {
    wchar_t table[256];
    constexpr Cp1252Decoder() : table() {
        for (int b = 0; b < 256; ++b) {
            table[b] = (b >= 0x80 && b <= 0x9F) ? static_cast<wchar_t>(kCp1252High[b - 0x80])
                                                : static_cast<wchar_t>(b);
        }
    }
};
constexpr Cp1252Decoder kDecoder;

wchar_t DecodeCp1252(unsigned char b) { return kDecoder.table[b]; }

}  // namespace

bool WideToAnsi(const wchar_t* text, std::size_t length, std::string& out) {
    out.resize(length);
    char* to = &out[0];
    for (std::size_t i = 0; i < length; ++i) to[i] = EncodeCp1252(static_cast<char32_t>(text[i]));
    return true;
}

std::wstring AnsiToWide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    wchar_t* to = &out[0];
    for (char c : text) *to++ = DecodeCp1252(static_cast<unsigned char>(c));
    return out;
}

void SleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void SystemString::Assign(const wchar_t* text, std::size_t length) {
    auto* copy = new wchar_t[length + 1];
    if (length > 0) std::memcpy(copy, text, length * sizeof(wchar_t));
    copy[length] = L'\0';
    Free();
    m_text = copy;
}

void SystemString::Free() {
    delete[] m_text;
    m_text = nullptr;
}

const LxfiloEntries* LoadLxfilo() {
    static LxfiloEntries entries;
    static bool loaded = false;
    if (loaded) return &entries;

    // The bare name: a library with that SONAME that is already loaded is
    // reused, and libzizire's RUNPATH ($ORIGIN) finds the one installed beside it.
    void* handle = dlopen("liblxfilo.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    LxfiloEntries found{};
    found.open = reinterpret_cast<decltype(found.open)>(dlsym(handle, "lxfilo_ordinal_3"));
    found.write = reinterpret_cast<decltype(found.write)>(dlsym(handle, "lxfilo_ordinal_4"));
    found.read = reinterpret_cast<decltype(found.read)>(dlsym(handle, "lxfilo_ordinal_5"));
    found.purge = reinterpret_cast<decltype(found.purge)>(dlsym(handle, "lxfilo_ordinal_6"));
    if (!found.open || !found.write || !found.read || !found.purge) {
        dlclose(handle);
        return nullptr;
    }
    entries = found;
    loaded = true;
    return &entries;
}

}  // namespace platform
