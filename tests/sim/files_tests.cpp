// What the simulated printer leaves on disk: the manifest of the labels and
// their pictures, and the state file of the tags in the field.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "printer_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#if !defined(_WIN32)
bool AnyLogLineStartsWith(const Printer& printer, const std::string& start) {
    for (const std::string& line : printer.Log()) {
        if (StartsWith(line, start)) return true;
    }
    return false;
}

// While it lives, no file of this process may grow beyond `bytes`: a write
// past that fails (EFBIG) as a write to a full disk does, and SIGXFSZ is
// ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
};
#endif

}  // namespace

TEST(SimLabelFiles, ManifestListsEachLabelWithItsTag) {
    TempDir dir;
    Options options = Opts("uids=E004010000000001");
    options.outDir = dir.File("out");
    Printer printer(options);
    Exchange(printer, Frame('B', Addressed(0x32, Mask(2), kZero, Hex("01 02 03 04"))));
    Exchange(printer, Frame('K', Addressed(0x39, Hex("00 00 02"), kZero)));
    Exchange(printer, Frame('G', Addressed(0x37, {}, kZero, Hex("01 77"))));
    Exchange(printer, Hex("5A 5A 5A 0C 0C"));  // the second label has no column: no picture

    std::ifstream in(printer.ManifestPath());
    ASSERT_TRUE(in.good());
    const nlohmann::json manifest = nlohmann::json::parse(in);
    ASSERT_EQ(manifest["labels"].size(), 2u);
    const nlohmann::json& first = manifest["labels"][0];
    EXPECT_EQ(first["png"], "label-0001.png");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "label-0001.png"));
    EXPECT_EQ(first["columns"], 3);
    EXPECT_EQ(first["tape_width"], 24);
    EXPECT_EQ(first["height"], 320);
    EXPECT_EQ(first["first_dot"], 32);
    EXPECT_EQ(first["print_command"], 0x0C);
    EXPECT_EQ(first["tag"]["uid"], "E004010000000001");
    EXPECT_EQ(first["tag"]["memory"].get<std::string>().substr(0, 16), "0000000001020304");
    EXPECT_EQ(first["tag"]["locked_blocks"], nlohmann::json::array({1}));
    EXPECT_EQ(first["tag"]["dsfid"], 0x77);
    EXPECT_EQ(first["tag"]["afi"], 0);
    const nlohmann::json& second = manifest["labels"][1];
    EXPECT_TRUE(second["png"].is_null());
    EXPECT_EQ(second["tag"]["uid"], zizire_sim::UidToText(printer.Labels()[1].tag.uid));
    EXPECT_NE(second["tag"]["uid"], "E004010000000001");
}

TEST(SimLabelFiles, TheManifestListsEveryLabelWhileTheLastOnesStayInMemory) {
    TempDir dir;
    Options options = Opts("");
    options.outDir = dir.File("out");
    Printer printer(options);
    const size_t count = Printer::kKeptLabels + 5;
    Bytes labels;
    for (size_t i = 0; i < count; ++i) labels.push_back(i % 2 == 0 ? 0x0B : 0x0C);  // no columns: no pictures
    Exchange(printer, labels);
    EXPECT_EQ(printer.Labels().size(), Printer::kKeptLabels);
    EXPECT_EQ(printer.Labels().front().number, 6);

    auto read = [&printer]() {
        std::ifstream in(printer.ManifestPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string text = read();
    const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(manifest.is_discarded());
    // Written a label at a time, laid out as the whole document would be.
    EXPECT_EQ(text, manifest.dump(2) + "\n");
    EXPECT_EQ(manifest["printer"], "ZZSIM1.0");
    ASSERT_EQ(manifest["labels"].size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(manifest["labels"][i]["number"], i + 1);
    EXPECT_EQ(manifest["labels"][count - 1]["print_command"], 0x0B);

    // A manifest taken away is written anew, with the labels still held.
    std::filesystem::remove(printer.ManifestPath());
    Exchange(printer, Hex("0C"));
    const nlohmann::json again = nlohmann::json::parse(read(), nullptr, false);
    ASSERT_EQ(again["labels"].size(), Printer::kKeptLabels + 1);
    EXPECT_EQ(again["labels"][0]["number"], 6);
    EXPECT_EQ(again["labels"][Printer::kKeptLabels]["number"], count + 1);
    EXPECT_NE(printer.Log().back().find("manifest.json was changed or removed"), std::string::npos);
    // A later label goes on from there.
    Exchange(printer, Hex("0C"));
    EXPECT_EQ(nlohmann::json::parse(read(), nullptr, false)["labels"].size(), Printer::kKeptLabels + 2);
}

TEST(SimStateFile, KeepsTheTagsBetweenRuns) {
    TempDir dir;
    const std::string text = "uids=E004010000000001/E004010000000002,state=" + dir.File("state.json");
    {
        Printer printer(Opts(text));
        Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("CA FE 00 01"))));
        Exchange(printer, Frame('A', Addressed(0x39, Hex("00 00 01"), kUid2)));
        Exchange(printer, Frame('A', Addressed(0x36, {}, kUid2, Hex("01 09"))));
    }
    Printer again(Opts("tags=1,state=" + dir.File("state.json")));
    ASSERT_EQ(again.Field().size(), 2u);
    const zizire_sim::Tag* tag = again.FindTag(kUid2);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->memory[0], 0xCA);
    EXPECT_EQ(tag->lockedBlocks, 1u);
    EXPECT_EQ(tag->afi, 9);
    EXPECT_EQ(Exchange(again, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("00 00 00 00")))),
              ModuleReply('A', 0x71));
}

TEST(SimStateFile, AnUnreadableFileGivesTheTagsOfTheOptions) {
    TempDir dir;
    { std::ofstream(dir.File("state.json")) << "{ not json"; }
    Printer printer(Opts("uids=E004010000000002,state=" + dir.File("state.json")));
    ASSERT_EQ(printer.Field().size(), 1u);
    EXPECT_EQ(printer.Field()[0].uid, kUid2);
}

TEST(SimRefusingTags, ARefusingTagKeepsRefusingInTheStateFile) {
    TempDir dir;
    const std::string state = ",state=" + dir.File("state.json");
    {
        Printer printer(Opts("uids=E004010000000001,refuse=E004010000000001,keep_printed=1" + state));
        Exchange(printer, Hex("5A 0C"));
    }
    Printer again(Opts("tags=1" + state));  // without refuse= now
    ASSERT_EQ(again.Field().size(), 2u);
    EXPECT_FALSE(again.Field()[0].refusesWrites);
    EXPECT_TRUE(again.Field()[1].refusesWrites);
    EXPECT_EQ(Exchange(again, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("01 02 03 04")))),
              ModuleReply('A', 0x71));
}

TEST(SimStateFile, AWriteThatFailsIsLoggedAndLeavesTheFileAsItWas) {
    enum class Fault { FolderGone, DiskFull };
#if defined(_WIN32)
    const Fault faults[] = {Fault::FolderGone};
#else
    const Fault faults[] = {Fault::FolderGone, Fault::DiskFull};
#endif
    for (const Fault fault : faults) {
        SCOPED_TRACE(fault == Fault::FolderGone ? "folder gone" : "disk full");
        TempDir dir;
        const std::filesystem::path folder = dir.path() / "state";
        std::filesystem::create_directory(folder);
        const std::string state = (folder / "state.json").string();
        Printer printer(Opts("uids=E004010000000001,state=" + state));
        ASSERT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("CA FE 00 01")))),
                  ModuleReply('A', 0x00));
        ASSERT_TRUE(std::filesystem::exists(state));
        {
#if !defined(_WIN32)
            std::unique_ptr<FileSizeLimit> limit;
            if (fault == Fault::DiskFull) limit = std::make_unique<FileSizeLimit>(16);
#endif
            if (fault == Fault::FolderGone) std::filesystem::remove_all(folder);
            // The host sees the command succeed; the log says that the state was not kept.
            EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(2), kUid1, Hex("BE EF 00 02")))),
                      ModuleReply('A', 0x00));
        }
        EXPECT_TRUE(StartsWith(printer.Log().back(), "cannot write " + state + ": ")) << printer.Log().back();
        if (fault == Fault::FolderGone) continue;
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"state.json"});
        Printer again(Opts("tags=1,state=" + state));
        const zizire_sim::Tag* tag = again.FindTag(kUid1);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->memory[0], 0xCA);
        EXPECT_EQ(tag->memory[4], 0x00);
    }
}

#if !defined(_WIN32)
TEST(SimLabelFiles, AWriteThatFailsIsLoggedLeavesNoHalfFileAndTheNextLabelCatchesUp) {
    TempDir dir;
    Options options = Opts("");
    options.outDir = dir.File("out");
    Printer printer(options);
    Bytes columns;  // a picture that does not compress to a few bytes
    for (int c = 0; c < 150; ++c) {
        Bytes line{'G', 70, 0x00};
        for (int b = 0; b < 70; ++b) line.push_back(static_cast<std::uint8_t>((b * 37 + c * 101) ^ (c >> 2)));
        columns = Cat(columns, line);
    }
    Exchange(printer, Cat(columns, {0x0B}));
    const std::uintmax_t manifestSize = std::filesystem::file_size(printer.ManifestPath());
    {
        // Room for a part of the next entry of the manifest, not for all of it.
        FileSizeLimit limit(manifestSize + 8);
        Exchange(printer, Cat(columns, {0x0B}));
    }
    EXPECT_TRUE(
        AnyLogLineStartsWith(printer, "cannot write " + (dir.path() / "out" / "label-0002.png").string()));
    EXPECT_TRUE(AnyLogLineStartsWith(printer, "cannot write " + printer.ManifestPath()));
    EXPECT_FALSE(AnyLogLineStartsWith(printer, "manifest.json was changed"));
    EXPECT_EQ(FilesIn(dir.path() / "out"), (std::vector<std::string>{"label-0001.png", "manifest.json"}));
    std::ifstream in(printer.ManifestPath());
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(manifest.is_discarded());
    EXPECT_EQ(manifest["labels"].size(), 1u);

    Exchange(printer, Hex("0C"));
    std::ifstream later(printer.ManifestPath());
    const nlohmann::json caughtUp = nlohmann::json::parse(later, nullptr, false);
    ASSERT_EQ(caughtUp["labels"].size(), 3u);
    EXPECT_TRUE(caughtUp["labels"][1]["png"].is_null());
    EXPECT_EQ(caughtUp["labels"][2]["number"], 3);
}
#endif
