/*
 * Sends option texts to text_option and checks both the reply and the change in a settings object.
 * The reply is the value from before the change, so setting and asking use one path, and a refused
 * value still gets the old value as its answer. Single options run from a table, each on fresh
 * settings; further tests follow several calls on one object and split whole option strings at
 * their slashes.
 */
#include "nxkit/text_options.h"
#include "test_driver.h"

#include <gtest/gtest.h>

namespace nx::kit {
namespace {

using Settings = testdriver::TestSettings;

// check looks at the settings after the call, and is null where the reply alone matters.
struct Case {
    const char *name;
    const char *option;
    const char *reply;
    void (*check)(const Settings &);
};

// The replies in this table are the defaults of fresh settings. FILEBUFFERS counts blocks of 512,
// so 4 gives 2048; a text that isn't a number reads as 0, which is refused here but stored by TAB.
// ENDOFRECORD takes a count and then that many codes: 1,10 sets a line feed, 3,13,10 is one code
// short and changes nothing, and 1,13,10 leaves the 10 unread.
const Case kCases[] = {
    {"QuickScanOnRepliesTheOldValue", "QUICKSCAN=ON", "OFF", [](const Settings &s) { EXPECT_TRUE(s.quick); }},
    {"LowerCaseAndBlanks", "  quickscan = on ", "OFF", [](const Settings &s) { EXPECT_TRUE(s.quick); }},
    {"QueryChangesNothing", "QUICKSCAN", "OFF", [](const Settings &s) { EXPECT_FALSE(s.quick); }},
    {"OtherValueIgnored", "QUICKSCAN=YES", "OFF", [](const Settings &s) { EXPECT_FALSE(s.quick); }},
    {"FileBuffersInBlocks", "FILEBUFFERS=4", "512", [](const Settings &s) { EXPECT_EQ(s.buffer, 2048u); }},
    {"FileBuffersZeroRefused", "FILEBUFFERS=0", "512", [](const Settings &s) { EXPECT_EQ(s.buffer, 512u); }},
    {"FileBuffersNotANumberReadsAsZero", "FILEBUFFERS=X", "512",
     [](const Settings &s) { EXPECT_EQ(s.buffer, 512u); }},
    {"HugeFileBuffersRefused", "FILEBUFFERS=99999999999999999999", "512",
     [](const Settings &s) { EXPECT_EQ(s.buffer, 512u); }},
    {"TabMinus100", "TAB=-100", "8", [](const Settings &s) { EXPECT_EQ(s.tab_value, -100); }},
    {"TabNotANumber", "TAB=-", "8", [](const Settings &s) { EXPECT_EQ(s.tab_value, 0); }},
    {"EndOfRecordReplyIsTheBytes", "ENDOFRECORD", "\r\n", nullptr},
    {"EndOfRecordLineFeed", "ENDOFRECORD=1,10", "\r\n", [](const Settings &s) { EXPECT_EQ(s.eor, "\n"); }},
    {"EndOfRecordCountZeroRefused", "ENDOFRECORD=0", "\r\n", [](const Settings &s) { EXPECT_EQ(s.eor, "\r\n"); }},
    {"EndOfRecordFewerCodesRefused", "ENDOFRECORD=3,13,10", "\r\n",
     [](const Settings &s) { EXPECT_EQ(s.eor, "\r\n"); }},
    {"EndOfRecordExtraCodesUnread", "ENDOFRECORD=1,13,10", "\r\n", [](const Settings &s) { EXPECT_EQ(s.eor, "\r"); }},
    {"ClipOff", "CLIP=OFF", "ON", [](const Settings &s) { EXPECT_FALSE(s.clipping); }},
    {"ClipOnByItsFirstTwoLetters", "CLIP=ONWARDS", "ON", [](const Settings &s) { EXPECT_TRUE(s.clipping); }},
    {"KeywordMustMatchWhole", "QUICK=ON", "", [](const Settings &s) { EXPECT_FALSE(s.quick); }},
    {"UnknownKeywordIgnored", "VALIDATEFILE", "", nullptr},
    {"Empty", "   ", "", nullptr},
};

class TextOption : public testing::TestWithParam<Case> {};

TEST_P(TextOption, RepliesAndApplies) {
    Settings s;
    EXPECT_EQ(text_option(GetParam().option, s), GetParam().reply);
    if (GetParam().check) GetParam().check(s);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextOption, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The reply to a query is in bytes, not blocks: 4 goes in, 2048 comes out. A caller can't send
// that reply back as a new value and get the same size.
TEST(TextOption, FileBuffersQueryFollowsTheChange) {
    Settings s;
    text_option("FILEBUFFERS=4", s);
    EXPECT_EQ(text_option("FILEBUFFERS", s), "2048");
    text_option("TAB=-100", s);
    EXPECT_EQ(text_option("TAB", s), "-100");
}

// Counting overrides the setter to see whether it is called. Quick scan starts off, so OFF must
// not reach it, and ON reaches it once.
TEST(TextOption, SettingTheCurrentValueAgainCallsNothing) {
    struct Counting : Settings {
        int calls = 0;
        bool set_quick_scan(bool on) override { ++calls; return Settings::set_quick_scan(on); }
    } s;
    text_option("QUICKSCAN=OFF", s);
    EXPECT_EQ(s.calls, 0);
    text_option("QUICKSCAN=ON", s);
    EXPECT_EQ(s.calls, 1);
}

// A trailing slash starts an empty option, which does no harm. Text without a leading slash is not
// taken as an option, so TAB keeps its default of 8.
TEST(TextOptionString, EachSlashStartsAnOption) {
    Settings s;
    text_option_string("/TAB=4/CLIP=OFF/ENDOFRECORD=1,10", s);
    EXPECT_EQ(s.tab_value, 4);
    EXPECT_FALSE(s.clipping);
    EXPECT_EQ(s.eor, "\n");
    Settings t;
    text_option_string("/ENDOFRECORD=2,13,10/QUICKSCAN=ON/", t);
    EXPECT_EQ(t.eor, "\r\n");
    EXPECT_TRUE(t.quick);
    Settings u;
    text_option_string("TAB=2", u);   // no slash: no option
    EXPECT_EQ(u.tab_value, 8);
}

} // namespace
} // namespace nx::kit
