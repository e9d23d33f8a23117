// The checked writes on a full disk: the labels and the state file report
// the failure and leave no half written file behind (POSIX, as root).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_helpers.h"

using namespace simtest;
using zizire_sim::Options;
using zizire_sim::Printer;

#if !defined(_WIN32)
// A file system of 128 KiB of its own (tmpfs), filled up, for the writes
// that a full disk makes fail. Mounting needs root: without it the tests are
// skipped.
class SimFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
        m_folder = m_dir.path() / "disk";
        std::filesystem::create_directory(m_folder);
        if (mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=128k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override {
        if (m_mounted) {
            EXPECT_EQ(umount2(m_folder.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
    }
    // Fills the disk up to the last byte.
    void Fill() {
        std::ofstream out(m_folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
        out.close();
        std::ofstream last(m_folder / "filler-end", std::ios::binary);
        while (last.put('x') && last.flush()) {
        }
    }
    std::string File(const std::string& name) const { return (m_folder / name).string(); }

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
        std::filesystem::remove_all(File("run"));
        std::filesystem::remove(File("filler"));
        std::filesystem::remove(File("filler-end"));
        std::filesystem::create_directory(File("run"));
        Options options = Opts("uids=E004010000000001");
        if (c.labels) options.outDir = File("run/out");
        if (c.state) options.stateFile = File("run/state.json");
        std::string error;
        ASSERT_TRUE(zizire_sim::CheckOutputFolder(options, error)) << error;
        Printer printer(options);
        Fill();
        if (c.state) {
            EXPECT_EQ(Exchange(printer, Frame('A', Addressed(0x32, Mask(1), kUid1, Hex("CA FE 00 01")))),
                      ModuleReply('A', 0x71));
        }
        Bytes job;  // a label of many columns
        for (int column = 0; column < 200; ++column) job = Cat(job, Hex("47 03 00 F0 0F 55"));
        EXPECT_TRUE(EndsWithError(Exchange(printer, Cat(job, {0x0C}))));
        const std::vector<std::string> log = printer.Log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [](const std::string& line) { return StartsWith(line, "cannot write "); }));
        // Nothing is left half written: no empty file, no file beside.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(File("run"))) {
            if (entry.is_regular_file() && entry.path().extension() != ".lock") {
                EXPECT_GT(entry.file_size(), 0u) << entry.path();
            }
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
    }
}
#endif
