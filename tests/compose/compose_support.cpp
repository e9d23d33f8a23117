#include "compose_support.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "zizire.h"

namespace compose_test {

std::string TemplateJson(const std::string& elements, double length) {
    return R"({"zizire_template": 1, "tape": 24, "length": )" + std::to_string(length) +
           R"(, "elements": [)" + elements + "]}";
}

InkBox Ink(const compose::Bitmap& bitmap, int x0, int y0, int x1, int y1) {
    if (x1 < 0) x1 = bitmap.width;
    if (y1 < 0) y1 = bitmap.height;
    InkBox box{bitmap.width, bitmap.height, -1, -1};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!bitmap.Dot(x, y)) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void WriteGreyPng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& grey) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, grey.data(), 0, nullptr), 0) << image.message;
}

std::string Run(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

std::string PrintOnSimulator(const compose::Bitmap& label, const std::string& folder,
                             const std::string& options) {
    const std::string name = "sim:tape=24,out=" + folder + (options.empty() ? "" : "," + options);
    const std::wstring wide(name.begin(), name.end());
    CZiZireDevice* printer = CZiZireDevice::Open(wide.c_str(), nullptr, CZiZireDevice::ModePrinter);
    EXPECT_NE(printer, nullptr) << name;
    if (printer == nullptr) return "";
    const std::vector<std::uint8_t> bmp = compose::EncodeBmp(label);
    // 680 half dots: 24 mm; no margin, so the picture is the whole label.
    SheetLayout layout{nullptr, 0, 680, 0, 0};
    const bool printed = printer->Print(0, &layout, bmp.data(), 0);
    EXPECT_TRUE(printed) << printer->GetLastErrorCode();
    printer->Release();
    return folder + "/label-0001.png";
}

}  // namespace compose_test
