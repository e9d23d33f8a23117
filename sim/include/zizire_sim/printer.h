// A simulated RFID label printer, seen from the printer's side of the wire:
// it takes the host's bytes as they arrive, runs the commands of the printer
// and of its RFID module, and produces the replies, each with the delay after
// which it is to reach the host. It keeps the tags in the RFID field and the
// labels printed, writes each label as a PNG with a manifest, and can keep
// the tags in a state file between runs. It does no I/O with the host and
// knows no clock: a link (SimLink, the server) carries the bytes.
#ifndef ZIZIRE_SIM_PRINTER_H
#define ZIZIRE_SIM_PRINTER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "zizire_sim/options.h"

namespace zizire_sim {

constexpr int kBlockCount = 28;
constexpr int kBlockSize = 4;
constexpr int kMemorySize = kBlockCount * kBlockSize;
// As many tags as one inventory reply can list (its LEN byte counts 8 bytes
// a tag and 2 more).
constexpr size_t kMaxFieldTags = 31;

struct Tag {
    Uid uid{};
    std::array<std::uint8_t, kMemorySize> memory{};
    std::uint32_t lockedBlocks = 0;  // bit n: block n is locked
    std::uint8_t afi = 0;            // written by command 0x36
    std::uint8_t dsfid = 0;          // written by command 0x37
    std::uint8_t flag = 0;           // written by command 0x43: 0 or 1
    bool afiLocked = false;
    bool dsfidLocked = false;
    bool flagLocked = false;
    // Its writes fail (refuse=, refuse_every=): a write or lock of it answers
    // the tag write error and changes nothing.
    bool refusesWrites = false;
    // Its block locks fail (refuse_lock=, refuse_lock_every=): block writes
    // take, a lock of blocks answers the tag write error and locks nothing.
    bool refusesLocks = false;
};

// The head's geometry for one tape width: blank dots before the image in each
// raster line, dots of image, and bytes of dot data per line.
struct Geometry {
    int tapeWidth;
    int leftOffset;
    int printWidth;
    int lineLength;
};
const Geometry* FindGeometry(int tapeWidth);  // null when the tape has none

// The raster lines of one label as they came, one per column: the bytes of
// a 'G' line, or none for a blank column 'Z'. All lines share one buffer, so
// a column costs its bytes and an offset, not an allocation.
class Raster {
public:
    void AddLine(const std::uint8_t* data, size_t length);
    void AddBlank() { m_ends.push_back(m_bytes.size()); }
    // Forgets the lines and gives their memory back.
    void Release();

    int Columns() const { return static_cast<int>(m_ends.size()); }
    // Whether raster line `column` prints head dot `dot` (bit 7 of byte 0 is
    // dot 0); false outside the lines.
    bool Dot(int column, int dot) const;
    // Grey pixels, black (0) where a dot prints: `height` rows of head dots
    // from `firstDot` on, one column per raster line, row-major.
    std::vector<std::uint8_t> Render(int firstDot, int height) const;

private:
    const std::uint8_t* Line(int column, size_t& length) const;

    Bytes m_bytes;
    std::vector<size_t> m_ends;  // end of each column's line in m_bytes
};

// One printed label: the columns received up to its print command. It keeps
// what the manifest lists, not its dots (they go to the PNG, and to a label
// sink).
struct Label {
    int number = 0;                 // 1, 2, ... in the order printed
    std::uint8_t printCommand = 0;  // 0x0B, 0x0C or 0x1A
    int columns = 0;
    int height = 0;    // dots per column in the PNG
    int firstDot = 0;  // dot of the raster line shown as row 0
    int tapeWidth = 0;
    std::string png;  // file name in the output folder, or empty
    Tag tag;          // the label's tag as it was when printed
    bool hasTag = false;
};

// A piece of output and when it is to reach the host, in milliseconds after
// the bytes that caused it arrived.
struct Chunk {
    Bytes bytes;
    unsigned delayMs = 0;
};

class Printer {
public:
    static constexpr const char* kDeviceInfo = "ZZSIM1.0";  // answered in 9 bytes, zero-padded
    // Log lines kept for Log(); the sink sees every one.
    static constexpr size_t kKeptLogLines = 1000;
    // Labels kept for Labels(); the manifest lists every one, as each is
    // written into it when printed.
    static constexpr size_t kKeptLabels = 1000;

    explicit Printer(Options options);

    const Options& options() const { return m_options; }

    // A new connection: input not yet parsed and output not yet taken are
    // forgotten; tags, labels and the job's settings stay.
    void Connect();
    // The host's bytes, in order; commands run as soon as they are complete.
    // With a state file, the tags are read from it again first, and the
    // commands run under its lock.
    void Feed(const std::uint8_t* data, size_t size);
    void Feed(const Bytes& data) { Feed(data.data(), data.size()); }
    // How many bytes of a write of `size` bytes the printer takes (the
    // short_write fault); counts the writes.
    size_t AcceptWrite(size_t size);
    // The output produced since the last call.
    std::vector<Chunk> TakeOutput();
    // The output produced since the last call as one string, ignoring delays.
    Bytes TakeBytes();
    // True once the drop fault has fired on this connection.
    bool ConnectionDropped() const { return m_dropped; }

    // Tags in the RFID field; the first one is the tag of the label at the
    // print position, the one that printer-mode commands reach. With
    // keep_printed the tags of printed labels follow the others, oldest first.
    std::vector<Tag>& Field() { return m_field; }
    const std::vector<Tag>& Field() const { return m_field; }
    Tag* FindTag(const Uid& uid);
    // The last kKeptLabels labels printed, oldest first.
    const std::deque<Label>& Labels() const { return m_labels; }
    // The last kKeptLogLines commands received, decoded, oldest first.
    std::vector<std::string> Log() const { return {m_log.begin(), m_log.end()}; }
    void SetLogSink(std::function<void(const std::string&)> sink) { m_sink = std::move(sink); }
    // Called at each print command with the label and its raster lines (those
    // received since the sink was set), which are forgotten when it returns.
    using LabelSink = std::function<void(const Label&, const Raster&)>;
    void SetLabelSink(LabelSink sink) { m_labelSink = std::move(sink); }
    std::uint8_t RfidOption() const { return m_rfidOption; }
    int Margin() const { return m_margin; }
    bool RasterMode() const { return m_rasterMode; }

    // The folder and manifest of the labels (empty without an output folder).
    std::string ManifestPath() const;
    // Writes the state file now, under its lock, when it does not hold the
    // field as this printer left it (it is also written after every change):
    // false without a state file, or with error saying why it could not be
    // written.
    bool SaveState(std::string& error);

private:
    struct Counters {
        unsigned replies[7] = {};  // by ReplyKind
        unsigned moduleReplies = 0;
        unsigned writes = 0;
        unsigned prints = 0;
    };

    size_t ParseOne(const std::uint8_t* p, size_t n);  // 0: incomplete
    void HandleFrame(const std::uint8_t* prefix, const std::uint8_t* body, size_t bodyLength,
                     bool wellFormed);
    std::uint8_t RunModuleCommand(char letter, const std::uint8_t* body, size_t length, Bytes& data,
                                  std::string& what);
    void WholeTag(const std::uint8_t* prefix);
    void StatusRequest();
    void PrintCommand(std::uint8_t command);
    Label NewLabel(std::uint8_t command) const;
    void KeepLabel(Label label);
    bool KeepsRaster() const { return !m_options.outDir.empty() || m_labelSink != nullptr; }
    void AddColumn(const std::uint8_t* line, size_t length);
    Bytes StatusReply(std::uint8_t statusType, int condition, std::uint8_t phaseType,
                      std::uint8_t phaseNumber) const;
    void Emit(ReplyKind kind, Bytes reply);
    bool ModuleStatusOverride(std::uint8_t& status);
    bool DropsAtThisPrint();
    void DropConnection();
    void Note(const std::string& line);
    void FlushRaster();
    Tag NewTag();
    // Marks the tag of label `number` (1, 2, ...) when refuse= names its UID
    // or refuse_every= hits that label.
    void MarkRefusal(Tag& tag, int number) const;
    void BringUpNextLabel();
    void FeedCommands(const std::uint8_t* data, size_t size);
    // Each false when the file could not be written (the log says why).
    bool WriteLabelPicture(Label& label);
    // Adds the label to the manifest; the first one of this printer starts a
    // new manifest, unless the folder holds one already.
    bool WriteManifest(const Label& label);
    // A folder used before: the labels' numbers and the manifest go on from
    // where they ended.
    void ResumeLabels();
    // Reads the state file when it has changed; false without one.
    bool LoadState();
    std::string StateText() const;
    // Writes the state file when the field has changed; true without one.
    bool StoreState(std::string& error);
    bool StateChanged();  // StoreState, the failure logged

    Options m_options;
    Bytes m_input;
    std::vector<Chunk> m_output;
    std::vector<Tag> m_field;
    std::deque<Label> m_labels;
    int m_labelCount = 0;
    // The label being received: its raster lines (only when a picture or a
    // label sink wants them), its number of columns and its longest line.
    Raster m_raster;
    int m_columns = 0;
    size_t m_longestLine = 0;
    std::deque<std::string> m_log;
    std::function<void(const std::string&)> m_sink;
    LabelSink m_labelSink;
    Counters m_count;
    unsigned m_nextSerial = 1;
    std::uintmax_t m_manifestSize = 0;  // the manifest's size as last written (0: not yet)
    bool m_manifestBehind = false;      // a label could not be added: the next one writes it anew
    std::string m_savedState;           // the state file's text as last read or written
    bool m_stateForeign = false;        // the state file holds something else: it is not written
    size_t m_printedInField = 0;        // keep_printed: printed labels' tags at the end of m_field
    unsigned m_rasterRun = 0;
    unsigned m_blankRun = 0;
    unsigned m_unknownRun = 0;
    int m_margin = 0;
    bool m_rasterMode = false;
    bool m_dropped = false;
    bool m_conditionShown = false;  // condition_at: the one report has been made
    bool m_filesFailed = false;     // a label of this job could not be kept on disk
    std::uint8_t m_rfidOption = 0;
};

}  // namespace zizire_sim

#endif
