// The four promises of the file layer that the browses and the category rename rely on.
#include "tables_fixture.h"

#include <gtest/gtest.h>

namespace vrx::test {
namespace {

// Field A (4 bytes) with a unique key 0, field B (4 bytes) with key 1 allowing duplicates.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        t = std::make_unique<Declaration>(
            dir.file("PROMISES"), 8,
            std::vector<FieldDecl>{{"P:A", NX_FL_STRING, 0, 4, 0, "@s4", {}}, {"P:B", NX_FL_STRING, 4, 4, 0, "@s4", {}}},
            std::vector<KeyDecl>{{"P:KA", 0x04, {1}}, {"P:KB", 0x05, {2}}});
        t->call(NX_OP_CREATE);
        t->open();
        ASSERT_EQ(t->error(), 0);
        for (auto [a, b] : {std::pair{"c", "x"}, {"a", "y"}, {"b", "x"}, {"d", "x"}}) {
            t->put(0, 4, a);
            t->put(4, 4, b);
            t->call(NX_OP_ADD);
            ASSERT_EQ(t->error(), 0);
        }
    }
    std::string a() const { return t->get(0, 4); }
    std::string read(uint16_t code) {
        t->call(code);
        return t->error() ? "#" + std::to_string(t->error()) : a();
    }
    ScratchDir dir;
    std::unique_ptr<Declaration> t;
};

TEST_F(FileLayer, APositionFindsItsRecordAfterTheKeyFieldWasEdited) {
    t->put(0, 4, "b");
    t->with_key(NX_OP_GET_KEY, 0);
    ASSERT_EQ(t->error(), 0);
    const std::string by_key = t->position_key(0);
    const std::string by_file = t->position();
    t->put(0, 4, "zzz"); // edited, not written
    t->put(4, 4, "q");
    t->call_string(NX_OP_REGET_KEY, by_key, nx::kit::ArgWriter().key(t->key(0)));
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(a(), "b");
    t->put(0, 4, "zzz");
    t->call_string(NX_OP_REGET, by_file);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(a(), "b");
}

TEST_F(FileLayer, ResetToAPositionReadsThatRecordFirstInEitherDirection) {
    // Key 1 order: x:c, x:b, x:d, y:a (equal values by record number).
    const std::vector<std::string> order = {"c", "b", "d", "a"};
    std::vector<std::string> positions;
    t->with_key(NX_OP_SET_KEY, 1);
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(read(NX_OP_NEXT), order[i]);
        positions.push_back(t->position_key(1));
    }
    for (size_t i = 0; i < order.size(); ++i) {
        t->call_string(NX_OP_RESET_KEY, positions[i], nx::kit::ArgWriter().key(t->key(1)));
        EXPECT_EQ(read(NX_OP_NEXT), order[i]);
        EXPECT_EQ(read(NX_OP_NEXT), i + 1 < order.size() ? order[i + 1] : "#33");
        t->call_string(NX_OP_RESET_KEY, positions[i], nx::kit::ArgWriter().key(t->key(1)));
        EXPECT_EQ(read(NX_OP_PREVIOUS), order[i]);
        EXPECT_EQ(read(NX_OP_PREVIOUS), i > 0 ? order[i - 1] : "#33");
        // The buffer's contents play no part in a reset.
        t->put(4, 4, "zz");
        t->call_string(NX_OP_RESET_KEY, positions[i], nx::kit::ArgWriter().key(t->key(1)));
        EXPECT_EQ(read(NX_OP_NEXT), order[i]);
    }
}

TEST_F(FileLayer, APositionFormedAfterANewKeyValueLandsAtThatValue) {
    // Change c's key value to "bb" and write it: its position then lies at "bb".
    t->put(0, 4, "c");
    t->with_key(NX_OP_GET_KEY, 0);
    t->put(0, 4, "bb");
    t->call(NX_OP_PUT);
    ASSERT_EQ(t->error(), 0);
    const std::string pos = t->position_key(0);
    t->call(NX_OP_SET_FILE); // elsewhere
    t->call_string(NX_OP_RESET_KEY, pos, nx::kit::ArgWriter().key(t->key(0)));
    EXPECT_EQ(read(NX_OP_NEXT), "bb");
    EXPECT_EQ(read(NX_OP_NEXT), "d");
    t->call_string(NX_OP_RESET_KEY, pos, nx::kit::ArgWriter().key(t->key(0)));
    EXPECT_EQ(read(NX_OP_PREVIOUS), "bb");
    EXPECT_EQ(read(NX_OP_PREVIOUS), "b");
    // The same after ADD.
    t->put(0, 4, "ab");
    t->put(4, 4, "y");
    t->call(NX_OP_ADD);
    const std::string added = t->position_key(0);
    t->call_string(NX_OP_RESET_KEY, added, nx::kit::ArgWriter().key(t->key(0)));
    EXPECT_EQ(read(NX_OP_NEXT), "ab");
    EXPECT_EQ(read(NX_OP_NEXT), "b");
}

TEST_F(FileLayer, RewritingTheKeyValueContinuesAfterTheOldPlace) {
    // The category rename: every record with B = "x" gets "w", reading in key 1 order.
    t->put(4, 4, "x");
    t->with_key(NX_OP_SET_KEY_KEY, 1);
    std::vector<std::string> renamed;
    for (t->call(NX_OP_NEXT); t->error() == 0 && t->get(4, 4) == "x"; t->call(NX_OP_NEXT)) {
        renamed.push_back(a());
        t->put(4, 4, "w");
        t->call(NX_OP_PUT);
        ASSERT_EQ(t->error(), 0);
    }
    EXPECT_EQ(renamed, (std::vector<std::string>{"c", "b", "d"}));
    EXPECT_EQ(a(), "a"); // the loop ended at the first other value
    t->put(4, 4, "x");
    EXPECT_EQ(t->with_key(NX_OP_DUPLICATE_KEY, 0), 0);
    t->with_key(NX_OP_SET_KEY, 1);
    std::vector<std::string> now;
    for (t->call(NX_OP_NEXT); t->error() == 0; t->call(NX_OP_NEXT))
        now.push_back(a() + t->get(4, 4));
    EXPECT_EQ(now, (std::vector<std::string>{"cw", "bw", "dw", "ay"}));
}

} // namespace
} // namespace vrx::test
