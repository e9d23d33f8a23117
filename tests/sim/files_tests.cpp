// What the simulated printer leaves on disk: the manifest of the labels and
// their pictures, and the state file of the tags in the field.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "printer_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

namespace {

// Searching backwards from position 0 can match only at the very start, so the rest of a long text
// is not scanned. An empty start matches any text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A file that cannot be opened reads as an empty string, so a caller that must tell a missing file
// from an empty one has to check that itself. Binary mode keeps the bytes as they are on disk.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text has been handed to the file before the caller goes on.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of a directory iterator is unspecified, and the callers compare the whole list
    // with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

#if !defined(_WIN32)
// The job's statuses end with an error status (status type 2).
bool EndsWithError(const Bytes& replies) {
    // The size is checked first because the subtraction is unsigned and would wrap round for a
    // shorter reply. With two statuses, 64 bytes, the byte looked at is 64 - 32 + 18 = 50, the
    // status type of the second.
    return replies.size() >= 32 && replies[replies.size() - 32 + 18] == 2;
}

// For failures whose place in the log is not fixed, such as two failed writes during one label.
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
    // The signal has to be ignored before the limit drops: by default SIGXFSZ ends the process,
    // and the tests would stop instead of seeing a write fail.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Undone in the reverse order: the limit is lifted while the signal is still ignored, so there
    // is no moment with a low limit and a deadly signal.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would put back the old limit and handler a second time, perhaps while the other
    // object still relies on its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // Both limits as found at construction, the soft and the hard one, for the destructor to put
    // back.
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
    // Mask(2) has bit 1 set, so the four bytes go to block 1, which is bytes 4 to 7 of the memory.
    // That is why the manifest's hex text starts with eight zeros before 01020304.
    Exchange(printer, Frame('B', Addressed(0x32, Mask(2), kZero, Hex("01 02 03 04"))));
    // Page 0 with mask 0x0002 locks block 1, listed in the manifest as [1]. It comes after the
    // write to that block, since a locked block refuses writes.
    Exchange(printer, Frame('K', Addressed(0x39, Hex("00 00 02"), kZero)));
    // This sets the DSFID to 0x77 and must leave the AFI at 0; both are checked below.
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
    // The first tag left with the first label, so the second label carries another one. Its UID is
    // not fixed in the options and is therefore compared with what the printer holds.
    EXPECT_EQ(second["tag"]["uid"], zizire_sim::UidToText(printer.Labels()[1].tag.uid));
    EXPECT_NE(second["tag"]["uid"], "E004010000000001");
}

TEST(SimLabelFiles, TheManifestListsEveryLabelWhileTheLastOnesStayInMemory) {
    TempDir dir;
    Options options = Opts("");
    options.outDir = dir.File("out");
    Printer printer(options);
    // Five labels more than the printer holds in memory: numbers 1 to 5 drop out, so the oldest
    // one still held is number 6.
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
    // With exceptions turned off, broken JSON comes back as a discarded value, which has to be
    // ruled out before the value is used.
    ASSERT_FALSE(manifest.is_discarded());
    // Written a label at a time, laid out as the whole document would be.
    EXPECT_EQ(text, manifest.dump(2) + "\n");
    EXPECT_EQ(manifest["printer"], "ZZSIM1.0");
    ASSERT_EQ(manifest["labels"].size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(manifest["labels"][i]["number"], i + 1);
    // The last index is kKeptLabels + 4. The loop above gives 0x0B to even indexes, so this line
    // relies on kKeptLabels being even.
    EXPECT_EQ(manifest["labels"][count - 1]["print_command"], 0x0B);

    // A manifest taken away is written anew, with the labels still held.
    std::filesystem::remove(printer.ManifestPath());
    // The new manifest holds the labels in memory, 6 to count, and the one just printed, count +
    // 1. That makes kKeptLabels + 1 entries; the first five are lost with the old file.
    Exchange(printer, Hex("0C"));
    const nlohmann::json again = nlohmann::json::parse(read(), nullptr, false);
    ASSERT_EQ(again["labels"].size(), Printer::kKeptLabels + 1);
    EXPECT_EQ(again["labels"][0]["number"], 6);
    EXPECT_EQ(again["labels"][Printer::kKeptLabels]["number"], count + 1);
    EXPECT_NE(printer.Log().back().find("manifest.json was changed or removed"), std::string::npos);
    // A later label goes on from there.
    Exchange(printer, Hex("0C"));
    // The entries grow past the number held in memory, so this label was added to the file and did
    // not cause another rewrite from memory.
    EXPECT_EQ(nlohmann::json::parse(read(), nullptr, false)["labels"].size(), Printer::kKeptLabels + 2);
}

TEST(SimStateFile, KeepsTheTagsBetweenRuns) {
    TempDir dir;
    const std::string text = "uids=E004010000000001/E004010000000002,state=" + dir.File("state.json");
    {
        // The inner scope ends this printer before the next one opens the same state file, as
        // between two runs.
        Printer printer(Opts(text));
        Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("CA FE 00 01"))));
        Exchange(printer, Frame('A', Addressed(0x39, Hex("00 00 01"), kUid2)));
        Exchange(printer, Frame('A', Addressed(0x36, {}, kUid2, Hex("01 09"))));
    }
    // The saved tags win over the options: tags=1 asks for one tag, but the two from the file are
    // in the field.
    Printer again(Opts("tags=1,state=" + dir.File("state.json")));
    ASSERT_EQ(again.Field().size(), 2u);
    const zizire_sim::Tag* tag = again.FindTag(kUid2);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->memory[0], 0xCA);
    EXPECT_EQ(tag->lockedBlocks, 1u);
    EXPECT_EQ(tag->afi, 9);
    // The lock itself must survive, not only its bit in the record: a write to block 0 is refused
    // with 0x71.
    EXPECT_EQ(Exchange(again, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("00 00 00 00")))),
              ModuleReply('A', 0x71));
}

TEST(SimStateFile, AFileThatIsNotTheSimulatorsIsRefusedAtOpenAndLeftAsItIs) {
    // One text for each way to be wrong: broken JSON, an array at the top, tags that are no list,
    // a tag with an unreadable UID, and plain text.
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
        // The tag reports 0x71 because a write that cannot be saved counts as not written.
        EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("CA FE 00 01")))),
                  ModuleReply('A', 0x71));
        EXPECT_EQ(ReadText(state), content);
    }
    // What it takes: none yet, an empty file, or its own.
    TempDir dir;
    const std::string state = dir.File("state.json");
    std::string error;
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(Opts("state=" + state), error)) << error;
    // An empty file is taken as a state without tags, so the printer below starts with the tag
    // from its options and may write over the file.
    WriteText(state, "");
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(Opts("state=" + state), error)) << error;
    Printer printer(Opts("uids=E004010000000002,state=" + state));
    ASSERT_EQ(printer.Field().size(), 1u);
    EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid2, Hex("CA FE 00 01")))),
              ModuleReply('A', 0x00));
    // The file now holds what the printer saved, so this checks that the simulator accepts its own
    // output.
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(Opts("state=" + state), error)) << error;
    // The folder "none" does not exist. A state file in a missing folder is refused; the folder is
    // not made for it.
    EXPECT_FALSE(zizire_sim::CheckOutputFolder(Opts("state=" + dir.File("none/state.json")), error));
}

TEST(SimStateFile, TwoPrintersOnOneFileLoseNoneOfEachOthersWrites) {
    TempDir dir;
    const std::string options = "uids=E004010000000001/E004010000000002,state=" + dir.File("state.json");
    // Both printers open the file before either writes. If each saved only the tags as it knew
    // them at the start, it would wipe out the blocks the other had written since.
    Printer first(Opts(options));
    Printer second(Opts(options));
    // Each writes blocks of its own tag, at the same time as the other.
    auto writeBlocks = [](Printer& printer, const Uid& uid) {
        // Block n gets n as its first byte and a mask with only bit n set, so a lost write shows
        // up as a wrong byte at its own place.
        for (std::uint8_t block = 0; block < 20; ++block) {
            const Bytes reply = Exchange(
                printer, Frame('A', Addressed(0x32, Mask(1u << block), uid, Bytes{block, 0xAB, 0xCD, 0xEF})));
            EXPECT_EQ(reply, ModuleReply('A', 0x00)) << int(block);
        }
    };
    std::thread one([&] { writeBlocks(first, kUid1); });
    std::thread two([&] { writeBlocks(second, kUid2); });
    // Both threads must be done before the third printer reads the file, or it could miss their
    // last writes.
    one.join();
    two.join();
    Printer after(Opts(options));
    for (const Uid& uid : {kUid1, kUid2}) {
        const zizire_sim::Tag* tag = after.FindTag(uid);
        ASSERT_NE(tag, nullptr);
        // A block is 4 bytes long, so the first byte of block 5, for example, is memory[20].
        for (int block = 0; block < 20; ++block) EXPECT_EQ(tag->memory[4 * block], block) << block;
    }
}

#if !defined(_WIN32)
TEST(SimStateFile, ASymbolicLinkIsFollowedAndStaysALink) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    const std::string target = dir.File("real/tags.json");
    const std::string link = dir.File("state.json");
    // The link's target is relative, so it is resolved from the folder of the link and not from
    // the working directory of the tests.
    std::filesystem::create_symlink("real/tags.json", link);
    std::string error;
    // The target does not exist yet. A link to a file still to be made is accepted as long as it
    // leads to a usable place.
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(Opts("state=" + link), error)) << error;
    {
        Printer printer(Opts("uids=E004010000000001,state=" + link));
        Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("CA FE 00 01"))));
    }
    // Putting a new file in place under the link's own name would turn the link into a plain file
    // and leave the target without the data.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadText(target).find("CAFE0001"), std::string::npos) << ReadText(target);
    Printer again(Opts("tags=1,state=" + link));
    ASSERT_NE(again.FindTag(kUid1), nullptr);
    EXPECT_EQ(again.FindTag(kUid1)->memory[0], 0xCA);
    // A link that leads round in a circle is refused.
    std::filesystem::create_symlink("loop-b", dir.File("loop-a"));
    // The two links point at each other, so following them never reaches a file. The check has to
    // give up with an error and not go round for ever.
    std::filesystem::create_symlink("loop-a", dir.File("loop-b"));
    EXPECT_FALSE(zizire_sim::CheckOutputFolder(Opts("state=" + dir.File("loop-a")), error));
    EXPECT_EQ(error, "the state file " + dir.File("loop-a") + " is a symbolic link that leads nowhere");
}
#endif

TEST(SimRefusingTags, ARefusingTagKeepsRefusingInTheStateFile) {
    TempDir dir;
    const std::string state = ",state=" + dir.File("state.json");
    {
        // With keep_printed=1 the tag stays in the field after its label is printed, behind the
        // new tag that takes the print position. The refusing tag is therefore at index 1 after
        // the reload.
        Printer printer(Opts("uids=E004010000000001,refuse=E004010000000001,keep_printed=1" + state));
        Exchange(printer, Hex("5A 0C"));
    }
    Printer again(Opts("tags=1" + state));  // without refuse= now
    ASSERT_EQ(again.Field().size(), 2u);
    EXPECT_FALSE(again.Field()[0].refusesWrites);
    EXPECT_TRUE(again.Field()[1].refusesWrites);
    // The refusal must come from the state file alone, as the options of this printer do not name
    // the tag.
    EXPECT_EQ(Exchange(again, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("01 02 03 04")))),
              ModuleReply('A', 0x71));
}

TEST(SimStateFile, AWriteThatFailsIsLoggedAndLeavesTheFileAsItWas) {
    enum class Fault { FolderGone, DiskFull };
#if defined(_WIN32)
    const Fault faults[] = {Fault::FolderGone};
#else
    // The limit on file sizes exists only on POSIX systems, so Windows runs the missing folder
    // alone.
    const Fault faults[] = {Fault::FolderGone, Fault::DiskFull};
#endif
    for (const Fault fault : faults) {
        SCOPED_TRACE(fault == Fault::FolderGone ? "folder gone" : "disk full");
        TempDir dir;
        // The state file has a folder of its own, so that the fault can remove it while the
        // temporary folder around it stays.
        const std::filesystem::path folder = dir.path() / "state";
        std::filesystem::create_directory(folder);
        const std::string state = (folder / "state.json").string();
        Printer printer(Opts("uids=E004010000000001,state=" + state));
        // The first write must succeed: it makes the file whose contents have to outlive the
        // failed write.
        ASSERT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("CA FE 00 01")))),
                  ModuleReply('A', 0x00));
        ASSERT_TRUE(std::filesystem::exists(state));
        {
#if !defined(_WIN32)
            // Held by pointer because only one of the faults needs it. It ends with this block, so
            // the limit is gone before the files are looked at and the next printer is made.
            std::unique_ptr<FileSizeLimit> limit;
            // 16 bytes are too few for the JSON of even one tag, so the save fails part of the
            // way.
            if (fault == Fault::DiskFull) limit = std::make_unique<FileSizeLimit>(16);
#endif
            if (fault == Fault::FolderGone) std::filesystem::remove_all(folder);
            // The tag answers that it was not written, and the log says why.
            EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(2), kUid1, Hex("BE EF 00 02")))),
                      ModuleReply('A', 0x71));
        }
        const std::vector<std::string> log = printer.Log();
        ASSERT_GE(log.size(), 2u);
        // The last line is the log entry of the command itself; the reason for the failure stands
        // just before it.
        EXPECT_TRUE(StartsWith(log[log.size() - 2], "cannot write " + state + ": ")) << log[log.size() - 2];
        EXPECT_EQ(printer.FindTag(kUid1)->memory[4], 0x00);  // nor does the printer hold it as written
        // With the folder removed there is no file left to read back, so the checks below are for
        // the full disk alone.
        if (fault == Fault::FolderGone) continue;
        // The lock file may stay, but a temporary file left by the failed save would show up here
        // as a third name.
        EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"state.json", "state.json.lock"}));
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
        // A column is 'G', its length in two bytes with the low byte first, 70 and 0, and then 70
        // bytes of dots.
        Bytes line{'G', 70, 0x00};
        // Both indexes are mixed in so that neighbouring bytes and columns differ, and the cast
        // keeps the low 8 bits. For b = 0 and c = 4: 404 ^ 1 = 405, which becomes 149.
        for (int b = 0; b < 70; ++b) line.push_back(static_cast<std::uint8_t>((b * 37 + c * 101) ^ (c >> 2)));
        columns = Cat(columns, line);
    }
    Exchange(printer, Cat(columns, {0x0B}));
    // Measured after the first label, so the limit below can be set just above the size of a
    // manifest with one entry.
    const std::uintmax_t manifestSize = std::filesystem::file_size(printer.ManifestPath());
    {
        // Room for a part of the next entry of the manifest, not for all of it.
        FileSizeLimit limit(manifestSize + 8);
        Exchange(printer, Cat(columns, {0x0B}));
    }
    // The picture of the second label is too large for the limit as well, so both writes fail and
    // each must have its own line in the log.
    EXPECT_TRUE(
        AnyLogLineStartsWith(printer, "cannot write " + (dir.path() / "out" / "label-0002.png").string()));
    EXPECT_TRUE(AnyLogLineStartsWith(printer, "cannot write " + printer.ManifestPath()));
    // The printer must not take the traces of its own failed write for a change made by someone
    // else, which would make it write the manifest anew.
    EXPECT_FALSE(AnyLogLineStartsWith(printer, "manifest.json was changed"));
    EXPECT_EQ(FilesIn(dir.path() / "out"), (std::vector<std::string>{"label-0001.png", "manifest.json"}));
    std::ifstream in(printer.ManifestPath());
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(manifest.is_discarded());
    // The part of the entry that did fit has been taken back: the manifest is still valid JSON and
    // lists the first label only.
    EXPECT_EQ(manifest["labels"].size(), 1u);

    EXPECT_TRUE(EndsWithError(Exchange(printer, Hex("0C"))));  // the job had a label that was not kept
    std::ifstream later(printer.ManifestPath());
    const nlohmann::json caughtUp = nlohmann::json::parse(later, nullptr, false);
    // The third label brings the missing second entry with it. That entry has a null picture
    // because the picture was never saved, and the numbers stay without a gap.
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
    // The folder already holds labels 1 and 2 from the first printer, so this one, with two blank
    // columns, must become number 3.
    Exchange(again, Hex("5A 5A 0C"));
    const nlohmann::json manifest = nlohmann::json::parse(ReadText(again.ManifestPath()), nullptr, false);
    ASSERT_FALSE(manifest.is_discarded());
    ASSERT_EQ(manifest["labels"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(manifest["labels"][i]["number"], i + 1);
    EXPECT_EQ(manifest["labels"][2]["png"], "label-0003.png");
    EXPECT_EQ(manifest["labels"][2]["columns"], 2);
    EXPECT_EQ(ReadText(dir.File("out/label-0001.png")), firstPicture);
    // This printer made only one label; the other two were read back from the manifest.
    EXPECT_EQ(again.Labels().size(), 3u);

    // A picture that the manifest does not list yet keeps its number too; a
    // manifest that is not the simulator's is refused.
    std::filesystem::copy_file(dir.File("out/label-0001.png"), dir.File("out/label-0007.png"));
    // The next number follows the highest one found among the manifest and the pictures. The
    // manifest ends at 3 but a picture has number 7, so the next label is 8 and no picture is
    // overwritten.
    Printer third(options);
    Exchange(third, Hex("5A 0C"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("out/label-0008.png")));
    std::string error;
    EXPECT_TRUE(zizire_sim::CheckOutputFolder(options, error)) << error;
    // This is valid JSON with the expected key, but "labels" is a string and not a list, so its
    // shape alone must get it refused.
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
    // The sink is called in the middle of a print, which lets the test look at the disk between
    // two steps that are over by the time Exchange returns.
    printer.SetLabelSink([&](const zizire_sim::Label& label, const zizire_sim::Raster&) {
        // The picture is written, the manifest entry not yet: the state file
        // already has the next label's tag at the print position.
        seen = true;
        const nlohmann::json state = nlohmann::json::parse(ReadText(dir.File("state.json")), nullptr, false);
        ASSERT_FALSE(state.is_discarded());
        // If the run ended at this point, the next one would not find the used tag at the print
        // position and give it to a second label.
        EXPECT_NE(state["tags"][0]["uid"], zizire_sim::UidToText(label.tag.uid));
        // This is the first label in the folder, so a missing manifest proves that its entry has
        // not been written yet.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out/manifest.json")));
    });
    Exchange(printer, Hex("5A 0C"));
    // The checks in the sink count for nothing if it was never called.
    EXPECT_TRUE(seen);
    // The label keeps the tag it was printed with, although the print position has moved on to the
    // next one.
    EXPECT_EQ(printer.Labels().back().tag.uid, kUid1);
}

#if !defined(_WIN32)
// A file system of 128 KiB of its own (tmpfs), filled up, for the writes
// that a full disk makes fail. Mounting needs root: without it the tests are
// skipped.
class SimFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so nothing after it runs. TearDown is still called,
        // with m_mounted false.
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
        m_folder = m_dir.path() / "disk";
        std::filesystem::create_directory(m_folder);
        if (mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=128k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        // Set only after the mount has worked, so that TearDown never tries to unmount a plain
        // folder.
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted) {
            // MNT_DETACH takes the file system out of the tree even if a file on it is still open,
            // where a plain unmount would fail as busy.
            EXPECT_EQ(umount2(m_folder.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }
    // Fills the disk up to the last byte.
    void Fill() {
        std::ofstream out(m_folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // The flush after each block matters: without it the data could wait in the stream's
        // buffer and the full disk would show up later. The loop ends at the first write that
        // fails.
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
        out.close();
        std::ofstream last(m_folder / "filler-end", std::ios::binary);
        // Single bytes use up whatever room was too small for a whole block.
        while (last.put('x') && last.flush()) {
        }
    }
    std::string File(const std::string& name) const { return (m_folder / name).string(); }

    // Removed with the fixture, after TearDown, so the mount is already gone when the temporary
    // folder is deleted.
    TempDir m_dir;
    std::filesystem::path m_folder;
    bool m_mounted = false;
};

TEST_F(SimFullDisk, TheLabelsAndTheStateFileReportTheFailureAndLeaveNoEmptyFile) {
    struct Case {
        const char* name;
        bool labels;  // out= on the disk
        bool state;   // state= on the disk
    };
    const Case cases[] = {{"labels", true, false}, {"state file", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One mount serves all three cases. Each starts by removing the last run and both fillers,
        // since otherwise the disk would still be full when its folder is made.
        std::filesystem::remove_all(File("run"));
        std::filesystem::remove(File("filler"));
        std::filesystem::remove(File("filler-end"));
        std::filesystem::create_directory(File("run"));
        Options options = Opts("uids=E004010000000001");
        if (c.labels) options.outDir = File("run/out");
        if (c.state) options.stateFile = File("run/state.json");
        std::string error;
        // Checked while there is still room, and the printer is made before Fill too, so the
        // failures below come from the later writes and not from the setup.
        ASSERT_TRUE(zizire_sim::CheckOutputFolder(options, error)) << error;
        Printer printer(options);
        Fill();
        // With only the labels on the full disk there is no state file to save, so the write to
        // the tag is tested just for the other cases.
        if (c.state) {
            EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("CA FE 00 01")))),
                      ModuleReply('A', 0x71));
        }
        Bytes job;  // a label of many columns
        // 47 03 00 starts a column of 3 bytes, F0 0F 55. The label has 200 of them.
        for (int column = 0; column < 200; ++column) job = Cat(job, Hex("47 03 00 F0 0F 55"));
        // The job must end in an error in all three cases, also when the state file is the only
        // thing on the full disk.
        EXPECT_TRUE(EndsWithError(Exchange(printer, Cat(job, {0x0C}))));
        const std::vector<std::string> log = printer.Log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [](const std::string& line) { return StartsWith(line, "cannot write "); }));
        // Nothing is left half written: no empty file, no file beside.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(File("run"))) {
            // Lock files are left out because they may be empty; it is the label and state files
            // that must not be left without content.
            if (entry.is_regular_file() && entry.path().extension() != ".lock") {
                EXPECT_GT(entry.file_size(), 0u) << entry.path();
            }
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
    }
}
#endif
