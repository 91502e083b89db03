#include "nxrun/runtime.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <vector>

namespace nx {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> all_bytes()
{
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    return all;
}

TEST(TextTransforms, UpperCasingFoldsAsciiLettersOnly)
{
    for (auto upper : {upper_ansi, upper_oem}) {
        auto text = bytes("abc xyz 09 {} \xE9\x82");
        upper(text);
        EXPECT_EQ(text, bytes("ABC XYZ 09 {} \xE9\x82"));
    }
}

TEST(TextTransforms, AnsiOemKnownCharacters)
{
    // e acute, pound, sharp s, section sign, y umlaut, the euro (no place in 850: a spare slot)
    const std::pair<uint8_t, uint8_t> pairs[] = {{0xE9, 0x82}, {0xA3, 0x9C}, {0xDF, 0xE1}, {0xA7, 0xF5}, {0xFF, 0x98}, {0x83, 0x9F}};
    for (auto [ansi, oem] : pairs) {
        std::vector<uint8_t> t = {ansi};
        ansi_to_oem(t);
        EXPECT_EQ(t[0], oem) << int(ansi);
        oem_to_ansi(t);
        EXPECT_EQ(t[0], ansi);
    }
}

TEST(TextTransforms, AnsiOemIsALengthPreservingPermutation)
{
    auto text = all_bytes();
    ansi_to_oem(text);
    EXPECT_EQ(std::set<uint8_t>(text.begin(), text.end()).size(), 256u);
    for (int c = 0; c < 0x80; ++c)
        EXPECT_EQ(text[c], c);
    oem_to_ansi(text);
    EXPECT_EQ(text, all_bytes());
    ansi_to_oem(text), oem_to_ansi(text); // and the other way round
    oem_to_ansi(text), ansi_to_oem(text);
    EXPECT_EQ(text, all_bytes());
}

TEST(TextTransforms, CollationIsTheIdentity)
{
    auto text = all_bytes();
    collate_ansi(text);
    collate_oem(text);
    EXPECT_EQ(text, all_bytes());
}

TEST(StringStack, LastInFirstOut)
{
    ASSERT_EQ(string_stack_depth(), 0u);
    push_string("one");
    push_string(std::string_view("two\0x", 5));
    EXPECT_EQ(string_stack_depth(), 2u);
    EXPECT_EQ(pop_string(), std::string("two\0x", 5));
    EXPECT_EQ(pop_string(), "one");
    EXPECT_EQ(pop_string(), ""); // empty stack answers an empty text
    EXPECT_EQ(string_stack_depth(), 0u);
}

} // namespace
} // namespace nx

#include "nxrun/text.h"

namespace nx::text {
namespace {

TEST(StringServices, ClipLeftCase)
{
    EXPECT_EQ(clip("abc   "), "abc");
    EXPECT_EQ(clip("   "), "");
    EXPECT_EQ(clip(" a b "), " a b");
    EXPECT_EQ(left("  ab "), "ab   ");
    EXPECT_EQ(left(""), "");
    EXPECT_EQ(upper("Linkary \xC3\xA9"), "LINKARY \xC3\xA9");
    EXPECT_EQ(lower("HTTP://A.B"), "http://a.b");
}

TEST(StringServices, SubStringsAndSearch)
{
    const struct {
        long start, length;
        const char *expected;
    } subs[] = {{1, 4, "http"}, {8, 3, "a.b"}, {8, 10, "a.b"}, {0, 2, "h"}, {-5, 3, ""}, {11, 1, ""}, {3, 0, ""}};
    for (const auto &c : subs)
        EXPECT_EQ(sub("http://a.b", c.start, c.length), c.expected) << c.start << "," << c.length;
    EXPECT_EQ(find("http://a.b", "://"), 5u);
    EXPECT_EQ(find("a.b.c", ".", 3), 4u);
    EXPECT_EQ(find("abc", "x"), 0u);
    EXPECT_EQ(find("abc", ""), 0u);
    EXPECT_EQ(find("abc", "c", 4), 0u);
    EXPECT_EQ(compare("abc  ", "abc"), 0);
    EXPECT_LT(compare("abc", "abd"), 0);
    EXPECT_GT(compare("b", "abc"), 0);
}

} // namespace
} // namespace nx::text
