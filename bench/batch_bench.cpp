// The batch's own cost per row: `zizire batch` over 1,000 rows (a template
// with three lines of text, a Code 128 and a QR of the tag's UID, tag data
// written and locked, the journal synced twice a row, a report) against the
// same labels printed by a bare loop of library calls (the tag's UID read,
// the data staged, one Print of a label composed once). The difference is
// what the batch adds: composition (the check before the first label and
// the label itself), the journal and the report. Both run against the
// instant simulator, and against one that answers each reply after a delay,
// as a printer that takes a real label's time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/journal.h"
#include "frame/command_table.h"
#include "labels/tape.h"
#include "zizire.h"
#include "zizire_compose.h"

namespace {

namespace fs = std::filesystem;

const char* const kTemplate =
    R"({"zizire_template": 1, "tape": 24, "length": 60, "font": "DejaVu Sans", "elements": [
  {"type": "text", "x": 2, "y": 1, "width": 36, "height": 5, "text": "{name}", "size": 11, "bold": true, "shrink": true},
  {"type": "text", "x": 2, "y": 6.5, "width": 36, "height": 4, "text": "SKU {sku}", "size": 8},
  {"type": "text", "x": 2, "y": 10.5, "width": 36, "height": 3.5, "text": "Shelf {shelf} {date:%d.%m.%Y}", "size": 7},
  {"type": "barcode", "symbology": "code128", "value": "{sku}", "x": 1, "y": 14.5, "width": 38, "height": 7.5, "module": 2},
  {"type": "barcode", "symbology": "qr", "value": "{uid}", "x": 40, "y": 1, "width": 19, "height": 21}]})";

// A folder of the benchmark's own on the disk that the journal would be on
// (ZIZIRE_BENCH_DIR, else the system's temporary folder).
fs::path Folder() {
    static const fs::path folder = [] {
        const char* given = std::getenv("ZIZIRE_BENCH_DIR");
        fs::path base = given != nullptr ? fs::path(given) : fs::temp_directory_path();
        fs::path path = base / ("zizire-batch-bench-" + std::to_string(std::random_device()()));
        fs::create_directories(path);
        std::ofstream(path / "label.json") << kTemplate;
        return path;
    }();
    return folder;
}

std::string Sku(int n) { return "DR-" + std::to_string(100000 + n); }

fs::path WriteRows(int rows) {
    const fs::path data = Folder() / ("rows-" + std::to_string(rows) + ".csv");
    std::ofstream out(data);
    out << "sku,name,shelf\n";
    for (int n = 1; n <= rows; ++n) out << Sku(n) << ",Cordless drill " << n << ",B" << n % 40 << "\n";
    return data;
}

std::string NextId() {
    static std::atomic<int> counter{0};
    return std::to_string(++counter);
}

// The tag data of a row: text, or an NDEF message of one URI record built
// per row from the row's item number and its tag's UID.
const std::vector<std::string> kTextTag = {"--tag", "{sku}"};
const std::vector<std::string> kNdefTag = {"--tag-ndef-uri", "https://assets.example/{sku}?t={uid}"};

// One whole batch of rows on a fresh simulated printer with the given options.
double RunBatch(int rows, const std::string& printerOptions, const std::vector<std::string>& tag = kTextTag) {
    const fs::path data = WriteRows(rows);
    const std::string id = NextId();
    const fs::path journal = Folder() / ("journal-" + id);
    std::ostringstream out;
    std::ostringstream err;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> arguments = {"--printer",  "sim:out=none,id=batch-" + id + printerOptions,
                                          "batch",      data.string(),
                                          "--template", (Folder() / "label.json").string()};
    arguments.insert(arguments.end(), tag.begin(), tag.end());
    for (const std::string& argument :
         {std::string("--lock"), std::string("written"), std::string("--journal"), journal.string(),
          std::string("--report"), (Folder() / ("report-" + id + ".csv")).string(), std::string("--counters"),
          (Folder() / ("counters-" + id)).string()}) {
        arguments.push_back(argument);
    }
    const int status = cli::RunTool(arguments, out, err);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "batch failed: %s\n", err.str().c_str());
        std::abort();
    }
    return seconds;
}

// The same labels without the batch: the least that any program printing
// them pays the library and the printer.
double RunBare(int rows, const std::string& printerOptions) {
    const compose::Template tmpl = compose::Template::Parse(kTemplate);
    const std::vector<std::uint8_t> bmp = compose::EncodeBmp(compose::Render(
        tmpl, {{"name", "Cordless drill 1"}, {"sku", Sku(1)}, {"shelf", "B1"}, {"uid", "E004010000000001"}}));
    const std::string name = "sim:out=none,id=bare-" + NextId() + printerOptions;
    const std::wstring wide(name.begin(), name.end());
    CZiZireDevice* device = CZiZireDevice::Open(wide.c_str(), nullptr, CZiZireDevice::ModePrinter);
    if (device == nullptr) std::abort();
    SheetLayout layout{nullptr, 0, labels::SheetWidthForTape(24), 0, 0};
    const auto start = std::chrono::steady_clock::now();
    device->GetStatus();
    for (int n = 1; n <= rows; ++n) {
        if (device->ReadUidList() == nullptr) std::abort();
        const std::string sku = Sku(n);
        const std::wstring text(sku.begin(), sku.end());
        if (!device->WriteText(0, text.c_str(), 0, L"0000000000000000") ||
            !device->LockBlocks(0, 3, L"0000000000000000") || !device->Print(0, &layout, bmp.data(), 0)) {
            std::abort();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    device->Release();
    return seconds;
}

void Report(benchmark::State& state, int rows, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["ms_per_row"] =
        benchmark::Counter(seconds * 1000.0 / rows, benchmark::Counter::kAvgIterations);
}

void BM_BatchInstant(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for ([[maybe_unused]] auto _ : state) Report(state, rows, RunBatch(rows, ""));
}
BENCHMARK(BM_BatchInstant)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BatchNdefInstant(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for ([[maybe_unused]] auto _ : state) Report(state, rows, RunBatch(rows, "", kNdefTag));
}
BENCHMARK(BM_BatchNdefInstant)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareInstant(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for ([[maybe_unused]] auto _ : state) Report(state, rows, RunBare(rows, ""));
}
BENCHMARK(BM_BareInstant)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every reply 150 ms after its command: five replies a label (the tag's
// UID, the status, the write, the lock and the job's end) make about 0.75 s
// a label, less than a printer takes to feed and print a 60 mm label.
constexpr const char* kRealLabel = ",delay=150,wait=real";

void BM_BatchRealLabel(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for ([[maybe_unused]] auto _ : state) Report(state, rows, RunBatch(rows, kRealLabel));
}
BENCHMARK(BM_BatchRealLabel)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareRealLabel(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for ([[maybe_unused]] auto _ : state) Report(state, rows, RunBare(rows, kRealLabel));
}
BENCHMARK(BM_BareRealLabel)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The journal's part: two events a row, each written and synced.
void BM_JournalRow(benchmark::State& state) {
    cli::Journal journal;
    std::string error;
    if (!journal.Create((Folder() / ("journal-only-" + NextId())).string(), {{"bench", 1}},
                        cli::Json::object(), error))
        std::abort();
    int row = 0;
    for ([[maybe_unused]] auto _ : state) {
        cli::JournalEvent event;
        event.row = ++row;
        event.key = Sku(row);
        event.tag = event.key;
        event.uid = "E004010000000001";
        event.event = "sending";
        if (!journal.Append(event, error)) std::abort();
        event.event = "printed";
        if (!journal.Append(event, error)) std::abort();
    }
}
BENCHMARK(BM_JournalRow)->Unit(benchmark::kMillisecond);

}  // namespace
