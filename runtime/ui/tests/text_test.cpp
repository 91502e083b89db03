// Pictures, column formats and field text.
#include "column_format.h"
#include "nxui/field_text.h"
#include "nxui/picture.h"
#include "nxui/row_list.h"

#include <gtest/gtest.h>

#include <string>

using namespace nx::ui;

TEST(Picture, FormatsValues) {
    struct Case { const char *picture, *value, *shown; };
    const Case kCases[] = {
        {"N5.1", "7.5", "  7.5"},   {"N5.1", "100", "100.0"}, {"@N2", "7", " 7"},     {"@N2@", "", " 0"},
        {"N2", "123", "##"},        {"S5", "abcdefg", "abcde"}, {"@s20", "short", "short"},
        {"S3", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9"}, // whole characters
        {"d4", "81234", "81234"},   {"", "as is", "as is"},
    };
    for (const Case &c : kCases) EXPECT_EQ(Picture::parse(c.picture).format(c.value), c.shown) << c.picture << " " << c.value;
    EXPECT_EQ(Picture::parse("@N2").deformat(" 12"), "12");
    EXPECT_EQ(Picture::parse("@s10").max_length(), 10);
}

TEST(ColumnFormat, ParsesWidthsTitlesAndPictures) {
    auto cols = detail::parse_columns("80L~Location~@S60@80L~Description~@S60@80L~Rating~@N2@20R~Keyword~@s10@");
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[0].width, 80);
    EXPECT_EQ(cols[0].title, "Location");
    EXPECT_EQ(cols[0].picture, "@S60@");
    EXPECT_EQ(cols[2].picture, "@N2@");
    EXPECT_EQ(cols[3].align, 'R');
    EXPECT_EQ(detail::parse_columns("80L~Category~@s15@").size(), 1u);
}

TEST(FieldText, NeverCutsACharacterAndFallsBackTo1252) {
    char field[5];
    text_to_field("ab\xc3\xa9\xc3\xa9", field); // a, b, é (2 bytes), é would need 7
    EXPECT_EQ(std::string(field, 5), "ab\xc3\xa9 ");
    EXPECT_EQ(field_to_text(field), "ab\xc3\xa9");
    const char old[] = {'\xe9', 't', '\xe9', '\x80', ' '};
    EXPECT_EQ(field_to_text(old), "\xc3\xa9t\xc3\xa9\xe2\x82\xac");
}

TEST(RowList, OneBasedQueue) {
    RowList<int> q;
    q.append(10);
    q.append(30);
    q.insert(2, 20);
    q.insert(1, 5);
    q.insert(99, 40);
    int v = 0;
    ASSERT_EQ(q.count(), 5u);
    EXPECT_TRUE(q.get(1, v)); EXPECT_EQ(v, 5);
    EXPECT_TRUE(q.get(3, v)); EXPECT_EQ(v, 20);
    EXPECT_FALSE(q.get(0, v));
    EXPECT_FALSE(q.get(6, v));
    EXPECT_TRUE(q.remove(1));
    EXPECT_TRUE(q.get(1, v)); EXPECT_EQ(v, 10);
    uint64_t ver = q.version();
    q.free();
    EXPECT_EQ(q.count(), 0u);
    EXPECT_NE(q.version(), ver);
}
