// The RFID preset: its template, its settings and files, and the serial
// counter that never gives a number twice.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "jobs/tag_request.h"
#include "state/rfid_preset.h"
#include "temp_dir.h"

namespace {

std::vector<std::string> Texts(const app::TagAttributes& a) { return a.text.values; }

TEST(Preset, TemplateFillsEveryPlaceholderPerPage) {
    TempDir dir;
    app::Preset preset;
    std::string error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetText,
                                    "{serial}|{job-name}|{document-name}|{page}|{date}|{{x}}", error))
        << error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetSerialPrefix, "SN-", error)) << error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetSerialWidth, "4", error)) << error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetSerialStart, "7", error)) << error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetLock, "written", error)) << error;
    app::SerialCounter serial(dir.path + "/serial");
    app::PresetJob job{"box 12", "box.pdf", 0};
    struct tm day {};
    day.tm_year = 126;
    day.tm_mon = 11;
    day.tm_mday = 24;
    day.tm_hour = 12;
    job.now = mktime(&day);
    app::TagAttributes attributes;
    ASSERT_TRUE(app::PresetAttributes(preset, serial, job, 2, attributes, error)) << error;
    EXPECT_EQ(Texts(attributes), (std::vector<std::string>{"SN-0007|box 12|box.pdf|1|2026-12-24|{x}",
                                                           "SN-0008|box 12|box.pdf|2|2026-12-24|{x}"}));
    ASSERT_TRUE(attributes.lock.present);
    EXPECT_EQ(attributes.lock.values, std::vector<std::string>{"written"});

    // What the preset gives passes the job's own checks, and a text that the
    // tag cannot hold is refused there with its value named.
    app::TagRequest request;
    EXPECT_TRUE(app::TagRequest::Parse(attributes, request, error)) << error;
    EXPECT_EQ(request.ForPage(1).lockCount, request.ForPage(1).BlockCount());
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetText, std::string(120, 'x') + "{serial}", error));
    ASSERT_TRUE(app::PresetAttributes(preset, serial, job, 1, attributes, error)) << error;
    EXPECT_FALSE(app::TagRequest::Parse(attributes, request, error));
    EXPECT_NE(error.find("too long for the tag"), std::string::npos) << error;
}

TEST(Preset, AnNdefPresetGivesEachPageItsUri) {
    TempDir dir;
    app::Preset preset;
    std::string error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetText, "https://assets.example/{serial}", error))
        << error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetFormat, "ndef-uri", error)) << error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetLock, "written", error)) << error;
    EXPECT_FALSE(app::SetPresetValue(preset, app::kPresetFormat, "ndef", error));
    EXPECT_EQ(app::PresetValue(preset, app::kPresetFormat), "ndef-uri");
    // Saved and loaded with the rest of the preset.
    ASSERT_TRUE(app::SavePreset(dir.path + "/preset", preset, error)) << error;
    app::Preset loaded;
    ASSERT_TRUE(app::LoadPreset(dir.path + "/preset", loaded, error)) << error;
    EXPECT_EQ(loaded.format, "ndef-uri");
    app::SerialCounter serial(dir.path + "/serial");
    app::TagAttributes attributes;
    ASSERT_TRUE(app::PresetAttributes(loaded, serial, app::PresetJob{"job", "doc", 1}, 2, attributes, error))
        << error;
    EXPECT_FALSE(attributes.text.present);
    EXPECT_EQ(attributes.ndefUri.values,
              (std::vector<std::string>{"https://assets.example/1", "https://assets.example/2"}));
    app::TagRequest request;
    ASSERT_TRUE(app::TagRequest::Parse(attributes, request, error)) << error;
    EXPECT_TRUE(request.ForPage(1).isNdef);
    EXPECT_EQ(request.ForPage(1).bytes[1], 0x43);  // every block locked: read-only
}

TEST(Preset, RefusesBadSettingsAndKeepsTheOldValue) {
    struct Case {
        const char* name;
        const char* value;
        const char* says;
    };
    const Case cases[] = {
        {app::kPresetText, "{serial", "without its '}'"},
        {app::kPresetText, "a}b", "without its '{'"},
        {app::kPresetText, "{uid}", "{uid}"},
        {app::kPresetText, "{page:%d}", "only {date} takes a format"},
        {app::kPresetLock, "1-99", "block range"},
        {app::kPresetLock, "sometimes", "block range"},
        {app::kPresetSerialWidth, "19", "0 to 18"},
        {app::kPresetSerialWidth, "-1", "0 to 18"},
        {app::kPresetSerialStart, "x", "number"},
        {app::kPresetSerialPrefix, "{page}", "plain text"},
        {"rfid-preset-colour", "red", "no setting"},
    };
    for (const Case& c : cases) {
        app::Preset preset;
        preset.text = "kept";
        std::string error;
        EXPECT_FALSE(app::SetPresetValue(preset, c.name, c.value, error)) << c.name << "=" << c.value;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(preset.text, "kept");
        EXPECT_EQ(preset.lock, "none");
        EXPECT_EQ(preset.serialWidth, 0);
        EXPECT_EQ(preset.serialStart, 1);
    }
}

TEST(Preset, SavedAndLoadedWithEveryByteOfItsText) {
    TempDir dir;
    app::Preset preset;
    std::string error;
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetText, "line 1\nline 2 %0A 100% {page}\r", error));
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetLock, "0-3", error));
    ASSERT_TRUE(app::SetPresetValue(preset, app::kPresetSerialStart, "1000", error));
    const std::string path = app::PresetPath(dir.path, "Front desk/../x");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.path);
    ASSERT_TRUE(app::SavePreset(path, preset, error)) << error;
    app::Preset loaded;
    ASSERT_TRUE(app::LoadPreset(path, loaded, error)) << error;
    EXPECT_EQ(loaded.text, preset.text);
    EXPECT_EQ(loaded.lock, "0-3");
    EXPECT_EQ(loaded.serialStart, 1000);
    // No file: no preset.
    ASSERT_TRUE(app::LoadPreset(dir.path + "/none", loaded, error));
    EXPECT_FALSE(loaded.Active());
    // A file with a value the preset does not take is refused, not half read.
    std::ofstream(dir.path + "/bad") << "rfid-preset-text=ok\nrfid-preset-lock=99\n";
    EXPECT_FALSE(app::LoadPreset(dir.path + "/bad", loaded, error));
    EXPECT_NE(error.find("rfid-preset-lock"), std::string::npos) << error;
}

TEST(SerialCounter, NeverGivesANumberTwice) {
    TempDir dir;
    const std::string path = dir.path + "/serial";
    std::string error;
    long long number = 0;
    app::SerialCounter counter(path);
    ASSERT_TRUE(counter.Take(5, number, error)) << error;
    EXPECT_EQ(number, 5);
    // A new counter on the same file (as after a restart) goes on from there.
    app::SerialCounter again(path);
    ASSERT_TRUE(again.Take(5, number, error));
    EXPECT_EQ(number, 6);
    // A start raised skips ahead; a start lowered never goes back.
    ASSERT_TRUE(again.Take(100, number, error));
    EXPECT_EQ(number, 100);
    ASSERT_TRUE(again.Take(1, number, error));
    EXPECT_EQ(number, 101);

    // Four processes taking numbers at once share none.
    const int kChildren = 4;
    const int kEach = 25;
    std::vector<std::string> outputs;
    for (int c = 0; c < kChildren; ++c) {
        outputs.push_back(dir.path + "/taken" + std::to_string(c));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::ofstream out(outputs.back());
            app::SerialCounter mine(path);
            std::string why;
            for (int i = 0; i < kEach; ++i) {
                long long n = 0;
                if (!mine.Take(1, n, why)) _exit(1);
                out << n << "\n";
            }
            out.close();
            _exit(0);
        }
    }
    for (int c = 0; c < kChildren; ++c) {
        int status = 0;
        ASSERT_GT(wait(&status), 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<long long> seen;
    for (const std::string& output : outputs) {
        std::ifstream in(output);
        long long n = 0;
        while (in >> n) EXPECT_TRUE(seen.insert(n).second) << n << " given twice";
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kChildren * kEach));
    EXPECT_EQ(*seen.begin(), 102);

    // A counter file that holds something else is left alone.
    std::ofstream(path) << "not a number\n";
    EXPECT_FALSE(counter.Take(1, number, error));
    EXPECT_NE(error.find("is not a counters file"), std::string::npos) << error;
    std::ifstream in(path);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "not a number");
}

}  // namespace
