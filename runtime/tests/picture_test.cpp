/*
 * Formats numbers, texts and dates through picture strings and compares the exact output, then
 * checks the day numbers that the date pictures work on. Dates pass through day_number and
 * civil_date, which must undo each other.
 */
#include "nxrun/picture.h"
#include "nxrun/runtime.h"

#include <gtest/gtest.h>

#include <ctime>

namespace nx {
namespace {

TEST(Picture, Numbers)
{
    // The width counts the point and the sign: in N5.1, 100 fills all five places as "100.0",
    // while 1000 would need six and gives five "#".
    const struct {
        const char *picture, *value, *expected;
    } cases[] = {
        {"@N2", "7", " 7"},
        {"@N2", "42", "42"},
        {"@N2", "100", "##"},       // too wide for its picture
        {"@N2", "-5", "-5"},
        {"N5.1", "3.25", "  3.3"},  // rounds half away from zero
        {"N5.1", "100", "100.0"},
        {"N5.1", "0", "  0.0"},
        {"N5.1", "-0.04", "  0.0"}, // rounds to zero: no sign
        {"N5.1", "1000", "#####"},
        {"n3", "12.5", " 13"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_number(c.picture, *Decimal::parse(c.value)), c.expected) << c.picture << " " << c.value;
    EXPECT_EQ(format_number("N5.1", 33.333), " 33.3");
}

TEST(Picture, Text)
{
    EXPECT_EQ(format_text("@s10", "abc"), "abc       ");
    EXPECT_EQ(format_text("@S3", "abcdef"), "abc");
    // Widths count characters: never half of a UTF-8 character.
    EXPECT_EQ(format_text("@s3", "\xC3\xA9t\xC3\xA9s"), "\xC3\xA9t\xC3\xA9");
    // One character in two bytes: a single blank fills the width of 2, where counting bytes would
    // add none.
    EXPECT_EQ(format_text("s2", "\xC3\xA9"), "\xC3\xA9 ");
}

TEST(Picture, UnknownPicturesAndKinds)
{
    for (const char *bad : {"", "@", "X5", "@N", "N5.", "N5.1x", "d3", "d", "@S", "S6a"})
        EXPECT_FALSE(Picture::parse(bad)) << bad;
    // A picture of the wrong kind gives an empty string, not a converted value.
    EXPECT_EQ(format_number("@S10", Decimal::from_integer(1)), "");
    EXPECT_EQ(format_text("N5.1", "x"), "");
}

TEST(Dates, DayNumbering)
{
    EXPECT_EQ(day_number({1800, 12, 28}), 0);
    EXPECT_EQ(day_number({1801, 1, 1}), 4);
    // 1801 to 1999 has 72683 days; with the 4 before it and the 60 of January and February 2000, a
    // leap year, that makes 72747.
    EXPECT_EQ(day_number({2000, 3, 1}), 72747);
    for (int32_t day : {1, 4, 36525, 72747, 80000})
        EXPECT_EQ(day_number(civil_date(day)), day);
}

TEST(Dates, Pictures)
{
    const int32_t d = day_number({2026, 12, 22});
    EXPECT_EQ(format_date("d4", d), "December 22, 2026");
    EXPECT_EQ(format_date("@d4", day_number({2027, 1, 5})), "January 5, 2027");
    EXPECT_EQ(format_date("@d2", d), "12/22/2026");
    EXPECT_EQ(format_date("d1", day_number({2003, 2, 1})), "02/01/03");
    // Day 0 is a calendar date in the numbering, yet it prints as nothing.
    EXPECT_EQ(format_date("d4", 0), "");
}

TEST(Dates, TodayIsTheLocalDate)
{
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    CivilDate now = civil_date(today());
    // Around midnight the day may turn between the two readings.
    EXPECT_TRUE(now.year == local.tm_year + 1900 || now.day == 1);
    // Compared as day numbers, so a turn of month or year still counts as one day.
    EXPECT_LE(std::abs(today() - day_number({local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                              static_cast<unsigned>(local.tm_mday)})), 1);
}

} // namespace
} // namespace nx
