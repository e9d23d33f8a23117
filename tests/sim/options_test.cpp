// The option table: parsing of sim: texts and the usage text built from it.
#include <gtest/gtest.h>

#include "sim_test_util.h"
#include "zizire_sim/options.h"

using zizire_sim::Options;

// ParseOptions fills the Options it is given and reports trouble through its bool and the error
// text. An empty text is valid and leaves the defaults, which the other tests rely on when they
// look for a change.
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

// One text sets many options at once to values other than the defaults checked above, so a key
// that is accepted but not stored is noticed.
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
    EXPECT_EQ(o.mediaType, 0);
    ASSERT_EQ(o.uids.size(), 2u);
    // The UID was given in lower case and comes back in upper case. The second argument of
    // UidToText, used on the next line, puts blanks between the bytes.
    EXPECT_EQ(zizire_sim::UidToText(o.uids[1]), "A1A2A3A4A5A6A7A8");
    EXPECT_EQ(zizire_sim::UidToText(o.uids[0], true), "01 02 03 04 05 06 07 08");
    // Two UIDs do not lower an explicit tags=4.
    EXPECT_EQ(o.tagCount, 4);
    // "none" is stored as an empty path, which differs from leaving the option out.
    EXPECT_EQ(o.outDir, "");
    EXPECT_EQ(o.stateFile, "/tmp/s.json");
    // The option holds an index into the condition table. Comparing the name keeps the test valid
    // if rows move.
    EXPECT_STREQ(zizire_sim::ConditionTable()[o.condition].name, "cover_open");
    EXPECT_EQ(o.rfidError, 0x72);
    EXPECT_STREQ(zizire_sim::ConditionTable()[o.jobCondition].name, "busy");
    // The name multi_tag is translated to its status byte, while rfid_error above was given as a
    // number.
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

// No tags= is given, so the default of 1 has to grow to the three listed UIDs.
TEST(SimOptions, UidsRaiseTheTagCount) {
    Options o;
    std::string error;
    ASSERT_TRUE(zizire_sim::ParseOptions("uids=0102030405060708/1112131415161718/2122232425262728", o, error));
    EXPECT_EQ(o.tagCount, 3);
}

// Includes values just beyond a limit, empty values, malformed UIDs and a trailing comma after a
// valid option.
TEST(SimOptions, RejectsUnknownKeysAndBadValues) {
    const char* texts[] = {
        "colour=red", "tape=0", "tape=300", "tape=wide", "media=paper", "tags=17", "tags=-1",
        "uids=0102", "uids=010203040506070G", "uids=", "condition=on_fire", "job_condition=",
        "module_status=0x100", "module_status=loud", "fault=explode", "fault_on=everything",
        "fault_at=x", "split_delay=-5", "wait=sometimes", "out=", "state=", "tape=24,", "keep_printed=2",
        "keep_printed=yes",
    };
    for (const char* text : texts) {
        Options o;
        std::string error;
        EXPECT_FALSE(zizire_sim::ParseOptions(text, o, error)) << text;
        // A refusal without a message would leave the user with no reason.
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SimOptions, UsageNamesEveryOptionConditionAndModuleStatus) {
    const std::string usage = zizire_sim::OptionsUsage();
    int keys = 0;
    // The table ends at a row whose key is null.
    for (const zizire_sim::OptionInfo* row = zizire_sim::OptionTable(); row->key != nullptr; ++row, ++keys) {
        EXPECT_NE(usage.find(std::string("  ") + row->key + "=" + row->value), std::string::npos) << row->key;
        // Every documented key is one that the parser knows.
        Options o;
        std::string error;
        zizire_sim::SetOption(o, row->key, "", error);
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << row->key;
    }
    // Guards against a table that is empty or cut short, for which the loop would pass without
    // checking much.
    EXPECT_GE(keys, 20);
    for (const zizire_sim::Condition* row = zizire_sim::ConditionTable(); row->name != nullptr; ++row) {
        EXPECT_NE(usage.find(row->name), std::string::npos) << row->name;
    }
    for (const zizire_sim::ModuleStatus* row = zizire_sim::ModuleStatusTable(); row->name != nullptr; ++row) {
        EXPECT_NE(usage.find(std::string("  ") + row->name + " ("), std::string::npos) << row->name;
        Options o;
        std::string error;
        // Each listed name must also be accepted as a value and give the status in its own row.
        ASSERT_TRUE(zizire_sim::SetOption(o, "module_status", row->name, error)) << row->name;
        EXPECT_EQ(o.moduleStatus, row->status);
    }
}
