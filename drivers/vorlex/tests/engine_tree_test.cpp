// The page tree: splits, deletes, handles, searches and the cache rules.
#include "engine_fixture.h"

namespace vrx::test {
namespace {

class Tree : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.file("T.VRX");
};

TEST_F(Tree, InsertCommitReopenReadBack)
{
    {
        FileUse f = open_file(path);
        put_all(*f.get(), {{"beta", "2"}, {"alpha", "1"}, {"gamma", "3"}});
    }
    FileUse f = open_file(path);
    const Item *a = f->find(bytes("alpha"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(str(a->data()), "1");
    EXPECT_EQ(f->find(bytes("delta")), nullptr);
    const Item *n = f->next(bytes("alpha"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(str(n->key()), "beta");
    f->end_operation();
    EXPECT_TRUE(check_file(*f.get()).ok());
    f->end_operation();
}

} // namespace
} // namespace vrx::test
