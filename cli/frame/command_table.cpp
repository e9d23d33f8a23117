#include "frame/command_table.h"

#include <exception>
#include <sstream>

#include "frame/arguments.h"
#include "batch/options.h"
#include "commands/commands.h"
#include "labels/image.h"
#include "frame/loaded_library.h"
#include "frame/report.h"
#include "frame/session.h"
#include "labels/tape.h"
#include "labels_names.h"

namespace cli {

namespace {

struct Command {
    const char* name;
    const char* operands;  // for the usage line
    const char* summary;
    std::vector<OptionSpec> options;
    int (*run)(Context&);
    std::string (*details)() = nullptr;  // a paragraph of its own in the command's help
};

const OptionSpec kGlobalOptions[] = {
    {"printer", "NAME",
     "the printer: a USB printer's model (QD-620RF) or device node (/dev/usb/lp0, dev:PATH), "
     "tcp:[HOST:]PORT, unix:PATH or sim:[key=value,...], as zizire printers lists them; "
     "default: the environment variable ZIZIRE_PRINTER"},
    {"wait", "[=SECONDS]",
     "when another program holds the printer (its USB device node), try again until it lets go, for at "
     "most SECONDS (default: as long as it takes); a printer server that serves another client is not "
     "busy (--wait does not apply): it takes the connection, and the operations wait for their turn or time "
     "out"},
    {"json", nullptr, "one JSON object on standard output, for scripts, whatever the outcome"},
    {"help", nullptr, "this help"},
    {"version", nullptr, "the versions of this tool and of the libzizire it loaded"},
};

const OptionSpec kUid = {"uid", "UID",
                         "the tag's UID (16 hexadecimal digits); default: the only tag in the field"};
const OptionSpec kLabel = {"label", nullptr, "the tag of the label at the print position (printer mode)"};
const OptionSpec kBlock = {"block", "N", "first block, 0 to 27 (default 0)"};
const OptionSpec kLock = {"lock", nullptr, "lock the value after writing it (for good: nothing unlocks it)"};
const OptionSpec kText = {
    "text", "TEXT",
    "the data as text in the tag's code page (Windows-1252; on Windows the system's ANSI code "
    "page), one byte per character; other characters are refused"};
const OptionSpec kReplace = {"replace", nullptr,
                             "with --text: store a replacement for characters that the code page "
                             "lacks, as the library does, instead of refusing them"};
const OptionSpec kUtf8 = {"utf8", nullptr,
                          "with --text: store the text's UTF-8 bytes instead (read --format utf8 "
                          "reads them back)"};

const OptionSpec kNdefUri = {"ndef-uri", "URI",
                             "an NDEF URI record (a phone opens it), as http://, https://, tel: or mailto: "
                             "(may be repeated: one record each, in the order given among the NDEF options)",
                             true};
const OptionSpec kNdefText = {"ndef-text", "TEXT[@LANG]",
                              "an NDEF text record in UTF-8, its language after a last @ (default en: "
                              "\"Regal 4@de\"; may be repeated)",
                              true};
const OptionSpec kNdefMime = {"ndef-mime", "TYPE=FILE",
                              "an NDEF record of a MIME type with the bytes of FILE (text/vcard=card.vcf; "
                              "may be repeated)",
                              true};

const std::vector<Command>& Commands() {
    static const std::vector<Command> kCommands = {
        {"status",
         "",
         "the printer's condition, the loaded tape's width and whether it carries RFID tags",
         {{"no-tape", nullptr, "do not find the loaded tape's width"}},
         RunStatus},
        {"info", "", "the printer's device information", {}, RunInfo},
        {"inventory", "", "the UIDs of the tags in the RFID field", {}, RunInventory},
        {"read",
         "",
         "read tag memory",
         {kUid,
          kLabel,
          kBlock,
          {"length", "BYTES", "bytes to read (default 0: to the end of the tag)"},
          {"format", "hex|text|utf8|ndef",
           "hexadecimal digits (default), text in the tag's code page, UTF-8 text "
           "(as write --utf8 stores it), each text up to the first zero byte, or the NDEF message's "
           "records (the whole tag; says when it holds none or a damaged one)"},
          {"out", "FILE", "write the raw bytes to FILE"}},
         RunRead},
        {"write",
         "",
         "write tag memory from a block on (whole blocks; the last one padded with zeros)",
         {kUid,
          kBlock,
          kText,
          kReplace,
          kUtf8,
          {"hex", "DIGITS", "the data as hexadecimal digits"},
          {"file", "FILE", "the data from a file"},
          kNdefUri,
          kNdefText,
          kNdefMime},
         RunWrite},
        {"lock", "", "lock tag blocks for good", {kUid, {"blocks", "N|N-M", "the blocks to lock"}}, RunLock},
        {"locked", "", "list a tag's locked blocks", {kUid}, RunLocked},
        {"flag", "[on|off]", "read, or set (and lock), the tag flag", {kUid, kLabel, kLock}, RunFlag},
        {"afi", "[VALUE]", "read, or set (and lock), the tag's AFI byte", {kUid, kLabel, kLock}, RunAfi},
        {"dsfid",
         "[VALUE]",
         "read, or set (and lock), the tag's DSFID byte",
         {kUid, kLabel, kLock},
         RunDsfid},
        {"rfid-option", "0|1|2", "set the printer's RFID module option", {}, RunRfidOption},
        {"label",
         "",
         "read the tag of the label at the print position: UID, flag, AFI, DSFID, memory",
         {},
         RunLabel},
        {"print",
         "IMAGE",
         "print IMAGE (a PNG, JPEG, GIF, BMP, PBM, PGM or PPM file of any size and colour, or - for standard "
         "input) on the loaded tape, writing the tag data into the label's tag",
         {{"tape", "MM", "tape width; default: the loaded tape's, found through the library"},
          {"copies", "N",
           "N copies of the label in one job (the tag data goes into the first label's tag; copies "
           "shorter than 758 dots stay joined at the start of the job)"},
          {"job-per-label", nullptr,
           "with --copies: one job per copy, so that every label's tag gets the data"},
          {"cut", "POS[,POS...]",
           "cut positions along the feed, in dots or mm (e.g. 60mm), from the label's start: "
           "increasing, the first at 758 dots (53.5 mm) or more, inside the label (may be repeated)",
           true},
          {"length", "LEN",
           "label length along the feed in dots or mm; default: the picture's length and margins"},
          {"margin", "LEN", "feed margin at both ends of each label, dots or mm (default 14 dots)"},
          {"fill", nullptr,
           "scale the picture to the whole print width (default: only shrink what does not fit)"},
          {"dither", nullptr, "dither grey instead of a threshold"},
          {"threshold", "N", "grey level below which a pixel prints, 1 to 255 (default 128)"},
          {"options", "BITS", "the library's print option bits: 0, 1 (bit 0), 4 (bit 2) or 5"},
          kText,
          kReplace,
          kUtf8,
          {"hex", "DIGITS", "tag data as hexadecimal digits"},
          {"file", "FILE", "tag data from a file"},
          kNdefUri,
          kNdefText,
          kNdefMime,
          kBlock,
          {"lock", "N|N-M", "tag blocks to lock after writing (may be repeated)", true},
          {"lock-blank", nullptr,
           "with --lock: lock blocks that no tag data of this job fills as well (they stay blank for good)"},
          {"used-tag", "refuse|print",
           "a loaded label whose tag already holds data: refuse (default: nothing is printed) or print on "
           "it"},
          {"yes", nullptr, "print a label longer than 14173 dots (1 m), which is refused without it"},
          {"preview", "FILE.png",
           "do not print: render what would be printed through the simulated printer, on "
           "--tape, or the tape loaded in --printer, or 24 mm; grey columns mark the cuts"}},
         RunPrint,
         PictureFormatsText},
        {"void",
         "",
         "print one VOID label with nothing written to its tag, to feed out a label whose tag holds data it "
         "should not carry",
         {{"tape", "MM", "tape width; default: the loaded tape's"}},
         RunVoid},
        {"demo",
         "",
         "print a sample label with tag data on the simulated printer and read its tag back",
         {{"out", "DIR", "folder for the label's picture (default ./zizire-demo)"}},
         RunDemo},
        {"printers",
         "",
         "what can be opened and how to name it: USB printers (node, model, whether you may open "
         "it), the simulated printer, printer servers",
         {},
         RunPrinters},
        {"batch", "DATA",
         "print one label per row of DATA (CSV with a header row or JSON lines; - for standard "
         "input) from a template, each with its own tag data, exactly once, with a journal",
         BatchOptions(), RunBatch},
    };
    return kCommands;
}

const Command* FindCommand(const std::string& name) {
    for (const Command& command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

constexpr size_t kHelpIndent = 24;
constexpr size_t kHelpWidth = 100;

// "left" in the first column, text wrapped to the help's width beside it.
void AppendEntry(std::ostringstream& out, std::string left, const std::string& text) {
    if (left.size() < kHelpIndent) left.resize(kHelpIndent, ' ');
    else left += "\n" + std::string(kHelpIndent, ' ');
    out << left;
    size_t column = kHelpIndent;
    std::istringstream words(text);
    std::string word;
    bool first = true;
    while (words >> word) {
        if (!first && column + 1 + word.size() > kHelpWidth) {
            out << "\n" << std::string(kHelpIndent, ' ');
            column = kHelpIndent;
        } else if (!first) {
            out << ' ';
            ++column;
        }
        out << word;
        column += word.size();
        first = false;
    }
    out << "\n";
}

void AppendOptions(std::ostringstream& out, const std::vector<OptionSpec>& options) {
    for (const OptionSpec& option : options) {
        AppendEntry(out,
                    std::string("  --") + option.name +
                        (option.value == nullptr  ? ""
                         : option.value[0] == '[' ? std::string(option.value)
                                                  : std::string(" ") + option.value),
                    option.help);
    }
}

std::string CommandHelp(const Command& command) {
    std::ostringstream out;
    out << "usage: zizire " << command.name << (*command.operands ? " " : "") << command.operands
        << " [options]\n\n"
        << command.summary << "\n";
    if (command.details != nullptr) {
        out << "\n";
        AppendEntry(out, "pictures:", command.details());
    }
    if (!command.options.empty()) {
        out << "\noptions:\n";
        AppendOptions(out, command.options);
    }
    out << "\ncommon options:\n";
    AppendOptions(out, std::vector<OptionSpec>(std::begin(kGlobalOptions), std::end(kGlobalOptions)));
    return out.str();
}

}  // namespace

std::string HelpText() {
    std::ostringstream out;
    out << "usage: zizire [--printer NAME] [--json] COMMAND [options]\n       zizire --help | --version\n\n"
           "Prints RFID labels and reads and writes RFID tags with the label printer.\n\ncommands:\n";
    for (const Command& command : Commands()) {
        AppendEntry(out, std::string("  ") + command.name + (*command.operands ? " " : "") + command.operands,
                    command.summary);
    }
    out << "\ncommon options:\n";
    AppendOptions(out, std::vector<OptionSpec>(std::begin(kGlobalOptions), std::end(kGlobalOptions)));
    out << "\n'zizire COMMAND --help' shows the options of a command.\n"
           "Lengths are in dots (a dot is 1000/14173 mm) or millimetres with 'mm'. Tape widths: "
        << TapeWidthList()
        << " mm.\nTry it without a printer: zizire --printer sim: status\n\nexit status:\n";
    for (const ExitStatusInfo& info : ExitStatusTable()) {
        AppendEntry(out, "  " + std::to_string(static_cast<int>(info.status)), info.meaning);
    }
    out << "Every failure shows the library's error code and message.\n";
    return out.str();
}

namespace {

// Whether the output should be JSON, before the arguments are parsed: a
// failure to parse them is reported in the form that was asked for.
bool AsksForJson(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") break;
        if (argument == "--json" || argument.compare(0, 7, "--json=") == 0) return true;
    }
    return false;
}

int ShowHelp(Reporter& report, const std::string& text, const Command* command) {
    if (!report.IsJson()) {
        report.Out() << text;
        return report.Succeed();
    }
    report.Document()["help"] = text;
    if (command == nullptr) {
        Json names = Json::array();
        for (const Command& each : Commands()) names.push_back(each.name);
        report.Document()["commands"] = names;
    }
    return report.Succeed();
}

int ShowVersion(Reporter& report) {
    const LoadedLibrary library = FindLoadedLibrary();
    report.Field("tool_version", "zizire (this tool)", ZIZIRE_CLI_VERSION);
    report.Field("built_against", "built against libzizire", ZIZIRE_CLI_VERSION);
    std::string shown = library.version.empty() ? "version unknown" : library.version;
    if (library.file.empty()) {
        shown += " (the loader did not say which file it loaded)";
    } else if (library.version.empty()) {
        shown += " (" + library.file + " carries no version)";
    } else {
        shown += " (from the " + library.source + " of " + library.file + ")";
    }
    report.Field("library_version", "libzizire (loaded)",
                 library.version.empty() ? Json(nullptr) : Json(library.version), shown);
    report.Document()["library_file"] = library.file.empty() ? Json(nullptr) : Json(library.file);
    report.Document()["library_version_source"] =
        library.source.empty() ? Json(nullptr) : Json(library.source);
    return report.Succeed();
}

// A word where the command should be. After an option that is none of the
// common ones (--prnter sim: status), the word is that option's value, and
// the mistake is the option.
Failure UnknownCommand(const std::string& word, const std::vector<std::string>& before,
                       const std::vector<OptionSpec>& common) {
    for (const std::string& argument : before) {
        if (argument == "--") break;
        if (argument.size() < 2 || argument[0] != '-') continue;
        const std::string name = argument.substr(argument.compare(0, 2, "--") == 0 ? 2 : 1,
                                                 argument.find('=') - (argument[1] == '-' ? 2 : 1));
        bool known = argument == "-h";
        for (const OptionSpec& option : common) known = known || name == option.name;
        if (!known) {
            return BadInput(
                "unknown option " + argument.substr(0, argument.find('=')) + " before \"" + word + "\"",
                "zizire --help lists the commands and their common options");
        }
    }
    return BadInput("unknown command \"" + word + "\"", "zizire --help lists the commands");
}

int RunCommandLine(const std::vector<std::string>& arguments, Reporter& report) {
    // The command is the first operand; the common options may come anywhere.
    std::vector<OptionSpec> common(std::begin(kGlobalOptions), std::end(kGlobalOptions));
    const Command* command = nullptr;
    std::vector<std::string> rest;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool takesValue = argument == "--printer";
        if (command == nullptr && !argument.empty() && argument[0] != '-') {
            command = FindCommand(argument);
            if (command == nullptr) return report.Fail(UnknownCommand(argument, rest, common));
            continue;
        }
        rest.push_back(argument);
        if (command == nullptr && takesValue && i + 1 < arguments.size()) rest.push_back(arguments[++i]);
    }
    if (command == nullptr) {
        // The common options alone: the help, the versions, or a mistake.
        ParsedArguments parsed;
        std::string error;
        if (!ParseArguments(rest, common, parsed, error)) {
            return report.Fail(BadInput(error, "zizire --help lists the commands and their options"));
        }
        report.SetJson(parsed.Has("json"));
        if (parsed.Has("help")) return ShowHelp(report, HelpText(), nullptr);
        if (parsed.Has("version")) return ShowVersion(report);
        if (!report.IsJson()) report.Err() << HelpText();
        return report.Fail(BadInput("which command? zizire --help lists them"));
    }
    report.Document()["command"] = command->name;
    std::vector<OptionSpec> options = command->options;
    options.insert(options.end(), common.begin(), common.end());
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(rest, options, parsed, error)) {
        return report.Fail(
            BadInput(error, std::string("zizire ") + command->name + " --help shows its options"));
    }
    // A value that only looks like --json (zizire write --text --json) is data.
    report.SetJson(parsed.Has("json"));
    if (parsed.Has("help")) return ShowHelp(report, CommandHelp(*command), command);
    if (parsed.Has("version")) return ShowVersion(report);
    const bool takesOperands = *command->operands != '\0';
    if (!takesOperands && !parsed.Operands().empty()) {
        return report.Fail(
            BadInput("unexpected \"" + parsed.Operands().front() + "\" after " + command->name));
    }
    if (parsed.Operands().size() > 1) {
        return report.Fail(BadInput("unexpected \"" + parsed.Operands()[1] + "\" after " + command->name +
                                    " " + parsed.Operands()[0]));
    }
    Context context{parsed, report};
    return command->run(context);
}

}  // namespace

int RunTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    Reporter report(AsksForJson(arguments), out, err);
    // Whatever goes wrong inside ends as a failure in the form asked for,
    // never as an exception out of the tool.
    try {
        return RunCommandLine(arguments, report);
    } catch (const std::exception& exception) {
        Failure failure;
        failure.message = std::string("internal error: ") + exception.what();
        return report.Fail(failure);
    }
}

}  // namespace cli
