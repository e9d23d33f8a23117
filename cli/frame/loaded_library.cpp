// The only file of the tool besides main.cpp that includes an operating
// system header: it asks the loader which libzizire it loaded.
#include "frame/loaded_library.h"

#include <cctype>

#if defined(_WIN32)
#include <windows.h>

#include <vector>

#include "labels/text_codec.h"
#include "labels_names.h"
#else
#include <link.h>

#include <cstdlib>
#include <cstring>
#endif

namespace cli {

std::string VersionFromFileName(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::string();
    const std::string version = name.substr(prefix.size());
    int parts = 1;
    bool digitBefore = false;
    for (char c : version) {
        if (c == '.') {
            if (!digitBefore) return std::string();
            ++parts;
            digitBefore = false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digitBefore = true;
        } else {
            return std::string();
        }
    }
    return digitBefore && parts == 3 ? version : std::string();
}

#if defined(_WIN32)

LoadedLibrary FindLoadedLibrary() {
    LoadedLibrary found;
    HMODULE module = GetModuleHandleW(L"zizire.dll");
    if (module == nullptr) return found;
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return found;
        if (length < path.size()) break;
        if (path.size() >= 32768) return found;
        path.resize(path.size() * 2);
    }
    found.file = WideToUtf8(path.data());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.data(), &ignored);
    if (size == 0) return found;
    std::vector<unsigned char> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!GetFileVersionInfoW(path.data(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || info == nullptr ||
        infoSize < sizeof(VS_FIXEDFILEINFO)) {
        return found;
    }
    found.version = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
                    std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
                    std::to_string(HIWORD(info->dwFileVersionLS));
    found.source = "version resource";
    return found;
}

#else

namespace {

constexpr const char* kLibraryPrefix = "libzizire.so";

int VisitObject(struct dl_phdr_info* info, size_t, void* data) {
    const char* path = info->dlpi_name;
    if (path == nullptr || *path == '\0') return 0;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (std::strncmp(name, kLibraryPrefix, std::strlen(kLibraryPrefix)) != 0) return 0;
    *static_cast<std::string*>(data) = path;
    return 1;
}

}  // namespace

LoadedLibrary FindLoadedLibrary() {
    LoadedLibrary found;
    std::string loaded;
    dl_iterate_phdr(VisitObject, &loaded);
    if (loaded.empty()) return found;
    char* real = realpath(loaded.c_str(), nullptr);
    found.file = real != nullptr ? real : loaded;
    std::free(real);
    const size_t slash = found.file.rfind('/');
    found.version = VersionFromFileName(found.file.substr(slash == std::string::npos ? 0 : slash + 1),
                                        std::string(kLibraryPrefix) + ".");
    if (!found.version.empty()) found.source = "file name";
    return found;
}

#endif

}  // namespace cli
