/*
 * Reads whole inputs into memory under a size limit, and writes outputs so that a regular file is
 * replaced in full or left as it was. Reading checks what the path names before it opens it, then
 * goes through ReadBounded. Writing sends the bytes straight to standard output or, outside
 * Windows, to a device or pipe; any other path goes to AtomicReplace, which writes a temporary
 * file, syncs it, closes it, renames it over the target and then syncs the folder. The path "-"
 * stands for standard input or output.
 */
#include "labels/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace labels {

namespace {

namespace fs = std::filesystem;

// Rounds down to whole MiB: 1,572,864 bytes give "1 MiB".
std::string MiB(size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// Reads through `read` (bytes wanted -> bytes got, fewer at the end) up to
// one byte past the limit, so that a larger input is refused and an endless
// one stops. The bytes go straight into `data`: a file of the expected size
// takes one read of its size (and one byte more, which finds its end).
template <typename Read>
bool ReadBounded(Read read, const std::string& name, size_t expected, Bytes& data, std::string& error) {
    constexpr size_t kStep = 256 * 1024;
    data.clear();
    // An expected size of 0 means unknown, and reading starts with a full step. The size is only a
    // hint: a file that has grown since it was measured is read on in steps of 256 KiB.
    size_t want = expected > 0 ? std::min(expected, kMaxInputBytes) + 1 : kStep;
    for (;;) {
        // data never holds more than kMaxInputBytes here, as the check below returns first, so the
        // subtraction cannot wrap and at least one byte is asked for.
        want = std::min(want, kMaxInputBytes + 1 - data.size());
        const size_t before = data.size();
        data.resize(before + want);
        const size_t got = read(data.data() + before, want);
        data.resize(before + got);
        if (data.size() > kMaxInputBytes) {
            data.clear();
            data.shrink_to_fit();
            error = name + " holds more than " + MiB(kMaxInputBytes) + ", the most the tool reads";
            return false;
        }
        // A short count ends the loop whether the input ended or failed; the callers ask their
        // stream which of the two it was.
        if (got < want) return true;
        want = kStep;
    }
}

// Reads errno, so it has to run before any other call that may change it, such as closing the
// file.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

#if defined(_WIN32)
int OpenNew(const std::string& path, unsigned) {
    return ::_wopen(fs::u8path(path).wstring().c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
}
int WriteSome(int fd, const char* data, size_t size) {
    // _write returns an int, so one call takes at most 1 GiB and WriteAll comes back for the rest.
    return ::_write(fd, data, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}
int SyncFile(int fd) { return ::_commit(fd); }
int CloseFile(int fd) { return ::_close(fd); }
bool RenameOver(const std::string& from, const std::string& to) {
    // Write-through makes the call wait until the move has reached the disk; SyncFolderOf does
    // nothing on Windows.
    return ::MoveFileExW(fs::u8path(from).wstring().c_str(), fs::u8path(to).wstring().c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
void RemoveFile(const std::string& path) { ::_wunlink(fs::u8path(path).wstring().c_str()); }
#else
int OpenNew(const std::string& path, unsigned mode) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
}
ssize_t WriteSome(int fd, const char* data, size_t size) { return ::write(fd, data, size); }
int SyncFile(int fd) { return ::fsync(fd); }
int CloseFile(int fd) { return ::close(fd); }
bool RenameOver(const std::string& from, const std::string& to) {
    // POSIX rename replaces an existing file in one step: other processes find either the old file
    // or the new one under the name.
    return ::rename(from.c_str(), to.c_str()) == 0;
}
void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }
#endif

// Writes all of text: a write may take less than it was given (a signal, a
// full disk on the way), and goes on from where it stopped. False, with
// errno saying why, when not every byte went out.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const auto n = WriteSome(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// After a read error data may still hold the bytes that came before it, so a caller may use data
// only when the result is true.
bool ReadFileBytes(const std::string& path, Bytes& data, std::string& error) {
    if (path == "-") {
#if defined(_WIN32)
        // In text mode Windows would turn CR LF into LF and take a Ctrl-Z byte for the end, which
        // damages binary input.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        auto read = [](std::uint8_t* buffer, size_t size) { return std::fread(buffer, 1, size, stdin); };
        if (!ReadBounded(read, "standard input", 0, data, error)) return false;
        if (std::ferror(stdin)) {
            error = "cannot read standard input";
            return false;
        }
        return true;
    }
    const fs::path file = fs::u8path(path);
    std::error_code code;
    const fs::file_status status = fs::status(file, code);
    // Tested before code, because a missing file can set code as well and would then get the
    // vaguer message.
    if (status.type() == fs::file_type::not_found) {
        error = "no such file: " + path;
        return false;
    }
    if (fs::is_directory(status)) {
        error = path + " is a folder, not a file";
        return false;
    }
    if (code) {
        error = "cannot read " + path + " (" + code.message() + ")";
        return false;
    }
    // Refused before the file is opened, since opening a pipe can block until something writes to
    // it.
    if (!fs::is_regular_file(status)) {
        error = path + " is a device or a pipe, not a file (give - to read standard input)";
        return false;
    }
    const std::uintmax_t size = fs::file_size(file, code);
    if (!code && size > kMaxInputBytes) {
        error = path + " is larger than " + MiB(kMaxInputBytes) + ", the most the tool reads";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + " (check its permissions)";
        return false;
    }
    auto read = [&in](std::uint8_t* buffer, size_t wanted) {
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(wanted));
        return static_cast<size_t>(in.gcount());
    };
    if (!ReadBounded(read, path, code ? 0 : static_cast<size_t>(size), data, error)) return false;
    // Only bad() marks a failure here: reading past the end sets the fail bit too, so testing the
    // stream itself would reject normal files.
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteFileBytes(const std::string& path, const Bytes& data, std::string& error) {
    if (path == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        std::fflush(stdout);
        // fwrite may only fill the buffer, so a full disk can show up as late as the flush; both
        // results count.
        const bool ok = std::fwrite(data.data(), 1, data.size(), stdout) == data.size() &&
                        std::fflush(stdout) == 0 && !std::ferror(stdout);
        if (!ok) error = SystemError("cannot write", "standard output");
        return ok;
    }
    const std::string text(data.begin(), data.end());
    std::error_code code;
    const fs::path given = fs::u8path(path);
    // A link is followed: the file it names is the one replaced.
    fs::path target = fs::is_symlink(given, code) ? fs::weakly_canonical(given, code) : given;
    if (code) target = given;
#if !defined(_WIN32)
    const fs::file_status status = fs::status(target, code);
    // A folder is let through on purpose of the test: the rename in AtomicReplace then fails on it
    // and reports the error.
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
        // A device or a pipe takes the bytes as they are; it cannot be
        // replaced by a file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            error = SystemError("cannot write", path);
            return false;
        }
        bool ok = WriteAll(fd, text);
        if (!ok) error = SystemError("cannot write", path);
        if (CloseFile(fd) != 0 && ok) {
            error = SystemError("cannot write", path);
            ok = false;
        }
        return ok;
    }
#endif
    // A whole file or none: a full disk leaves the old file (or no file)
    // in the user's name, never a part of the new one. A file replaced
    // keeps its permissions.
    const fs::perms kept = fs::status(target, code).permissions();
    // A new file asks for 0666, which the process's umask narrows; for an existing one the mask
    // 0777 drops the set-id and sticky bits.
    const unsigned mode = code || kept == fs::perms::unknown ? 0666u : static_cast<unsigned>(kept) & 0777u;
    return AtomicReplace(target.u8string(), text, mode, error);
}

// Finds out by opening the file. Append mode leaves existing contents alone, and the inner scope
// closes the probe before the file is removed, as Windows refuses to delete a file that is open
// this way.
OutputFile CheckOutputFile(const std::string& path) {
    if (path == "-") return OutputFile::Writable;
    const fs::path target = fs::u8path(path);
    std::error_code code;
    if (fs::is_directory(target, code)) return OutputFile::Folder;
    const bool existed = fs::exists(target, code);
    bool writable = false;
    {
        std::ofstream probe(target, std::ios::binary | std::ios::app);
        writable = static_cast<bool>(probe);
    }
    if (!writable) return OutputFile::NotWritable;
    // The probe has created the file, so it is taken away again; a file that was there before
    // stays.
    if (!existed) fs::remove(target, code);
    return OutputFile::Writable;
}

// The temporary file lies in the target's own folder, because a rename cannot cross file systems.
// One left over from an earlier run is truncated and used again.
bool AtomicReplace(const std::string& path, const std::string& text, unsigned mode, std::string& error) {
    const std::string temporary = path + ".new";
    const int fd = OpenNew(temporary, mode);
    if (fd < 0) {
        error = SystemError("cannot write", temporary);
        return false;
    }
    // The contents are synced before the rename. In the other order a crash could leave the final
    // name on a file whose bytes never reached the disk.
    bool ok = WriteAll(fd, text);
    if (!ok) {
        error = SystemError("cannot write", temporary);
    } else if (SyncFile(fd) != 0) {
        error = SystemError("cannot sync", temporary);
        ok = false;
    }
    // The file is closed after a failure too, but then the first error message is kept.
    if (CloseFile(fd) != 0 && ok) {
        error = SystemError("cannot write", temporary);
        ok = false;
    }
    if (ok && !RenameOver(temporary, path)) {
        error = SystemError("cannot replace", path);
        ok = false;
    }
    if (!ok) {
        RemoveFile(temporary);
        return false;
    }
    // A failure to sync the folder is not reported, since the new file is already in place by
    // then.
    SyncFolderOf(path);
    return true;
}

void SyncFolderOf(const std::string& path) {
#if defined(_WIN32)
    (void)path;
#else
    const size_t slash = path.rfind('/');
    // "a.bmp" gives ".", "/a.bmp" gives "/" and "out/a.bmp" gives "out".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#endif
}

}  // namespace labels
