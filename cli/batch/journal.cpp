#include "batch/journal.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "labels/files.h"
#include "labels_names.h"

namespace cli {

namespace {

constexpr const char* kJournalMark = "zizire_batch_journal";

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string AlreadyThere(const std::string& path) {
    return "the journal " + path + " is there already: give --resume to go on with it, or another --journal";
}

}  // namespace

bool Journal::InTheWay(const std::string& path, std::string& error) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    // A file without one whole line is what a batch leaves when it stopped
    // before its first line reached the disk: a new batch takes it over.
    std::ifstream in(path, std::ios::binary);
    std::string first;
    if (in && S_ISREG(info.st_mode) && std::getline(in, first).eof()) return false;
    error = AlreadyThere(path);
    return true;
}

Json JournalEvent::ToJson() const {
    Json json = {{"row", row}, {"event", event}, {"key", key}};
    if (attempt != 0) json["attempt"] = attempt;
    if (!uid.empty()) json["uid"] = uid;
    json["tag"] = tag;
    if (code != 0 || event == "failed" || event == "unknown" || event == "void") {
        json["code"] = code;
        json["message"] = message;
    }
    if (event == "void" || event == "failed") json["data_on_tag"] = dataOnTag;
    if (!counters.empty()) json["counters"] = counters;
    return json;
}

bool JournalEvent::FromJson(const Json& json, JournalEvent& event) {
    if (!json.is_object() || !json.contains("row") || !json["row"].is_number_integer() ||
        !json.contains("event") || !json["event"].is_string()) {
        return false;
    }
    JournalEvent out;
    out.row = json["row"].get<int>();
    out.event = json["event"].get<std::string>();
    static const char* const kEvents[] = {"sending", "printed", "void", "failed", "unknown"};
    bool known = false;
    for (const char* name : kEvents) known = known || out.event == name;
    if (!known || out.row < 1) return false;
    auto text = [&](const char* name, std::string& into) {
        if (json.contains(name) && json[name].is_string()) into = json[name].get<std::string>();
    };
    text("key", out.key);
    text("uid", out.uid);
    text("tag", out.tag);
    text("message", out.message);
    if (json.contains("code") && json["code"].is_number_integer()) out.code = json["code"].get<int>();
    if (json.contains("attempt") && json["attempt"].is_number_integer())
        out.attempt = json["attempt"].get<int>();
    if (json.contains("data_on_tag") && json["data_on_tag"].is_boolean())
        out.dataOnTag = json["data_on_tag"].get<bool>();
    if (json.contains("counters") && json["counters"].is_object()) {
        for (auto it = json["counters"].begin(); it != json["counters"].end(); ++it) {
            if (it.value().is_string()) out.counters[it.key()] = it.value().get<std::string>();
        }
    }
    event = out;
    return true;
}

Journal::~Journal() {
    if (m_fd >= 0) ::close(m_fd);
}

void Journal::Drop() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_rows.clear();
}

bool Journal::Lock(const std::string& path, std::string& error) {
    // A record lock, so that the refusal can name the process that holds
    // it. It belongs to this process and goes when any descriptor of the
    // file that the process holds is closed: m_fd is the only one.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(m_fd, F_SETLK, &lock) == 0) return true;
    if (errno != EACCES && errno != EAGAIN) {
        error = SystemError("cannot lock the journal", path);
        return false;
    }
    struct flock holder = {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    std::string who;
    if (::fcntl(m_fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK)
        who = " by pid " + std::to_string(holder.l_pid);
    error = "the journal " + path + " is in use" + who + ": one batch at a time goes on with a journal";
    return false;
}

bool Journal::ReadAll(const std::string& path, std::string& text, std::string& error) const {
    // Through m_fd: closing another descriptor of the file would drop the lock.
    text.clear();
    char block[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(m_fd, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = SystemError("cannot read the journal", path);
            return false;
        }
        if (n == 0) return true;
        text.append(block, static_cast<size_t>(n));
        at += n;
    }
}

bool Journal::Start(const std::string& path, const Json& identity, const Json& notes, bool made,
                    std::string& error) {
    m_path = path;
    Json head = {{kJournalMark, 1}};
    head.update(identity);
    head.update(notes);
    if (!WriteLine(head.dump(), error)) {
        // A journal made now and left without its first line would stand in
        // the way of the next batch for nothing.
        if (made) ::unlink(path.c_str());
        Drop();
        return false;
    }
    // The new file's name must survive a power cut too.
    if (made) labels::SyncFolderOf(path);
    return true;
}

std::string Journal::TakeOver(const std::string& path, size_t bytes) {
    return "the journal " + path + " held " +
           (bytes == 0 ? std::string("nothing")
                       : "only an unfinished first line (" + std::to_string(bytes) + " bytes)") +
           ": a batch stopped before its first line reached the disk, and this one takes the journal over";
}

bool Journal::Create(const std::string& path, const Json& identity, const Json& notes, std::string& error) {
    m_takenOver.clear();
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    const bool made = m_fd >= 0;
    if (!made && errno == EEXIST) m_fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (m_fd < 0) {
        error = SystemError("cannot create the journal", path);
        return false;
    }
    if (!Lock(path, error)) {
        Drop();
        return false;
    }
    if (!made) {
        std::string text;
        if (!ReadAll(path, text, error)) {
            Drop();
            return false;
        }
        if (text.find('\n') != std::string::npos) {
            error = AlreadyThere(path);
            Drop();
            return false;
        }
        if (::ftruncate(m_fd, 0) != 0) {
            error = SystemError("cannot take over the journal", path);
            Drop();
            return false;
        }
        m_takenOver = TakeOver(path, text.size());
    }
    return Start(path, identity, notes, made, error);
}

bool Journal::Resume(const std::string& path, const Json& identity, const Json& notes, std::string& error) {
    m_takenOver.clear();
    m_fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (m_fd < 0) {
        // No journal at all: a mistyped --journal must not print every row again.
        error = errno == ENOENT ? "there is no journal " + path + " to resume"
                                : SystemError("cannot open the journal", path);
        return false;
    }
    std::string text;
    if (!Lock(path, error) || !ReadAll(path, text, error)) {
        Drop();
        return false;
    }
    // A line that a cut left unfinished never reached the printer's side of
    // the journal: it goes, whichever process left it.
    const size_t lastNewline = text.find_last_of('\n');
    if (lastNewline == std::string::npos) {
        // Not one whole line: the batch that made it stopped before its
        // first line was on the disk, and printed nothing.
        if (::ftruncate(m_fd, 0) != 0) {
            error = SystemError("cannot take over the journal", path);
            Drop();
            return false;
        }
        m_takenOver = TakeOver(path, text.size());
        return Start(path, identity, notes, false, error);
    }
    const size_t complete = lastNewline + 1;
    std::istringstream lines(text.substr(0, complete));
    std::string line;
    int number = 0;
    bool headSeen = false;
    while (std::getline(lines, line)) {
        ++number;
        const Json json = Json::parse(line, nullptr, false);
        if (!headSeen) {
            if (json.is_discarded() || !json.is_object() || !json.contains(kJournalMark)) {
                error = path + " is not a batch journal";
                Drop();
                return false;
            }
            for (auto it = identity.begin(); it != identity.end(); ++it) {
                if (!json.contains(it.key()) || json[it.key()] != it.value()) {
                    error = "the journal " + path + " belongs to another batch: its " + it.key() + " is " +
                            (json.contains(it.key()) ? json[it.key()].dump() : std::string("missing")) +
                            ", this batch's is " + it.value().dump();
                    Drop();
                    return false;
                }
            }
            headSeen = true;
            continue;
        }
        JournalEvent event;
        if (json.is_discarded() || !JournalEvent::FromJson(json, event)) {
            error = "line " + std::to_string(number) + " of the journal " + path + " is not a journal event";
            Drop();
            return false;
        }
        m_rows[event.row].events.push_back(event);
    }
    if (complete != text.size() &&
        (::ftruncate(m_fd, static_cast<off_t>(complete)) != 0 || ::fsync(m_fd) != 0)) {
        error = SystemError("cannot drop the unfinished last line of the journal", path);
        Drop();
        return false;
    }
    m_path = path;
    return true;
}

bool Journal::Append(const JournalEvent& event, std::string& error) {
    if (!WriteLine(event.ToJson().dump(), error)) return false;
    m_rows[event.row].events.push_back(event);
    return true;
}

bool Journal::WriteLine(const std::string& text, std::string& error) {
    const std::string line = text + "\n";
    // Where the line starts: a line that fails part way is cut off again, so
    // that the journal ends with its last whole line and stays readable.
    const off_t start = ::lseek(m_fd, 0, SEEK_END);
    auto fail = [&](const char* what) {
        error = SystemError(what, m_path);
        if (start >= 0 && ::ftruncate(m_fd, start) == 0) ::fdatasync(m_fd);
        return false;
    };
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot write the journal");
        if (n == 0) {
            errno = ENOSPC;
            return fail("cannot write the journal");
        }
        done += static_cast<size_t>(n);
    }
    while (::fdatasync(m_fd) != 0) {
        if (errno == EINTR) continue;
        return fail("cannot sync the journal");
    }
    return true;
}

}  // namespace cli
