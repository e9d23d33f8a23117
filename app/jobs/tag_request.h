// The tag data that a job brings: its rfid-tag-* job attributes (or the
// printer's defaults for those it lacks), checked before anything is sent.
//
// Every value arrives as text, whatever route the job took (an integer may
// come as a name, or as an integer from an IPP client that knows better).
// One value serves every label of the job; several values are one per page,
// in page order, and then the job must have exactly that many pages. Copies
// repeat the pages with their values.
#ifndef ZIZIRE_APP_JOBS_TAG_REQUEST_H
#define ZIZIRE_APP_JOBS_TAG_REQUEST_H

#include <string>
#include <vector>

#include "labels/tag_data.h"
#include "labels/text_codec.h"

namespace app {

using labels::kBlockBytes;
using labels::kTagBlocks;

// The job attributes, as the printer declares them and as jobs carry them.
constexpr const char* kAttrText = "rfid-tag-text";
constexpr const char* kAttrHex = "rfid-tag-hex";
constexpr const char* kAttrFirstBlock = "rfid-tag-first-block";
constexpr const char* kAttrLock = "rfid-tag-lock";
constexpr const char* kAttrCheck = "rfid-tag-check";
// An NDEF message from block 0 that a phone reads: a URI record, a text
// record (TEXT[@LANG]), or both, the URI first.
constexpr const char* kAttrNdefUri = "rfid-tag-ndef-uri";
constexpr const char* kAttrNdefText = "rfid-tag-ndef-text";
constexpr const char* const kTagAttributes[] = {kAttrText,  kAttrHex,     kAttrFirstBlock, kAttrLock,
                                                kAttrCheck, kAttrNdefUri, kAttrNdefText};

// What one label's tag gets.
struct LabelTag {
    bool hasData = false;
    bool isText = false;  // text in the tag's code page, else bytes from hexadecimal digits
    bool isNdef = false;  // bytes of an NDEF message, its capability container in block 0
    std::wstring text;    // isText: as the library takes it
    labels::Bytes bytes;  // what the tag stores (padded to whole blocks when not text)
    int firstBlock = 0;
    int lockFirst = 0;  // blocks to lock: lockCount from lockFirst
    int lockCount = 0;
    bool check = false;  // read the loaded label's tag first: there, and the blocks to write not locked

    int BlockCount() const { return (static_cast<int>(bytes.size()) + kBlockBytes - 1) / kBlockBytes; }
    bool Empty() const { return !hasData && lockCount == 0; }
    // As the tag history records them: the text in UTF-8 or the bytes in
    // hexadecimal ("" without data), and the blocks to lock ("5", "0-27", "").
    std::string DataText() const;
    std::string LockedText() const;
};

// The raw values of one attribute: absent, or one or more texts.
struct AttributeValues {
    bool present = false;
    std::vector<std::string> values;
};

struct TagAttributes {
    AttributeValues text, hex, firstBlock, lock, check, ndefUri, ndefText;
    AttributeValues& Named(const std::string& name);
};

class TagRequest {
public:
    // Checks every value; false with a message that names the attribute and
    // the value when one cannot be written as asked.
    static bool Parse(const TagAttributes& attributes, TagRequest& request, std::string& error);

    // The largest number of values of any attribute (0: no tag data at all).
    int ValueCount() const { return m_valueCount; }
    bool Empty() const { return m_labels.empty(); }
    // Whether the job's pages match the values: one value for all, or one a page.
    bool CheckPageCount(int pages, std::string& error) const;
    // The tag of the label of page (counting from 0).
    const LabelTag& ForPage(int page) const;

private:
    std::vector<LabelTag> m_labels;  // one, or one a page
    int m_valueCount = 0;
};

}  // namespace app

#endif
