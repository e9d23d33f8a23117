// What a failed Print left on the tag of the label at the print position.
// Print writes the staged tag before it sends any raster line, so a failure
// can come after the tag was written (and maybe locked). The UID at the
// print position read before Print and again after the failure tells
// whether the label moved; when it did not, the tag's memory tells whether
// it was written.
#ifndef ZIZIRE_LABELS_PRINT_SETTLE_H
#define ZIZIRE_LABELS_PRINT_SETTLE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace labels {

enum class TagAfterFailure {
    NotWritten,  // the label did not move and its tag does not hold the job's data: printing again is safe
    Written,     // the label did not move and its tag holds the job's data (its blocks may be locked)
    Unknown,     // the label moved, or cannot be told apart: it may have come out with the data
};

struct PrintPositionReads {
    bool dataStaged = false;               // tag data was staged for this Print
    bool locksStaged = false;              // blocks to lock were staged
    int block = 0;                         // the staged data's first block
    std::vector<std::uint8_t> data;        // the staged data, whole blocks
    std::optional<std::string> uidBefore;  // the UID at the print position before Print, when read
    std::optional<std::string> uidAfter;   // and after the failure
    // The whole tag (28 blocks) before Print and after the failure, when read.
    std::optional<std::vector<std::uint8_t>> memoryBefore;
    std::optional<std::vector<std::uint8_t>> memoryAfter;
};

// The outcome of a failed Print that was sent (a failure known to come
// before the tag write, such as the tape check, needs no reads: NotWritten).
// Another UID, or a UID not read: Unknown (the label may have come out).
// The same UID and nothing staged: NotWritten. The same UID: Written when the memory after differs from the
// memory before (or, without the memory before, holds the staged data at its block); NotWritten when it does
// not; Unknown when the memory after cannot be read. Locks alone cannot be seen in printer mode: with the
// same UID and no data staged, Written.
TagAfterFailure SettleFailedPrint(const PrintPositionReads& reads);

// "true", "false" or "null": whether the tag at the print position holds
// the job's data, as the reports give it.
const char* TagWrittenJson(TagAfterFailure outcome);

// Whether a tag's memory (its first blocks at least) is blank as new media
// come: all zero, or an empty NDEF message (a capability container in
// block 0, 0xE1 first, then an empty NDEF TLV, 03 00, maybe a terminator
// TLV FE, and zeros).
bool IsBlankTag(const std::vector<std::uint8_t>& memory);

// What a tag that is not blank holds, for messages: its text up to the
// first zero when it is printable, else its first bytes in hexadecimal;
// long contents end in an ellipsis.
std::string TagContentPreview(const std::vector<std::uint8_t>& memory);

// The words for a loaded label whose tag is not blank, as every front-end
// refuses it: what the tag holds (TagContentPreview), and what to do.
std::string UsedTagMessage(const std::string& uid, const std::vector<std::uint8_t>& memory);
extern const char* const kUsedTagHint;

}  // namespace labels

#endif
