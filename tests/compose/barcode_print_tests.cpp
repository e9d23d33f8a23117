// Every symbology printed through the simulated printer and decoded from
// the simulator's PNG of the label by zbarimg or dmtxread.
#include <gtest/gtest.h>

#include "compose_support.h"
#include "temp_dir.h"
#include "test_cases.h"
#include "zizire.h"

namespace {

using compose_test::PrintOnSimulator;
using compose_test::Run;
using compose_test::TemplateJson;

struct BarcodeCase {
    std::string name;
    std::string symbology;
    std::string value;    // the value given to the template's placeholder
    std::string decoded;  // what the decoder must read
    std::string decoder;  // a zbarimg symbology, or "dmtx"
    std::string extra;    // more keys of the element
};

std::string Decode(const std::string& png, const std::string& decoder, int& status) {
    std::string out;
    if (decoder == "dmtx") {
        out = Run("dmtxread -n '" + png + "'", status);
    } else {
        // zbar reads UPC-A through its EAN-13 decoder.
        const std::string also = decoder == "upca" ? " -Sean13.enable" : "";
        out =
            Run("zbarimg --quiet --raw -Sdisable -S" + decoder + ".enable" + also + " '" + png + "'", status);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class BarcodePrint : public ::testing::TestWithParam<BarcodeCase> {};

TEST_P(BarcodePrint, DecodesFromTheSimulatorsPictureToTheValue) {
    const BarcodeCase& c = GetParam();
    test_support::TempDir dir("zizire-compose-");
    const compose::Template tmpl = compose::Template::Parse(
        TemplateJson(R"({"type": "barcode", "name": "code", "symbology": ")" + c.symbology +
                     R"(", "value": "{v}", "x": 1, "y": 1, "width": 58, "height": 20)" + c.extra + "}"));
    const compose::Bitmap label = compose::Render(tmpl, {{"v", c.value}});
    const std::string png = PrintOnSimulator(label, dir.path().string());
    int status = 0;
    EXPECT_EQ(Decode(png, c.decoder, status), c.decoded);
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EverySymbology, BarcodePrint,
    ::testing::Values(
        BarcodeCase{"code128", "code128", "ZZ-4711-ab", "ZZ-4711-ab", "code128", R"(, "module": 2)"},
        BarcodeCase{"code128_one_dot_modules", "code128", "ITEM 000137", "ITEM 000137", "code128",
                    R"(, "module": 1)"},
        BarcodeCase{"code128_widest_module_that_fits", "code128", "X1", "X1", "code128", ""},
        BarcodeCase{"code39", "code39", "ASSET 42-X", "ASSET 42-X", "code39", R"(, "module": 2)"},
        BarcodeCase{"ean13_check_digit_added", "ean13", "590123412345", "5901234123457", "ean13",
                    R"(, "module": 3)"},
        BarcodeCase{"ean13_with_check_digit", "ean13", "4006381333931", "4006381333931", "ean13",
                    R"(, "module": 3)"},
        BarcodeCase{"upca", "upca", "03600029145", "036000291452", "upca", R"(, "module": 3)"},
        BarcodeCase{"qr", "qr", "ASSET-000042", "ASSET-000042", "qrcode", R"(, "module": 4)"},
        BarcodeCase{"qr_unicode", "qr", "Grüße 日本 №7", "Grüße 日本 №7", "qrcode", R"(, "module": 3)"},
        BarcodeCase{"qr_rotated", "qr", "TURNED-90", "TURNED-90", "qrcode",
                    R"(, "module": 3, "rotation": 90, "width": 20)"},
        BarcodeCase{"datamatrix", "datamatrix", "ASSET-000042", "ASSET-000042", "dmtx", R"(, "module": 4)"},
        // GS1 data in bracket form; the decoders give the element strings
        // without their brackets or the FNC1 that starts them.
        BarcodeCase{"gs1_128", "code128", "[01]09501101530003[10]AB12", "010950110153000310AB12", "code128",
                    R"(, "gs1": true, "module": 2)"},
        BarcodeCase{"gs1_datamatrix", "datamatrix", "[01]09501101530003[10]AB12", "010950110153000310AB12",
                    "dmtx", R"(, "gs1": true, "module": 4)"},
        BarcodeCase{"gs1_qr", "qr", "[01]09501101530003[10]AB12", "010950110153000310AB12", "qrcode",
                    R"(, "gs1": true, "module": 4)"},
        BarcodeCase{"code128_with_text_line", "code128", "SKU-99", "SKU-99", "code128",
                    R"(, "module": 2, "human_readable": true)"}),
    test_support::CaseName());

TEST(UidPlaceholder, QrOfTheLoadedTagDecodesToTheTagsUid) {
    test_support::TempDir dir("zizire-compose-");
    const std::string folder = dir.path().string();
    const std::wstring name =
        L"sim:tape=24,uids=E00401AB12345678,out=" + std::wstring(folder.begin(), folder.end());
    CZiZireDevice* printer = CZiZireDevice::Open(name.c_str(), nullptr, CZiZireDevice::ModePrinter);
    ASSERT_NE(printer, nullptr);
    // The batch reads the loaded tag's UID in printer mode before composing.
    const wchar_t* uids = printer->ReadUidList();
    ASSERT_NE(uids, nullptr) << printer->GetLastErrorCode();
    const std::wstring wide(uids);
    const std::string uid(wide.begin(), wide.end());
    ASSERT_EQ(uid.substr(0, 16), "E00401AB12345678");

    const compose::Template tmpl = compose::Template::Parse(TemplateJson(
        R"({"type": "barcode", "symbology": "qr", "value": "{uid}", "x": 20, "y": 1, "height": 21, "module": 4})"));
    const std::vector<std::uint8_t> bmp =
        compose::EncodeBmp(compose::Render(tmpl, {{"uid", uid.substr(0, 16)}}));
    SheetLayout layout{nullptr, 0, 680, 0, 0};
    ASSERT_TRUE(printer->Print(0, &layout, bmp.data(), 0)) << printer->GetLastErrorCode();
    printer->Release();
    int status = 0;
    EXPECT_EQ(Decode(dir.File("label-0001.png"), "qrcode", status), "E00401AB12345678");
}

}  // namespace
