// The option table: parsing of sim: texts and the usage text built from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim_test_util.h"
#include "zizire_sim/options.h"

using simtest::TempDir;
using zizire_sim::Options;

// Fixes the values that hold when nothing is given. Later tests start from a new Options and
// depend on them, for example on the tag count of 1.
TEST(SimOptions, DefaultsWithoutText) {
    Options o;
    std::string error;
    ASSERT_TRUE(zizire_sim::ParseOptions("", o, error));
    EXPECT_EQ(o.tapeWidth, 24);
    EXPECT_EQ(o.mediaType, 0x10);
    EXPECT_EQ(o.tagCount, 1);
    EXPECT_EQ(o.outDir, "zizire-labels");
    EXPECT_TRUE(o.stateFile.empty());
    EXPECT_EQ(o.fault, zizire_sim::Fault::None);
    EXPECT_FALSE(o.realWaits);
    EXPECT_FALSE(o.keepPrinted);
}

// Each value is read back from its field after a single parse, so this also shows that options in
// one text do not disturb each other.
TEST(SimOptions, ParsesEveryKey) {
    Options o;
    std::string error;
    ASSERT_TRUE(zizire_sim::ParseOptions(
        "tape=12,media=none,uids=0102030405060708/a1a2a3a4a5a6a7a8,tags=4,out=none,state=/tmp/s.json,"
        "condition=cover_open,rfid_error=0x72,job_condition=busy,module_status=multi_tag,module_status_at=3,"
        "fault=split,fault_on=rfid,fault_at=2,truncate=9,split_at=4,split_delay=11,short_write=1,delay=5,"
        "wait=real,keep_printed=1,id=x",
        o, error))
        << error;
    EXPECT_EQ(o.tapeWidth, 12);
    // media=none is stored as 0, in contrast to the default 0x10.
    EXPECT_EQ(o.mediaType, 0);
    ASSERT_EQ(o.uids.size(), 2u);
    EXPECT_EQ(zizire_sim::UidToText(o.uids[1]), "A1A2A3A4A5A6A7A8");
    EXPECT_EQ(zizire_sim::UidToText(o.uids[0], true), "01 02 03 04 05 06 07 08");
    // The larger number wins: four tags were asked for, although only two UIDs are listed.
    EXPECT_EQ(o.tagCount, 4);
    // An empty outDir means that no folder is used, and CheckOutputFolder below accepts it as
    // such.
    EXPECT_EQ(o.outDir, "");
    EXPECT_EQ(o.stateFile, "/tmp/s.json");
    EXPECT_STREQ(zizire_sim::ConditionTable()[o.condition].name, "cover_open");
    EXPECT_EQ(o.rfidError, 0x72);
    // Both condition options are kept as table indexes, so they are compared through the name
    // found there.
    EXPECT_STREQ(zizire_sim::ConditionTable()[o.jobCondition].name, "busy");
    EXPECT_EQ(o.moduleStatus, 0x62);
    EXPECT_EQ(o.moduleStatusAt, 3u);
    EXPECT_EQ(o.fault, zizire_sim::Fault::Split);
    EXPECT_EQ(o.faultOn, zizire_sim::ReplyKind::Rfid);
    EXPECT_EQ(o.faultAt, 2u);
    EXPECT_EQ(o.truncateTo, 9);
    EXPECT_EQ(o.splitAt, 4u);
    EXPECT_EQ(o.splitDelayMs, 11u);
    EXPECT_EQ(o.shortWriteBytes, 1);
    EXPECT_EQ(o.delayMs, 5u);
    EXPECT_TRUE(o.realWaits);
    EXPECT_TRUE(o.keepPrinted);
    EXPECT_EQ(o.id, "x");
}

// Three UIDs need three tags, and the count follows them even though tags= is absent.
TEST(SimOptions, UidsRaiseTheTagCount) {
    Options o;
    std::string error;
    ASSERT_TRUE(
        zizire_sim::ParseOptions("uids=0102030405060708/1112131415161718/2122232425262728", o, error));
    EXPECT_EQ(o.tagCount, 3);
}

// Checks the kind of error as well as the wording. A wrong key is UnknownKey. A number out of
// range, text that is no number and a trailing comma are all BadValue.
TEST(SimOptions, RejectsUnknownKeysAndBadValuesSayingWhy) {
    using zizire_sim::OptionError;
    // The messages are matched in part, so a row can stay short where the wording is shared. The
    // tags value with twenty nines does not fit in 64 bits and must still be reported as out of
    // range, not as something that is no number.
    const struct {
        const char* text;
        OptionError kind;
        const char* message;  // a part of the message
    } cases[] = {
        {"colour=red", OptionError::UnknownKey,
         "unknown simulator option \"colour\"; the options are tape, media, tags,"},
        {"tape=24,bogus", OptionError::UnknownKey, "unknown simulator option \"bogus\""},
        {"tape=0", OptionError::BadValue, "tape=0 is out of range: 1 to 255"},
        {"tape=300", OptionError::BadValue, "tape=300 is out of range: 1 to 255"},
        {"tape=wide", OptionError::BadValue, "bad value for tape: \"wide\" (a number from 1 to 255)"},
        {"tags=17", OptionError::BadValue, "tags=17 is out of range: 0 to 16"},
        {"tags=-1", OptionError::BadValue, "tags=-1 is out of range: 0 to 16"},
        {"tags=99999999999999999999", OptionError::BadValue, "is out of range: 0 to 16"},
        {"fault_at=x", OptionError::BadValue, "bad value for fault_at: \"x\" (a number from 0 to 1000000)"},
        {"split_delay=-5", OptionError::BadValue, "split_delay=-5 is out of range: 0 to 600000"},
        {"media=paper", OptionError::BadValue, "bad value for media: \"paper\" (media=rfid|none|HEX)"},
        {"uids=0102", OptionError::BadValue, "(uids=HEX16[/HEX16...])"},
        {"uids=010203040506070G", OptionError::BadValue, "bad value for uids"},
        {"uids=", OptionError::BadValue, "bad value for uids"},
        {"condition=on_fire", OptionError::BadValue, "(condition=NAME)"},
        {"job_condition=", OptionError::BadValue, "bad value for job_condition"},
        {"module_status=0x100", OptionError::BadValue, "bad value for module_status"},
        {"module_status=loud", OptionError::BadValue, "bad value for module_status"},
        {"fault=explode", OptionError::BadValue, "bad value for fault: \"explode\" (fault=KIND)"},
        {"fault_on=everything", OptionError::BadValue, "bad value for fault_on"},
        {"wait=sometimes", OptionError::BadValue, "(wait=instant|real)"},
        {"out=", OptionError::BadValue, "bad value for out"},
        {"state=", OptionError::BadValue, "bad value for state"},
        {"keep_printed=2", OptionError::BadValue, "(keep_printed=0|1)"},
        {"keep_printed=yes", OptionError::BadValue, "bad value for keep_printed"},
        {"tape=24,", OptionError::BadValue, "trailing comma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // New for each row, so nothing set by an earlier text can influence the result.
        Options o;
        std::string error;
        // Starts as None, which no row expects, so a parser that forgets to set the kind fails the
        // comparison.
        OptionError kind = OptionError::None;
        EXPECT_FALSE(zizire_sim::ParseOptions(c.text, o, error, kind));
        EXPECT_EQ(kind, c.kind);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The server's --key=value goes through the same messages.
    Options o;
    std::string error;
    // SetOption takes the key and value already separated and must give the same text as tags=17
    // does in the table.
    EXPECT_FALSE(zizire_sim::SetOption(o, "tags", "17", error));
    EXPECT_EQ(error, "tags=17 is out of range: 0 to 16");
}

// CheckOutputFolder has to judge a folder without creating it, both when the folder is usable and
// when it is not.
TEST(SimOptions, OutputFolderThatCannotBeWrittenIsRefused) {
    TempDir dir;
    const std::string file = dir.File("a-file");
    // The temporary stream is closed at the end of this statement, so the file exists with its
    // content before the checks run.
    std::ofstream(file) << "x";
    // The last two rows use a plain file where a folder is needed, once as the output folder
    // itself and once as its parent.
    const struct {
        std::string outDir;
        std::string message;  // empty: usable
    } cases[] = {
        {"", ""},  // out=none
        {dir.path().string(), ""},
        {dir.File("new/deeper"), ""},  // made at the first label
        {file, "the output folder " + file + " cannot be made: " + file + " is not a folder"},
        {file + "/labels", "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outDir);
        Options o;
        o.outDir = c.outDir;
        std::string error;
        // The expected result comes from the message: an empty one means the check must succeed.
        EXPECT_EQ(zizire_sim::CheckOutputFolder(o, error), c.message.empty()) << error;
        // Searching for an empty text finds it at position 0, so this line holds for the usable
        // rows whatever the error contains.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(dir.File("new")));  // the check makes nothing
    }
    // Nothing of the check stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "a-file");
    }
}

// Ties the help text to the tables behind it: a row that is added without appearing in the usage
// text fails here under its own name.
TEST(SimOptions, UsageNamesEveryOptionConditionAndModuleStatus) {
    const std::string usage = zizire_sim::OptionsUsage();
    int keys = 0;
    for (const zizire_sim::OptionInfo* row = zizire_sim::OptionTable(); row->key != nullptr; ++row, ++keys) {
        // The two leading blanks and the equals sign match a whole entry, so a key that is merely
        // mentioned inside a description is not enough.
        EXPECT_NE(usage.find(std::string("  ") + row->key + "=" + row->value), std::string::npos) << row->key;
        // Every documented key is one that the parser knows.
        Options o;
        std::string error;
        // The empty value may well be refused, so the result is not checked. Only a complaint
        // about the key itself counts as a failure.
        zizire_sim::SetOption(o, row->key, "", error);
        EXPECT_EQ(error.find("unknown"), std::string::npos) << row->key;
    }
    // A lower bound rather than an exact count, so new options can be added without touching this
    // test.
    EXPECT_GE(keys, 20);
    for (const zizire_sim::Condition* row = zizire_sim::ConditionTable(); row->name != nullptr; ++row) {
        EXPECT_NE(usage.find(row->name), std::string::npos) << row->name;
    }
    // This table also ends at a row with a null name, which must never be looked up or printed.
    for (const zizire_sim::ModuleStatus* row = zizire_sim::ModuleStatusTable(); row->name != nullptr; ++row) {
        EXPECT_NE(usage.find(std::string("  ") + row->name + " ("), std::string::npos) << row->name;
        Options o;
        std::string error;
        // Stops at the first name that is refused, because the status compared next would then say
        // nothing about that name.
        ASSERT_TRUE(zizire_sim::SetOption(o, "module_status", row->name, error)) << row->name;
        EXPECT_EQ(o.moduleStatus, row->status);
    }
}
