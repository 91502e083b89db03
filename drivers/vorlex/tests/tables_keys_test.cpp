// Keys through the dispatch entry: optional keys, duplicates and their undo, deferred mode and
// build marks, BUILD, indexes, dynamic indexes, lookups and would-duplicate.
#include "tables_fixture.h"

#include "keys.h"
#include "vorlex_driver.h"

#include "nxrun/faulty_fs.h"

#include <gtest/gtest.h>

namespace vrx::test {
namespace {

using linkary::kCategory;
using linkary::kKeyword;
using linkary::kLocation;

// Four text fields A..D of 4 bytes; keys: 0 on A unique, 1 on B with duplicates, 2 on C unique,
// 3 on D unique; key 4 an index over B (not kept up to date); key 5 a dynamic index.
std::unique_ptr<Declaration> four_keys(const std::string &name) {
    return std::make_unique<Declaration>(
        name, 16,
        std::vector<FieldDecl>{{"F:A", NX_FL_STRING, 0, 4, 0, "@s4", {}},
                               {"F:B", NX_FL_STRING, 4, 4, 0, "@s4", {}},
                               {"F:C", NX_FL_STRING, 8, 4, 0, "@s4", {}},
                               {"F:D", NX_FL_STRING, 12, 4, 0, "@s4", {}}},
        std::vector<KeyDecl>{{"F:KA", 0x00, {1}},
                             {"F:KB", 0x01, {2}},
                             {"F:KC", 0x00, {3}},
                             {"F:KD", 0x00, {4}},
                             {"F:IB", 0x0021, {-2, 1}},
                             {"F:DYN", NX_KEY_DYNAMIC, {}}});
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        t = four_keys(dir.file("KEYS"));
        t->call(NX_OP_CREATE);
        ASSERT_EQ(t->error(), 0);
        t->open(0x12);
        ASSERT_EQ(t->error(), 0);
    }
    VrxTable &vt() { return *static_cast<VrxTable *>(t->td()->driver_object); }
    void fill(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
        t->put(0, 4, a);
        t->put(4, 4, b);
        t->put(8, 4, c);
        t->put(12, 4, d);
    }
    int add(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
            uint16_t code = NX_OP_ADD) {
        fill(a, b, c, d);
        t->call(code);
        return t->error();
    }
    // Field A of every record in the order of key k.
    std::vector<std::string> order(size_t k, uint16_t code = NX_OP_NEXT) {
        std::vector<std::string> out;
        t->with_key(NX_OP_SET_KEY, k);
        for (t->call(code); t->error() == 0; t->call(code))
            out.push_back(t->get(0, 4));
        return out;
    }
    KeyCounter counter(size_t k) { return read_key_counter(vt(), vt().keys[k]); }
    int32_t entries(size_t k) { return t->with_key(NX_OP_RECORDS_KEY, k); }
    int32_t change_counter() { return vt().vf().header().change_counter(); }

    ScratchDir dir;
    std::unique_ptr<Declaration> t;
};

using Strings = std::vector<std::string>;

TEST_F(Keys, DuplicateInTheThirdKeyUndoesTheFirstTwo) {
    ASSERT_EQ(add("a1", "b1", "c1", "d1"), 0); // record 2
    EXPECT_EQ(add("a2", "b2", "c1", "d2"), 40); // takes number 3, refused at key 2
    EXPECT_EQ(t->call(NX_OP_RECORDS), 1);
    for (size_t k : {0, 1, 2, 3})
        EXPECT_EQ(entries(k), 1) << k;
    EXPECT_EQ(order(0), Strings{"a1"});
    EXPECT_EQ(order(1), Strings{"a1"});
    EXPECT_EQ(add("a3", "b3", "c3", "d3"), 0);
    EXPECT_EQ(t->call(NX_OP_POINTER), 4); // number 3 is not reused
}

// A duplicate in the first key changes nothing, so it writes and flushes nothing; the number it
// was given is still not reused.
TEST_F(Keys, RefusedAdditionWritesNothing) {
    ASSERT_EQ(add("a1", "b1", "c1", "d1"), 0); // record 2
    nx::os::FaultyFileSystem counting(nx::os::posix());
    nx::os::ScopedFileSystem installed(counting);
    const int32_t before = change_counter();
    EXPECT_EQ(add("a1", "b2", "c2", "d2"), 40); // takes number 3
    EXPECT_EQ(counting.writes(), 0u);
    EXPECT_EQ(counting.flushes(), 0u);
    EXPECT_EQ(change_counter(), before);
    EXPECT_EQ(add("a3", "b3", "c3", "d3"), 0);
    EXPECT_EQ(t->call(NX_OP_POINTER), 4);
    EXPECT_GT(counting.flushes(), 0u);
}

TEST_F(Keys, PutThatWouldDuplicateChangesNothing) {
    ASSERT_EQ(add("a1", "b1", "c1", "d1"), 0);
    ASSERT_EQ(add("a2", "b2", "c2", "d2"), 0);
    fill("a9", "b9", "c9", "d1"); // the record in the buffer is the second one
    t->call(NX_OP_PUT);
    EXPECT_EQ(t->error(), 40);
    EXPECT_EQ(order(0), (Strings{"a1", "a2"}));
    EXPECT_EQ(order(1), (Strings{"a1", "a2"}));
    EXPECT_EQ(order(2), (Strings{"a1", "a2"}));
    t->put(0, 4, "a2");
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->get(8, 4), "c2");
}

TEST_F(Keys, AppendDefersEveryKeyAndBuildCompletesIt) {
    ASSERT_EQ(add("a1", "b1", "c1", "d1"), 0); // 2
    for (const char *a : {"a5", "a3", "a4"})
        ASSERT_EQ(add(a, "bx", std::string("c") + a, std::string("d") + a, NX_OP_APPEND), 0); // 3, 4, 5
    EXPECT_EQ(t->call(NX_OP_RECORDS), 4);
    for (size_t k : {0, 1, 2, 3}) {
        EXPECT_EQ(entries(k), 1) << k;
        EXPECT_EQ(counter(k).mark, 3u) << k;
    }
    t->with_key(NX_OP_BUILD_KEY, 0);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(entries(0), 4);
    EXPECT_EQ(counter(0).mark, 0u);
    EXPECT_EQ(order(0), (Strings{"a1", "a3", "a4", "a5"}));
    EXPECT_EQ(counter(1).mark, 3u); // the others still wait

    // BUILD of a complete key does nothing, not even a commit.
    const int32_t before = change_counter();
    t->with_key(NX_OP_BUILD_KEY, 0);
    EXPECT_EQ(t->error(), 0);
    EXPECT_EQ(change_counter(), before);

    t->call(NX_OP_BUILD_FILE);
    ASSERT_EQ(t->error(), 0);
    for (size_t k : {1, 2, 3}) {
        EXPECT_EQ(entries(k), 4) << k;
        EXPECT_EQ(counter(k).mark, 0u) << k;
    }
    EXPECT_EQ(order(1), (Strings{"a1", "a5", "a3", "a4"})); // duplicates by record number
}

TEST_F(Keys, BuildOfAClosedTableOpensItForTheDuration) {
    ASSERT_EQ(add("a1", "b1", "c1", "d1", NX_OP_APPEND), 0);
    ASSERT_EQ(add("a2", "b2", "c2", "d2", NX_OP_APPEND), 0);
    t->call(NX_OP_CLOSE);
    t->call(NX_OP_BUILD_FILE);
    ASSERT_EQ(t->error(), 0);
    t->with_key(NX_OP_BUILD_KEY, 4);
    ASSERT_EQ(t->error(), 0);
    t->open(0x12);
    ASSERT_EQ(t->error(), 0);
    for (size_t k : {0, 1, 2, 3, 4}) {
        EXPECT_EQ(entries(k), 2) << k;
        EXPECT_EQ(counter(k).mark, 0u) << k;
    }
    // On an open table BUILD needs exclusive access.
    t->call(NX_OP_CLOSE);
    t->open(0x42);
    t->call(NX_OP_BUILD_FILE);
    EXPECT_EQ(t->error(), 63);
}

TEST_F(Keys, BuildLeavesDuplicatesOutAndKeepsTheirMark) {
    ASSERT_EQ(add("a1", "b1", "c1", "d1"), 0);                 // 2
    ASSERT_EQ(add("a2", "b2", "c2", "d2", NX_OP_APPEND), 0);   // 3
    ASSERT_EQ(add("a1", "b3", "c3", "d3", NX_OP_APPEND), 0);   // 4: duplicates a1
    ASSERT_EQ(add("a4", "b4", "c4", "d4", NX_OP_APPEND), 0);   // 5
    t->with_key(NX_OP_BUILD_KEY, 0);
    EXPECT_EQ(t->error(), 40);
    EXPECT_EQ(entries(0), 3);
    EXPECT_EQ(counter(0).mark, 4u);
    EXPECT_EQ(order(0), (Strings{"a1", "a2", "a4"}));
}

TEST_F(Keys, AnIndexIsBuiltOnRequestOnly) {
    ASSERT_EQ(add("a1", "b1", "c1", "d1"), 0);
    ASSERT_EQ(add("a2", "b2", "c2", "d2"), 0);
    EXPECT_EQ(entries(4), 0);
    EXPECT_EQ(counter(4).mark, 2u);
    t->call(NX_OP_BUILD_FILE); // BUILD(file) leaves indexes alone
    EXPECT_EQ(entries(4), 0);
    t->with_key(NX_OP_BUILD_KEY, 4);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(order(4), (Strings{"a2", "a1"})); // B descending
    // A change makes the index stale again from that record on; BUILD brings it back.
    t->put(0, 4, "a1");
    t->with_key(NX_OP_GET_KEY, 0);
    t->put(4, 4, "b9");
    t->call(NX_OP_PUT);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(counter(4).mark, 2u);
    t->with_key(NX_OP_BUILD_KEY, 4);
    EXPECT_EQ(order(4), (Strings{"a1", "a2"}));
    EXPECT_EQ(entries(4), 2);
}

TEST_F(Keys, DynamicIndexTakesItsComponentsAtBuildTime) {
    ASSERT_EQ(add("a1", "bz", "c1", "d1"), 0);
    ASSERT_EQ(add("a2", "by", "c2", "d2"), 0);
    ASSERT_EQ(add("a3", "bz", "c3", "d3"), 0);
    t->call_string(NX_OP_BUILD_INDEX, " -f:b, +F:A", nx::kit::ArgWriter().key(t->key(5)));
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(order(5), (Strings{"a1", "a3", "a2"}));
    EXPECT_EQ(entries(5), 3);
    t->call_string(NX_OP_BUILD_INDEX, "D", nx::kit::ArgWriter().key(t->key(5))); // without the prefix
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(order(5, NX_OP_PREVIOUS), (Strings{"a3", "a2", "a1"}));
    std::string too_long = "F:A"; // 4,001 components of 4 bytes: no entry that long fits an item
    for (int i = 0; i < 4000; ++i)
        too_long += ",F:A";
    for (const std::string &bad : {std::string("F:A,NOPE"), std::string(""), std::string("F:A,"), too_long}) {
        t->call_string(NX_OP_BUILD_INDEX, bad, nx::kit::ArgWriter().key(t->key(5)));
        EXPECT_EQ(t->error(), 76) << bad.substr(0, 20);
    }
    EXPECT_EQ(order(5, NX_OP_PREVIOUS), (Strings{"a3", "a2", "a1"})); // a refused string changes nothing
    t->call_string(NX_OP_BUILD_INDEX, "F:A", nx::kit::ArgWriter().key(t->key(0)));
    EXPECT_EQ(t->error(), 76); // not a dynamic index
    // Additions do not reach a dynamic index; the file has no entries of it.
    ASSERT_EQ(add("a0", "b0", "c0", "d0"), 0);
    EXPECT_EQ(entries(5), 3);
}

TEST_F(Keys, DuplicateKeyAndDuplicateFile) {
    ASSERT_EQ(add("a1", "b1", "c1", "d1"), 0);
    ASSERT_EQ(add("a2", "b1", "c2", "d2"), 0);
    struct Case {
        const char *a, *b, *c, *d;
        int key0, key1, key2, file;
    } cases[] = {
        {"a9", "b9", "c9", "d9", 0, 0, 0, 0},
        {"a1", "b9", "c9", "d9", 1, 0, 0, 1},
        {"a9", "b1", "c9", "d9", 0, 0, 0, 0}, // key 1 allows duplicates
        {"a9", "b9", "c1", "d9", 0, 0, 1, 1},
        {"a2", "b9", "c2", "d2", 0, 0, 0, 0}, // the current record's own values
    };
    for (const Case &c : cases) {
        fill(c.a, c.b, c.c, c.d);
        EXPECT_EQ(t->with_key(NX_OP_DUPLICATE_KEY, 0), c.key0) << c.a << c.b << c.c;
        EXPECT_EQ(t->with_key(NX_OP_DUPLICATE_KEY, 1), c.key1) << c.a << c.b << c.c;
        EXPECT_EQ(t->with_key(NX_OP_DUPLICATE_KEY, 2), c.key2) << c.a << c.b << c.c;
        EXPECT_EQ(t->call(NX_OP_DUPLICATE_FILE), c.file) << c.a << c.b << c.c;
    }
}

// The catalogue's own keys.
class LinkaryKeys : public ::testing::Test {
protected:
    void SetUp() override {
        t = linkary::declare(dir.file("LINKARY"));
        t->call(NX_OP_CREATE);
        t->open();
        ASSERT_EQ(t->error(), 0);
    }
    int add(std::string_view location, std::string_view category, int rating) {
        t->put(kLocation, 128, location);
        t->put(linkary::kDescription, 60, "");
        t->put(kCategory, 15, category);
        linkary::put_rating(*t, rating);
        t->put(kKeyword, 10, "");
        t->set_memo(0, "");
        t->call(NX_OP_ADD);
        return t->error();
    }
    ScratchDir dir;
    std::unique_ptr<Declaration> t;
};

TEST_F(LinkaryKeys, BlankLocationsStayOutOfTheLocationKey) {
    ASSERT_EQ(add("", "news", 1), 0);
    ASSERT_EQ(add("", "news", 2), 0); // any number of them
    ASSERT_EQ(add("http://x/", "news", 3), 0);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 3);
    EXPECT_EQ(t->with_key(NX_OP_RECORDS_KEY, 0), 1);
    EXPECT_EQ(t->with_key(NX_OP_RECORDS_KEY, 1), 3);
    t->with_key(NX_OP_SET_KEY, 0);
    t->call(NX_OP_NEXT);
    EXPECT_EQ(t->get(kLocation, 128), "http://x/");
    t->call(NX_OP_NEXT);
    EXPECT_EQ(t->error(), 33);
    // A blank buffer never "duplicates" the optional key.
    t->put(kLocation, 128, "");
    EXPECT_EQ(t->with_key(NX_OP_DUPLICATE_KEY, 0), 0);
}

TEST_F(LinkaryKeys, RatingsOrderNumericallyThenByLocation) {
    const struct {
        const char *loc;
        int rating;
    } rows[] = {{"http://e/", 10}, {"http://d/", 9}, {"http://c/", 0}, {"http://b/", 99}, {"http://a/", 9}};
    for (const auto &r : rows)
        ASSERT_EQ(add(r.loc, "x", r.rating), 0);
    t->with_key(NX_OP_SET_KEY, 2);
    std::vector<std::string> got;
    for (t->call(NX_OP_NEXT); t->error() == 0; t->call(NX_OP_NEXT))
        got.push_back(t->get(kLocation, 128));
    EXPECT_EQ(got, (Strings{"http://c/", "http://a/", "http://d/", "http://e/", "http://b/"}));
}

TEST_F(LinkaryKeys, GetKeyOnADuplicateValueReadsTheLowestRecordNumber) {
    ASSERT_EQ(add("http://b/", "news", 1), 0); // 2
    ASSERT_EQ(add("http://a/", "news", 1), 0); // 3
    // K_CATEGORY is category + location: the lowest number among equal complete values is the
    // rule; with different locations the lookup needs the location as well.
    t->put(kCategory, 15, "news");
    t->put(kLocation, 128, "http://b/");
    t->with_key(NX_OP_GET_KEY, 1);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(t->call(NX_OP_POINTER), 2);
    t->put(kLocation, 128, "http://zz/");
    t->with_key(NX_OP_GET_KEY, 1);
    EXPECT_EQ(t->error(), 35);
}

// Keys that share a field encode it each in their own way: ascending, descending, ignoring case
// (a change of the record encodes a field once per direction and case, never once for all).
TEST(KeysSharingAField, EachKeepsItsOwnDirectionAndCase) {
    ScratchDir dir;
    auto t = std::make_unique<Declaration>(
        dir.file("SHARED"), 6,
        std::vector<FieldDecl>{{"S:A", NX_FL_STRING, 0, 4, 0, "@s4", {}}, {"S:N", NX_FL_STRING, 4, 2, 0, "@s2", {}}},
        std::vector<KeyDecl>{{"S:UP", NX_KEY_DUPLICATES, {1, 2}},
                             {"S:DOWN", NX_KEY_DUPLICATES, {-1, 2}},
                             {"S:NOCASE", NX_KEY_DUPLICATES | NX_KEY_NOCASE, {1, -2}}});
    t->call(NX_OP_CREATE);
    t->open(0x12);
    ASSERT_EQ(t->error(), 0);
    for (std::string_view a : {"b", "A", "a", "B"}) {
        t->put(0, 4, a);
        t->put(4, 2, "1");
        t->call(NX_OP_ADD);
        ASSERT_EQ(t->error(), 0);
    }
    auto order = [&](size_t k) {
        std::string out;
        t->with_key(NX_OP_SET_KEY, k);
        for (t->call(NX_OP_NEXT); t->error() == 0; t->call(NX_OP_NEXT))
            out += t->get(0, 1) + t->get(4, 1);
        return out;
    };
    EXPECT_EQ(order(0), "A1B1a1b1");
    EXPECT_EQ(order(1), "b1a1B1A1");
    EXPECT_EQ(order(2), "A1a1b1B1"); // case ignored: equal values by record number
    // A PUT moves the record in every key from where its old image put it.
    t->put(0, 4, "b");
    t->with_key(NX_OP_GET_KEY, 0);
    ASSERT_EQ(t->error(), 0);
    t->put(0, 4, "C");
    t->put(4, 2, "2");
    t->call(NX_OP_PUT);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(order(0), "A1B1C2a1");
    EXPECT_EQ(order(1), "a1C2B1A1");
    EXPECT_EQ(order(2), "A1a1B1C2");
    EXPECT_EQ(t->with_key(NX_OP_RECORDS_KEY, 2), 4);
}

TEST(KeyWithDuplicates, GetKeyGivesTheLowestRecordNumber) {
    ScratchDir dir;
    Declaration t(dir.file("DUPS"), 4, {{"D:V", NX_FL_STRING, 0, 4, 0, "@s4", {}}}, {{"D:K", 0x05, {1}}});
    t.call(NX_OP_CREATE);
    t.open();
    for (const char *v : {"bb", "aa", "BB", "bB"}) {
        t.put(0, 4, v);
        t.call(NX_OP_ADD);
        ASSERT_EQ(t.error(), 0);
    }
    t.put(0, 4, "Bb");
    t.with_key(NX_OP_GET_KEY, 0);
    ASSERT_EQ(t.error(), 0);
    EXPECT_EQ(t.call(NX_OP_POINTER), 2);
    EXPECT_EQ(t.get(0, 4), "bb");
}

} // namespace
} // namespace vrx::test
