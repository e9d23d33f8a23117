// Whole print jobs through the chain: the label pictures the simulator
// draws from the raster lines must show the input image dot for dot (less
// the edge rows and the feed margins), and the label's tag must hold the
// staged data and locks.
#include <filesystem>

#include "e2e_support.h"
#include "zizire_errors.h"

using namespace e2e;
using nlohmann::json;

namespace {

// A 24 mm tape prints 320 dots across; the image has 10 edge rows above and
// below them that are not printed.
constexpr int kImageWidth = 900;
constexpr int kImageHeight = 340;
constexpr int kEdgeRows = 10;
constexpr int kPrintRows = 320;
constexpr unsigned kSheetWidth24mm = 680;  // half dots
constexpr unsigned kMarginHalfDots = 29;   // 14 columns trimmed at both ends of a label
constexpr int kMargin = 14;

// Stripes, a diagonal, a solid block near one corner (so that a flipped or
// shifted picture cannot match) and a run of blank columns.
MonoImage TestImage() {
    MonoImage image(kImageWidth, kImageHeight);
    for (int y = 0; y < kImageHeight; ++y) {
        for (int x = 0; x < kImageWidth; ++x) {
            bool printed = (x / 3 + y / 5) % 4 == 0 || y == x % kImageHeight;
            if (x >= 20 && x < 60 && y >= 10 && y < 40) printed = true;
            if (x >= 400 && x < 410) printed = false;
            image.Set(x, y, printed);
        }
    }
    return image;
}

// The label's picture shows image columns from firstColumn on, rows from
// the first one below the edge rows.
void ExpectPictureShows(const std::string& path, const MonoImage& image, int firstColumn, int columns) {
    const MonoImage picture = LoadPng(path);
    ASSERT_EQ(picture.width, columns) << path;
    ASSERT_EQ(picture.height, kPrintRows) << path;
    int wrong = 0;
    std::string first;
    for (int r = 0; r < kPrintRows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (picture.At(c, r) != image.At(firstColumn + c, kEdgeRows + r)) {
                if (wrong++ == 0) first = "row " + std::to_string(r) + " column " + std::to_string(c);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << path << ": " << wrong << " pixels differ, the first at " << first;
}

std::vector<int> LockedBlocksOf(const json& tag) {
    std::vector<int> blocks;
    for (const json& b : tag.at("locked_blocks")) blocks.push_back(b.get<int>());
    return blocks;
}

class PrintJob : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        printer = std::make_unique<SimPrinter>(GetParam(), "tape=24,uids=E004010000000001", out.Path());
        ASSERT_TRUE(printer->Ready()) << printer->Log();
        device = Open(*printer, CZiZireDevice::ModePrinter);
        ASSERT_NE(device, nullptr);
    }

    TempDir out;
    std::unique_ptr<SimPrinter> printer;
    Device device;
};

TEST_P(PrintJob, PrintsTheImageAndWritesAndLocksTheStagedTagData) {
    const std::string labelUid = Narrow(device->ReadUidList());
    ASSERT_EQ(labelUid, "E004010000000001") << LastError(*device);

    ASSERT_TRUE(device->WriteText(0, L"ZIZIRE-E2E", 0, nullptr)) << LastError(*device);
    const unsigned char serial[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
    ASSERT_TRUE(device->WriteData(10, serial, sizeof serial, nullptr));
    ASSERT_TRUE(device->WriteText(27, L"c0ffee", 1, nullptr)) << LastError(*device);
    ASSERT_TRUE(device->LockBlocks(0, 3, nullptr)) << LastError(*device);
    ASSERT_TRUE(device->LockBlocks(20, 2, nullptr)) << LastError(*device);

    const std::vector<unsigned char> bmp = ToBmp(TestImage());
    // A missing layout is turned away at once and keeps what is staged.
    EXPECT_FALSE(device->Print(0, nullptr, bmp.data(), 0));
    EXPECT_EQ(device->GetLastErrorCode(), 0);

    const SheetLayout layout{nullptr, 0, kSheetWidth24mm, kMarginHalfDots, 0};
    ASSERT_TRUE(device->Print(0, &layout, bmp.data(), 0)) << LastError(*device) << "\n" << printer->Log();
    EXPECT_EQ(device->GetLastErrorCode(), 0);

    const json manifest = LoadManifest(out.Path());
    ASSERT_TRUE(manifest.is_object()) << "no manifest in " << out.Path();
    ASSERT_EQ(manifest.at("labels").size(), 1u) << manifest.dump(2);
    const json& label = manifest["labels"][0];
    EXPECT_EQ(label.at("print_command"), 0x0C);
    EXPECT_EQ(label.at("tape_width"), 24);
    EXPECT_EQ(label.at("columns"), kImageWidth - 2 * kMargin);
    ExpectPictureShows(out.File(label.at("png").get<std::string>()), TestImage(), kMargin,
                       kImageWidth - 2 * kMargin);

    std::vector<std::uint8_t> memory(112, 0);
    const char text[] = "ZIZIRE-E2E";
    std::copy(text, text + 10, memory.begin());
    std::copy(serial, serial + 8, memory.begin() + 40);
    memory[108] = 0xC0;
    memory[109] = 0xFF;
    memory[110] = 0xEE;
    const json& tag = label.at("tag");
    ASSERT_TRUE(tag.is_object()) << label.dump(2);
    EXPECT_EQ(tag.at("uid"), labelUid);
    EXPECT_EQ(tag.at("memory"), HexOf(memory));
    EXPECT_EQ(LockedBlocksOf(tag), (std::vector<int>{0, 1, 2, 20, 21}));

    // The printed label has left; the next one brings a blank tag.
    const std::string next = Narrow(device->ReadUidList());
    EXPECT_EQ(next.size(), 16u) << LastError(*device);
    EXPECT_NE(next, labelUid);
    EXPECT_EQ(Narrow(device->ReadText(0, 0, 1, nullptr)), std::string(224, '0'));
}

TEST_P(PrintJob, CutLinesDivideTheJobAndTheStagedDataIsUsedOnce) {
    ASSERT_TRUE(device->WriteText(0, L"ONCE", 0, nullptr)) << LastError(*device);
    ASSERT_TRUE(device->LockBlocks(4, 1, nullptr)) << LastError(*device);
    const std::vector<unsigned char> bmp = ToBmp(TestImage());
    const SheetLayout single{nullptr, 0, kSheetWidth24mm, kMarginHalfDots, 0};
    ASSERT_TRUE(device->Print(0, &single, bmp.data(), 0)) << LastError(*device);

    // Cut lines before column 758 are dropped: 300 goes, 800 divides the
    // job into columns 0-799 and 800-899, each less the margins. Option bit 0
    // makes the last print command 0x1A.
    const std::string nextUid = Narrow(device->ReadUidList());
    const int cutLines[] = {300, 800};
    const SheetLayout divided{cutLines, 2, kSheetWidth24mm, kMarginHalfDots, 0};
    ASSERT_TRUE(device->Print(1, &divided, bmp.data(), 0)) << LastError(*device) << "\n" << printer->Log();

    const json manifest = LoadManifest(out.Path());
    ASSERT_TRUE(manifest.is_object());
    ASSERT_EQ(manifest.at("labels").size(), 3u) << manifest.dump(2);
    const json& first = manifest["labels"][1];
    const json& second = manifest["labels"][2];
    EXPECT_EQ(first.at("print_command"), 0x0B);
    EXPECT_EQ(second.at("print_command"), 0x1A);
    ExpectPictureShows(out.File(first.at("png").get<std::string>()), TestImage(), kMargin, 800 - 2 * kMargin);
    ExpectPictureShows(out.File(second.at("png").get<std::string>()), TestImage(), 800 + kMargin,
                       100 - 2 * kMargin);

    // The second job staged nothing: its first label's tag is the one that
    // was next, untouched, and its second label brought a blank tag of its own.
    EXPECT_EQ(first.at("tag").at("uid"), nextUid);
    EXPECT_NE(second.at("tag").at("uid"), nextUid);
    for (const json* label : {&first, &second}) {
        const json& tag = label->at("tag");
        EXPECT_EQ(tag.at("memory"), std::string(224, '0'));
        EXPECT_TRUE(LockedBlocksOf(tag).empty());
    }
    EXPECT_EQ(LockedBlocksOf(manifest["labels"][0].at("tag")), std::vector<int>{4});
}

TEST_P(PrintJob, WrongTapeAndMissingMediaPrintNothing) {
    // The layout asks for 12 mm, the printer holds 24 mm.
    ASSERT_TRUE(device->WriteText(0, L"GONE", 0, nullptr));
    const std::vector<unsigned char> bmp = ToBmp(TestImage());
    const SheetLayout narrow{nullptr, 0, 340, kMarginHalfDots, 0};
    EXPECT_FALSE(device->Print(0, &narrow, bmp.data(), 0));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_TAPE_WIDTH);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "Tape width error");
    EXPECT_FALSE(LoadManifest(out.Path()).is_object()) << "a label was printed";
    // The failed job took the staged data with it: it is not written on the
    // tag, and the block can be staged again.
    EXPECT_EQ(Narrow(device->ReadText(0, 4, 1, nullptr)), "00000000");
    EXPECT_TRUE(device->WriteText(0, L"NEXT", 0, nullptr)) << LastError(*device);

    TempDir otherOut;
    SimPrinter empty(GetParam(), "media=none", otherOut.Path());
    ASSERT_TRUE(empty.Ready()) << empty.Log();
    Device other = Open(empty, CZiZireDevice::ModePrinter);
    ASSERT_NE(other, nullptr);
    const SheetLayout layout{nullptr, 0, kSheetWidth24mm, kMarginHalfDots, 0};
    EXPECT_FALSE(other->Print(0, &layout, bmp.data(), 0));
    EXPECT_EQ(other->GetLastErrorCode(), 0);
    EXPECT_FALSE(LoadManifest(otherOut.Path()).is_object()) << "a label was printed";
}

TEST_P(PrintJob, ImagesThatDoNotFitTheTapeAreRefused) {
    const SheetLayout layout{nullptr, 0, kSheetWidth24mm, kMarginHalfDots, 0};
    MonoImage tooLow(kImageWidth, kImageHeight - 1);
    const std::vector<unsigned char> low = ToBmp(tooLow);
    EXPECT_FALSE(device->Print(0, &layout, low.data(), 0));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_UNSUPPORTED_BMP);
    EXPECT_EQ(Narrow(device->GetLastErrorMessage()), "Unsupported BMP file");

    // Equal cut lines leave a label without columns.
    const std::vector<unsigned char> bmp = ToBmp(TestImage());
    const int cutLines[] = {800, 800};
    const SheetLayout empty{cutLines, 2, kSheetWidth24mm, kMarginHalfDots, 0};
    EXPECT_FALSE(device->Print(0, &empty, bmp.data(), 0));
    EXPECT_EQ(device->GetLastErrorCode(), ZIZIRE_ERR_LIBRARY);
}

INSTANTIATE_TEST_SUITE_P(Transports, PrintJob, ::testing::ValuesIn(Transports()), TransportName);

}  // namespace
