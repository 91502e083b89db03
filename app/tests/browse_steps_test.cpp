// The thumb's data: StepTable from a pass over the key values, AlphaSteps, and the thumb of a key.
#include "browse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace linkary {
namespace {

std::vector<std::string> values(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
        char s[16];
        std::snprintf(s, sizeof s, "v%09d", i);  // 10 characters, in order
        out.emplace_back(s);
    }
    return out;
}
std::string value(int i) { return values(i).back(); }
const std::string kBlank(kStepWidth, ' ');

TEST(BrowseSteps, TenRecordsFillTheFirstNineStepsWithRecordsTwoToTen) {
    const StepTable steps = build_step_table(values(10));
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(steps[k - 1], value(k + 1)) << k;
    for (int k = 10; k <= 100; ++k)
        EXPECT_EQ(steps[k - 1], kBlank) << k;
}

TEST(BrowseSteps, HundredAndOneRecordsTakeRecordKPlusOneThenTheLast) {
    const StepTable steps = build_step_table(values(101));
    for (int k = 1; k <= 98; ++k)
        EXPECT_EQ(steps[k - 1], value(k + 1)) << k;
    EXPECT_EQ(steps[98], value(101));
    EXPECT_EQ(steps[99], kBlank);  // never assigned
}

TEST(BrowseSteps, ManyRecordsAreSampledInHundredths) {
    const StepTable steps = build_step_table(values(1000));
    EXPECT_EQ(steps[0], value(20));   // i = 2: 2 * 10
    EXPECT_EQ(steps[49], value(510)); // i = 51
    EXPECT_EQ(steps[98], value(1000));
    EXPECT_EQ(build_step_table({})[0], kBlank);
}

TEST(BrowseSteps, LongKeysKeepTheirFirstTenCharacters) {
    const std::vector<std::string> keys{"http://www.a.example/", "http://www.b.example/"};
    EXPECT_EQ(build_step_table(keys)[0], "http://www");
}

TEST(BrowseSteps, AlphaStepsAsTabled) {
    const auto &a = alpha_steps();
    struct Case { size_t entry; std::string_view step; };
    for (const Case c : {Case{1, "  "}, Case{2, "AF"}, Case{5, "B "}, Case{50, "MF"}, Case{65, "Q "}, Case{66, "QN"},
                         Case{99, "Z "}, Case{100, "ZN"}})
        EXPECT_EQ(a[c.entry - 1], c.step) << c.entry;
}

TEST(BrowseSteps, ThumbOfAKey) {
    const auto &a = alpha_steps();
    const std::span<const std::string_view> steps(a);
    struct Case { std::string_view key; int thumb; };
    for (const Case c : {Case{"", 0}, Case{"ART", 4}, Case{"art", 4}, Case{"MF", 50}, Case{"Mz", 53},
                         Case{"ZN", 100}, Case{"Zz", 100}, Case{"7", 2}, Case{"0", 2}})
        EXPECT_EQ(thumb_for(steps, c.key), c.thumb) << c.key;
}

TEST(BrowseSteps, EqualPrefixesPutEveryLaterRowAtTheEnd) {
    std::vector<std::string> keys;
    for (int i = 0; i < 50; ++i)
        keys.push_back("http://www.same.example/" + std::to_string(100 + i));
    const StepTable steps = build_step_table(keys);
    // Every step is "http://www"; a location that sorts after it finds no step at or above it.
    EXPECT_EQ(thumb_for(steps, "http://www.same.example/120"), 100);
    EXPECT_EQ(thumb_for(steps, "http://www"), 0);
}

TEST(BrowseSteps, MembersAsTabled) {
    struct Case { std::string_view procedure, caption; ThumbMethod thumb; int list_h; };
    for (const Case c : {Case{"BROWSEURLBYLOCATION", "Browse LINKARY Records By Location", ThumbMethod::Scanning, 90},
                         Case{"BROWSEURLBYCATEGORY", "Browse LINKARY Records By Category", ThumbMethod::Alpha, 90},
                         Case{"BROWSEURLBYRATING", "Browse LINKARY Records By Rating", ThumbMethod::AlphaNumeric, 100},
                         Case{"BROWSEURLBYKEYWORD", "Browse LINKARY Records By Keyword", ThumbMethod::Alpha, 100},
                         Case{"BROWSECATBYCATEGORY", "Browse Categories Records By Category", ThumbMethod::Alpha, 100},
                         Case{"SELECTCATEGORY", "Select Default Category", ThumbMethod::Scanning, 100}}) {
        const BrowseMember &m = browse_member(c.procedure);
        EXPECT_EQ(m.caption, c.caption);
        EXPECT_EQ(m.thumb, c.thumb);
        EXPECT_EQ(m.list_h, c.list_h);
        EXPECT_EQ(m.label, std::string(c.procedure) + "$BROWSEWINDOW");
    }
}

} // namespace
} // namespace linkary
