// Key values: every field type and direction orders as its values do.
#include "keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vrx {
namespace {

template <class T> std::vector<uint8_t> bytes_of(T v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

std::vector<uint8_t> encode(uint8_t type, std::vector<uint8_t> field, bool descending = false,
                            bool nocase = false) {
    KeyPart p{type, 0, uint16_t(field.size()), descending};
    std::vector<uint8_t> out(field.size());
    encode_component(p, field, nocase, TextSet::Ansi, out);
    return out;
}

TEST(KeyValues, SignedShortsEncodeAsTheirBytesSay) {
    struct Case {
        int16_t v;
        bool desc;
        std::vector<uint8_t> want;
    } cases[] = {
        {-1, false, {0x7F, 0xFF}}, {0, false, {0x80, 0x00}}, {1, false, {0x80, 0x01}},
        {-1, true, {0x80, 0x00}},  {0, true, {0x7F, 0xFF}},  {1, true, {0x7F, 0xFE}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(encode(0x02, bytes_of(c.v), c.desc), c.want) << c.v << " desc " << c.desc;
}

// For every numeric type, a list of values in ascending order must encode ascending, and
// descending when the component is descending.
template <class T> void expect_ordered(uint8_t type, std::vector<T> ascending) {
    for (bool desc : {false, true}) {
        for (size_t i = 1; i < ascending.size(); ++i) {
            auto a = encode(type, bytes_of(ascending[i - 1]), desc);
            auto b = encode(type, bytes_of(ascending[i]), desc);
            if (desc)
                EXPECT_GT(a, b) << "type " << int(type) << " desc at " << i;
            else
                EXPECT_LT(a, b) << "type " << int(type) << " at " << i;
        }
    }
}

TEST(KeyValues, NumericTypesOrderAscendingAndDescending) {
    expect_ordered<int8_t>(0x01, {0, 1, 100}); // type 1 is a byte, copied
    expect_ordered<int16_t>(0x02, {-32768, -300, -1, 0, 1, 255, 256, 32767});
    expect_ordered<uint16_t>(0x03, {0, 1, 255, 256, 65535});
    expect_ordered<int32_t>(0x06, {INT32_MIN, -70000, -1, 0, 1, 65536, INT32_MAX});
    expect_ordered<uint32_t>(0x07, {0, 1, 256, 65536, 0xFFFFFFFFu});
    expect_ordered<float>(0x08, {-1e30f, -2.5f, -0.5f, 0.0f, 0.5f, 1.0f, 3e20f});
    expect_ordered<double>(0x09, {-1e300, -2.5, -0.5, 0.0, 0.5, 1.0, 1e300});
}

TEST(KeyValues, FloatHalfAroundZero) {
    auto m = encode(0x09, bytes_of(-0.5)), z = encode(0x09, bytes_of(0.0)), p = encode(0x09, bytes_of(0.5));
    EXPECT_LT(m, z);
    EXPECT_LT(z, p);
    EXPECT_EQ(z[0], 0x80);
}

// Packed decimal of 3 bytes: sign nibble then five digits; a negative sign nibble is 0xF.
std::vector<uint8_t> packed(int v) {
    unsigned a = unsigned(v < 0 ? -v : v);
    std::vector<uint8_t> b(3);
    b[2] = uint8_t((a % 10) | ((a / 10 % 10) << 4));
    b[1] = uint8_t((a / 100 % 10) | ((a / 1000 % 10) << 4));
    b[0] = uint8_t((a / 10000 % 10) | (v < 0 ? 0xF0 : 0x00));
    return b;
}

TEST(KeyValues, DecimalsOrderAscendingAndDescending) {
    const int values[] = {-99999, -1000, -5, -1, 0, 1, 9, 10, 12345, 99999};
    for (bool desc : {false, true})
        for (size_t i = 1; i < std::size(values); ++i) {
            auto a = encode(0x0A, packed(values[i - 1]), desc), b = encode(0x0A, packed(values[i]), desc);
            if (desc)
                EXPECT_GT(a, b) << values[i];
            else
                EXPECT_LT(a, b) << values[i];
        }
    // Any non-zero sign nibble reads as negative.
    std::vector<uint8_t> odd = packed(5);
    odd[0] |= 0xD0;
    EXPECT_EQ(encode(0x0A, odd), encode(0x0A, packed(-5)));
}

std::vector<uint8_t> text(const std::string &s) { return {s.begin(), s.end()}; }

TEST(KeyValues, TextTypes) {
    struct Case {
        uint8_t type;
        std::vector<uint8_t> field;
        bool nocase;
        std::vector<uint8_t> want;
    } cases[] = {
        {0x12, text("abC "), false, text("abC ")},
        {0x12, text("abC "), true, text("ABC ")},
        // zero-terminated: blank-padded after the terminator, whatever followed it
        {0x13, {'a', 'b', 0, 'x', 'y'}, false, text("ab   ")},
        {0x13, {'a', 'b', 0, 'x', 'y'}, true, text("AB   ")},
        // length-prefixed: the length byte left out, the rest zero-filled
        {0x14, {2, 'h', 'i', 'z', 'z'}, false, {'h', 'i', 0, 0, 0}},
        {0x14, {2, 'h', 'i', 'z', 'z'}, true, {'H', 'I', 0, 0, 0}},
        // a length byte larger than the field holds takes what is there
        {0x14, {200, 'a', 'b'}, false, {'a', 'b', 0}},
        // group and other types are copied unchanged, case-insensitive or not
        {0x16, text("ab"), true, text("ab")},
        {0x15, {1, 2, 3}, false, {1, 2, 3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(encode(c.type, c.field, false, c.nocase), c.want) << int(c.type);
    EXPECT_EQ(encode(0x12, text("a"), false, true), encode(0x12, text("A"), false, true));
    EXPECT_LT(encode(0x12, text("ab"), false, false), encode(0x12, text("ac"), false, false));
    EXPECT_GT(encode(0x12, text("ab"), true, false), encode(0x12, text("ac"), true, false));
}

TEST(KeyValues, ComponentsConcatenateInOrder) {
    // A record: text(4) at 0, signed short at 4.
    std::vector<uint8_t> rec = text("cat ");
    rec.push_back(0x01);
    rec.push_back(0x00);
    KeyShape shape;
    shape.parts = {{0x02, 4, 2, false}, {0x12, 0, 4, true}};
    auto v = key_value(shape, rec);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], 0x80);
    EXPECT_EQ(v[1], 0x01);
    EXPECT_EQ(v[2], uint8_t(~'c'));
}

TEST(KeyValues, BlankComponents) {
    struct Case {
        uint8_t type;
        std::vector<uint8_t> field;
        bool blank;
    } cases[] = {
        {0x12, text("   "), true},  {0x12, text(" a "), false}, {0x16, text("  "), true},
        {0x13, {0, 'x'}, true},     {0x13, {'x', 0}, false},     {0x14, {0, 'x'}, true},
        {0x14, {1, 'x'}, false},    {0x06, {0, 0, 0, 0}, true},  {0x06, {0, 1, 0, 0}, false},
        {0x0A, {0, 0}, true},       {0x12, text(""), true},
    };
    for (const Case &c : cases) {
        KeyPart p{c.type, 0, uint16_t(c.field.size()), false};
        EXPECT_EQ(is_blank_component(p, c.field), c.blank) << int(c.type);
    }
}

TEST(KeyValues, FieldPastTheRecordReadsAsZeros) {
    std::vector<uint8_t> rec = {1, 2};
    KeyPart p{0x07, 1, 4, false};
    std::vector<uint8_t> out(4);
    encode_component(p, rec, false, TextSet::Ansi, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 2}));
}

} // namespace
} // namespace vrx
