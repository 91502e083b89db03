/*
 * Checks how make_text reads a text from an address and a length, where special length values
 * select zero-terminated and length-prefixed texts. Fixed-length texts lose their trailing blanks.
 * Null and empty results are kept apart.
 */
#include "nxkit/text.h"

#include <gtest/gtest.h>

namespace nx::kit {
namespace {

TEST(MakeText, FollowsTheDeclaredLength) {
    const char blanks[] = "    ";
    const char padded[] = "NAME    ";
    // The literal is in two pieces because A to F are hex digits and would otherwise be read as
    // part of the \x03 escape.
    const char prefixed[] = "\x03" "ABCDEF";
    const char zero_inside[] = "AB\0CD";
    struct Case {
        const char *address;
        int32_t length;
        bool null;
        const char *text;
    } cases[] = {
        {nullptr, 5, true, ""},
        {padded, 0, true, ""},
        {padded, 8, false, "NAME"},
        {padded, 6, false, "NAME"},
        {padded, 2, false, "NA"},
        {blanks, 4, false, ""},             // all blanks: empty, not null
        {padded, kZeroTerminated, false, "NAME    "},
        {prefixed, kLengthPrefixed, false, "ABC"},
        {zero_inside, 5, false, "AB"},      // a zero byte ends the text
        {padded, -7, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " '" << (c.address ? c.address : "(null)") << "'");
        Text t = make_text(c.address, c.length);
        EXPECT_EQ(t.null(), c.null);
        EXPECT_EQ(t.view(), c.text);
        EXPECT_EQ(t.c_str() == nullptr, c.null);
    }
    // As declared 16-bit lengths, 0xFFFF selects a zero-terminated text, so the blanks stay, and
    // 0xFFFE a length-prefixed one.
    EXPECT_EQ(make_declared_text(padded, 0xFFFF).view(), "NAME    ");
    EXPECT_EQ(make_declared_text(prefixed, 0xFFFE).view(), "ABC");
}

} // namespace
} // namespace nx::kit
