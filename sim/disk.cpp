// The checked file writing of the simulator (disk.h): every write is synced
// to the disk, a failed one leaves the file as it was and says why.
#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "disk.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zizire_sim {
namespace disk {

namespace {

namespace fs = std::filesystem;

std::string Reason() { return std::error_code(errno, std::generic_category()).message(); }

std::FILE* OpenFile(const fs::path& path, bool update) {
#if defined(_WIN32)
    return _wfopen(path.c_str(), update ? L"r+b" : L"wb");
#else
    return std::fopen(path.c_str(), update ? "r+b" : "wb");
#endif
}

// Flushes the file's buffer and asks the system to put its bytes on the disk.
bool FlushAndSync(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
#if defined(_WIN32)
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// Puts a rename into the folder on the disk too (POSIX; Windows keeps it
// with the file). A file system that cannot sync a folder says EINVAL.
bool SyncFolder(const fs::path& folder, std::string& error) {
#if defined(_WIN32)
    (void)folder;
    (void)error;
    return true;
#else
    const std::string name = folder.empty() ? std::string(".") : folder.string();
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY);
    bool synced = fd >= 0 && (fsync(fd) == 0 || errno == EINVAL);
    if (!synced) error = "cannot sync its folder: " + Reason();
    if (fd >= 0 && close(fd) != 0 && synced) {
        error = "cannot sync its folder: " + Reason();
        synced = false;
    }
    return synced;
#endif
}

}  // namespace

// Writes bytes into a file beside path, syncs it and renames it over path, so
// that a reader never sees half a file and a crash leaves either file whole.
// Every step is checked; on failure the file beside is taken away, path is
// left as it was and error says why.
bool ReplaceFile(const fs::path& path, const std::string& bytes, std::string& error) {
    const fs::path temporary = path.string() + ".tmp";
    std::FILE* file = OpenFile(temporary, false);
    if (file == nullptr) {
        error = Reason();
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && FlushAndSync(file);
    if (!written) error = Reason();
    if (std::fclose(file) != 0 && written) {
        error = Reason();
        written = false;
    }
    std::error_code code;
    if (written) {
        fs::rename(temporary, path, code);
        if (!code) return SyncFolder(path.parent_path(), error);
        error = "cannot rename " + temporary.filename().string() + " to it: " + code.message();
    }
    fs::remove(temporary, code);
    return false;
}

// Appends at offset `at`, in place of the bytes there up to the end, which
// must equal `end`: more is written, flushed and synced. When the file is not
// as expected nothing is written and error stays empty; a failed write puts
// the old end back, so that the file is as it was.
bool ReplaceEnd(const fs::path& path, std::uintmax_t at, const std::string& end, const std::string& more,
                std::string& error) {
    std::FILE* file = OpenFile(path, true);
    if (file == nullptr) return false;
    const long offset = static_cast<long>(at);
    std::string found(end.size(), '\0');
    bool written = false;
    const bool asLeft = std::fseek(file, offset, SEEK_SET) == 0 &&
                        std::fread(&found[0], 1, found.size(), file) == found.size() && found == end;
    if (asLeft) {
        written = std::fseek(file, offset, SEEK_SET) == 0 &&
                  std::fwrite(more.data(), 1, more.size(), file) == more.size() && FlushAndSync(file);
        if (!written) error = Reason();
    }
    if (std::fclose(file) != 0 && written) {
        error = Reason();
        written = false;
    }
    if (!written && !error.empty()) {
        if (std::FILE* again = OpenFile(path, true)) {
            if (std::fseek(again, offset, SEEK_SET) == 0) std::fwrite(end.data(), 1, end.size(), again);
            std::fclose(again);
        }
        std::error_code code;
        fs::resize_file(path, at + end.size(), code);
    }
    return written;
}

// The folder that holds path or would hold it once made: path itself when it
// is there, else its nearest ancestor that is.
fs::path NearestExisting(const fs::path& path) {
    std::error_code error;
    fs::path at = path;
    while (!at.empty() && !fs::exists(at, error)) {
        const fs::path parent = at.parent_path();
        if (parent == at) break;
        at = parent;
    }
    return at.empty() ? fs::path(".") : at;
}

// The file that a state file's name stands for: a symbolic link is followed
// to its target (through further links), so that the link stays and the
// target is what is read and replaced. False when a link leads nowhere
// within 40 steps.
bool FollowLinks(const fs::path& path, fs::path& target) {
    target = path;
    std::error_code code;
    for (int step = 0; step < 40; ++step) {
        if (!fs::is_symlink(target, code)) return true;
        const fs::path to = fs::read_symlink(target, code);
        if (code) return false;
        target = to.is_absolute() ? to : target.parent_path() / to;
    }
    return false;
}

std::string ReadText(const fs::path& path, bool& readable) {
    std::ifstream in(path, std::ios::binary);
    readable = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace disk
}  // namespace zizire_sim
