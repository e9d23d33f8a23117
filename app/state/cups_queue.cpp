#include "state/cups_queue.h"

#include <cups/cups.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "jobs/tag_request.h"
#include "state/state_files.h"

extern char** environ;

namespace app {

namespace {

constexpr const char* kCommand = "cups-queue";

std::string MandatoryLine() {
    std::string line = "*cupsMandatory: \"";
    for (size_t i = 0; i < sizeof kTagAttributes / sizeof kTagAttributes[0]; ++i) {
        line += (i > 0 ? " " : "") + std::string(kTagAttributes[i]);
    }
    return line + "\"";
}

std::string Quote(const std::string& arg) {
    if (arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=./:,@%+") ==
            std::string::npos &&
        !arg.empty()) {
        return arg;
    }
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Shell(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + Quote(a);
    return line;
}

// Runs a command with its output shown; its exit status (127 when it does not start).
int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 127;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

struct Parsed {
    std::string printer;
    std::string queue;
    bool printOnly = false;
};

Parsed Parse(const std::vector<char*>& args) {
    Parsed p;
    for (size_t i = 2; i < args.size() && args[i] != nullptr; ++i) {
        const std::string arg = args[i];
        if (arg == "-d" && i + 1 < args.size() && args[i + 1] != nullptr) p.printer = args[++i];
        else if (arg == "-o" && i + 1 < args.size() && args[i + 1] != nullptr) {
            const std::string option = args[++i];
            if (option.compare(0, 6, "queue=") == 0) p.queue = option.substr(6);
        } else if (arg == "--print-steps") p.printOnly = true;
    }
    if (p.queue.empty()) p.queue = p.printer;
    return p;
}

// The server's IPP port, asked through its socket; 0 with a message.
int ServerPort(const std::string& printer, std::string& error) {
    const std::string socket = StateDir() + "/zizire-printer-app.sock";
    http_t* http =
        httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (http == nullptr) {
        error = "no server answers on " + socket + ": start it first (zizire-printer-app server)";
        return 0;
    }
    const std::string resource = "/ipp/print/" + printer;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = "ipp://localhost" + resource;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-uri-supported");
    ipp_t* response = cupsDoRequest(http, request, resource.c_str());
    int port = 0;
    if (ippFindAttribute(response, "printer-uri-supported", IPP_TAG_URI) == nullptr) {
        error = "the server has no printer " + printer + " (zizire-printer-app printers lists them)";
    } else if ((port = RecordedServerPort()) == 0) {
        error = "the server recorded no TCP port in " + StateDir() + "/server-port";
    }
    ippDelete(response);
    httpClose(http);
    return port;
}

void PrintSteps(const Parsed& p, const std::string& uri, size_t from) {
    const std::string ppd = "/tmp/" + p.queue + ".ppd";
    std::vector<std::string> defaults = {"lpadmin", "-p", p.queue};
    for (const char* name : kTagAttributes) {
        defaults.push_back("-o");
        defaults.push_back(std::string(name) + "-default=");
    }
    const std::vector<std::string> steps = {
        Shell({"lpadmin", "-p", p.queue, "-E", "-v", uri, "-m", "everywhere"}),
        Shell({"sed", "s/^\\*cupsMandatory: .*/" + MandatoryLine() + "/",
               "/etc/cups/ppd/" + p.queue + ".ppd"}) +
            " > " + Quote(ppd),
        Shell({"lpadmin", "-p", p.queue, "-P", ppd}),
        Shell(defaults),
    };
    for (size_t i = from; i < steps.size(); ++i) std::printf("%s\n", steps[i].c_str());
}

}  // namespace

bool FixMandatoryLine(const std::string& ppd, std::string& fixed) {
    std::istringstream in(ppd);
    std::string line;
    bool found = false;
    fixed.clear();
    while (std::getline(in, line)) {
        if (line.compare(0, 15, "*cupsMandatory:") == 0) {
            line = MandatoryLine();
            found = true;
        }
        fixed += line + "\n";
    }
    return found;
}

bool IsCupsQueueCommand(const std::vector<char*>& args) {
    return args.size() >= 2 && args[1] != nullptr && std::strcmp(args[1], kCommand) == 0;
}

int CupsQueueCommand(const std::vector<char*>& args) {
    const Parsed p = Parse(args);
    if (p.printer.empty()) {
        std::fprintf(stderr,
                     "zizire-printer-app %s: give the printer: -d PRINTER [-o queue=NAME] [--print-steps]\n",
                     kCommand);
        return 1;
    }
    std::string error;
    const int port = ServerPort(p.printer, error);
    if (port == 0) {
        std::fprintf(stderr, "zizire-printer-app %s: %s\n", kCommand, error.c_str());
        return 1;
    }
    const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/print/" + p.printer;
    if (p.printOnly) {
        PrintSteps(p, uri, 0);
        return 0;
    }
    auto failed = [&](size_t step, const std::string& why) {
        std::fprintf(
            stderr,
            "zizire-printer-app %s: %s; the steps left to do, as a user whom CUPS lets change queues:\n",
            kCommand, why.c_str());
        PrintSteps(p, uri, step);
        return 1;
    };
    if (Run({"lpadmin", "-p", p.queue, "-E", "-v", uri, "-m", "everywhere"}) != 0) {
        return failed(0, "lpadmin could not make the queue " + p.queue);
    }
    // CUPS writes the queue's PPD while it asks the printer.
    char ppdPath[] = "/tmp/zizire-cups-queue-XXXXXX";
    const int fd = mkstemp(ppdPath);
    if (fd < 0) return failed(1, "no temporary file for the queue's PPD");
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr);
    const std::string resource = "/printers/" + p.queue + ".ppd";
    bool got = false;
    for (int tries = 0; http != nullptr && tries < 100 && !got; ++tries) {
        ::ftruncate(fd, 0);
        ::lseek(fd, 0, SEEK_SET);
        got = cupsGetFd(http, resource.c_str(), fd) == HTTP_STATUS_OK;
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (http != nullptr) httpClose(http);
    ::close(fd);
    if (!got) {
        ::unlink(ppdPath);
        return failed(1, "CUPS gives no PPD for " + p.queue);
    }
    std::ifstream in(ppdPath);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string fixed;
    if (!FixMandatoryLine(text.str(), fixed)) {
        ::unlink(ppdPath);
        return failed(1,
                      "the queue's PPD has no *cupsMandatory line: the printer lists no "
                      "printer-mandatory-job-attributes");
    }
    std::ofstream(ppdPath, std::ios::trunc) << fixed;
    const int status = Run({"lpadmin", "-p", p.queue, "-P", ppdPath});
    ::unlink(ppdPath);
    if (status != 0) return failed(1, "lpadmin could not give " + p.queue + " its corrected PPD");
    std::vector<std::string> defaults = {"lpadmin", "-p", p.queue};
    for (const char* name : kTagAttributes) {
        defaults.push_back("-o");
        defaults.push_back(std::string(name) + "-default=");
    }
    if (Run(defaults) != 0) return failed(3, "lpadmin could not set the queue's defaults");
    std::printf(
        "The queue %s prints to %s with tag data, as in\n  lp -d %s -o \"rfid-tag-text='ITEM 0042'\" "
        "-o rfid-tag-lock=written label.png\n",
        p.queue.c_str(), uri.c_str(), p.queue.c_str());
    return 0;
}

}  // namespace app
