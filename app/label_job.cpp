#include "label_job.h"

#include <algorithm>
#include <utility>

#include "label_image.h"
#include "library.h"
#include "text_codec.h"
#include "zizire_errors.h"

namespace app {

int ShortestLabelDots(const cli::TapeGeometry& tape) { return tape.ImageHeight() + 2 * kLabelMargin; }

cli::GreyImage PrintablePart(const cli::GreyImage& page, const cli::TapeGeometry& tape) {
    // Across: the middle printWidth columns of the page (or all of a
    // narrower page). Along: the page's rows less the margins.
    const int across = std::min(page.width, tape.printWidth);
    const int left = (page.width - across) / 2;
    const int along = std::max(0, page.height - 2 * kLabelMargin);
    const int top = (page.height - along) / 2;
    // A quarter turn clockwise: the page's top row becomes the label's
    // right-hand column, so its first row across the tape is the page's
    // left edge.
    cli::GreyImage out(along, across);
    for (int y = 0; y < along; ++y) {
        for (int x = 0; x < across; ++x) out.At(along - 1 - y, x) = page.At(left + x, top + y);
    }
    return out;
}

LabelJob::LabelJob(std::string printerName, const cli::TapeGeometry& tape, TagRequest tags, bool dither)
    : m_printerName(std::move(printerName)), m_tape(tape), m_tags(std::move(tags)), m_dither(dither) {}

bool LabelJob::AddPage(const cli::GreyImage& page, std::string& error) {
    const int number = PageCount() + 1;
    if (number > kMaxLabels) {
        error = "the document has more than " + std::to_string(kMaxLabels) + " pages, more than one job may print";
        return false;
    }
    if (page.height < ShortestLabelDots(m_tape)) {
        error = "page " + std::to_string(number) + " is " + std::to_string(page.height) +
                " dots long, shorter than the shortest label on " + std::to_string(m_tape.widthMm) + " mm tape (" +
                std::to_string(ShortestLabelDots(m_tape)) + " dots)";
        return false;
    }
    cli::LabelSettings settings;
    settings.tape = &m_tape;
    settings.margin = kLabelMargin;
    settings.length = page.height;
    settings.dither = m_dither;
    cli::LabelBitmap bitmap;
    cli::Placement placement;
    std::string why;
    if (!cli::ComposeLabel(PrintablePart(page, m_tape), settings, bitmap, placement, why)) {
        error = "page " + std::to_string(number) + " cannot become a label: " + why;
        return false;
    }
    m_bitmaps.push_back(cli::EncodeBmp(bitmap));
    return true;
}

bool LabelJob::Run(int documentPages, int repeats, std::string& error) {
    if (PageCount() == 0 || documentPages <= 0) {
        error = "the document has no pages";
        return false;
    }
    if (!m_tags.CheckPageCount(documentPages, error)) return false;
    int label = 0;
    for (int repeat = 0; repeat < std::max(1, repeats); ++repeat) {
        for (int added = 0; added < PageCount(); ++added, ++label) {
            if (!PrintOne(label, added, added % documentPages, error)) return false;
        }
    }
    return true;
}

bool LabelJob::CheckLoadedTag(CZiZireDevice& device, const LabelTag& tag, std::string& error) {
    const std::string uid = cli::WideToUtf8(device.ReadUidList());
    if (uid.empty()) {
        error = "the loaded label has no tag that answers (" + std::string(kAttrCheck) + "): " +
                cli::WideToUtf8(device.GetLastErrorMessage());
        return false;
    }
    // Locked blocks are known in reader mode only.
    std::string why;
    if (!device.ChangeMode(CZiZireDevice::ModeReader)) {
        why = "cannot switch to reader mode: " + cli::WideToUtf8(device.GetLastErrorMessage());
    } else {
        const std::wstring wuid = cli::Utf8ToWide(uid);
        const std::vector<int>* locked = device.GetLockedBlocks(wuid.c_str());
        if (locked == nullptr) {
            why = "cannot read its locked blocks: " + cli::WideToUtf8(device.GetLastErrorMessage());
        } else if (tag.hasData) {
            for (int block : *locked) {
                if (block >= tag.firstBlock && block < tag.firstBlock + tag.BlockCount()) {
                    why = "block " + std::to_string(block) + " is locked";
                    break;
                }
            }
        }
    }
    if (!device.ChangeMode(CZiZireDevice::ModePrinter) && why.empty()) {
        why = "cannot switch back to printer mode: " + cli::WideToUtf8(device.GetLastErrorMessage());
    }
    if (!why.empty()) {
        error = "the tag " + uid + " of the loaded label fails the check (" + kAttrCheck + "): " + why;
        return false;
    }
    return true;
}

bool LabelJob::PrintOne(int label, int added, int page, std::string& error) {
    LabelResult result;
    result.page = page + 1;
    const LabelTag& tag = m_tags.ForPage(page);
    Session session(m_printerName);
    CZiZireDevice* device = session.Device();
    if (device == nullptr) {
        error = "the printer " + m_printerName + " cannot be opened";
        return false;
    }
    auto libraryError = [&](const std::string& what) {
        result.code = device->GetLastErrorCode();
        result.message = cli::WideToUtf8(device->GetLastErrorMessage());
        error = "label " + std::to_string(label + 1) + " (page " + std::to_string(page + 1) + "): " + what + ": " +
                std::to_string(result.code) + " " + result.message;
    };
    if (tag.check && !CheckLoadedTag(*device, tag, error)) {
        m_results.push_back(result);
        return false;
    }
    const bool staged = !tag.Empty();
    if (staged) {
        result.uid = cli::WideToUtf8(device->ReadUidList());
        bool ok = true;
        if (tag.hasData) {
            ok = tag.isText ? device->WriteText(tag.firstBlock, tag.text.c_str(), 0, nullptr)
                            : device->WriteData(tag.firstBlock, tag.bytes.data(), static_cast<unsigned>(tag.bytes.size()),
                                                nullptr);
        }
        if (ok && tag.lockCount > 0) ok = device->LockBlocks(tag.lockFirst, tag.lockCount, nullptr);
        if (!ok) {
            libraryError("the tag data cannot be staged");
            m_results.push_back(result);
            return false;
        }
    }
    const cli::Bytes& bmp = m_bitmaps[static_cast<size_t>(added)];
    SheetLayout layout{nullptr, 0, cli::SheetWidthForTape(m_tape.widthMm), 2 * kLabelMargin, 0};
    if (device->Print(0, &layout, bmp.data(), 0)) {
        result.printed = true;
        m_results.push_back(result);
        return true;
    }
    libraryError("not printed");
    const int code = result.code;
    if (staged && code >= ZIZIRE_ERR_MODULE_BASE && code < ZIZIRE_ERR_LIBRARY_BASE) {
        m_results.push_back(result);
        return OnTagWriteFailed(m_results.back(), error);
    }
    if (code >= ZIZIRE_ERR_LIBRARY_BASE) session.Drop();
    m_results.push_back(result);
    return false;
}

bool LabelJob::OnTagWriteFailed(LabelResult& result, std::string& error) {
    error += " (the tag " + (result.uid.empty() ? std::string("of the label") : result.uid) +
             " was not written; the label is still at the print position)";
    return false;
}

std::string LabelJob::Summary() const {
    int printed = 0;
    std::string tags;
    for (const LabelResult& r : m_results) {
        if (r.printed) ++printed;
        if (r.uid.empty() && r.printed) continue;
        if (!tags.empty()) tags += ", ";
        tags += "page " + std::to_string(r.page) + " " + (r.uid.empty() ? std::string("(no tag)") : r.uid) + ": " +
                (r.printed ? "written" : "failed");
    }
    std::string text = std::to_string(printed) + (printed == 1 ? " label printed" : " labels printed");
    if (!tags.empty()) text += "; tags " + tags;
    return text;
}

}  // namespace app
