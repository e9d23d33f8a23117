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

bool Journal::Create(const std::string& path, const Json& identity, const Json& notes, std::string& error) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        error = errno == EEXIST ? AlreadyThere(path) : SystemError("cannot create the journal", path);
        return false;
    }
    m_path = path;
    Json head = {{kJournalMark, 1}};
    head.update(identity);
    head.update(notes);
    if (!WriteLine(head.dump(), error)) return false;
    // The new file's name must survive a power cut too.
    labels::SyncFolderOf(path);
    return true;
}

bool Journal::Resume(const std::string& path, const Json& identity, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "there is no journal " + path + " to resume";
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // A line that a cut left unfinished never reached the printer's side of
    // the journal: it goes.
    const size_t lastNewline = text.find_last_of('\n');
    const size_t complete = lastNewline == std::string::npos ? 0 : lastNewline + 1;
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
                return false;
            }
            for (auto it = identity.begin(); it != identity.end(); ++it) {
                if (!json.contains(it.key()) || json[it.key()] != it.value()) {
                    error = "the journal " + path + " belongs to another batch: its " + it.key() + " is " +
                            (json.contains(it.key()) ? json[it.key()].dump() : std::string("missing")) +
                            ", this batch's is " + it.value().dump();
                    return false;
                }
            }
            headSeen = true;
            continue;
        }
        JournalEvent event;
        if (json.is_discarded() || !JournalEvent::FromJson(json, event)) {
            error = "line " + std::to_string(number) + " of the journal " + path + " is not a journal event";
            return false;
        }
        m_rows[event.row].events.push_back(event);
    }
    if (!headSeen) {
        error = path + " is not a batch journal";
        return false;
    }
    m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) {
        error = SystemError("cannot open the journal", path);
        return false;
    }
    if (complete != text.size() &&
        (::ftruncate(m_fd, static_cast<off_t>(complete)) != 0 || ::fsync(m_fd) != 0)) {
        error = SystemError("cannot drop the unfinished last line of the journal", path);
        return false;
    }
    if (::lseek(m_fd, 0, SEEK_END) < 0) {
        error = SystemError("cannot open the journal", path);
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
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = SystemError("cannot write the journal", m_path);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    while (::fdatasync(m_fd) != 0) {
        if (errno == EINTR) continue;
        error = SystemError("cannot sync the journal", m_path);
        return false;
    }
    return true;
}

}  // namespace cli
