#include "jobs/tag_request.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "labels/ndef.h"
#include "labels/tag_data.h"

namespace app {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when none starts there
// (a stray byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
size_t Utf8Length(const std::string& text, size_t i) {
    const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned min = 0;
    unsigned code = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, code = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, code = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, code = c & 0x07u;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

// A value as a message shows it: quoted, at most about 60 bytes, a NUL as \0
// and every other control character or byte that is not UTF-8 as \xHH, so
// that no raw byte of a value reaches a job's message or a page.
std::string Quoted(const std::string& value) {
    std::string shown = "\"";
    size_t i = 0;
    while (i < value.size() && shown.size() < 61) {
        const size_t n = Utf8Length(value, i);
        const auto c = static_cast<unsigned char>(value[i]);
        if (n == 1 && c == 0) {
            shown += "\\0";
        } else if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F))) {
            static const char kDigits[] = "0123456789ABCDEF";
            shown += std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
        } else {
            shown += value.substr(i, n);
        }
        i += n == 0 ? 1 : n;
    }
    return shown + (i < value.size() ? "...\"" : "\"");
}

// Why a text value cannot be the tag's text: a NUL would end the tag's text
// there, and bytes that are not UTF-8 are no text. Empty when it can.
std::string TextMistake(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8Length(text, i);
        if (n == 1 && text[i] == '\0') {
            return " holds a NUL character at byte " + std::to_string(i + 1) +
                   ", which would end the tag's text there";
        }
        if (n == 0) return " is not UTF-8 text (byte " + std::to_string(i + 1) + ")";
        i += n;
    }
    return std::string();
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParseBlock(const std::string& text, int& block) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    block = std::stoi(text);
    return block < kTagBlocks;
}

// "none", "written" or a block range "N" or "N-M", as labels::ParseLock
// reads them; no value at all is none.
bool ParseLock(const std::string& raw, const LabelTag& tag, LabelTag& out, std::string& error) {
    const std::string what = std::string(kAttrLock) + " value " + Quoted(raw);
    out.lockFirst = 0;
    out.lockCount = 0;
    labels::LockRequest lock;
    if (Trim(raw).empty()) return true;
    if (!labels::ParseLock(raw, lock)) {
        error = what + " is not none, written or a block range such as 0-3 within blocks 0 to 27";
        return false;
    }
    if (lock.kind == labels::LockRequest::Kind::Written) {
        if (!tag.hasData) {
            error = what + " locks the blocks written, but the label gets no " + kAttrText + ", " + kAttrHex +
                    " or NDEF message";
            return false;
        }
        out.lockFirst = tag.firstBlock;
        out.lockCount = tag.BlockCount();
    } else if (lock.kind == labels::LockRequest::Kind::Blocks) {
        out.lockFirst = lock.first;
        out.lockCount = lock.count;
    }
    return true;
}

bool ParseCheck(const std::string& raw, bool& check, std::string& error) {
    const std::string value = Lower(Trim(raw));
    if (value == "true" || value == "yes" || value == "1") check = true;
    else if (value == "false" || value == "no" || value == "0" || value.empty()) check = false;
    else {
        error = std::string(kAttrCheck) + " value " + Quoted(raw) + " is neither true nor false";
        return false;
    }
    return true;
}

// The nth value of an attribute that has one value for all or one a page.
const std::string* ValueAt(const AttributeValues& values, int n) {
    if (!values.present || values.values.empty()) return nullptr;
    return values.values.size() == 1 ? &values.values[0] : &values.values[static_cast<size_t>(n)];
}

// The NDEF message of rfid-tag-ndef-uri and rfid-tag-ndef-text, from block 0.
bool ParseNdef(const std::string* uri, const std::string* text, LabelTag& tag, std::string& error) {
    std::vector<labels::NdefRecord> records;
    labels::NdefRecord record;
    std::string why;
    if (uri != nullptr) {
        if (!labels::MakeNdefUri(*uri, record, why)) {
            error = std::string(kAttrNdefUri) + " value " + Quoted(*uri) + ": " + why;
            return false;
        }
        records.push_back(record);
    }
    if (text != nullptr) {
        std::string body, language;
        labels::SplitTextLanguage(*text, body, language);
        if (!labels::MakeNdefText(body, language, record, why)) {
            error = std::string(kAttrNdefText) + " value " + Quoted(*text) + ": " + why;
            return false;
        }
        records.push_back(record);
    }
    if (!labels::EncodeNdefTag(records, false, tag.bytes, why)) {
        error = std::string(uri != nullptr ? kAttrNdefUri : kAttrNdefText) + " value " +
                Quoted(uri != nullptr ? *uri : *text) + ": " + why;
        return false;
    }
    tag.hasData = true;
    tag.isNdef = true;
    return true;
}

bool ParseLabel(const TagAttributes& a, int n, LabelTag& tag, std::string& error) {
    const std::string* text = ValueAt(a.text, n);
    const std::string* hex = ValueAt(a.hex, n);
    const std::string* ndefUri = ValueAt(a.ndefUri, n);
    const std::string* ndefText = ValueAt(a.ndefText, n);
    if (text != nullptr && text->empty()) text = nullptr;
    if (hex != nullptr && hex->empty()) hex = nullptr;
    if (ndefUri != nullptr && ndefUri->empty()) ndefUri = nullptr;
    if (ndefText != nullptr && ndefText->empty()) ndefText = nullptr;
    if ((ndefUri != nullptr || ndefText != nullptr) && (text != nullptr || hex != nullptr)) {
        error = std::string("a label gets either an NDEF message (") + kAttrNdefUri + ", " + kAttrNdefText +
                ") or " + kAttrText + " or " + kAttrHex + ", not both";
        return false;
    }
    if (text != nullptr && hex != nullptr) {
        error = std::string("a label gets either ") + kAttrText + " or " + kAttrHex + ", not both (" +
                kAttrText + " " + Quoted(*text) + ", " + kAttrHex + " " + Quoted(*hex) + ")";
        return false;
    }
    if (const std::string* block = ValueAt(a.firstBlock, n)) {
        if (!ParseBlock(Trim(*block), tag.firstBlock)) {
            error =
                std::string(kAttrFirstBlock) + " value " + Quoted(*block) + " is not a block from 0 to 27";
            return false;
        }
    }
    // Text values: a NUL would end the tag's text there, and bytes that are
    // not UTF-8 are no text.
    for (const auto& [name, value] :
         {std::make_pair(kAttrText, text), std::make_pair(kAttrNdefText, ndefText),
          std::make_pair(kAttrNdefUri, ndefUri)}) {
        if (value == nullptr) continue;
        if (const std::string why = TextMistake(*value); !why.empty()) {
            error = std::string(name) + " value " + Quoted(*value) + why;
            return false;
        }
    }
    if (ndefUri != nullptr || ndefText != nullptr) {
        if (tag.firstBlock != 0) {
            error = std::string("an NDEF message starts at block 0, with its capability container, not at ") +
                    kAttrFirstBlock + " " + std::to_string(tag.firstBlock);
            return false;
        }
        if (!ParseNdef(ndefUri, ndefText, tag, error)) return false;
    } else if (text != nullptr) {
        tag.hasData = true;
        tag.isText = true;
        tag.text = labels::Utf8ToWide(*text);
        std::u32string lost;
        labels::EncodeForTag(tag.text, tag.bytes, lost);
        if (!lost.empty()) {
            error = std::string(kAttrText) + " value " + Quoted(*text) +
                    " has characters that the tag's code page (" + labels::TagCodePageName() +
                    ") cannot hold: " + labels::CodePointsToUtf8(lost);
            return false;
        }
    } else if (hex != nullptr) {
        tag.hasData = true;
        if (!labels::HexToBytes(*hex, tag.bytes) || tag.bytes.empty()) {
            error = std::string(kAttrHex) + " value " + Quoted(*hex) +
                    " is not an even number of hexadecimal digits";
            return false;
        }
        tag.bytes.resize(static_cast<size_t>(tag.BlockCount()) * kBlockBytes, 0);
    }
    if ((text != nullptr || hex != nullptr) && tag.firstBlock + tag.BlockCount() > kTagBlocks) {
        const std::string& shown = text != nullptr ? *text : *hex;
        error = std::string(text != nullptr ? kAttrText : kAttrHex) + " value " + Quoted(shown) +
                " is too long for the tag: " + std::to_string(tag.bytes.size()) + " bytes from block " +
                std::to_string(tag.firstBlock) + ", room for " +
                std::to_string((kTagBlocks - tag.firstBlock) * kBlockBytes);
        return false;
    }
    if (const std::string* lock = ValueAt(a.lock, n)) {
        if (!ParseLock(*lock, tag, tag, error)) return false;
    }
    // The capability container says read-only only when block 0 and every
    // block of the message are locked.
    if (tag.isNdef) {
        const std::uint32_t locked =
            tag.lockCount == 0 ? 0u : ((1u << tag.lockCount) - 1u) << static_cast<unsigned>(tag.lockFirst);
        labels::SetNdefReadOnly(tag.bytes, labels::NdefTagLocked(locked, tag.bytes.size()));
    }
    if (const std::string* check = ValueAt(a.check, n)) {
        if (!ParseCheck(*check, tag.check, error)) return false;
    }
    return true;
}

}  // namespace

AttributeValues& TagAttributes::Named(const std::string& name) {
    if (name == kAttrText) return text;
    if (name == kAttrHex) return hex;
    if (name == kAttrFirstBlock) return firstBlock;
    if (name == kAttrLock) return lock;
    if (name == kAttrNdefUri) return ndefUri;
    if (name == kAttrNdefText) return ndefText;
    return check;
}

std::string LabelTag::DataText() const {
    if (!hasData) return std::string();
    return isText ? labels::WideToUtf8(text) : labels::BytesToHex(bytes);
}

std::string LabelTag::LockedText() const {
    if (lockCount == 0) return std::string();
    const int last = lockFirst + lockCount - 1;
    return last == lockFirst ? std::to_string(last) : std::to_string(lockFirst) + "-" + std::to_string(last);
}

bool TagRequest::Parse(const TagAttributes& attributes, TagRequest& request, std::string& error) {
    TagRequest out;
    const AttributeValues* all[] = {&attributes.text,    &attributes.hex,   &attributes.firstBlock,
                                    &attributes.lock,    &attributes.check, &attributes.ndefUri,
                                    &attributes.ndefText};
    int count = 0;
    for (size_t i = 0; i < sizeof all / sizeof all[0]; ++i) {
        const int n = all[i]->present ? static_cast<int>(all[i]->values.size()) : 0;
        if (n > 1 && count > 1 && n != count) {
            error = std::string(kTagAttributes[i]) + " has " + std::to_string(n) +
                    " values where another tag attribute has " + std::to_string(count) +
                    ": give one value for every label or one for each page";
            return false;
        }
        count = std::max(count, n);
    }
    out.m_valueCount = count;
    for (int n = 0; n < count; ++n) {
        LabelTag tag;
        if (!ParseLabel(attributes, n, tag, error)) {
            if (count > 1) error += " (page " + std::to_string(n + 1) + ")";
            return false;
        }
        out.m_labels.push_back(tag);
    }
    // Nothing to write or lock on any label: no tag data.
    if (std::all_of(out.m_labels.begin(), out.m_labels.end(),
                    [](const LabelTag& t) { return t.Empty() && !t.check; })) {
        out.m_labels.clear();
        out.m_valueCount = 0;
    }
    request = std::move(out);
    return true;
}

bool TagRequest::CheckPageCount(int pages, std::string& error) const {
    if (m_valueCount <= 1 || m_valueCount == pages) return true;
    error = "the tag attributes have " + std::to_string(m_valueCount) +
            " values, one a page, but the document has " + std::to_string(pages) +
            (pages == 1 ? " page" : " pages") + ": nothing was printed";
    return false;
}

const LabelTag& TagRequest::ForPage(int page) const {
    static const LabelTag kNone;
    if (m_labels.empty()) return kNone;
    if (m_labels.size() == 1) return m_labels[0];
    return m_labels[static_cast<size_t>(page) % m_labels.size()];
}

}  // namespace app
