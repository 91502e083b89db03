// The VORLEX handlers through the dispatch entry, on real files.
#include "tables_fixture.h"

#include "vorlex_driver.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vrx::test {
namespace {

using linkary::kCategory;
using linkary::kKeyword;
using linkary::kLocation;

class Linkary : public ::testing::Test {
protected:
    void SetUp() override {
        t = linkary::declare(dir.file("LINKARY"));
        t->call(NX_OP_CREATE);
        ASSERT_EQ(t->error(), 0);
        t->open();
        ASSERT_EQ(t->error(), 0);
    }

    // Adds a record; answers the error.
    int add(std::string_view location, std::string_view category = "news", int rating = 1,
            std::string_view keyword = "kw", std::string_view memo = "") {
        t->put(kLocation, 128, location);
        t->put(linkary::kDescription, 60, "description");
        t->put(kCategory, 15, category);
        linkary::put_rating(*t, rating);
        t->put(kKeyword, 10, keyword);
        t->set_memo(0, memo);
        t->call(NX_OP_ADD);
        return t->error();
    }
    std::string location() const { return t->get(kLocation, 128); }

    // Reads the whole table in one direction from the current sequence.
    std::vector<std::string> walk(uint16_t code = NX_OP_NEXT) {
        std::vector<std::string> out;
        for (;;) {
            t->call(code);
            if (t->error())
                break;
            out.push_back(location());
        }
        EXPECT_EQ(t->error(), 33);
        return out;
    }

    ScratchDir dir;
    std::unique_ptr<Declaration> t;
};

TEST_F(Linkary, FirstRecordOfTheFirstTableIsNumberTwo) {
    ASSERT_EQ(add("http://a.example/"), 0);
    EXPECT_EQ(t->call(NX_OP_POINTER), 2);
    ASSERT_EQ(add("http://b.example/"), 0);
    EXPECT_EQ(t->call(NX_OP_POINTER), 3);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 2);
}

TEST_F(Linkary, KeyOrdersAndFileOrder) {
    ASSERT_EQ(add("http://c.example/", "sport", 5, "zeta"), 0);
    ASSERT_EQ(add("http://a.example/", "news", 9, "alpha"), 0);
    ASSERT_EQ(add("http://b.example/", "art", 1, "mid"), 0);

    t->call(NX_OP_SET_FILE);
    EXPECT_EQ(walk(), (std::vector<std::string>{"http://c.example/", "http://a.example/", "http://b.example/"}));
    struct Case {
        size_t key;
        std::vector<std::string> order;
    } cases[] = {
        {0, {"http://a.example/", "http://b.example/", "http://c.example/"}},
        {1, {"http://b.example/", "http://a.example/", "http://c.example/"}},
        {2, {"http://b.example/", "http://c.example/", "http://a.example/"}},
        {3, {"http://a.example/", "http://b.example/", "http://c.example/"}},
    };
    for (const Case &c : cases) {
        t->with_key(NX_OP_SET_KEY, c.key);
        EXPECT_EQ(walk(), c.order) << "key " << c.key;
        t->with_key(NX_OP_SET_KEY, c.key);
        std::vector<std::string> back(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(walk(NX_OP_PREVIOUS), back) << "key " << c.key;
        EXPECT_EQ(t->with_key(NX_OP_RECORDS_KEY, c.key), 3);
    }
}

TEST_F(Linkary, CaseInsensitiveDuplicateIsRefused) {
    ASSERT_EQ(add("http://A.example/"), 0);
    EXPECT_EQ(add("http://a.EXAMPLE/"), 40);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 1);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(t->with_key(NX_OP_RECORDS_KEY, k), 1) << k;
}

TEST_F(Linkary, MemoTextsComeBack) {
    const std::string memo = std::string(300, 'm') + "end";
    ASSERT_EQ(add("http://a.example/", "news", 1, "kw", memo), 0);
    t->set_memo(0, "");
    t->put(kLocation, 128, "http://a.example/");
    t->with_key(NX_OP_GET_KEY, 0);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(t->memo_text(0), memo);
    EXPECT_EQ(t->get(linkary::kDescription, 60), "description");
}

} // namespace
} // namespace vrx::test
