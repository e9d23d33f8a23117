// The printer application's work on one label between the spooled document
// and the library's Print: decoding the PNG of a 24 x 37.5 mm page at
// 360 dpi (340 x 531 dots, as PAPPL sizes the media), cropping and turning
// it onto the tape, the threshold, and the BMP the library reads; each step
// as the tool's fitting does it, and the page's label in one pass.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "jobs/label_job.h"
#include "labels/image.h"
#include "labels/label_image.h"
#include "labels/page_label.h"
#include "labels/tape.h"

namespace {

constexpr int kPageWidth = 340;
constexpr int kPageLength = 531;

// A page with a block, a bar and two strokes, as the application's tests draw it.
labels::GreyImage Page() {
    labels::GreyImage page(kPageWidth, kPageLength);
    for (int y = 40; y <= 200; ++y)
        for (int x = 30; x <= 130; ++x) page.At(x, y) = 0;
    for (int y = 60; y <= kPageLength - 60; ++y)
        for (int x = kPageWidth - 60; x <= kPageWidth - 30; ++x) page.At(x, y) = 0;
    for (int x = 40; x < kPageWidth - 80; ++x) {
        const int y = kPageLength - 300 + (x - 40) * 240 / (kPageWidth - 120);
        for (int d = -6; d < 6; ++d) page.At(x, y + d) = page.At(x, 2 * kPageLength - 360 - y + d) = 0;
    }
    return page;
}

const labels::TapeGeometry& Tape() { return *labels::FindTape(24); }

labels::Bytes PagePng() {
    labels::Bytes png;
    if (!labels::EncodePng(Page(), png)) throw std::runtime_error("cannot encode the page");
    return png;
}

void BM_DecodePng(benchmark::State& state) {
    const labels::Bytes png = PagePng();
    for ([[maybe_unused]] auto _ : state) {
        labels::GreyImage image;
        std::string error;
        if (!labels::DecodeImage(png, image, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMicrosecond);

void BM_PrintablePart(benchmark::State& state) {
    const labels::GreyImage page = Page();
    for ([[maybe_unused]] auto _ : state) {
        labels::GreyImage part = labels::PrintablePart(page, Tape(), app::kLabelMargin);
        benchmark::DoNotOptimize(part.pixels.data());
    }
}
BENCHMARK(BM_PrintablePart)->Unit(benchmark::kMicrosecond);

// The tool's fitting of the printable part onto a label of the page's length.
labels::LabelSettings PageSettings() {
    labels::LabelSettings settings;
    settings.tape = &Tape();
    settings.margin = app::kLabelMargin;
    settings.length = kPageLength;
    return settings;
}

void BM_ComposeLabel(benchmark::State& state) {
    const labels::GreyImage part = labels::PrintablePart(Page(), Tape(), app::kLabelMargin);
    const labels::LabelSettings settings = PageSettings();
    for ([[maybe_unused]] auto _ : state) {
        labels::LabelBitmap bitmap;
        labels::Placement placement;
        std::string error;
        if (!labels::ComposeLabel(part, settings, bitmap, placement, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(bitmap.dots.data());
    }
}
BENCHMARK(BM_ComposeLabel)->Unit(benchmark::kMicrosecond);

void BM_EncodeBmp(benchmark::State& state) {
    labels::LabelBitmap bitmap;
    labels::Placement placement;
    std::string error;
    if (!labels::ComposeLabel(labels::PrintablePart(Page(), Tape(), app::kLabelMargin), PageSettings(),
                              bitmap, placement, error)) {
        throw std::runtime_error(error);
    }
    for ([[maybe_unused]] auto _ : state) {
        labels::Bytes bmp = labels::EncodeBmp(bitmap);
        benchmark::DoNotOptimize(bmp.data());
    }
}
BENCHMARK(BM_EncodeBmp)->Unit(benchmark::kMicrosecond);

// The page's label in one pass, as the application makes it with the threshold.
void BM_PageLabelBmp(benchmark::State& state) {
    const labels::GreyImage page = Page();
    for ([[maybe_unused]] auto _ : state) {
        labels::Bytes bmp =
            labels::PageLabelBmp(page, Tape(), app::kLabelMargin, labels::LabelSettings().threshold);
        benchmark::DoNotOptimize(bmp.data());
    }
}
BENCHMARK(BM_PageLabelBmp)->Unit(benchmark::kMicrosecond);

// All of it, as the application's image filter does it for a PNG page.
void BM_PngPageToLabel(benchmark::State& state) {
    const labels::Bytes png = PagePng();
    for ([[maybe_unused]] auto _ : state) {
        labels::GreyImage image;
        std::string error;
        app::LabelJob job("sim:", Tape(), app::TagRequest(), false);
        if (!labels::DecodeImage(png, image, error) ||
            !job.AddPicture(image, kPageWidth, kPageLength, error)) {
            state.SkipWithError(error.c_str());
        }
        benchmark::DoNotOptimize(job.PageCount());
    }
}
BENCHMARK(BM_PngPageToLabel)->Unit(benchmark::kMicrosecond);

}  // namespace
