// The label files the simulated printer leaves in its output folder: the
// pictures and the manifest that lists them, written label by label and
// continued by a later printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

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

    EXPECT_TRUE(EndsWithError(Exchange(printer, Hex("0C"))));  // the job had a label that was not kept
    std::ifstream later(printer.ManifestPath());
    const nlohmann::json caughtUp = nlohmann::json::parse(later, nullptr, false);
    ASSERT_EQ(caughtUp["labels"].size(), 3u);
    EXPECT_TRUE(caughtUp["labels"][1]["png"].is_null());
    EXPECT_EQ(caughtUp["labels"][2]["number"], 3);
}
#endif

TEST(SimLabelFiles, AFolderUsedBeforeGoesOnWithItsNumbersAndItsManifest) {
    TempDir dir;
    Options options = Opts("");
    options.outDir = dir.File("out");
    { Printer(options).Feed(Hex("5A 0B 5A 0C")); }
    const std::string firstPicture = ReadText(dir.File("out/label-0001.png"));
    Printer again(options);
    Exchange(again, Hex("5A 5A 0C"));
    const nlohmann::json manifest = nlohmann::json::parse(ReadText(again.ManifestPath()), nullptr, false);
    ASSERT_FALSE(manifest.is_discarded());
    ASSERT_EQ(manifest["labels"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(manifest["labels"][i]["number"], i + 1);
    EXPECT_EQ(manifest["labels"][2]["png"], "label-0003.png");
    EXPECT_EQ(manifest["labels"][2]["columns"], 2);
    EXPECT_EQ(ReadText(dir.File("out/label-0001.png")), firstPicture);
    EXPECT_EQ(again.Labels().size(), 3u);

    // A picture that the manifest does not list yet keeps its number too; a
    // manifest that is not the simulator's is refused.
    std::filesystem::copy_file(dir.File("out/label-0001.png"), dir.File("out/label-0007.png"));
    Printer third(options);
    Exchange(third, Hex("5A 0C"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/label-0008.png")));
    std::string error;
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(options, error)) << error;
    WriteText(third.ManifestPath(), "{\"labels\": \"mine\"}");
    EXPECT_FALSE(zizire_sim::CheckOutputFolder(options, error));
    EXPECT_NE(error.find("holds a manifest.json that is not the simulator's"), std::string::npos) << error;
}

TEST(SimLabelFiles, TheTagLeavesThePrintPositionOnDiskBeforeTheLabelIsWritten) {
    TempDir dir;
    Options options = Opts("uids=E004010000000001,state=" + dir.File("state.json"));
    options.outDir = dir.File("out");
    Printer printer(options);
    bool seen = false;
    printer.SetLabelSink([&](const zizire_sim::Label& label, const zizire_sim::Raster&) {
        // The picture is written, the manifest entry not yet: the state file
        // already has the next label's tag at the print position.
        seen = true;
        const nlohmann::json state = nlohmann::json::parse(ReadText(dir.File("state.json")), nullptr, false);
        ASSERT_FALSE(state.is_discarded());
        EXPECT_NE(state["tags"][0]["uid"], zizire_sim::UidToText(label.tag.uid));
        EXPECT_FALSE(std::filesystem::exists(dir.File("out/manifest.json")));
    });
    Exchange(printer, Hex("5A 0C"));
    EXPECT_TRUE(seen);
    EXPECT_EQ(printer.Labels().back().tag.uid, kUid1);
}
