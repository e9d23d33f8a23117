// The checked file writing of the simulator: a whole file replaced through a
// file beside it, the end of a file replaced in place, each synced to the
// disk with its folder; and the reading of a file, the following of
// symbolic links and the nearest folder that is there. Private to sim/.
#ifndef ZIZIRE_SIM_DISK_H
#define ZIZIRE_SIM_DISK_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace zizire_sim {
namespace disk {

// Writes bytes into a file beside path, syncs it and renames it over path, so
// that a reader never sees half a file and a crash leaves either file whole.
// Every step is checked; on failure the file beside is taken away, path is
// left as it was and error says why.
bool ReplaceFile(const std::filesystem::path& path, const std::string& bytes, std::string& error);

// Appends at offset `at`, in place of the bytes there up to the end, which
// must equal `end`: more is written, flushed and synced. When the file is not
// as expected nothing is written and error stays empty; a failed write puts
// the old end back, so that the file is as it was.
bool ReplaceEnd(const std::filesystem::path& path, std::uintmax_t at, const std::string& end,
                const std::string& more, std::string& error);

// The folder that holds path or would hold it once made: path itself when it
// is there, else its nearest ancestor that is.
std::filesystem::path NearestExisting(const std::filesystem::path& path);

// The file that a state file's name stands for: a symbolic link is followed
// to its target (through further links), so that the link stays and the
// target is what is read and replaced. False when a link leads nowhere
// within 40 steps.
bool FollowLinks(const std::filesystem::path& path, std::filesystem::path& target);

// The bytes of the file path; readable says whether it could be opened.
std::string ReadText(const std::filesystem::path& path, bool& readable);

}  // namespace disk
}  // namespace zizire_sim

#endif  // ZIZIRE_SIM_DISK_H
