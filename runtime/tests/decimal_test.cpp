#include "nxrun/decimal.h"

#include <gtest/gtest.h>

#include <vector>

namespace nx {
namespace {

std::vector<uint8_t> packed(const Decimal &d, size_t bytes, unsigned places, unsigned digits = 0)
{
    std::vector<uint8_t> out(bytes, 0xAA);
    if (!d.pack(out, places, digits))
        return {};
    return out;
}

Decimal num(std::string_view text) { return *Decimal::parse(text); }

struct PackCase {
    const char *value;
    unsigned digits, places;
    std::vector<uint8_t> bytes; // empty: does not fit
};

void PrintTo(const PackCase &c, std::ostream *os) { *os << "DECIMAL(" << c.digits << "," << c.places << ") " << c.value; }

class PackTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTest, PacksAndReadsBack)
{
    const PackCase &c = GetParam();
    std::vector<uint8_t> got = packed(num(c.value), decimal_bytes(c.digits), c.places, c.digits);
    EXPECT_EQ(got, c.bytes);
    if (!c.bytes.empty()) {
        auto back = Decimal::unpack(got, c.places);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->to_string(c.places), num(c.value).to_string(c.places));
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, PackTest, ::testing::Values(
    PackCase{"7", 2, 0, {0x00, 0x07}},                 // the catalogue's rating, DECIMAL(2,0)
    PackCase{"99", 2, 0, {0x00, 0x99}},
    PackCase{"100", 2, 0, {}},                         // three digits in a two-digit field
    PackCase{"-7", 2, 0, {0xF0, 0x07}},                // negative: sign nibble F
    PackCase{"0", 2, 0, {0x00, 0x00}},
    PackCase{"-0", 2, 0, {0x00, 0x00}},                // no negative zero
    PackCase{"-123.45", 5, 2, {0xF1, 0x23, 0x45}},
    PackCase{"123.456", 5, 2, {0x01, 0x23, 0x46}},     // rounds half away from zero
    PackCase{"-0.005", 5, 2, {0xF0, 0x00, 0x01}},
    PackCase{"12.5", 4, 1, {0x00, 0x01, 0x25}},        // even digit count: one spare nibble
    PackCase{"1000", 4, 1, {}},                        // 1000.0 needs five digits
    PackCase{"9999999999999999999999999999999", 31, 0,
             {0x09, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}}));

TEST(Decimal, AnyNonZeroSignNibbleIsNegative)
{
    const uint8_t bytes[] = {0x10, 0x42};
    EXPECT_EQ(Decimal::unpack(bytes, 0)->to_integer(), -42);
    const uint8_t positive[] = {0x00, 0x42};
    EXPECT_EQ(Decimal::unpack(positive, 1)->to_string(), "4.2");
}

TEST(Decimal, RefusesNonDigitNibbles)
{
    const uint8_t bytes[] = {0x00, 0x4A};
    EXPECT_FALSE(Decimal::unpack(bytes, 0));
}

TEST(Decimal, PackLeavesFieldAloneWhenTooLarge)
{
    std::vector<uint8_t> field = {0x00, 0x12};
    EXPECT_FALSE(num("123").pack(field, 0, 2)); // DECIMAL(2,0)
    EXPECT_EQ(field, (std::vector<uint8_t>{0x00, 0x12}));
    EXPECT_TRUE(num("123").pack(field, 0)); // all the field holds: three digits
    EXPECT_EQ(field, (std::vector<uint8_t>{0x01, 0x23}));
}

TEST(Decimal, ParsesOnlyNumbers)
{
    const std::pair<const char *, const char *> cases[] = {
        {"12", "12"}, {" -3.50 ", "-3.50"}, {"+4", "4"}, {".5", "0.5"}, {"007", "7"}, {"0.000", "0.000"}};
    for (auto [text, expected] : cases)
        EXPECT_EQ(num(text).to_string(), expected) << text;
    for (const char *bad : {"", " ", "-", ".", "1.2.3", "12a", "1 2", "--1", "0x10", "12345678901234567890123456789012"})
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
}

TEST(Decimal, Integers)
{
    EXPECT_EQ(Decimal::from_integer(-42).to_string(2), "-42.00");
    EXPECT_EQ(num("-12.99").to_integer(), -12);
    EXPECT_EQ(num("99999999999999999999").to_integer(), INT64_MAX);
    EXPECT_EQ(Decimal::from_integer(INT64_MIN).to_integer(), INT64_MIN);
}

TEST(Decimal, AddsSubtractsAndCompares)
{
    EXPECT_EQ(add(num("1.25"), num("2.5"))->to_string(), "3.75");
    EXPECT_EQ(add(num("-1.25"), num("1.25"))->is_zero(), true);
    EXPECT_EQ(subtract(num("1"), num("0.01"))->to_string(), "0.99");
    EXPECT_EQ(multiply(num("1.5"), num("-2"))->to_string(), "-3.0");
    EXPECT_FALSE(add(num("9999999999999999999999999999999"), num("1")));
    EXPECT_TRUE(num("2.50") == num("2.5"));
    EXPECT_TRUE(num("-3") < num("2"));
    EXPECT_TRUE(num("0.001") > num("0"));
    // Comparing across scales that cannot both be held at 31 digits.
    EXPECT_TRUE(num("9999999999999999999999999999999") > num("0.0000000001"));
    EXPECT_TRUE(num("-9999999999999999999999999999999") < num("0.0000000001"));
}

TEST(Decimal, FromDouble)
{
    EXPECT_EQ(Decimal::from_double(33.35, 1)->to_string(), "33.4");
    EXPECT_EQ(Decimal::from_double(-0.25, 1)->to_string(), "-0.3");
    EXPECT_FALSE(Decimal::from_double(1e40, 0));
}

} // namespace
} // namespace nx
