// The tag history's journal: its records as written, a job that a crash cut
// short, and the CSV export.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "jobs/tag_journal.h"
#include "temp_dir.h"

namespace {

app::JournalRecord Record(int job, int label, const std::string& result,
                          const std::string& data = "box, \"12\"\nrow") {
    app::JournalRecord r;
    r.time = 1798200000 + label;
    r.printer = "desk";
    r.job = job;
    r.label = label;
    r.page = label;
    r.uid = "E004010000000001";
    r.data = data;
    r.locked = "0-3";
    r.result = result;
    return r;
}

TEST(TagJournal, RecordsComeBackAsWrittenAndACrashedJobShowsItsLabels) {
    TempDir dir;
    const app::TagJournal journal(dir.path + "/desk.journal");
    std::string error;
    using namespace app::tag_result;
    // Job 1 printed two labels; job 2 was cut short while printing its second.
    // As a job writes them: results are synced later, and are in the file at
    // once all the same (a crash of the server keeps them).
    for (const auto& r :
         {Record(1, 1, kPrinting), Record(1, 1, kWritten), Record(1, 2, kPrinting), Record(1, 2, kVoid),
          Record(2, 1, kPrinting), Record(2, 1, kWritten), Record(2, 2, kPrinting)}) {
        const auto sync = r.result == kPrinting ? app::TagJournal::Sync::Now : app::TagJournal::Sync::Soon;
        ASSERT_TRUE(journal.Append(r, error, sync)) << error;
    }
    // A record that a crash cut off halfway.
    std::ofstream(journal.Path(), std::ios::app) << "2026-12-24T10:00:00Z,desk,2,3,3,E0";

    std::vector<app::JournalRecord> records;
    ASSERT_TRUE(journal.Read(records, error)) << error;
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[1].data, "box, \"12\"\nrow");
    EXPECT_EQ(records[1].time, 1798200001);
    EXPECT_EQ(records[3].result, kVoid);

    const std::vector<app::JournalRecord> history = app::History(records);
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].job, 2);
    EXPECT_EQ(history[0].label, 2);
    EXPECT_EQ(history[0].result, kCutShort);
    EXPECT_EQ(history[1].result, kWritten);
    EXPECT_EQ(history[2].result, kVoid);
    // While job 2 runs, its label under way is not cut short.
    EXPECT_EQ(app::History(records, 2)[0].result, kPrinting);
    // A write of the RFID page (job 0) that a crash cut short, with no job running.
    std::vector<app::JournalRecord> withPage = records;
    withPage.push_back(Record(0, 1, kPrinting));
    EXPECT_EQ(app::History(withPage, 0)[0].result, kCutShort);

    const std::string csv = app::ToCsv(history);
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "time,printer,job,label,page,uid,data,locked,result,message");
    EXPECT_NE(csv.find(",\"box, \"\"12\"\"\nrow\",0-3,cut short,\r\n"), std::string::npos) << csv;

    app::FlushTagJournals();  // returns once the flusher has synced them
    // A journal that cannot be written says which.
    const app::TagJournal nowhere(dir.path + "/missing/desk.journal");
    EXPECT_FALSE(nowhere.Append(Record(3, 1, kPrinting), error));
    EXPECT_NE(error.find("missing/desk.journal"), std::string::npos) << error;
}

TEST(TagJournal, ExportedCellsCannotStartAFormulaButTheJournalKeepsTheData) {
    TempDir dir;
    const app::TagJournal journal(dir.path + "/desk.journal");
    std::string error;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "\"'\rCR\""},
        {"ITEM=1", "ITEM=1"},
        {"'quoted", "'quoted"},
    };
    for (const auto& c : cases) {
        app::JournalRecord r = Record(1, 1, app::tag_result::kWritten);
        r.data = c.first;
        r.message = c.first;
        ASSERT_TRUE(journal.Append(r, error)) << error;
    }
    std::vector<app::JournalRecord> records;
    ASSERT_TRUE(journal.Read(records, error)) << error;
    ASSERT_EQ(records.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(records[i].data, cases[i].first);
        const std::string csv = app::ToCsv({records[i]});
        const std::string cell = cases[i].second;
        // The data cell and the message cell both carry the guard.
        const std::string expected = "," + cell + ",0-3,written," + cell + "\r\n";
        EXPECT_NE(csv.find(expected), std::string::npos) << "case " << i << ": " << csv;
    }
}

}  // namespace
