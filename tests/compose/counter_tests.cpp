// Placeholders filled from values, the date and counters; counters kept on
// disk never give a number twice and start again by their reset rule.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "compose_support.h"
#include "temp_dir.h"

namespace {

std::time_t LocalTime(int year, int month, int day, int hour) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Placeholders, FillSeveralInOneValueWithBracesAndDates) {
    const std::time_t now = LocalTime(2026, 3, 7, 12);
    // A value named date does not stand in for the time of rendering.
    const compose::Values values{
        {"sku", "A-1"}, {"serial", "000042"}, {"uid", "E004010000000001"}, {"date", "x"}};
    EXPECT_EQ(compose::Fill("{sku}/{serial} {{{uid}}} {date} {date:%d.%m.%y}", values, now),
              "A-1/000042 {E004010000000001} 2026-03-07 07.03.26");
    EXPECT_EQ(compose::Fill("no placeholders", {}, now), "no placeholders");
    EXPECT_THROW(compose::Fill("{missing}", values, now), compose::Error);
    EXPECT_THROW(compose::Fill("a } b", values, now), compose::Error);
}

TEST(Placeholders, TemplateListsEachOnceWithItsKind) {
    const compose::Template tmpl = compose::Template::Parse(compose_test::TemplateJson(
        R"({"type": "text", "text": "{name} {serial} {date:%Y}"},
           {"type": "barcode", "symbology": "qr", "value": "{uid};{name};{serial}", "x": 40, "width": 20})"));
    std::vector<std::pair<std::string, compose::PlaceholderKind>> found;
    for (const compose::Placeholder& p : tmpl.Placeholders()) found.emplace_back(p.name, p.kind);
    // serial is a column here: the template declares no counter of that name.
    const std::vector<std::pair<std::string, compose::PlaceholderKind>> expected{
        {"name", compose::PlaceholderKind::Column},
        {"serial", compose::PlaceholderKind::Column},
        {"date", compose::PlaceholderKind::Date},
        {"uid", compose::PlaceholderKind::Uid}};
    EXPECT_EQ(found, expected);
}

TEST(Placeholders, NamesAreColumnsAsSpreadsheetsWriteThem) {
    // Letters of any script, blanks inside, punctuation: a column's name.
    const compose::Values values{
        {"Gr\u00F6\u00DFe", "XL"}, {"Item name", "Drill"}, {"\u54C1\u540D", "A"}, {"Price (EUR)", "9"}};
    EXPECT_EQ(compose::Fill("{Gr\u00F6\u00DFe}/{Item name}/{\u54C1\u540D}/{Price (EUR)}", values),
              "XL/Drill/A/9");
    std::vector<std::string> names;
    for (const compose::Placeholder& p :
         compose::PlaceholdersOf("{Item name} {Gr\u00F6\u00DFe} {Item name}", {}))
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Item name", "Gr\u00F6\u00DFe"}));
    // What no column's name holds: blanks at its ends (a header's are
    // trimmed), control characters, a brace.
    const std::pair<const char*, const char*> refused[] = {
        {"{ sku}", "starts or ends with a blank"},
        {"{sku }", "starts or ends with a blank"},
        {"{sk\tu}", "a character that a name cannot hold"},
        {"{a{b}", "a character that a name cannot hold"},
    };
    for (const auto& [value, message] : refused) {
        try {
            compose::PlaceholdersOf(value, {});
            ADD_FAILURE() << value << " was taken";
        } catch (const compose::Error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << value << ": " << e.what();
        }
    }
}

const std::string kCounted = R"({"zizire_template": 1, "tape": 24, "length": 40,
  "counters": {"serial": {"start": 7, "step": 3, "width": 5, "reset": "daily"}},
  "elements": [{"type": "text", "text": "N {serial}"}]})";

TEST(Counters, TakenNumbersSurviveTheProcessAndAreNeverGivenTwice) {
    test_support::TempDir dir("zizire-compose-");
    const std::string path = dir.File("counters.json");
    const compose::Template tmpl = compose::Template::Parse(kCounted);
    ASSERT_EQ(tmpl.Placeholders().at(0).kind, compose::PlaceholderKind::Counter);
    const std::time_t day = LocalTime(2026, 5, 1, 10);
    std::vector<std::string> given;
    {
        compose::CounterFile counters(path);
        EXPECT_EQ(counters.Peek(tmpl.Counters()[0], day), "00007");
        for (int i = 0; i < 2; ++i) {
            compose::Values values;
            compose::TakeCounters(tmpl, counters, values, day);
            given.push_back(values.at("serial"));
        }
    }
    // Two holders of the same file, as two processes: each sees the other's numbers.
    compose::CounterFile first(path);
    compose::CounterFile second(path);
    given.push_back(first.Next(tmpl.Counters()[0], day));
    given.push_back(second.Next(tmpl.Counters()[0], day));
    given.push_back(first.Next(tmpl.Counters()[0], day));
    EXPECT_EQ(given, (std::vector<std::string>{"00007", "00010", "00013", "00016", "00019"}));
    EXPECT_EQ(compose::CounterFile(path).Peek(tmpl.Counters()[0], day), "00022");
}

TEST(Counters, ProcessesTakingNumbersAtOnceNeverShareOne) {
    test_support::TempDir dir("zizire-compose-");
    const std::string path = dir.File("counters.json");
    const compose::CounterSpec spec{"n", 1, 1, 0, "never"};
    constexpr int kProcesses = 4, kEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child writes the numbers it was given to a file of its own.
            // A child never returns into the test runner: its failure is its
            // exit status and its message on stderr.
            try {
                std::ofstream out(dir.File("taken-" + std::to_string(p)));
                compose::CounterFile counters(path);
                for (int i = 0; i < kEach; ++i) out << counters.Next(spec) << "\n";
                out.close();
                _exit(out.good() ? 0 : 1);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child %d: %s\n", p, e.what());
                _exit(2);
            }
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<int> taken;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream in(dir.File("taken-" + std::to_string(p)));
        for (int n = 0; in >> n;) taken.push_back(n);
    }
    std::sort(taken.begin(), taken.end());
    std::vector<int> expected(kProcesses * kEach);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(taken, expected);  // every number once, none skipped
}

TEST(Counters, ResetRuleStartsAgainInANewPeriodOnly) {
    test_support::TempDir dir("zizire-compose-");
    const std::string path = dir.File("counters.json");
    compose::CounterSpec daily{"n", 1, 1, 3, "daily"};
    compose::CounterSpec yearly{"y", 1, 1, 0, "yearly"};
    compose::CounterFile counters(path);
    EXPECT_EQ(counters.Next(daily, LocalTime(2026, 5, 1, 9)), "001");
    EXPECT_EQ(counters.Next(daily, LocalTime(2026, 5, 1, 23)), "002");
    EXPECT_EQ(counters.Next(daily, LocalTime(2026, 5, 2, 0)), "001");
    EXPECT_EQ(counters.Next(yearly, LocalTime(2026, 5, 1, 9)), "1");
    EXPECT_EQ(counters.Next(yearly, LocalTime(2026, 12, 31, 9)), "2");
    EXPECT_EQ(counters.Next(yearly, LocalTime(2027, 1, 1, 9)), "1");
    // A number wider than the width is shown whole.
    EXPECT_EQ(compose::FormatCounter(daily, 12345), "12345");
}

TEST(Counters, FileThatIsNotACountersFileIsRefusedAndLeftAsItIs) {
    test_support::TempDir dir("zizire-compose-");
    for (const std::string& text :
         {std::string("not json"), std::string(R"({"zizire_counters": 1, "counters": {"n": {"next": "x"}}})"),
          std::string(R"({"labels": []})")}) {
        const std::string path = dir.File("counters.json");
        { std::ofstream(path) << text; }
        EXPECT_THROW(compose::CounterFile counters(path), compose::Error) << text;
        EXPECT_EQ(ReadAll(path), text);
    }
}

}  // namespace
