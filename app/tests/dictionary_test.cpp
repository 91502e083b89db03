// The declarations against the tables they come from, read back through a small FieldList walker
// of the test's own (the drivers have their own parser; this one only has to agree with the bytes).
#include "dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace linkary {
namespace {

struct WalkedField {
    std::string label;
    uint8_t type;
    uint16_t offset;
    uint16_t width;       // text length, or the decimal's byte count
    std::string picture;  // texts only
    uint8_t places = 0;   // decimals only
    bool operator==(const WalkedField &) const = default;
};

// Walks one flat group: 0x16, fields, 0x00. Fails the test on anything else.
std::vector<WalkedField> walk(std::span<const uint8_t> list) {
    std::vector<WalkedField> fields;
    size_t at = 0;
    auto byte = [&]() -> uint8_t {
        EXPECT_LT(at, list.size()) << "field list ends early";
        return at < list.size() ? list[at++] : 0;
    };
    auto word = [&]() -> uint16_t {
        uint16_t low = byte();
        return uint16_t(low | byte() << 8);
    };
    auto text = [&]() {
        std::string s;
        while (uint8_t c = byte())
            s += char(c);
        return s;
    };
    EXPECT_EQ(byte(), NX_FL_GROUP);
    for (uint8_t b = byte(); b != NX_FL_END; b = byte()) {
        EXPECT_EQ(b, NX_FL_FIELD) << "at byte " << at - 1;
        if (b != NX_FL_FIELD)
            break;
        WalkedField f;
        f.offset = word();
        f.label = text();
        f.type = byte();
        if (f.type == NX_FL_STRING) {
            f.width = word();
            f.picture = text();
        } else if (f.type == NX_FL_DECIMAL) {
            f.width = byte();
            f.places = byte();
        } else {
            ADD_FAILURE() << "unexpected type " << int(f.type);
        }
        fields.push_back(f);
    }
    EXPECT_EQ(at, list.size()) << "bytes after the end of the group";
    return fields;
}

TEST(Dictionary, FieldListsHoldTheDeclaredFields) {
    const std::vector<WalkedField> linkary{
        {"URL:LOCATION", NX_FL_STRING, 0, 128, "@S60"},
        {"URL:DESCRIPTION", NX_FL_STRING, 128, 60, "@S60"},
        {"URL:CATEGORY", NX_FL_STRING, 188, 15, "@S15"},
        {"URL:RATING", NX_FL_DECIMAL, 203, 2, "", 0},
        {"URL:KEYWORD", NX_FL_STRING, 205, 10, "@s10"},
    };
    const std::vector<WalkedField> categories{{"CAT:CATEGORY", NX_FL_STRING, 0, 15, "@s15"}};
    const std::vector<WalkedField> textfile{{"ASC:LINE", NX_FL_STRING, 0, 512, "@s512"}};
    struct Case {
        TableDescriptor *table;
        std::span<const uint8_t> list;
        const std::vector<WalkedField> *expected;
    } cases[] = {
        {&LINKARY, linkary_field_list(), &linkary},
        {&CATEGORIES, categories_field_list(), &categories},
        {&TEXTFILE, textfile_field_list(), &textfile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table->name, c.table->name_length));
        EXPECT_EQ(c.table->field_list, c.list.data());
        std::vector<WalkedField> fields = walk(c.list);
        EXPECT_EQ(fields, *c.expected);
        // No gaps: each field starts where the previous one ends, the last ends at the record length.
        uint16_t end = 0;
        for (const WalkedField &f : fields) {
            EXPECT_EQ(f.offset, end) << f.label;
            end = uint16_t(f.offset + f.width);
        }
        EXPECT_EQ(end, c.table->record_length);
    }
}

TEST(Dictionary, TableDescriptors) {
    struct Case {
        TableDescriptor *table;
        const char *name;  // disk name, or null for TextFileName
        uint16_t name_length;
        uint8_t keys, memos;
        uint16_t record_length;
        uint8_t *record;
        const char *driver;
        const char *label;
        const char *prefix;
    } cases[] = {
        {&LINKARY, "LINKARY", 7, 4, 1, 215, LinkaryRecord.data(), "VORLEX", "LINKARY", "URL"},
        {&CATEGORIES, "CATEGORIES", 10, 1, 0, 15, CategoriesRecord.data(), "VORLEX", "CATEGORIES", "CAT"},
        {&TEXTFILE, nullptr, 255, 0, 0, 512, TextFileRecord.data(), "ASCII", "TEXTFILE", "ASC"},
    };
    auto bindings = table_bindings();
    ASSERT_EQ(bindings.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const TableDescriptor &t = *c.table;
        SCOPED_TRACE(c.label);
        if (c.name)
            EXPECT_EQ(std::string(t.name, t.name_length), c.name);
        else
            EXPECT_EQ(t.name, TextFileName.data());
        EXPECT_EQ(t.name_length, c.name_length);
        EXPECT_EQ(t.attributes, 0x14);
        EXPECT_EQ(t.key_count, c.keys);
        EXPECT_EQ(t.memo_count, c.memos);
        EXPECT_EQ(t.record_length, c.record_length);
        EXPECT_EQ(t.record, c.record);
        EXPECT_EQ(t.dispatch, nullptr) << "bound by the loader";
        EXPECT_EQ(t.driver_object, nullptr);
        EXPECT_EQ(t.options, nullptr);
        EXPECT_EQ(t.owner, nullptr);
        EXPECT_EQ(t.reserved, 0);
        EXPECT_EQ(bindings[i].table, c.table);
        EXPECT_STREQ(bindings[i].driver, c.driver);
        EXPECT_STREQ(bindings[i].label, c.label);
        EXPECT_STREQ(bindings[i].prefix, c.prefix);
    }
}

TEST(Dictionary, Keys) {
    struct Case {
        const TableDescriptor *table;
        size_t index;
        const char *label;
        uint16_t flags;
        std::vector<int16_t> components;
    } cases[] = {
        {&LINKARY, 0, "URL:K_LOCATION", 0x06, {1}},
        {&LINKARY, 1, "URL:K_CATEGORY", 0x05, {3, 1}},
        {&LINKARY, 2, "URL:K_RATING", 0x05, {4, 1}},
        {&LINKARY, 3, "URL:K_KEYWORD", 0x05, {5, 1}},
        {&CATEGORIES, 0, "CAT:K_CATEGORY", 0x06, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const KeyDescriptor &k = *c.table->keys[c.index];
        EXPECT_EQ(std::string(k.label, k.label_length), c.label);
        EXPECT_EQ(std::strlen(k.label), k.label_length);
        EXPECT_EQ(k.external_name, nullptr);
        EXPECT_EQ(k.external_name_length, 0);
        EXPECT_EQ(k.flags, c.flags);
        EXPECT_EQ(std::vector<int16_t>(k.components, k.components + k.component_count), c.components);
        EXPECT_EQ(k.table, c.table);
        EXPECT_EQ(k.driver_key, nullptr);
    }
    EXPECT_EQ(&url::K_LOCATION, LINKARY.keys[0]);
    EXPECT_EQ(&cat::K_CATEGORY, CATEGORIES.keys[0]);
}

TEST(Dictionary, MemoAndBuffersAtStart) {
    const MemoDescriptor &m = *LINKARY.memos[0];
    EXPECT_EQ(&m, &url::SITEINFO);
    EXPECT_EQ(std::string(m.label, m.label_length), "URL:SITEINFO");
    EXPECT_EQ(m.size, 500);
    EXPECT_EQ(m.flags, 0);
    ASSERT_NE(m.buffer, nullptr);
    EXPECT_EQ(siteinfo_buffer().data(), m.buffer);
    EXPECT_EQ(std::string(m.buffer, 500), std::string(500, ' '));

    // Blank strings, zero rating; blank names; zero counters and codes.
    std::string blank_linkary(215, ' ');
    blank_linkary[203] = blank_linkary[204] = '\0';
    EXPECT_EQ(std::string(LinkaryRecord.begin(), LinkaryRecord.end()), blank_linkary);
    EXPECT_EQ(std::string(CategoriesRecord.begin(), CategoriesRecord.end()), std::string(15, ' '));
    EXPECT_EQ(std::string(TextFileRecord.begin(), TextFileRecord.end()), std::string(512, ' '));
    EXPECT_EQ(std::string(TextFileName.begin(), TextFileName.end()), std::string(255, ' '));
    EXPECT_EQ(StartupDirectory.size(), 128u);
    for (int32_t g : {PendingRequest, LastResponse, LinkaryUseCount, CategoriesUseCount, TextFileUseCount})
        EXPECT_EQ(g, 0);
    EXPECT_EQ(req::Insert, 1);
    EXPECT_EQ(req::Change, 2);
    EXPECT_EQ(req::Delete, 3);
    EXPECT_EQ(req::Select, 4);
    EXPECT_EQ(resp::Completed, 1);
    EXPECT_EQ(resp::Cancelled, 2);
}

TEST(Dictionary, RatingIsPackedDecimal) {
    struct Case {
        int32_t value;
        uint8_t b0, b1;
    } cases[] = {{0, 0x00, 0x00}, {7, 0x00, 0x07}, {42, 0x00, 0x42}, {99, 0x00, 0x99}, {-5, 0xF0, 0x05}};
    for (const Case &c : cases) {
        std::array<uint8_t, 215> record{};
        put_decimal(record, url::RATING, c.value);
        EXPECT_EQ(record[203], c.b0) << c.value;
        EXPECT_EQ(record[204], c.b1) << c.value;
        EXPECT_EQ(get_decimal(record, url::RATING), c.value);
        EXPECT_EQ(record[202], 0);
        EXPECT_EQ(record[205], 0);
    }
}

TEST(Dictionary, TextsAreCutAtCharacterBoundaries) {
    struct Case {
        std::string text;
        size_t n;
        std::string expected;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 4, "abc"},
        {"ab\xC3\xA9z", 3, "ab"},              // é would be split
        {"ab\xC3\xA9z", 4, "ab\xC3\xA9"},
        {"a\xE2\x82\xAC", 2, "a"},             // €: 3 bytes
        {"a\xE2\x82\xAC", 3, "a"},
        {"a\xF0\x9F\x98\x80!", 4, "a"},        // 4-byte character
        {"a\xF0\x9F\x98\x80!", 5, "a\xF0\x9F\x98\x80"},
        {"caf\xE9 au lait", 4, "caf\xE9"},     // Windows-1252: every byte is a character
        {"\xE9\xE9\xE9\xE9", 2, "\xE9\xE9"},
        {"x\x80\x80\x80\x80y", 3, "x\x80\x80"}, // stray continuation bytes: cut where asked
    };
    for (const Case &c : cases)
        EXPECT_EQ(cut_to(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(Dictionary, StoreAndLoadALinkaryRecord) {
    LinkRecord link{std::string(130, 'L'), "A description", "News", "http",
                    "Some information about the site", 12};
    std::array<uint8_t, 215> record;
    record.fill('x');
    std::array<char, 500> memo;
    memo.fill('x');
    store(link, record, memo);
    EXPECT_EQ(get_string(record, url::LOCATION), std::string(128, 'L'));  // cut to the field
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&record[188]), 15), "News           ");
    LinkRecord back = load(record, memo);
    link.location.resize(128);
    EXPECT_EQ(back, link);

    clear_linkary(record, memo);
    EXPECT_EQ(load(record, memo), LinkRecord{});
}

TEST(Dictionary, TextVariables) {
    std::array<char, 8> name;
    put_text(name, "bookmarks.html");
    EXPECT_EQ(std::string(name.begin(), name.end()), "bookmark");
    put_text(name, "a.txt");
    EXPECT_EQ(std::string(name.begin(), name.end()), "a.txt   ");
    EXPECT_EQ(get_text(name), "a.txt");
}

} // namespace
} // namespace linkary
