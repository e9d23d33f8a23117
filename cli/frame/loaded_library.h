// The libzizire that this process loaded, and the version that its file
// carries: on Linux in the file's name (libzizire.so.1.0.0, which the
// SONAME link libzizire.so.1 points to), on Windows in zizire.dll's version
// resource. The library's interface has no version call; this is what the
// loaded file itself says.
#ifndef ZIZIRE_CLI_FRAME_LOADED_LIBRARY_H
#define ZIZIRE_CLI_FRAME_LOADED_LIBRARY_H

#include <string>

namespace cli {

struct LoadedLibrary {
    std::string file;     // the loaded file, links resolved; empty when not found
    std::string version;  // "MAJOR.MINOR.PATCH"; empty when the file carries none
    std::string source;   // where the version was read: "file name" or "version resource"
};

LoadedLibrary FindLoadedLibrary();

// "MAJOR.MINOR.PATCH" at the end of a file name after the given prefix
// ("libzizire.so.1.0.0" after "libzizire.so."); empty otherwise.
std::string VersionFromFileName(const std::string& name, const std::string& prefix);

}  // namespace cli

#endif
