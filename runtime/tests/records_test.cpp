/*
 * Builds binary field lists and walks them with clear_record and convert_record over raw buffers.
 * Expected bytes are laid out by hand from the list's offsets, and guard bytes around the buffers
 * reveal writes outside the record.
 */
#include "nxrun/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nx {
namespace {

// Builds a FieldList byte by byte.
struct FieldListBuilder {
    // Starts with the outer group already open, so every complete list needs one end() more than
    // the groups opened with type(0x16).
    std::vector<uint8_t> b{0x16};
    // Writes the entry's head alone; a text(), type() or decimal() call must follow. field(0, {2})
    // gives 18 00 00, "F:X", 00, then 17 02 00 for the dimension.
    FieldListBuilder &field(uint16_t offset, std::initializer_list<uint16_t> dims = {})
    {
        b.push_back(0x18);
        u16(offset);
        for (char c : std::string("F:X"))
            b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
        for (uint16_t d : dims)
            b.push_back(0x17), u16(d);
        return *this;
    }
    FieldListBuilder &text(uint8_t code, uint16_t length)
    {
        b.push_back(code);
        u16(length);
        b.push_back('@'), b.push_back('s'), b.push_back(0);
        return *this;
    }
    FieldListBuilder &type(uint8_t code) { return b.push_back(code), *this; }
    FieldListBuilder &decimal(uint8_t bytes, uint8_t places) { return b.insert(b.end(), {0x0A, bytes, places}), *this; }
    FieldListBuilder &end() { return b.push_back(0), *this; }
    // Low byte first: 300 is written as 2C 01.
    void u16(uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); }
};

// A record of 30 bytes, tested with guard bytes on both sides:
//    0 STRING(4)   4 LONG   8 DECIMAL (3 bytes)
//   11 group: +0 STRING(2) x 2, +4 BYTE, +0 BYTE (an overlay inside the group)
//   16 CSTRING(5)  21 PSTRING(4)  25 STRING(1) x 5   and a BYTE at 0 (an overlay)
std::vector<uint8_t> sample_list()
{
    FieldListBuilder f;
    f.field(0).text(0x12, 4);
    f.field(4).type(0x06);
    f.field(8).decimal(3, 1);
    // Opens a group: offsets up to its end() count from byte 11, so the BYTE at 4 lies at record
    // byte 15.
    f.field(11).type(0x16);
    f.field(0, {2}).text(0x12, 2);
    f.field(4).type(0x01);
    f.field(0).type(0x01); // overlays the group's first string
    f.end();
    f.field(16).text(0x13, 5);
    f.field(21).text(0x14, 4);
    f.field(25, {5}).text(0x12, 1);
    f.field(0).type(0x01); // overlay
    f.end();
    return f.b;
}

constexpr size_t kGuard = 8;

// Adds the guards to n, so callers must hand on subspan(kGuard, n) and not the whole buffer.
std::vector<uint8_t> filled(size_t n, uint8_t byte) { return std::vector<uint8_t>(n + 2 * kGuard, byte); }

TEST(Records, ClearBlanksStringsAndZeroesTheRest)
{
    auto list = sample_list();
    auto buf = filled(30, 0xEE);
    clear_record(list.data(), std::span(buf).subspan(kGuard, 30));
    // Bytes 0 and 11 stay blank although a BYTE overlays each: clearing the overlay too would put
    // a zero into the string.
    std::string expected = std::string(8, '\xEE') + "    " + std::string(4, '\0') + std::string(3, '\0') +
                           "    " + std::string(1, '\0') + std::string(5, '\0') + std::string(4, '\0') +
                           "     " + std::string(8, '\xEE');
    EXPECT_EQ(std::string(buf.begin(), buf.end()), expected);
}

TEST(Records, ArraysOfGroupsAreClearedElementByElement)
{
    FieldListBuilder f;
    // The list states no size for the group. One STRING(1) and a two-byte number make 3 bytes, so
    // the elements start at 0, 3 and 6.
    f.field(0, {3}).type(0x16);
    f.field(0).text(0x12, 1);
    f.field(1).type(0x02);
    f.end();
    f.end();
    auto buf = filled(9, 0xEE);
    clear_record(f.b.data(), std::span(buf).subspan(kGuard, 9));
    // The length is given because the literal contains zero bytes.
    EXPECT_EQ(std::string(buf.begin() + kGuard, buf.end() - kGuard), std::string(" \0\0 \0\0 \0\0", 9));
}

TEST(Records, NothingIsWrittenOutsideTheRecord)
{
    auto list = sample_list();
    // The sizes cut the record at different places: 3 inside the first string, 10 inside the
    // decimal, 17 inside the CSTRING, and 29 before the last array element.
    for (size_t size : {0u, 3u, 10u, 17u, 29u}) {
        auto buf = filled(size, 0xEE);
        clear_record(list.data(), std::span(buf).subspan(kGuard, size));
        convert_record(list.data(), std::span(buf).subspan(kGuard, size), Charset::AnsiToOem);
        for (size_t i = 0; i < kGuard; ++i) {
            EXPECT_EQ(buf[i], 0xEE) << size;
            EXPECT_EQ(buf[buf.size() - 1 - i], 0xEE) << size;
        }
    }
}

TEST(Records, MalformedListsStopTheWalk)
{
    // The lists break off at or just after the byte that must stop the walk; reading further would
    // leave the vector.
    const std::vector<std::vector<uint8_t>> lists = {
        {0x00},                                  // no group
        {0x16, 0x07},                            // not a field entry
        {0x16, 0x18, 0, 0, 'A', 0, 0x0C},        // refused type
        {0x16, 0x18, 0, 0, 'A', 0, 0x11, 0x00},  // refused type
    };
    for (const auto &list : lists) {
        auto buf = filled(4, 0xEE);
        clear_record(list.data(), std::span(buf).subspan(kGuard, 4));
        EXPECT_EQ(buf, filled(4, 0xEE));
    }
    // A null list with an empty record is accepted.
    clear_record(nullptr, {});
}

TEST(Records, ConvertTouchesOnlyTextFields)
{
    auto list = sample_list();
    std::vector<uint8_t> rec(30, 0xE9); // e acute everywhere
    rec[16 + 2] = 0;                    // the CSTRING ends after two characters
    rec[21] = 2;                        // the PSTRING holds two characters
    convert_record(list.data(), rec, Charset::AnsiToOem);
    std::vector<uint8_t> expected(30, 0xE9);
    // Left alone are the numbers, the BYTE at 15, bytes 19 and 20 behind the CSTRING's zero, and
    // byte 24 beyond the PSTRING's count. Byte 21 is that count, not text.
    for (size_t i : {0, 1, 2, 3, 11, 12, 13, 14, 16, 17, 22, 23, 25, 26, 27, 28, 29})
        expected[i] = 0x82;
    expected[18] = 0;
    expected[21] = 2;
    EXPECT_EQ(rec, expected);
    // The way back must reach the same bytes: 0x82 becomes 0xE9 again, and the untouched 0xE9
    // bytes must not be converted.
    convert_record(list.data(), rec, Charset::OemToAnsi);
    expected = std::vector<uint8_t>(30, 0xE9);
    expected[18] = 0, expected[21] = 2;
    EXPECT_EQ(rec, expected);
}

} // namespace
} // namespace nx
