// Composing one label of 24 mm x 60 mm: three lines of text, a Code 128 and
// a QR, or two lines and a PDF417, each label with values of its own (a new
// item number each time), so that shaping, rasterising and encoding run for
// every label; and labels of mixed scripts, with the QR or the PDF417.
#include <benchmark/benchmark.h>

#include <string>

#include "zizire_compose.h"

namespace {

const char* const kTemplate = R"({"zizire_template": 1, "tape": 24, "length": 60, "elements": [
  {"type": "text", "x": 2, "y": 1, "width": 36, "height": 5, "text": "{name}", "size": 11, "bold": true, "shrink": true},
  {"type": "text", "x": 2, "y": 6.5, "width": 36, "height": 4, "text": "SKU {sku}", "size": 8},
  {"type": "text", "x": 2, "y": 10.5, "width": 36, "height": 3.5, "text": "Shelf {shelf} {date:%d.%m.%Y}", "size": 7},
  {"type": "barcode", "symbology": "code128", "value": "{sku}", "x": 1, "y": 14.5, "width": 38, "height": 7.5, "module": 2},
  {"type": "barcode", "symbology": "qr", "value": "{uid}", "x": 40, "y": 1, "width": 19, "height": 21}]})";

compose::Values ValuesOf(long long n) {
    const std::string number = std::to_string(100000 + n % 900000);
    return {{"name", "Cordless drill " + number},
            {"sku", "DR-" + number},
            {"shelf", "B" + std::to_string(n % 40)},
            {"uid", "E0040100" + number + "AB"}};
}

void BM_ComposeLabel(benchmark::State& state) {
    const compose::Template tmpl = compose::Template::Parse(kTemplate);
    long long n = 0;
    for ([[maybe_unused]] auto _ : state) {
        compose::Bitmap label = compose::Render(tmpl, ValuesOf(n++));
        benchmark::DoNotOptimize(label.dots.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeLabel)->Unit(benchmark::kMillisecond);

// The same with the BMP that Print takes.
void BM_ComposeLabelToBmp(benchmark::State& state) {
    const compose::Template tmpl = compose::Template::Parse(kTemplate);
    long long n = 0;
    for ([[maybe_unused]] auto _ : state) {
        std::vector<std::uint8_t> bmp = compose::EncodeBmp(compose::Render(tmpl, ValuesOf(n++)));
        benchmark::DoNotOptimize(bmp.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeLabelToBmp)->Unit(benchmark::kMillisecond);

// A label with a PDF417 of some 70 characters beside two lines of text:
// the stacked symbol's codewords and error correction are encoded and its
// rows drawn for every label.
const char* const kPdf417Template = R"({"zizire_template": 1, "tape": 24, "length": 60, "elements": [
  {"type": "text", "x": 2, "y": 1, "width": 30, "height": 6, "text": "{name}", "size": 11, "bold": true, "shrink": true},
  {"type": "text", "x": 2, "y": 8, "width": 30, "height": 5, "text": "Lot {lot}", "size": 8, "shrink": true},
  {"type": "barcode", "symbology": "pdf417", "value": "{data}", "x": 33, "y": 1, "width": 26, "height": 21, "module": 2, "columns": 4}]})";

compose::Values Pdf417ValuesOf(long long n) {
    const std::string number = std::to_string(100000 + n % 900000);
    return {{"name", "Cordless drill " + number},
            {"lot", "L-" + number},
            {"data", "SKU DR-" + number + ";LOT L-" + number + ";UID E0040100" + number + "AB;SHELF B12"}};
}

void BM_ComposePdf417Label(benchmark::State& state) {
    const compose::Template tmpl = compose::Template::Parse(kPdf417Template);
    long long n = 0;
    for ([[maybe_unused]] auto _ : state) {
        compose::Bitmap label = compose::Render(tmpl, Pdf417ValuesOf(n++));
        benchmark::DoNotOptimize(label.dots.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposePdf417Label)->Unit(benchmark::kMillisecond);

// A label of mixed scripts: a name in Latin with Greek, Cyrillic and CJK
// (the CJK from the installed font fontconfig finds for it), a line of
// Hebrew and Arabic laid out right to left, and the QR.
const char* const kMixedTemplate = R"({"zizire_template": 1, "tape": 24, "length": 60, "elements": [
  {"type": "text", "x": 2, "y": 1, "width": 36, "height": 5, "text": "{name}", "size": 11, "shrink": true},
  {"type": "text", "x": 2, "y": 6.5, "width": 36, "height": 4, "text": "{rtl}", "size": 8},
  {"type": "text", "x": 2, "y": 10.5, "width": 36, "height": 3.5, "text": "SKU {sku}", "size": 7},
  {"type": "barcode", "symbology": "qr", "value": "{uid}", "x": 40, "y": 1, "width": 19, "height": 21}]})";

compose::Values MixedValuesOf(long long n) {
    const std::string number = std::to_string(100000 + n % 900000);
    return {{"name", "Drill \u03B2 \u0436 \u7535\u94BB " + number},
            {"rtl", "\u05DE\u05E7\u05D3\u05D7\u05D4 " + number + " \u0645\u062B\u0642\u0627\u0628"},
            {"sku", "DR-" + number},
            {"uid", "E0040100" + number + "AB"}};
}

void BM_ComposeMixedScriptLabel(benchmark::State& state) {
    const compose::Template tmpl = compose::Template::Parse(kMixedTemplate);
    long long n = 0;
    for ([[maybe_unused]] auto _ : state) {
        compose::Bitmap label = compose::Render(tmpl, MixedValuesOf(n++));
        benchmark::DoNotOptimize(label.dots.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeMixedScriptLabel)->Unit(benchmark::kMillisecond);

// The PDF417 label with its two lines in mixed scripts: CJK from the
// fallback font in the name, Hebrew and Arabic right to left in the lot.
void BM_ComposePdf417MixedScriptLabel(benchmark::State& state) {
    const compose::Template tmpl = compose::Template::Parse(kPdf417Template);
    long long n = 0;
    for ([[maybe_unused]] auto _ : state) {
        compose::Values values = Pdf417ValuesOf(n);
        const compose::Values mixed = MixedValuesOf(n++);
        values["name"] = mixed.at("name");
        values["lot"] = mixed.at("rtl");
        compose::Bitmap label = compose::Render(tmpl, values);
        benchmark::DoNotOptimize(label.dots.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposePdf417MixedScriptLabel)->Unit(benchmark::kMillisecond);

// Loading and checking the template (fonts resolved through fontconfig).
void BM_ParseTemplate(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        compose::Template tmpl = compose::Template::Parse(kTemplate);
        benchmark::DoNotOptimize(&tmpl);
    }
}
BENCHMARK(BM_ParseTemplate)->Unit(benchmark::kMillisecond);

}  // namespace
