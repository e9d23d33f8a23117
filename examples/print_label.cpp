// Prints one label on a 24 mm tape whose tag gets a short text, with the
// C++ interface of zizire.
//
//   print_label [PRINTER]     (default: the simulated printer, sim:out=labels)
#include <zizire.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A 1-bit BMP file of width x height dots with a frame around the label.
std::vector<unsigned char> FramedBitmap(int width, int height) {
    const int stride = (width + 31) / 32 * 4;
    const int offset = 14 + 40 + 8;
    std::vector<unsigned char> image(static_cast<size_t>(offset + stride * height), 0);
    auto put32 = [&](size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) image[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    image[0] = 'B';
    image[1] = 'M';
    put32(2, static_cast<std::uint32_t>(image.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    image[26] = 1;          // planes
    image[28] = 1;          // bits per pixel
    put32(58, 0x00FFFFFF);  // palette: black, white
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool edge = x < 20 || x >= width - 20 || y < 20 || y >= height - 20;
            if (edge)
                image[static_cast<size_t>(offset + y * stride + x / 8)] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    return image;
}

std::wstring Widen(const char* text) {
    std::wstring out;
    for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::wstring name = Widen(argc > 1 ? argv[1] : "sim:out=labels");
    CZiZireDevice* printer = CZiZireDevice::Open(name.c_str(), nullptr, CZiZireDevice::ModePrinter);
    if (printer == nullptr) {
        std::fprintf(stderr, "cannot open the printer\n");
        return 1;
    }
    // Staged now, written into the label's tag by Print.
    printer->WriteText(0, L"zizire example", 0, L"");
    const std::vector<unsigned char> image = FramedBitmap(600, 340);  // 340 rows: a 24 mm tape
    const SheetLayout layout{nullptr, 0, 680, 0, 0};                  // 680 half dots: 24 mm
    const bool printed = printer->Print(0, &layout, image.data(), 0);
    if (!printed) {
        std::fwprintf(stderr, L"print failed: %ls (%d)\n", printer->GetLastErrorMessage(),
                      printer->GetLastErrorCode());
    } else {
        std::printf("printed one label\n");
    }
    printer->Release();
    return printed ? 0 : 1;
}
