/*
 * Feeds hand-built field lists to parse_field_list and checks the returned code, the parsed fields
 * and the total storage. Lists come from FieldListBuilder or from a plain byte vector, and the
 * parse helper picks the rules of one of two drivers, which differ in the types, text lengths and
 * pictures they accept. A table of cases covers the error codes; separate tests cover overlays,
 * groups, arrays, the record limit and lists cut short. In these cases 75 marks a malformed list
 * or a field outside the record, 79 a type the rules refuse, and 47 too many dimensions or too
 * long a text.
 */
#include "field_list_builder.h"
#include "nxkit/field_info.h"

#include <gtest/gtest.h>

#include <memory>

namespace nx::kit {
namespace {

using test::FieldListBuilder;

enum class Rules { Vorlex, Ascii };

// Returns the parser's code, 0 for success. A record_length of 0 sets no limit: lists with storage
// are accepted with it, while FieldPastTheRecordIs75 passes a real length to get the check.
int parse(const FieldListBuilder &b, Rules r, ParsedFields &out, uint32_t record_length = 0) {
    const FieldRules rules = r == Rules::Vorlex ? vorlex_field_rules() : ascii_field_rules();
    return parse_field_list(b.bytes(), rules, record_length, out);
}

struct Case {
    const char *name;
    FieldListBuilder list;
    Rules rules;
    int error;
};

class FieldListErrors : public testing::TestWithParam<Case> {};

// On failure the output must hold no fields at all, not those read before the error.
TEST_P(FieldListErrors, GivesItsCode) {
    ParsedFields out;
    EXPECT_EQ(parse(GetParam().list, GetParam().rules, out), GetParam().error);
    if (GetParam().error) {
        EXPECT_TRUE(out.fields.empty());
    }
}

FieldListBuilder fields() { return FieldListBuilder(); }
// Both fields start at offset 0. The byte lies inside the 512 bytes of the line, which makes it an
// overlay instead of a field with its own storage.
FieldListBuilder line_with_byte_overlay() {
    return fields().field(0, "ASC:LINE").string(512).field(0, "ASC:FLAG").type(NX_FL_BYTE).end();
}
// Builds a byte array with n dimensions of 2, so n = 5 gives 32 elements. With overlay set, a
// 64-byte BASE comes first at the same offset, and the 32 bytes fit inside it.
FieldListBuilder dims(int n, bool overlay) {
    FieldListBuilder b;
    if (overlay) b.field(0, "BASE").string(64);
    b.field(0, "A");
    for (int i = 0; i < n; ++i) b.array(2);
    return b.type(NX_FL_BYTE).end();
}

// Several cases come in pairs that differ in one thing, so the pair shows which rule decides. FLAG
// is accepted over a line but gives 79 alone; five dimensions give 47 unless they overlay BASE; a
// text of 64001 bytes gives 47 under the Vorlex rules and 0 under the Ascii ones. When a rule
// changes, look at both halves of its pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldListErrors,
    testing::Values(
        Case{"TextDriverAcceptsANumberOverlayingItsLine", line_with_byte_overlay(), Rules::Ascii, 0},
        Case{"TextDriverRefusesTheSameNumberAlone",
             fields().field(0, "ASC:FLAG").type(NX_FL_BYTE).end(), Rules::Ascii, 79},
        Case{"KeyedDriverStoresLongs", fields().field(0, "L").type(NX_FL_LONG).end(), Rules::Vorlex, 0},
        Case{"KeyedDriverStoresDatesOnlyAsOverlays",
             fields().field(0, "D").type(NX_FL_DATE).end(), Rules::Vorlex, 79},
        Case{"RefusedTypeCode", fields().field(0, "X").type(0x0C).end(), Rules::Vorlex, 79},
        Case{"ZeroAsTypeCode", fields().field(0, "X").type(0x00).end(), Rules::Vorlex, 79},
        Case{"UnknownByteInsteadOfAField", fields().raw(0x19).end(), Rules::Vorlex, 75},
        Case{"FourDimensions", dims(4, false), Rules::Vorlex, 0},
        Case{"FiveDimensions", dims(5, false), Rules::Vorlex, 47},
        Case{"FiveDimensionsInAnOverlay", dims(5, true), Rules::Vorlex, 0},
        Case{"TextLongerThan64000", fields().field(0, "T").string(64001).end(), Rules::Vorlex, 47},
        Case{"LongTextForTheTextDriver", fields().field(0, "T").string(64001).end(), Rules::Ascii, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The first list begins straight with a field byte, lacking the opening group byte that the
// builder would have added. The empty list has no first byte to look at and must give the same
// code.
TEST(FieldList, ListNotStartingWithAGroupIs75) {
    const std::vector<uint8_t> list = {NX_FL_FIELD, 0, 0, 'A', 0, NX_FL_BYTE, 0};
    ParsedFields out;
    EXPECT_EQ(parse_field_list(list, vorlex_field_rules(), 0, out), 75);
    EXPECT_EQ(parse_field_list({}, vorlex_field_rules(), 0, out), 75);
}

// The overlay member holds the 1-based number of the field lying underneath, and 0 means the field
// has storage of its own. FLAG therefore reports 1, for LINE, and storage stays at 512 instead of
// 513.
TEST(FieldList, OverlayTakesNoStorage) {
    ParsedFields out;
    ASSERT_EQ(parse(line_with_byte_overlay(), Rules::Ascii, out), 0);
    ASSERT_EQ(out.fields.size(), 2u);
    EXPECT_EQ(out.fields[0].overlay, 0);
    EXPECT_EQ(out.fields[1].overlay, 1);
    EXPECT_EQ(out.storage, 512u);
    EXPECT_EQ(out.fields[0].label, "ASC:LINE");
    EXPECT_EQ(out.fields[0].picture.view(), "@s");
}

// Offsets inside a group are written relative to the group but come out absolute: C is declared at
// 2 in a group at 4 and is reported at 6. The group gets a number like any other field, and its
// size is the sum of its members, 2 + 8 = 10. Storage counts that group once: 4 + 10 + 1 + 4 = 19.
TEST(FieldList, GroupsNumberTheirMembersAndSumTheirStorage) {
    // A(4) | G at 4 { B(2) at +0, C(8) at +2 } | D(1) at 14, and a decimal after it
    auto b = fields().field(0, "A").type(NX_FL_LONG).field(4, "G").group();
    // This end() closes G; the one on the next line closes the list.
    b.field(0, "B").type(NX_FL_SHORT).field(2, "C").type(NX_FL_REAL).end();
    b.field(14, "D").type(NX_FL_BYTE).field(15, "E").decimal(4, 2).end();
    ParsedFields out;
    ASSERT_EQ(parse(b, Rules::Vorlex, out), 0);
    ASSERT_EQ(out.fields.size(), 6u);
    const char *labels[] = {"A", "G", "B", "C", "D", "E"};
    const uint16_t offsets[] = {0, 4, 4, 6, 14, 15};
    const uint16_t sizes[] = {4, 10, 2, 8, 1, 4};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(out.fields[i].label, labels[i]);
        EXPECT_EQ(out.fields[i].number, i + 1);
        EXPECT_EQ(out.fields[i].offset, offsets[i]);
        EXPECT_EQ(out.fields[i].size, sizes[i]);
        EXPECT_EQ(out.fields[i].overlay, 0);
    }
    EXPECT_EQ(out.fields[5].text_length, 4);
    EXPECT_EQ(out.fields[5].decimal_places, 2);
    EXPECT_EQ(out.storage, 19u);
}

// The group and both its members report field 1, T, as what they overlay; X and Y do not name the
// group. The group's size comes from its members, 4 + 4 = 8, not from the 10 bytes of T, and
// storage remains T's 10.
TEST(FieldList, MembersOfAnOverlayGroupAreOverlays) {
    // T(10) at 0, then a group over its bytes 0..9 holding two fields
    auto b = fields().field(0, "T").string(10).field(0, "OVER").group();
    b.field(0, "X").type(NX_FL_LONG).field(4, "Y").type(NX_FL_LONG).end().end();
    ParsedFields out;
    ASSERT_EQ(parse(b, Rules::Vorlex, out), 0);
    ASSERT_EQ(out.fields.size(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(out.fields[i].overlay, 1) << out.fields[i].label;
    EXPECT_EQ(out.storage, 10u);
    EXPECT_EQ(out.fields[1].size, 8u);
}

// M has 3 * 4 = 12 elements of 2 bytes, 24 in all, which is why S starts at offset 24. S adds 2 *
// 5 = 10, giving 34. The size reported is that of the whole array, not of one element.
TEST(FieldList, ArraysMultiplyTheirDimensions) {
    auto b = fields().field(0, "M").array(3).array(4).type(NX_FL_SHORT);
    b.field(24, "S").array(2).string(5).end();
    ParsedFields out;
    ASSERT_EQ(parse(b, Rules::Vorlex, out), 0);
    EXPECT_EQ(out.fields[0].element_count, 12);
    EXPECT_EQ(out.fields[0].size, 24);
    EXPECT_EQ(out.fields[1].element_count, 2);
    EXPECT_EQ(out.fields[1].size, 10);
    EXPECT_EQ(out.storage, 34u);
}

// The same list is parsed under both rules. The Ascii rules drop the picture of the CSTRING field
// and leave it null, while the Vorlex rules keep it, so the difference lies in the rules and not
// in the bytes.
TEST(FieldList, TextDriverKeepsPicturesOfFixedTextsOnly) {
    auto b = fields().field(0, "L").text(NX_FL_STRING, 8, "@s8").field(0, "C").text(NX_FL_CSTRING, 8, "@s7").end();
    ParsedFields out;
    ASSERT_EQ(parse(b, Rules::Ascii, out), 0);
    EXPECT_EQ(out.fields[0].picture.view(), "@s8");
    EXPECT_TRUE(out.fields[1].picture.null());
    ASSERT_EQ(parse(b, Rules::Vorlex, out), 0);
    EXPECT_EQ(out.fields[1].picture.view(), "@s7");
}

// B covers bytes 8 to 11, so a record of 12 bytes just holds it and one of 11 does not. Its
// partial overlap with A, which ends at byte 9, is no error.
TEST(FieldList, FieldPastTheRecordIs75) {
    ParsedFields out;
    auto b = fields().field(0, "A").string(10).field(8, "B").type(NX_FL_LONG).end();
    EXPECT_EQ(parse(b, Rules::Vorlex, out, 12), 0);
    EXPECT_EQ(parse(b, Rules::Vorlex, out, 11), 75);
}

// Every prefix of a good list is a list that ends early: each gives 75 and is read no further
// than its length (the copy is exactly that long, so a read past it is caught by the sanitizer).
TEST(FieldList, ListEndingEarlyIsNeverReadPast) {
    // The list holds an array, a text, a group and a decimal, so the cuts fall inside labels,
    // 16-bit numbers, pictures and nested members as well as between fields.
    auto b = fields().field(0, "A").array(2).string(10).field(20, "G").group();
    b.field(0, "B").decimal(3, 1).end().end();
    const std::vector<uint8_t> &whole = b.bytes();
    for (size_t n = 0; n < whole.size(); ++n) {
        auto copy = std::make_unique<uint8_t[]>(n ? n : 1);
        std::copy(whole.begin(), whole.begin() + long(n), copy.get());
        ParsedFields out;
        EXPECT_EQ(parse_field_list({copy.get(), n}, vorlex_field_rules(), 0, out), 75) << n;
    }
    // The complete list must parse, which shows that the 75 for the prefixes comes from the cut
    // and not from something else in the list.
    ParsedFields out;
    EXPECT_EQ(parse_field_list(whole, vorlex_field_rules(), 0, out), 0);
}

// Opens 10000 groups inside one another and closes none. The parser must come back with 75 instead
// of using up the stack on the way down.
TEST(FieldList, DeepNestingIsRefusedNotRecursedWithoutEnd) {
    FieldListBuilder b;
    for (int i = 0; i < 10000; ++i) b.field(0, "G").group();
    ParsedFields out;
    EXPECT_EQ(parse(b, Rules::Vorlex, out), 75);
}

} // namespace
} // namespace nx::kit
