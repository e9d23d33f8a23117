// Files read and written whole: the pictures and tag data that people give,
// and the small state files that the front-ends replace in one step.
#ifndef ZIZIRE_LABELS_FILES_H
#define ZIZIRE_LABELS_FILES_H

#include <cstddef>
#include <string>

#include "labels/text_codec.h"

namespace labels {

// The most that a file (or standard input) may hold.
constexpr size_t kMaxInputBytes = size_t{256} * 1024 * 1024;

// The whole file, or standard input for "-"; false with a message when it
// is missing, unreadable, a device or pipe, or larger than kMaxInputBytes.
bool ReadFileBytes(const std::string& path, Bytes& data, std::string& error);
// Writes data as the whole file path, through AtomicReplace: after a failure
// (a full disk) the old file, or none, is there, never a part of the new
// one. "-" is standard output; a device or a pipe is written as it is; a
// link is followed. False with the system's reason.
bool WriteFileBytes(const std::string& path, const Bytes& data, std::string& error);
// Whether WriteFileBytes could write path, asked before the printer is: a
// folder, or a file that cannot be opened for writing, is not; "-" is. A
// file that did not exist is not left behind.
enum class OutputFile { Writable, Folder, NotWritable };
OutputFile CheckOutputFile(const std::string& path);

// Replaces path by text in one step: the text goes whole into path + ".new"
// (created with mode), is synced, renamed over path, and the folder is
// synced, so that after a crash path holds the old text or the new one.
// False with a message naming the file and the step that failed; the
// temporary file is removed then and path is left as it was.
bool AtomicReplace(const std::string& path, const std::string& text, unsigned mode, std::string& error);

// Syncs the folder of path, so that a file made or renamed there is on the
// disk under its name (nothing to do on Windows).
void SyncFolderOf(const std::string& path);

}  // namespace labels

#endif
