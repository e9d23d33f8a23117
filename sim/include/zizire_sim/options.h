// The settings of one simulated printer: what is loaded, which tags are in
// the RFID field, where the printed labels go, and which faults it shows.
// The same option table parses the sim: printer name and the server's
// command line, and prints the usage text of both.
#ifndef ZIZIRE_SIM_OPTIONS_H
#define ZIZIRE_SIM_OPTIONS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zizire_sim {

using Bytes = std::vector<std::uint8_t>;
// A tag's unique identifier in text order (the order in which it is written
// as 16 hexadecimal digits); the module sends it last byte first.
using Uid = std::array<std::uint8_t, 8>;

// Which replies a reply fault counts and hits.
enum class ReplyKind { Any, Status, Job, Rfid, Tag, Option, Info };

enum class Fault {
    None,
    Silence,     // the reply never comes
    Truncate,    // only its first bytes come
    Split,       // it comes in two pieces, the second one later
    Garbage,     // every byte of it comes inverted
    ShortWrite,  // a write takes only part of the bytes (in process only)
    Drop,        // the connection drops right after a print command
};

struct Options {
    int tapeWidth = 24;                    // tape=MM
    std::uint8_t mediaType = 0x10;         // media=rfid|none|HEX
    int tagCount = 1;                      // tags=N
    std::vector<Uid> uids;                 // uids=HEX16/HEX16...
    std::string outDir = "zizire-labels";  // out=DIR|none ("" when none)
    std::string stateFile;                 // state=FILE
    int condition = 0;                     // condition=NAME, index into ConditionTable()
    unsigned conditionAt = 0;              // condition_at=N (0: every status reply)
    std::uint8_t rfidError = 0x63;         // rfid_error=STATUS
    int jobCondition = 0;                  // job_condition=NAME
    int moduleStatus = -1;                 // module_status=STATUS (-1: none)
    unsigned moduleStatusAt = 0;           // module_status_at=N (0: every reply)
    Fault fault = Fault::None;             // fault=KIND
    ReplyKind faultOn = ReplyKind::Any;    // fault_on=KIND
    unsigned faultAt = 0;                  // fault_at=N (0: every one)
    int truncateTo = -1;                   // truncate=N (-1: half of the reply)
    unsigned splitAt = 3;                  // split_at=N
    unsigned splitDelayMs = 20;            // split_delay=MS
    int shortWriteBytes = -1;              // short_write=N (-1: half of the write)
    unsigned delayMs = 0;                  // delay=MS
    bool realWaits = false;                // wait=instant|real
    bool keepPrinted = false;              // keep_printed=0|1
    std::vector<Uid> refuseUids;           // refuse=HEX16/HEX16...: tags whose writes fail
    unsigned refuseEvery = 0;              // refuse_every=N: the tag of every Nth label (0: none)
    std::vector<Uid> refuseLockUids;       // refuse_lock=HEX16/HEX16...: tags whose block locks fail
    unsigned refuseLockEvery = 0;          // refuse_lock_every=N: the tag of every Nth label (0: none)
    std::string id;                        // id=NAME
};

// A printer condition that status replies can report: the exact values of
// status bytes 8 and 9 that the library turns into its printer error codes.
struct Condition {
    const char* name;
    std::uint8_t errorByte8;
    std::uint8_t errorByte9;
    const char* meaning;
};
// Row 0 is "none". Ends with a row whose name is null.
const Condition* ConditionTable();
int FindCondition(const std::string& name);  // -1 when unknown

// A status byte of the RFID module and its name for the options.
struct ModuleStatus {
    const char* name;
    std::uint8_t status;
    const char* meaning;
};
// Ends with a row whose name is null.
const ModuleStatus* ModuleStatusTable();

// One option of the table: its key, the form of its value and its help.
struct OptionInfo {
    const char* key;
    const char* value;
    const char* help;
};
// Ends with a row whose key is null.
const OptionInfo* OptionTable();

// Sets one option; false with a message on an unknown key or a bad value.
bool SetOption(Options& options, const std::string& key, const std::string& value, std::string& error);
// Parses "key=value,key=value" (the text after "sim:"); an empty text gives
// the defaults. A key without "=" means key=1.
bool ParseOptions(const std::string& text, Options& options, std::string& error);
// What was wrong when ParseOptions failed: a key that is not an option, or
// a value that an option does not take (malformed or out of range).
enum class OptionError { None, UnknownKey, BadValue };
bool ParseOptions(const std::string& text, Options& options, std::string& error, OptionError& kind);

// Whether the printer can keep its files: its output folder (out=) is there,
// or can be made, and takes files, and a manifest in it is the simulator's;
// its state file (state=), when there, is the simulator's (a symbolic link
// is followed to its target). False with the reason otherwise; true without
// either.
bool CheckOutputFolder(const Options& options, std::string& error);

// The usage text of every option, shared by the sim: name and the server.
std::string OptionsUsage();

std::string UidToText(const Uid& uid, bool spaced = false);
bool UidFromText(const std::string& text, Uid& uid);

}  // namespace zizire_sim

#endif
