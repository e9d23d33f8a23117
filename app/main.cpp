// zizire-printer-app: the RFID label printer as an IPP Everywhere printer,
// on PAPPL's main loop and its subcommands.
#include <pappl/pappl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "driver/device_session.h"
#include "driver/device_uri.h"
#include "driver/driver.h"
#include "filters/document_filters.h"
#include "jobs/job_claims.h"
#include "jobs/tag_journal.h"
#include "state/access.h"
#include "state/auth_command.h"
#include "state/cups_queue.h"
#include "state/delete_command.h"
#include "state/job_messages.h"
#include "state/preset_command.h"
#include "state/state_files.h"
#include "web/printer_pages.h"
#include "worker/device_worker.h"

namespace {

constexpr const char* kAppName = "zizire-printer-app";
constexpr const char* kStateVariable = "ZIZIRE_APP_STATE_DIR";

std::string g_stateDir;
std::string g_stateFile;

// The socket that every subcommand reaches the server by, whichever user
// runs it.
std::string ServerSocket() { return g_stateDir + "/" + kAppName + ".sock"; }

void Usage(void*) {
    std::printf(
        "Usage: %s SUBCOMMAND [OPTIONS] [FILES]\n"
        "       %s [OPTIONS] FILE     (submit FILE to the default printer)\n"
        "\n"
        "Serves RFID label printers as IPP Everywhere printers whose jobs write\n"
        "and lock the RFID tag inside each label.\n"
        "\n"
        "Subcommands:\n"
        "  server            run the server (loopback only unless -o server-name=...)\n"
        "  add PRINTER       add a printer: -d PRINTER -v DEVICE-URI -m %s\n"
        "  delete            delete a printer (-d PRINTER)\n"
        "  default           show or set (-d PRINTER) the default printer\n"
        "  devices           list the printers that can be added, with their URIs\n"
        "  drivers           list the driver\n"
        "  printers          list the printers\n"
        "  modify            change a printer's defaults (-d PRINTER -o NAME-default=VALUE)\n"
        "  options           list a printer's options and its RFID preset; set the\n"
        "                    preset with -d PRINTER -o rfid-preset-text=TEMPLATE\n"
        "                    (TEMPLATE with {serial}, {job-name}, {document-name},\n"
        "                    {page}, {date}), -o rfid-preset-lock=none|written|N-M,\n"
        "                    -o rfid-preset-serial-prefix=TEXT,\n"
        "                    -o rfid-preset-serial-width=DIGITS,\n"
        "                    -o rfid-preset-serial-start=N; jobs without rfid-tag-*\n"
        "                    attributes get their tag data from it\n"
        "  cups-queue        make a queue of the system's print service that carries\n"
        "                    tag data from lp (-d PRINTER [-o queue=NAME]); with\n"
        "                    --print-steps, print the lpadmin steps instead\n"
        "  submit FILE       print FILE (-d PRINTER -o rfid-tag-text=... ...)\n"
        "  jobs              list the jobs (-d PRINTER)\n"
        "  cancel            cancel a job (-d PRINTER -j JOB-ID, or -a for all)\n"
        "  status            show the server's or a printer's status\n"
        "  shutdown          stop the server\n"
        "  passwd USER       add USER to the web pages' password file, or change\n"
        "                    USER's password (read from standard input):\n"
        "                    -o auth-file=PATH\n"
        "\n"
        "Options:\n"
        "  --state-dir DIR   the folder of the server's spool, state, log and\n"
        "                    socket (default $%s, else $XDG_STATE_HOME/%s,\n"
        "                    else ~/.local/state/%s); every subcommand of the\n"
        "                    same server takes the same folder\n"
        "  -d PRINTER        the printer\n"
        "  -m DRIVER         the driver (%s)\n"
        "  -v DEVICE-URI     the device: zizire://usb/MODEL, zizire://dev/PATH,\n"
        "                    zizire://tcp/HOST:PORT, zizire://unix/PATH or\n"
        "                    zizire://sim/KEY=VALUE,... (the simulated printer)\n"
        "  -o server-port=N  the TCP port (server)\n"
        "  -o server-name=HOST\n"
        "                    the address to listen on (default localhost; * for\n"
        "                    every address, which lets the network print and\n"
        "                    reach the web pages)\n"
        "  -o log-level=fatal|error|warn|info|debug   -o log-file=FILE|-|syslog\n"
        "  -o device-nodes=PATH,...\n"
        "                    character device nodes that zizire://dev/ may name\n"
        "                    besides USB printers (server)\n"
        "  -o auth-service=SERVICE   PAM service for the web pages (server)\n"
        "  -o auth-file=PATH the web pages' own password file (server, passwd;\n"
        "                    relative to the state folder): the web pages and\n"
        "                    administration over TCP need a user of it signed\n"
        "                    in; without one, only the server's own user\n"
        "                    administers it over TCP\n"
        "  -o NAME=VALUE     a job option (submit) or a printer default (modify)\n"
        "  --help            this text\n"
        "\n"
        "Tag data of a job: -o rfid-tag-text=TEXT or -o rfid-tag-hex=DIGITS,\n"
        "-o rfid-tag-first-block=N, -o rfid-tag-lock=none|written|N-M,\n"
        "-o rfid-tag-check=true|false. app/README.md has the whole story.\n",
        kAppName, kAppName, app::kDriverName, kStateVariable, kAppName, kAppName, app::kDriverName);
}

// SIGTERM: PAPPL alone keeps serving until every job under way has ended.
// The server shuts down at once instead: it takes no more jobs, and a job
// under way ends after its label being printed (jobs/printer_job.cpp asks).
volatile std::sig_atomic_t g_terminating = 0;
struct sigaction g_papplTermAction;

void OnTerminate(int signal) {
    g_terminating = 1;
    if (g_papplTermAction.sa_handler != SIG_DFL && g_papplTermAction.sa_handler != SIG_IGN) {
        g_papplTermAction.sa_handler(signal);
    }
}

// The server's sockets are its owner's alone. libcups makes a listening unix
// socket 0777 whatever the umask, and PAPPL's main loop adds its own after the
// system callback: both exist by the timer's first run.
void CloseSockets(pappl_system_t* system) {
    std::vector<std::string> sockets = {ServerSocket()};
    if (::getuid() != 0)
        sockets.push_back(g_stateDir + "/" + kAppName + std::to_string(::getuid()) + ".sock");
    for (const std::string& path : sockets) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        if (::chmod(path.c_str(), 0600) != 0) {
            papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot make the socket %s its owner's alone: %s",
                     path.c_str(), std::strerror(errno));
        }
    }
}

// Runs every second in the server's main loop, whose signal handlers are in
// place by the first run: ours goes in front of PAPPL's.
bool WatchTermination(pappl_system_t* system, void*) {
    static bool installed = false;
    if (!installed) {
        CloseSockets(system);
        struct sigaction ours = {};
        ours.sa_handler = OnTerminate;
        sigemptyset(&ours.sa_mask);
        sigaction(SIGTERM, nullptr, &g_papplTermAction);
        sigaction(SIGTERM, &ours, nullptr);
        installed = true;
        // The jobs that the state brought back pending start now, in order.
        app::StartPendingJobs(system);
    }
    if (g_terminating) papplSystemShutdown(system);
    return true;
}

std::string DefaultStateDir() {
    if (const char* dir = std::getenv(kStateVariable); dir != nullptr && *dir != '\0') return dir;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/" + kAppName;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.local/state/" + kAppName;
    }
    return std::string();
}

void TurnOffDnssd(pappl_printer_t* printer, void*) {
    papplPrinterSetDNSSDName(printer, nullptr);
    app::AddPrinterPages(printer);
    app::ResumeCleaningEndedJobs(printer);
}

// listen is the -o server-name value: loopback only?
bool LoopbackOnly(const char* listen) {
    return std::strcmp(listen, "localhost") == 0 || std::strncmp(listen, "127.", 4) == 0 ||
           std::strcmp(listen, "::1") == 0 || std::strcmp(listen, "[::1]") == 0;
}

pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void*) {
    // PAPPL's subcommands start "server -o private-server=true" when they find
    // no server: such a server would take none of our options and never end.
    if (const char* privateServer = cupsGetOption("private-server", numOptions, options)) {
        std::fprintf(stderr,
                     "%s: private-server=%s is not served: start the server with %s server --state-dir DIR\n",
                     kAppName, privateServer, kAppName);
        return nullptr;
    }
    if (const char* nodes = cupsGetOption("device-nodes", numOptions, options)) app::AllowDeviceNodes(nodes);
    const char* portText = cupsGetOption("server-port", numOptions, options);
    int port = 0;
    if (portText != nullptr) {
        char* end = nullptr;
        const long value = std::strtol(portText, &end, 10);
        if (*portText == '\0' || *end != '\0' || value < 0 || value > 65535) {
            std::fprintf(stderr, "%s: server-port %s is not a port number from 0 to 65535\n", kAppName,
                         portText);
            return nullptr;
        }
        port = static_cast<int>(value);
    }
    pappl_loglevel_t level = PAPPL_LOGLEVEL_WARN;
    if (const char* text = cupsGetOption("log-level", numOptions, options)) {
        static const struct {
            const char* name;
            pappl_loglevel_t level;
        } kLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL},
                       {"error", PAPPL_LOGLEVEL_ERROR},
                       {"warn", PAPPL_LOGLEVEL_WARN},
                       {"info", PAPPL_LOGLEVEL_INFO},
                       {"debug", PAPPL_LOGLEVEL_DEBUG}};
        bool known = false;
        for (const auto& l : kLevels) {
            if (std::strcmp(text, l.name) == 0) {
                level = l.level;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "%s: log-level %s is not fatal, error, warn, info or debug\n", kAppName,
                         text);
            return nullptr;
        }
    }
    // The state folder holds the tag history, the password file and the
    // socket: the server's user's alone.
    if (::chmod(g_stateDir.c_str(), 0700) != 0) {
        std::fprintf(stderr, "%s: the state folder %s cannot be made mode 0700: %s\n", kAppName,
                     g_stateDir.c_str(), std::strerror(errno));
        return nullptr;
    }
    const std::string spool = g_stateDir + "/spool";
    std::error_code ec;
    std::filesystem::create_directories(spool, ec);
    const char* logOption = cupsGetOption("log-file", numOptions, options);
    const std::string log = logOption != nullptr ? logOption : g_stateDir + "/" + kAppName + ".log";
    const char* authService = cupsGetOption("auth-service", numOptions, options);
    const std::string authFile =
        app::AuthFilePath(cupsGetOption("auth-file", numOptions, options), g_stateDir);
    if (!authFile.empty()) {
        if (authService != nullptr) {
            std::fprintf(stderr, "%s: give auth-service or auth-file, not both\n", kAppName);
            return nullptr;
        }
        if (!std::ifstream(authFile).good()) {
            std::fprintf(
                stderr,
                "%s: the password file %s cannot be read: add a user with %s passwd -o auth-file=%s USER\n",
                kAppName, authFile.c_str(), kAppName, authFile.c_str());
            return nullptr;
        }
    }
    pappl_system_t* system = papplSystemCreate(
        static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                      PAPPL_SOPTIONS_NO_TLS),
        kAppName, port, "_print,_universal", spool.c_str(), log.c_str(), level, authService, false);
    if (system == nullptr) return nullptr;

    // Loopback only, unless told otherwise ("*": every address).
    const char* listen = cupsGetOption("server-name", numOptions, options);
    if (listen == nullptr) listen = "localhost";
    if (!papplSystemAddListeners(system, std::strcmp(listen, "*") == 0 ? nullptr : listen)) {
        std::fprintf(stderr, "%s: cannot listen on %s port %d\n", kAppName, listen, port);
        papplSystemDelete(system);
        return nullptr;
    }
    // The main loop puts root's socket in the state folder, another user's as
    // $TMPDIR/NAMEUID.sock (TMPDIR is the state folder too): every user's
    // subcommands also try root's, which this adds for another user.
    if (::getuid() != 0 && !papplSystemAddListeners(system, ServerSocket().c_str())) {
        std::fprintf(stderr, "%s: cannot listen on %s\n", kAppName, ServerSocket().c_str());
        papplSystemDelete(system);
        return nullptr;
    }

    app::RecordServerPort(papplSystemGetHostPort(system));
    papplSystemSetPrinterDrivers(system, app::kDriverCount, app::kDrivers, app::AutoAddCallback, TurnOffDnssd,
                                 app::DriverCallback, nullptr);
    app::AddFilters(system);
    papplSystemSetFooterHTML(system, "zizire printer application");
    papplSystemAddTimerCallback(system, 0, 1, WatchTermination, nullptr);
    papplSystemSetOperationCallback(system, app::ServeDeletePrinter, nullptr);
    app::OnTagJournalFlushError([system](const std::string& message) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    });
    // A job that a killed server left processing goes on as pending, to end
    // aborted as it starts (jobs/job_claims.h).
    std::string error;
    if (!app::TakeInterruptedJobs(g_stateFile, error))
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    papplSystemLoadState(system, g_stateFile.c_str());
    // After the state, which may name an admin group. Network clients without
    // TLS never reach PAPPL's authentication callback, so that one would keep
    // them from printing: a server on the network without a password file
    // keeps PAPPL's own rules (README).
    if (authService == nullptr && (!authFile.empty() || LoopbackOnly(listen)))
        app::UseAccessRules(system, authFile);
    papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                               const_cast<char*>(g_stateFile.c_str()));
    // No DNS-SD: nothing is announced on the network.
    papplSystemSetDNSSDName(system, nullptr);
    papplSystemIteratePrinters(system, TurnOffDnssd, nullptr);
    return system;
}

// The subcommands of PAPPL's main loop that talk to the server through its
// socket (and would start one), and a file given without a subcommand
// (submit). Those given -u URI talk to that printer instead.
bool NeedsServer(const std::vector<char*>& args) {
    static const char* const kClients[] = {"add",    "autoadd", "cancel", "default",  "delete", "jobs",
                                           "modify", "options", "pause",  "printers", "resume", "submit"};
    if (args.size() < 2 || args[1] == nullptr) return false;
    for (size_t i = 1; i < args.size() && args[i] != nullptr; ++i) {
        if (std::strncmp(args[i], "-u", 2) == 0) return false;
    }
    for (const char* name : kClients) {
        if (std::strcmp(args[1], name) == 0) return true;
    }
    static const char* const kOthers[] = {"server", "shutdown", "status", "devices", "drivers"};
    for (const char* name : kOthers) {
        if (std::strcmp(args[1], name) == 0) return false;
    }
    return args[1][0] != '-';
}

// True when the server's socket takes a connection; else says why not and
// how to start the server.
bool ServerAnswers() {
    const std::string path = ServerSocket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "%s: the socket path %s is too long\n", kAppName, path.c_str());
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // PAPPL says what is wrong
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::close(fd);
    if (answers) return true;
    if (error == EACCES) {
        std::fprintf(stderr, "%s: the server of %s is another user's: its socket %s is not yours\n", kAppName,
                     g_stateDir.c_str(), path.c_str());
    } else {
        std::fprintf(stderr,
                     "%s: the server is not running: nothing answers on %s (%s).\n"
                     "Start it with: %s server --state-dir %s\n",
                     kAppName, path.c_str(), std::strerror(error), kAppName, g_stateDir.c_str());
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A printer's device process, started by the server: none of its set-up.
    if (argc > 1 && std::strcmp(argv[1], app::worker::kWorkerCommand) == 0)
        return app::worker::WorkerMain(argc, argv);
    // --state-dir is ours; PAPPL's main loop gets the rest.
    std::vector<char*> args;
    std::string stateDir;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--state-dir") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: --state-dir needs a folder\n", kAppName);
                return 1;
            }
            stateDir = argv[++i];
        } else if (i > 0 && std::strncmp(argv[i], "--state-dir=", 12) == 0) {
            stateDir = argv[i] + 12;
        } else {
            args.push_back(argv[i]);
        }
    }
    args.push_back(nullptr);
    if (stateDir.empty()) stateDir = DefaultStateDir();
    if (stateDir.empty()) {
        std::fprintf(stderr, "%s: no state folder: give --state-dir DIR or set HOME\n", kAppName);
        return 1;
    }
    std::error_code ec;
    if (std::filesystem::create_directories(stateDir, ec)) ::chmod(stateDir.c_str(), 0700);
    if (ec || !std::filesystem::is_directory(stateDir, ec)) {
        std::fprintf(stderr, "%s: the state folder %s cannot be made\n", kAppName, stateDir.c_str());
        return 1;
    }
    g_stateDir = std::filesystem::absolute(stateDir, ec).string();
    g_stateFile = g_stateDir + "/" + kAppName + ".state";
    app::SetStateDir(g_stateDir);
    // PAPPL's main loop puts the server's socket, for the server and for every
    // subcommand, in the folder that this variable names.
    setenv("SNAP_COMMON", g_stateDir.c_str(), 1);
    // A server of another user than root listens on $TMPDIR/NAMEUID.sock, and
    // its subcommands look for it there first.
    setenv("TMPDIR", g_stateDir.c_str(), 1);

    // The RFID preset's settings are the app's own: PAPPL's options
    // subcommand lists the printer's options and then the preset.
    if (app::IsPresetCommand(args)) return app::PresetCommand(args);
    if (app::IsCupsQueueCommand(args)) return app::CupsQueueCommand(args);
    if (app::IsPasswdCommand(args)) return app::PasswdCommand(args, g_stateDir);
    // PAPPL's client subcommands start a server of their own when they find
    // none: they get as far only when this one answers.
    if (NeedsServer(args) && !ServerAnswers()) return 1;
    if (app::IsDeleteCommand(args)) return app::DeleteCommand(args, ServerSocket());
    app::SetSimulatorFolder(g_stateDir);
    app::RegisterDeviceScheme();
    const int status = papplMainloop(static_cast<int>(args.size()) - 1, args.data(), ZIZIRE_APP_VERSION,
                                     nullptr, app::kDriverCount, app::kDrivers, app::AutoAddCallback,
                                     app::DriverCallback, nullptr, nullptr, CreateSystem, Usage, nullptr);
    // The system is gone: a last failed sync goes to standard error.
    app::OnTagJournalFlushError(nullptr);
    app::FlushTagJournals();
    app::CloseDeviceSession();
    if (status == 0) app::ShowPresetAfterOptions(args);
    if (status == 0) app::ShowJobMessagesAfterJobs(args);
    return status;
}
