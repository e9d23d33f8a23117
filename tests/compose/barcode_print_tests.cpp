// Every symbology printed through the simulated printer and decoded from the
// simulator's PNG of the label by an outside reader: zbarimg, dmtxread or
// zxing-cpp. MicroPDF417 and DataBar Limited, which none of them reads, are
// compared module by module with libzint's own grid (the zint tool's dump).
// All labels are printed in one session and each reader runs over all of its
// labels at once, so that the table stays fast.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "compose_support.h"
#include "temp_dir.h"
#include "test_cases.h"
#include "zizire.h"

namespace {

using compose_test::Ink;
using compose_test::InkBox;
using compose_test::TemplateJson;

// ZbarAlone: zbarimg --raw on the label by itself (its XML gives text in
// an ECI as base64 of the wrong bytes).
enum class Reader { Zbar, ZbarAlone, Dmtx, Zxing, Grid };

struct BarcodeCase {
    std::string name;
    std::string symbology;
    std::string value;  // the value given to the template's placeholder
    std::string extra;  // more keys of the element
    Reader reader;
    // What the reader gives: "TYPE:data" a symbol (zbar's or zxing's type
    // names), several on lines of their own in zbar's order; dmtxread's
    // data; for the grid, the zint tool's symbology number.
    std::string decoded;
};

const std::vector<BarcodeCase>& Cases() {
    static const std::vector<BarcodeCase> cases = {
        {"code128", "code128", "ZZ-4711-ab", R"(, "module": 2)", Reader::Zbar, "CODE-128:ZZ-4711-ab"},
        {"code128_one_dot_modules", "code128", "ITEM 000137", R"(, "module": 1)", Reader::Zbar,
         "CODE-128:ITEM 000137"},
        {"code128_widest_module_that_fits", "code128", "X1", "", Reader::Zbar, "CODE-128:X1"},
        {"code128_with_text_line", "code128", "SKU-99", R"(, "module": 2, "human_readable": true)",
         Reader::Zbar, "CODE-128:SKU-99"},
        {"code128a", "code128a", "SET A-42", R"(, "module": 2)", Reader::Zbar, "CODE-128:SET A-42"},
        {"code128a_control_character", "code128a", "TAB\tSEP", R"(, "module": 2)", Reader::Zbar,
         "CODE-128:TAB\tSEP"},
        {"code128b", "code128b", "123456ab", R"(, "module": 2)", Reader::Zbar, "CODE-128:123456ab"},
        {"code128c", "code128c", "00123456", R"(, "module": 2)", Reader::Zbar, "CODE-128:00123456"},
        {"code39", "code39", "ASSET 42-X", R"(, "module": 2)", Reader::Zbar, "CODE-39:ASSET 42-X"},
        {"code93", "code93", "Shelf 12/B", R"(, "module": 2)", Reader::Zbar, "CODE-93:Shelf 12/B"},
        {"codabar", "codabar", "A40156B", R"(, "module": 2)", Reader::Zbar, "Codabar:A40156B"},
        {"i2of5", "i2of5", "12345678", R"(, "module": 2)", Reader::Zbar, "I2/5:12345678"},
        {"itf14_check_digit_added", "itf14", "1234567890123", R"(, "module": 2)", Reader::Zbar,
         "I2/5:12345678901231"},
        {"itf14_with_check_digit", "itf14", "12345678901231", R"(, "module": 2)", Reader::Zbar,
         "I2/5:12345678901231"},
        {"ean8", "ean8", "9638507", R"(, "module": 3)", Reader::Zbar, "EAN-8:96385074"},
        {"ean13_check_digit_added", "ean13", "590123412345", R"(, "module": 3)", Reader::Zbar,
         "EAN-13:5901234123457"},
        {"ean13_with_check_digit", "ean13", "4006381333931", R"(, "module": 3)", Reader::Zbar,
         "EAN-13:4006381333931"},
        {"ean13_two_digit_add_on", "ean13", "5901234123457+12", R"(, "module": 3)", Reader::Zbar,
         "EAN-2:12\nEAN-13:5901234123457"},
        {"ean13_five_digit_add_on", "ean13", "590123412345+52495", R"(, "module": 2)", Reader::Zbar,
         "EAN-5:52495\nEAN-13:5901234123457"},
        {"upca", "upca", "03600029145", R"(, "module": 3)", Reader::Zbar, "UPC-A:036000291452"},
        {"upce", "upce", "0123456", R"(, "module": 3)", Reader::Zbar, "UPC-E:01234565"},
        {"upce_with_check_digit", "upce", "01234565", R"(, "module": 3)", Reader::Zbar, "UPC-E:01234565"},
        {"databar", "databar", "0950110153000", R"(, "module": 3)", Reader::Zbar, "DataBar:0109501101530003"},
        {"databar_stacked", "databar-stacked", "09501101530003", R"(, "module": 4)", Reader::Zbar,
         "DataBar:0109501101530003"},
        {"databar_stacked_omni", "databar-stacked-omni", "0950110153000", R"(, "module": 3)", Reader::Zbar,
         "DataBar:0109501101530003"},
        {"databar_expanded", "databar-expanded", "[01]09501101530003[10]AB12", R"(, "module": 2)",
         Reader::Zbar, "DataBar-Exp:010950110153000310AB12"},
        {"databar_expanded_stacked", "databar-expanded-stacked", "[01]09501101530003[3103]000123[10]AB12",
         R"(, "module": 2, "height": 21)", Reader::Zxing,
         "DataBarExpanded:(01)09501101530003(3103)000123(10)AB12"},
        {"qr", "qr", "ASSET-000042", R"(, "module": 4)", Reader::Zbar, "QR-Code:ASSET-000042"},
        {"qr_unicode", "qr", "Grüße 日本 №7", R"(, "module": 3)", Reader::ZbarAlone, "Grüße 日本 №7"},
        {"qr_rotated", "qr", "TURNED-90", R"(, "module": 3, "rotation": 90, "width": 20)", Reader::Zbar,
         "QR-Code:TURNED-90"},
        {"qr_level_h_version_5", "qr", "HIGH-ECC", R"(, "module": 3, "ecc": "H", "version": 5)", Reader::Zbar,
         "QR-Code:HIGH-ECC"},
        // GS1 data in its three forms; the readers give the element strings
        // without brackets, a variable-length one ended by the GS character.
        {"gs1_128_brackets", "code128", "[01]09501101530003[10]AB12", R"(, "gs1": true, "module": 2)",
         Reader::Zbar, "CODE-128:010950110153000310AB12"},
        {"gs1_128_parentheses", "gs1-128", "(01)09501101530003(10)AB12",
         R"(, "gs1": "parentheses", "module": 2)", Reader::Zbar, "CODE-128:010950110153000310AB12"},
        {"gs1_128_fnc1", "gs1-128",
         "10AB12\x1d"
         "0109501101530003",
         R"(, "gs1": "fnc1", "module": 2)", Reader::Zbar,
         "CODE-128:10AB12\x1d"
         "0109501101530003"},
        {"gs1_qr", "qr", "[01]09501101530003[10]AB12", R"(, "gs1": true, "module": 4)", Reader::Zbar,
         "QR-Code:010950110153000310AB12"},
        {"datamatrix", "datamatrix", "ASSET-000042", R"(, "module": 4)", Reader::Dmtx, "ASSET-000042"},
        {"datamatrix_rectangle", "datamatrix", "RECT-42", R"(, "module": 4, "shape": "rectangle")",
         Reader::Dmtx, "RECT-42"},
        {"datamatrix_size", "datamatrix", "SIZED", R"(, "module": 4, "symbol_size": "20x20")", Reader::Dmtx,
         "SIZED"},
        {"gs1_datamatrix", "datamatrix", "[01]09501101530003[10]AB12", R"(, "gs1": true, "module": 4)",
         Reader::Dmtx, "010950110153000310AB12"},
        {"datamatrix_zxing", "datamatrix", "ASSET-000042", R"(, "module": 4)", Reader::Zxing,
         "DataMatrix:ASSET-000042"},
        {"pdf417", "pdf417", "ZIZIRE PDF417 4711", R"(, "module": 2)", Reader::Zxing,
         "PDF417:ZIZIRE PDF417 4711"},
        {"pdf417_level_and_columns", "pdf417", "LEVEL 5", R"(, "module": 2, "ecc": 5, "columns": 3)",
         Reader::Zxing, "PDF417:LEVEL 5"},
        {"aztec", "aztec", "AZTEC-0042", R"(, "module": 4)", Reader::Zxing, "Aztec:AZTEC-0042"},
        {"aztec_ecc_and_size", "aztec", "AZ 50%", R"(, "module": 3, "ecc": 50, "version": 6)", Reader::Zxing,
         "Aztec:AZ 50%"},
        {"microqr", "microqr", "MQR42", R"(, "module": 5)", Reader::Zxing, "MircoQRCode:MQR42"},
        {"microqr_level_and_version", "microqr", "4711", R"(, "module": 5, "ecc": "M", "version": 3)",
         Reader::Zxing, "MircoQRCode:4711"},
        {"micropdf417", "micropdf417", "MPDF-0042", R"(, "module": 3, "columns": 2)", Reader::Grid,
         "84 --cols=2"},
        {"databar_limited", "databar-limited", "0950110153000", R"(, "module": 3, "human_readable": false)",
         Reader::Grid, "30"},
    };
    return cases;
}

// The element's box: 1 mm in from the label's top-left corner, 58 x 20 mm
// unless the case says otherwise; for the grid comparison the symbol at its
// left edge, so that the comparison knows where the modules start.
std::string ElementJson(const BarcodeCase& c) {
    return R"({"type": "barcode", "name": "code", "symbology": ")" + c.symbology +
           R"(", "value": "{v}", "x": 1, "y": 1, "width": 58, "height": 20)" +
           (c.reader == Reader::Grid ? R"(, "align": "left")" : "") + c.extra + "}";
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// zbarimg's XML gives data that is not text (a GS among the characters) in
// base64.
std::string FromBase64(const std::string& text) {
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char ch : text) {
        const size_t v = kDigits.find(ch);
        if (v == std::string::npos) continue;  // line breaks and padding
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// zbarimg's XML: the symbols of each file as "TYPE:data" lines.
std::map<std::string, std::string> ReadZbarXml(const std::string& xml) {
    std::map<std::string, std::string> found;
    size_t at = 0;
    while ((at = xml.find("<source href='", at)) != std::string::npos) {
        at += 14;
        const std::string file = xml.substr(at, xml.find('\'', at) - at);
        const size_t next = xml.find("<source href='", at);
        std::string symbols;
        size_t s = at;
        while ((s = xml.find("<symbol type='", s)) != std::string::npos && s < next) {
            s += 14;
            const std::string type = xml.substr(s, xml.find('\'', s) - s);
            const size_t open = xml.find("<data", s);
            const bool base64 = xml.compare(open, 20, "<data format='base64") == 0;
            const size_t data = xml.find("<![CDATA[", open) + 9;
            std::string text = xml.substr(data, xml.find("]]>", data) - data);
            if (base64) text = FromBase64(text);
            symbols += (symbols.empty() ? "" : "\n") + type + ":" + text;
        }
        found[file] = symbols;
    }
    return found;
}

// The modules of each row of the zint tool's dump of value: '1' dark.
std::vector<std::string> ZintRows(const std::string& symbology, const std::string& value) {
    int status = 0;
    const std::string dump = compose_test::Run("zint --dump -b " + symbology + " -d '" + value + "'", status);
    EXPECT_EQ(status, 0) << dump;
    std::vector<std::string> rows;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        std::string bits;
        for (char ch : line) {
            if (ch == ' ') continue;
            const int v =
                std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::toupper(ch) - 'A' + 10;
            for (int b = 3; b >= 0; --b) bits += ((v >> b) & 1) != 0 ? '1' : '0';
        }
        if (!bits.empty()) rows.push_back(bits);
    }
    return rows;
}

// Compares the printed symbol with zint's rows: each row of modules sampled
// at the middle of its band and of each module must be the dump's row, at
// one offset from the box's left edge, with nothing dark beside it. "" when
// they agree, else what differs.
std::string CompareWithGrid(const compose::Bitmap& label, const BarcodeCase& c) {
    const std::vector<std::string> rows = ZintRows(c.decoded, c.value);
    if (rows.empty()) return "zint gave no rows";
    const int module = 3;  // as the cases say
    const InkBox ink = Ink(label);
    if (ink.Empty()) return "nothing printed";
    const int band = ink.Height() / static_cast<int>(rows.size());
    if (band * static_cast<int>(rows.size()) != ink.Height() || (rows.size() > 1 && band % module != 0))
        return "the symbol's height " + std::to_string(ink.Height()) + " is not its rows' bands";
    const int left = 14;  // the box's left edge: 1 mm
    for (size_t r = 0; r < rows.size(); ++r) {
        const int y = ink.top + static_cast<int>(r) * band + band / 2;
        std::string printed;
        for (int x = left + module / 2; x < label.width; x += module) printed += label.Dot(x, y) ? '1' : '0';
        const size_t first = rows[r].find('1');
        const size_t last = rows[r].rfind('1');
        const std::string core = rows[r].substr(first, last - first + 1);
        const size_t at = printed.find(core);
        if (at == std::string::npos) return "row " + std::to_string(r) + " differs from zint's";
        const std::string before = printed.substr(0, at), after = printed.substr(at + core.size());
        if (before.find('1') != std::string::npos || after.find('1') != std::string::npos)
            return "row " + std::to_string(r) + " has more dark modules than zint's";
        if (r == 0 && static_cast<int>(at) * module + left != ink.left)
            return "the grid is not module-aligned";
    }
    return "";
}

// The simulator's PNG of a label as dots (grey below 128 printed).
compose::Bitmap ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    compose::Bitmap bitmap;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return bitmap;
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr) == 0) return bitmap;
    bitmap = compose::Bitmap(static_cast<int>(image.width), static_cast<int>(image.height));
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x)
            bitmap.Set(x, y, grey[static_cast<size_t>(y) * image.width + static_cast<size_t>(x)] < 128);
    }
    return bitmap;
}

// The table's cases for one reader, printed in one session on the
// simulator: the PNG of each case, or why it has none.
struct Printed {
    const BarcodeCase* c;
    std::string file;
    std::string failure;
};

std::vector<Printed> PrintCases(Reader reader, const std::string& folder) {
    std::vector<Printed> printed;
    const std::string name = "sim:tape=24,out=" + folder;
    const std::wstring wide(name.begin(), name.end());
    CZiZireDevice* printer = CZiZireDevice::Open(wide.c_str(), nullptr, CZiZireDevice::ModePrinter);
    EXPECT_NE(printer, nullptr);
    if (printer == nullptr) return printed;
    int labels = 0;
    for (const BarcodeCase& c : Cases()) {
        if (c.reader != reader) continue;
        Printed p{&c, "", ""};
        try {
            const compose::Bitmap label =
                compose::Render(compose::Template::Parse(TemplateJson(ElementJson(c))), {{"v", c.value}});
            const std::vector<std::uint8_t> bmp = compose::EncodeBmp(label);
            SheetLayout layout{nullptr, 0, 680, 0, 0};  // 24 mm, no margin: the picture is the label
            if (printer->Print(0, &layout, bmp.data(), 0)) {
                char file[32];
                std::snprintf(file, sizeof file, "/label-%04d.png", ++labels);
                p.file = folder + file;
            } else {
                p.failure = "the print failed: " + std::to_string(printer->GetLastErrorCode());
            }
        } catch (const compose::Error& e) {
            p.failure = std::string("refused: ") + e.what();
        }
        printed.push_back(p);
    }
    printer->Release();
    return printed;
}

std::string FileList(const std::vector<Printed>& printed) {
    std::string list;
    for (const Printed& p : printed) list += p.file.empty() ? "" : " '" + p.file + "'";
    return list;
}

// Checks each case's reading against the table.
void Expect(const std::vector<Printed>& printed, const std::map<std::string, std::string>& read) {
    EXPECT_FALSE(printed.empty());
    for (const Printed& p : printed) {
        SCOPED_TRACE(p.c->name);
        if (!p.failure.empty()) {
            ADD_FAILURE() << p.failure;
            continue;
        }
        const auto it = read.find(p.file);
        EXPECT_EQ(it == read.end() ? "(nothing read)" : it->second, p.c->decoded);
    }
}

TEST(EverySymbology, ZbarReadsThePrintedLabels) {
    test_support::TempDir dir("zizire-barcodes-");
    const std::vector<Printed> printed = PrintCases(Reader::Zbar, dir.path().string());
    // Every reader of zbar that the table uses; UPC-A and UPC-E given as
    // themselves rather than as EAN-13.
    const std::string enable =
        " -Sdisable -Sean8.enable -Sean13.enable -Supca.enable -Supce.enable"
        " -Sean2.enable -Sean5.enable -Scode128.enable -Scode39.enable"
        " -Scode93.enable -Scodabar.enable -Si25.enable -Sdatabar.enable"
        " -Sdatabar-exp.enable -Sqrcode.enable";
    int status = 0;
    Expect(printed,
           ReadZbarXml(compose_test::Run("zbarimg --quiet --xml" + enable + FileList(printed), status)));
    EXPECT_EQ(status, 0);

    // zbar's XML gives a QR's text in an ECI as base64 of other bytes: its
    // --raw output on that label alone.
    const std::vector<Printed> alone = PrintCases(Reader::ZbarAlone, dir.File("alone"));
    std::map<std::string, std::string> read;
    for (const Printed& p : alone) {
        if (!p.file.empty())
            read[p.file] = Trimmed(compose_test::Run("zbarimg --quiet --raw '" + p.file + "'", status));
    }
    Expect(alone, read);
}

TEST(EverySymbology, DmtxreadReadsThePrintedLabels) {
    test_support::TempDir dir("zizire-barcodes-");
    const std::vector<Printed> printed = PrintCases(Reader::Dmtx, dir.path().string());
    // dmtxread takes a fifth of a second a label: all of them at once, each
    // writing what it read beside its label.
    std::string script;
    for (const Printed& p : printed) {
        if (!p.file.empty()) script += "dmtxread -n '" + p.file + "' > '" + p.file + ".txt' & ";
    }
    int status = 0;
    compose_test::Run(script + "wait", status);
    std::map<std::string, std::string> read;
    for (const Printed& p : printed) {
        std::ifstream in(p.file + ".txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!p.file.empty()) read[p.file] = Trimmed(text.str());
    }
    Expect(printed, read);
}

TEST(EverySymbology, ZxingReadsThePrintedLabels) {
    test_support::TempDir dir("zizire-barcodes-");
    const std::vector<Printed> printed = PrintCases(Reader::Zxing, dir.path().string());
    int status = 0;
    std::istringstream lines(compose_test::Run(std::string(ZIZIRE_DEBIAN_PYTHON) + " '" +
                                                   ZIZIRE_COMPOSE_TESTS + "/zxing_read.py'" +
                                                   FileList(printed),
                                               status));
    EXPECT_EQ(status, 0) << "python3-zxing-cpp for " << ZIZIRE_DEBIAN_PYTHON;
    std::map<std::string, std::string> read;
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
        if (!reply.is_object() || !reply.contains("file")) continue;
        std::string symbols;
        if (reply.contains("error")) symbols = "the reader failed: " + reply["error"].get<std::string>();
        for (const auto& symbol : reply.value("symbols", nlohmann::json::array()))
            symbols += symbol[0].get<std::string>() + ":" + symbol[1].get<std::string>();
        read[reply["file"].get<std::string>()] = symbols;
    }
    Expect(printed, read);
}

// No reader of Debian's reads MicroPDF417 or DataBar Limited: their printed
// modules are compared with libzint's grid instead.
TEST(EverySymbology, UnreadSymbologiesMatchLibzintsGrid) {
    test_support::TempDir dir("zizire-barcodes-");
    const std::vector<Printed> printed = PrintCases(Reader::Grid, dir.path().string());
    EXPECT_FALSE(printed.empty());
    for (const Printed& p : printed) {
        SCOPED_TRACE(p.c->name);
        EXPECT_EQ(p.failure, "");
        if (!p.file.empty()) {
            EXPECT_EQ(CompareWithGrid(ReadPng(p.file), *p.c), "");
        }
    }
}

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
    EXPECT_EQ(
        Trimmed(compose_test::Run(
            "zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" + dir.File("label-0001.png") + "'", status)),
        "E00401AB12345678");
    EXPECT_EQ(status, 0);
}

}  // namespace
