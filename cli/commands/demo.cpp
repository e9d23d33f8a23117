// zizire demo: the main job on the simulated printer in this process. It
// prints a sample label whose tag gets an item code, reads the tag back and
// leaves the label's picture in a folder.
//
// Once a label is printed the next one (with a blank tag) comes to the print
// position, so printer mode no longer reaches the printed label's tag. The
// demo's printer keeps printed tags in its RFID field (keep_printed=1), as an
// application's reader next to the printer would see them: the demo reads the
// tag back through the library in reader mode, by the printed label's UID,
// and confirms it with the printer's record of the label (the manifest beside
// the pictures).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands/commands.h"
#include "commands/print_job.h"
#include "stb_easy_font.h"
#include "labels/text_codec.h"
#include "labels_names.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kItemCode = "ITEM-0042";

// Text in stb's quad font, each font pixel scale x scale dots, black.
void DrawText(GreyImage& image, int left, int top, const char* text, int scale) {
    static char buffer[60000];
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    const int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, buffer, sizeof buffer);
    const float zoom = static_cast<float>(scale);
    for (int q = 0; q < quads; ++q) {
        float corner[4][2];
        for (int v = 0; v < 4; ++v) std::memcpy(corner[v], buffer + (q * 4 + v) * 16, sizeof corner[v]);
        const int x0 = left + static_cast<int>(corner[0][0] * zoom);
        const int y0 = top + static_cast<int>(corner[0][1] * zoom);
        const int x1 = left + static_cast<int>(corner[2][0] * zoom);
        const int y1 = top + static_cast<int>(corner[2][1] * zoom);
        for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) image.At(x, y) = 0;
        }
    }
}

void FillRect(GreyImage& image, int x0, int y0, int x1, int y1, std::uint8_t grey) {
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) image.At(x, y) = grey;
    }
}

// A 24 mm label: a frame, the name, the item code and bars drawn from its bits.
GreyImage SamplePicture() {
    GreyImage image(900, 300);
    FillRect(image, 0, 0, 900, 6, 0);
    FillRect(image, 0, 294, 900, 300, 0);
    FillRect(image, 0, 0, 6, 300, 0);
    FillRect(image, 894, 0, 900, 300, 0);
    DrawText(image, 40, 30, "zizire", 9);
    DrawText(image, 44, 130, "RFID label demo", 4);
    DrawText(image, 44, 190, kItemCode, 6);
    int x = 540;
    for (const char* c = kItemCode; *c != '\0'; ++c) {
        for (int bit = 7; bit >= 0; --bit) {
            const int width = ((*c >> bit) & 1) ? 3 : 1;
            FillRect(image, x, 40, x + width, 260, 0);
            x += width + 2;
        }
    }
    return image;
}

// A tag as the demo finds it: the text in the blocks written and the locks.
struct TagSeen {
    std::string uid;
    std::string text;
    std::vector<int> locked;
};

std::string BlockList(const std::vector<int>& blocks) {
    std::string text;
    for (int block : blocks) text += (text.empty() ? "" : ",") + std::to_string(block);
    return text.empty() ? "none" : text;
}

// Reader mode: the printed label's tag, addressed by its UID.
bool ReadBackThroughLibrary(Session& session, const std::string& uid, const TagData& data, TagSeen& tag,
                            Failure& failure) {
    if (!session.SwitchTo(CZiZireDevice::ModeReader, failure)) return false;
    const std::wstring wideUid = Utf8ToWide(uid);
    CZiZireDevice& device = session.Device();
    const wchar_t* text = device.ReadText(data.Block(), data.BlockCount() * kBlockBytes, 0, wideUid.c_str());
    if (text == nullptr) {
        failure = session.LastError("cannot read the printed label's tag " + uid);
        return false;
    }
    const std::vector<int>* locked = device.GetLockedBlocks(wideUid.c_str());
    if (locked == nullptr) {
        failure = session.LastError("cannot list the locked blocks of the printed label's tag " + uid);
        return false;
    }
    tag.uid = uid;
    tag.text = WideToUtf8(text);
    tag.locked = *locked;
    return true;
}

// The simulated printer's record of the last label printed.
bool ReadRecord(const fs::path& folder, const TagData& data, TagSeen& tag, std::string& png,
                std::string& error) {
    std::ifstream in(folder / "manifest.json", std::ios::binary);
    const Json manifest = Json::parse(in, nullptr, false);
    if (manifest.is_discarded() || !manifest.contains("labels") || manifest["labels"].empty()) {
        error =
            "the simulated printer left no record of the label in " + (folder / "manifest.json").u8string();
        return false;
    }
    const Json& label = manifest["labels"].back();
    if (!label.contains("tag") || !label["tag"].is_object()) {
        error = "the printer's record of the label has no tag";
        return false;
    }
    const Json& recorded = label["tag"];
    Bytes memory;
    if (!HexToBytes(recorded.value("memory", ""), memory) ||
        memory.size() != static_cast<size_t>(kTagBytes)) {
        error = "the printer's record of the tag is not readable";
        return false;
    }
    const auto first = memory.begin() + data.Block() * kBlockBytes;
    const auto written = first + data.BlockCount() * kBlockBytes;
    tag.uid = recorded.value("uid", "");
    tag.text.assign(first, std::find(first, written, 0));
    for (const Json& block : recorded.value("locked_blocks", Json::array()))
        tag.locked.push_back(block.get<int>());
    png = label.value("png", "");
    return true;
}

}  // namespace

int RunDemo(Context& context) {
    Reporter& report = context.report;
    std::error_code code;
    const fs::path folder = fs::absolute(fs::u8path(context.args.Get("out", "zizire-demo")), code);
    fs::create_directories(folder, code);
    for (const char* stale : {"manifest.json", "label-0001.png"}) fs::remove(folder / stale, code);

    PrintRequest request;
    request.imagePath = (folder / "sample.png").u8string();
    request.image = SamplePicture();
    Bytes png;
    std::string error;
    if (!EncodePng(request.image, png) || !WriteFileBytes(request.imagePath, png, error)) {
        return report.Fail(BadInput("cannot write the sample picture: " + error));
    }
    ParsedArguments tagArguments;
    tagArguments.Add("text", kItemCode);
    Failure failure;
    if (!TagData::FromArguments(tagArguments, true, request.data, failure)) return report.Fail(failure);
    request.locks.emplace_back(request.data.Block(), request.data.BlockCount());

    const std::string name = "sim:tape=24,keep_printed=1,out=" + folder.u8string();
    report.Step("zizire demo: a label with tag data on the simulated printer");
    report.Step("printer: " + name);
    report.Step("sample picture: " + request.imagePath);
    auto session = Session::Open(name, CZiZireDevice::ModePrinter, failure);
    if (!session) return report.Fail(failure);
    const std::string loaded = WideToUtf8(session->Device().ReadUidList());
    if (loaded.empty()) return report.Fail(session->LastError("cannot read the loaded label's tag"));
    report.Step("loaded label's tag: " + loaded);

    PrintOutcome outcome;
    if (!RunPrintJob(*session, report, request, outcome, failure)) return report.Fail(failure);

    TagSeen readBack;
    if (!ReadBackThroughLibrary(*session, loaded, request.data, readBack, failure))
        return report.Fail(failure);
    report.Step("read back through the library (reader mode, by the printed label's UID " + loaded +
                "): text \"" + readBack.text + "\", locked blocks " + BlockList(readBack.locked));
    TagSeen record;
    std::string labelPng;
    if (!ReadRecord(folder, request.data, record, labelPng, error)) return report.Fail(BadInput(error));
    report.Step("the printer's record of the label: UID " + record.uid + ", text \"" + record.text +
                "\", locked blocks " + BlockList(record.locked));

    std::vector<int> expectedLocks;
    for (int b = 0; b < request.data.BlockCount(); ++b) expectedLocks.push_back(request.data.Block() + b);
    auto expected = [&](const TagSeen& tag) {
        return tag.uid == loaded && tag.text == kItemCode && tag.locked == expectedLocks;
    };
    const bool readBackMatches = expected(readBack);
    const bool recordMatches = expected(record);
    const bool matches = readBackMatches && recordMatches;
    const std::string picture = (folder / labelPng).u8string();
    report.Document()["uid"] = loaded;
    report.Document()["tag_text"] = readBack.text;
    report.Document()["locked_blocks"] = readBack.locked;
    report.Document()["tag_matches"] = readBackMatches;
    report.Document()["record_matches"] = recordMatches;
    report.Document()["label_png"] = picture;
    report.Line("");
    report.Line("report");
    report.Line("  tag data written and read back: " + std::string(readBackMatches ? "match" : "MISMATCH"));
    report.Line("  the printer's record of the label: " + std::string(recordMatches ? "match" : "MISMATCH"));
    report.Line("  label picture: " + picture);
    if (!matches) {
        Failure mismatch;
        mismatch.message = readBackMatches ? "the printer's record of the label differs from what was written"
                                           : "the tag read back differs from what was written";
        return report.Fail(mismatch);
    }
    return report.Succeed();
}

}  // namespace cli
