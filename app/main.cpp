// zizire-printer-app: the RFID label printer as an IPP Everywhere printer,
// on PAPPL's main loop and its subcommands.
#include <pappl/pappl.h>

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
#include "jobs/tag_journal.h"
#include "state/auth_command.h"
#include "state/cups_queue.h"
#include "state/preset_command.h"
#include "state/state_files.h"
#include "web/printer_pages.h"
#include "worker/device_worker.h"

namespace {

constexpr const char* kAppName = "zizire-printer-app";
constexpr const char* kStateVariable = "ZIZIRE_APP_STATE_DIR";

std::string g_stateDir;
std::string g_stateFile;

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
        "  -o auth-service=SERVICE   PAM service for the web pages (server)\n"
        "  -o auth-file=PATH the web pages' own password file (server, passwd;\n"
        "                    relative to the state folder): changes need a\n"
        "                    user of it signed in\n"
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

// Runs every second in the server's main loop, whose signal handlers are in
// place by the first run: ours goes in front of PAPPL's.
bool WatchTermination(pappl_system_t* system, void*) {
    static bool installed = false;
    if (!installed) {
        struct sigaction ours = {};
        ours.sa_handler = OnTerminate;
        sigemptyset(&ours.sa_mask);
        sigaction(SIGTERM, nullptr, &g_papplTermAction);
        sigaction(SIGTERM, &ours, nullptr);
        installed = true;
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
}

pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void*) {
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
    if (!authFile.empty()) app::UseAuthFile(system, authFile);

    // Loopback only, unless told otherwise ("*": every address).
    const char* listen = cupsGetOption("server-name", numOptions, options);
    if (listen == nullptr) listen = "localhost";
    if (!papplSystemAddListeners(system, std::strcmp(listen, "*") == 0 ? nullptr : listen)) {
        std::fprintf(stderr, "%s: cannot listen on %s port %d\n", kAppName, listen, port);
        papplSystemDelete(system);
        return nullptr;
    }
    app::RecordServerPort(papplSystemGetHostPort(system));
    papplSystemSetPrinterDrivers(system, app::kDriverCount, app::kDrivers, app::AutoAddCallback, TurnOffDnssd,
                                 app::DriverCallback, nullptr);
    app::AddFilters(system);
    papplSystemSetFooterHTML(system, "zizire printer application");
    papplSystemAddTimerCallback(system, 0, 1, WatchTermination, nullptr);
    app::OnTagJournalFlushError([system](const std::string& message) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    });
    papplSystemLoadState(system, g_stateFile.c_str());
    papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                               const_cast<char*>(g_stateFile.c_str()));
    // No DNS-SD: nothing is announced on the network.
    papplSystemSetDNSSDName(system, nullptr);
    papplSystemIteratePrinters(system, TurnOffDnssd, nullptr);
    return system;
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
    std::filesystem::create_directories(stateDir, ec);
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

    // The RFID preset's settings are the app's own: PAPPL's options
    // subcommand lists the printer's options and then the preset.
    if (app::IsPresetCommand(args)) return app::PresetCommand(args);
    if (app::IsCupsQueueCommand(args)) return app::CupsQueueCommand(args);
    if (app::IsPasswdCommand(args)) return app::PasswdCommand(args, g_stateDir);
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
    return status;
}
