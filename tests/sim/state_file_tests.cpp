// The state file of the tags in the field: kept between runs, refused when
// it is not the simulator's, shared by two printers under its lock, followed
// through a symbolic link, and left as it was by a write that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

// Runs printers on a state file in a temporary folder and checks what a later printer, or the file
// itself, shows of the tags. Most commands are writes to a tag, answered with 0x00 when they
// succeed and 0x71 when the tag or the file refuses them. CheckOutputFolder is the separate check
// made before a printer is used, and the tests expect a printer made without it to respect a
// foreign file too. Inner blocks end one printer's life before the next one opens the same path.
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

TEST(SimStateFile, AFileThatIsNotTheSimulatorsIsRefusedAtOpenAndLeftAsItIs) {
    // In turn: broken JSON, an array at the top, tags that is no array, a tag whose UID cannot be
    // read, and plain text.
    const char* const contents[] = {"{ not json", "[1, 2]", "{\"tags\": 3}",
                                    "{\"tags\": [{\"uid\": \"nope\"}]}", "my notes, not tags\n"};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        TempDir dir;
        const std::string state = dir.File("state.json");
        WriteText(state, content);
        const Options options = Opts("uids=E004010000000002,state=" + state);
        std::string error;
        EXPECT_FALSE(zizire_sim::CheckOutputFolder(options, error));
        EXPECT_EQ(error, "the state file " + state +
                             " is not the simulator's (a JSON object of \"next_serial\" and \"tags\"); it is "
                             "left as it is");
        // A printer made without that check still writes nothing over it.
        Printer printer(options);
        EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("CA FE 00 01")))),
                  ModuleReply('A', 0x71));
        EXPECT_EQ(ReadText(state), content);
    }
    // What it takes: none yet, an empty file, or its own.
    TempDir dir;
    const std::string state = dir.File("state.json");
    std::string error;
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(Opts("state=" + state), error)) << error;
    // An empty file counts as one without tags, so the printer below takes its tag from uids= and
    // may write to it.
    WriteText(state, "");
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(Opts("state=" + state), error)) << error;
    Printer printer(Opts("uids=E004010000000002,state=" + state));
    ASSERT_EQ(printer.Field().size(), 1u);
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("CA FE 00 01")))),
              ModuleReply('A', 0x00));
    // The file now holds what the printer saved, which the check must accept as the simulator's
    // own.
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(Opts("state=" + state), error)) << error;
    // The folder "none" does not exist, so the state file could not be made there.
    EXPECT_FALSE(zizire_sim::CheckOutputFolder(Opts("state=" + dir.File("none/state.json")), error));
}

TEST(SimStateFile, TwoPrintersOnOneFileLoseNoneOfEachOthersWrites) {
    TempDir dir;
    const std::string options = "uids=E004010000000001/E004010000000002,state=" + dir.File("state.json");
    // Both printers exist before the first write, so neither has seen the other's changes. A save
    // of only what one printer remembers would undo the blocks the other has written.
    Printer first(Opts(options));
    Printer second(Opts(options));
    // Each writes blocks of its own tag, at the same time as the other.
    auto writeBlocks = [](Printer& printer, const Uid& uid) {
        for (std::uint8_t block = 0; block < 20; ++block) {
            // Each write selects one block and puts the block's number in its first byte, so block
            // 5 leaves a 5 at memory[20], where the loop at the end looks for it.
            const Bytes reply = Exchange(
                printer, Frame('A', Addressed(0x32, Mask(1u << block), uid, Bytes{block, 0xAB, 0xCD, 0xEF})));
            EXPECT_EQ(reply, ModuleReply('A', 0x00)) << int(block);
        }
    };
    // Each thread uses only its own printer; the state file is all they share.
    std::thread one([&] { writeBlocks(first, kUid1); });
    std::thread two([&] { writeBlocks(second, kUid2); });
    one.join();
    two.join();
    // A third printer, made after both threads have ended, shows what really reached the file.
    Printer after(Opts(options));
    for (const Uid& uid : {kUid1, kUid2}) {
        const zizire_sim::Tag* tag = after.FindTag(uid);
        ASSERT_NE(tag, nullptr);
        for (int block = 0; block < 20; ++block) EXPECT_EQ(tag->memory[4 * block], block) << block;
    }
}

#if !defined(_WIN32)
TEST(SimStateFile, ASymbolicLinkIsFollowedAndStaysALink) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    const std::string target = dir.File("real/tags.json");
    const std::string link = dir.File("state.json");
    // The relative target counts from the link's folder, not the current one. It does not exist
    // yet, and the check below must accept that.
    std::filesystem::create_symlink("real/tags.json", link);
    std::string error;
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(Opts("state=" + link), error)) << error;
    {
        Printer printer(Opts("uids=E004010000000001,state=" + link));
        Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("CA FE 00 01"))));
    }
    // A save that renamed a new file over the given path would replace the link itself with a
    // plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadText(target).find("CAFE0001"), std::string::npos) << ReadText(target);
    Printer again(Opts("tags=1,state=" + link));
    ASSERT_NE(again.FindTag(kUid1), nullptr);
    EXPECT_EQ(again.FindTag(kUid1)->memory[0], 0xCA);
    // A link that leads round in a circle is refused.
    std::filesystem::create_symlink("loop-b", dir.File("loop-a"));
    // The two links name each other, so following either never reaches a file.
    std::filesystem::create_symlink("loop-a", dir.File("loop-b"));
    EXPECT_FALSE(zizire_sim::CheckOutputFolder(Opts("state=" + dir.File("loop-a")), error));
    EXPECT_EQ(error, "the state file " + dir.File("loop-a") + " is a symbolic link that leads nowhere");
}
#endif

TEST(SimRefusingTags, ARefusingTagKeepsRefusingInTheStateFile) {
    TempDir dir;
    const std::string state = ",state=" + dir.File("state.json");
    {
        Printer printer(Opts("uids=E004010000000001,refuse=E004010000000001,keep_printed=1" + state));
        Exchange(printer, Hex("5A 0C"));
    }
    Printer again(Opts("tags=1" + state));  // without refuse= now
    // After the print the field holds two tags: one that takes writes comes first and the refusing
    // one second. tags=1 does not reduce the stored field.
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
    // The full disk is imitated with FileSizeLimit, which is used only outside Windows.
    const Fault faults[] = {Fault::FolderGone, Fault::DiskFull};
#endif
    for (const Fault fault : faults) {
        SCOPED_TRACE(fault == Fault::FolderGone ? "folder gone" : "disk full");
        TempDir dir;
        const std::filesystem::path folder = dir.path() / "state";
        std::filesystem::create_directory(folder);
        const std::string state = (folder / "state.json").string();
        Printer printer(Opts("uids=E004010000000001,state=" + state));
        // A first write has to succeed, so that there is a good file for the failing one to leave
        // alone.
        ASSERT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("CA FE 00 01")))),
                  ModuleReply('A', 0x00));
        ASSERT_TRUE(std::filesystem::exists(state));
        {
#if !defined(_WIN32)
            std::unique_ptr<FileSizeLimit> limit;
            // Held by a pointer declared in the inner block, so the limit ends there and does not
            // affect the checks that follow.
            if (fault == Fault::DiskFull) limit = std::make_unique<FileSizeLimit>(16);
#endif
            if (fault == Fault::FolderGone) std::filesystem::remove_all(folder);
            // The tag answers that it was not written, and the log says why.
            EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(2), kUid1, Hex("BE EF 00 02")))),
                      ModuleReply('A', 0x71));
        }
        const std::vector<std::string> log = printer.Log();
        ASSERT_GE(log.size(), 2u);
        // The failure is the last line but one, because the failed command's own line comes after
        // it.
        EXPECT_TRUE(StartsWith(log[log.size() - 2], "cannot write " + state + ": ")) << log[log.size() - 2];
        // Mask(2) selects block 1, whose first byte is memory[4]; it must not have become 0xBE.
        EXPECT_EQ(printer.FindTag(kUid1)->memory[4], 0x00);  // nor does the printer hold it as written
        // With the folder removed there is no file left to compare.
        if (fault == Fault::FolderGone) continue;
        // The exact list also shows that the failed save left no partly written file beside the
        // old one.
        EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"state.json", "state.json.lock"}));
        Printer again(Opts("tags=1,state=" + state));
        const zizire_sim::Tag* tag = again.FindTag(kUid1);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->memory[0], 0xCA);
        EXPECT_EQ(tag->memory[4], 0x00);
    }
}
