// The page tree: searches, splits, deletes, item handles and the cache rules.
#include "engine_fixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>

namespace vrx::test {
namespace {

class Tree : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.file("T.VRX");
    FileUse f;

    void SetUp() override
    {
        f = open_file(path);
        f->leave_read_mode();
    }
    void TearDown() override
    {
        if (f) {
            f->discard();
            f->end_operation();
        }
    }
    void put(const std::string &k, size_t size = 1) { f->insert(bytes(k), bytes(std::string(size, 'd'))); }
    void expect_clean_check()
    {
        ASSERT_EQ(f->end_operation(), 0);
        CheckReport r = check_file(*f.get());
        for (auto &p : r.problems)
            ADD_FAILURE() << p;
        f->end_operation();
        f->leave_read_mode();
    }
    std::vector<std::string> leaf_keys(Page &p)
    {
        std::vector<std::string> out;
        tree::for_each(p.root, [&](const Item &x) { out.push_back(str(x.key())); });
        return out;
    }
    static std::string key(int i)
    {
        char k[16];
        std::snprintf(k, sizeof k, "key%05d", i);
        return k;
    }
};

TEST_F(Tree, InsertCommitReopenReadBack)
{
    put_all(*f.get(), {{"beta", "2"}, {"alpha", "1"}, {"gamma", "3"}});
    f.reset();
    f = open_file(path);
    const Item *a = f->find(bytes("alpha"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(str(a->data()), "1");
    EXPECT_EQ(f->find(bytes("delta")), nullptr);
    EXPECT_EQ(f->find(bytes("alph")), nullptr);
    f->leave_read_mode();
    expect_clean_check();
}

TEST_F(Tree, NextAndPreviousAtTheEnds)
{
    put("b"), put("d"), put("f");
    struct Case {
        const char *from;
        const char *next, *previous; // "" for none
    };
    const std::vector<Case> cases = {
        {"", "b", ""}, {"a", "b", ""}, {"b", "d", ""}, {"c", "d", "b"}, {"f", "", "d"}, {"z", "", "f"}};
    for (const auto &c : cases) {
        const Item *n = f->next(bytes(c.from));
        EXPECT_EQ(n ? str(n->key()) : "", c.next) << "next of " << c.from;
        const Item *p = f->previous(bytes(c.from));
        EXPECT_EQ(p ? str(p->key()) : "", c.previous) << "previous of " << c.from;
    }
}

TEST_F(Tree, WalksEveryItemAcrossPagesInOrder)
{
    std::map<std::string, int> model;
    for (int i = 0; i < 3000; ++i) {
        const int n = i * 7919 % 3001;
        put(key(n), 20);
        model[key(n)] = n;
    }
    expect_clean_check();
    std::vector<std::string> forward, backward;
    for (const Item *x = f->next(Bytes{}); x; x = f->next(std::vector<uint8_t>(x->key().begin(), x->key().end())))
        forward.push_back(str(x->key()));
    for (const Item *x = f->previous(bytes("~")); x; x = f->previous(std::vector<uint8_t>(x->key().begin(), x->key().end())))
        backward.push_back(str(x->key()));
    std::vector<std::string> expected;
    for (auto &[k, v] : model)
        expected.push_back(k);
    EXPECT_EQ(forward, expected);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
}

TEST_F(Tree, UndecodedPagesAnswerLikeDecodedOnes)
{
    std::map<std::string, std::string> model;
    for (int i = 0; i < 3000; ++i) {
        model[key(i)] = std::string(static_cast<size_t>(i % 40), static_cast<char>('a' + i % 5));
        f->insert(bytes(key(i)), bytes(model[key(i)]));
    }
    expect_clean_check();
    f.reset();
    f = open_file(path); // every page is read afresh, for lookups and walks only
    // Walk passing the answer's own key back, then look every key up, then walk again once the
    // pages have been decoded by a change.
    for (int round = 0; round < 2; ++round) {
        auto it = model.begin();
        for (const Item *x = f->next(Bytes{}); x; x = f->next(x->key()), ++it) {
            ASSERT_NE(it, model.end());
            ASSERT_EQ(str(x->key()), it->first);
            ASSERT_EQ(str(x->data()), it->second);
        }
        EXPECT_EQ(it, model.end());
        for (auto &[k, v] : model) {
            const Item *x = f->find(bytes(k));
            ASSERT_NE(x, nullptr) << k;
            EXPECT_EQ(str(x->data()), v);
            EXPECT_EQ(f->find(x->key()), x); // the answer's own key finds it again
        }
        EXPECT_EQ(f->find(bytes("key0")), nullptr);
        EXPECT_EQ(f->find(bytes("key99999")), nullptr);
        f->leave_read_mode();
        ASSERT_TRUE(f->remove(bytes(key(1500 + round))));
        model.erase(key(1500 + round));
    }
}

TEST_F(Tree, SplitRulesBySizeAndCount)
{
    struct Case {
        const char *name;
        size_t size;         // total item size of every item
        int stays;           // this many items fit in one leaf
    };
    // 21 items: the 4096 rule applies once a page holds more than 20; 800-byte items: only the
    // 15094 rule (13 + 18 x 805 = 14503 fits, 19 items give 15308).
    const std::vector<Case> cases = {{"21 small items", 40, 21}, {"800-byte items", 800, 18}};
    for (const auto &c : cases) {
        f->discard();
        f->leave_read_mode();
        ASSERT_EQ(f->root_page()->level, 0) << c.name;
        int i = 0;
        for (; i < c.stays; ++i)
            put(key(i), c.size - 8);
        EXPECT_EQ(f->root_page()->level, 0) << c.name;
        EXPECT_LE(f->root_page()->estimate, c.size < 100 ? 4096u : 15094u) << c.name;
        for (; f->root_page()->level == 0 && i < 200; ++i)
            put(key(i), c.size - 8);
        if (c.size < 100)
            EXPECT_GT(13u + static_cast<unsigned>(i) * (c.size + 5) + 5, 4096u) << c.name;
        else
            EXPECT_EQ(i, c.stays + 1) << c.name;
    }
}

TEST_F(Tree, RootSplitKeepsItsNumberAndTheEmptyKeyLeads)
{
    put("seed");
    expect_clean_check();
    const int32_t root = f->header().root();
    ASSERT_GE(root, 0);
    int i = 0;
    while (f->root_page()->level == 0)
        put(key(i++), 500);
    Page *r = f->root_page();
    EXPECT_EQ(r->number, root);
    EXPECT_EQ(r->level, 1);
    EXPECT_EQ(tree::first(r->root)->key_len, 0);
    EXPECT_EQ(r->items(), 2u);
    expect_clean_check();
    EXPECT_EQ(f->header().root(), root);
}

TEST_F(Tree, SplitSendsTheTreeRootToTheSmallerHalf)
{
    // Replay the insertions on a plain item tree to know the shape at the moment of the split.
    auto run = [&](int count) {
        f->discard();
        f->leave_read_mode();
        Item *shadow = nullptr;
        std::vector<ItemPtr> keep;
        auto add_shadow = [&](const std::string &k) {
            keep.push_back(make_item(bytes(k), Bytes{}));
            tree::insert(shadow, keep.back().get());
        };
        add_shadow("");
        for (int i = 0; i < count; ++i) {
            const std::string k = key(i * 37 % 101);
            add_shadow(k);
            put(k, 800);
            if (f->root_page()->level) {
                const uint32_t l = tree::count(shadow->left), r = tree::count(shadow->right);
                Page *root = f->root_page();
                const Item *second = tree::successor(tree::first(root->root));
                Page *left = f->load_page(tree::first(root->root)->child);
                Page *right = f->load_page(second->child);
                const std::string t = str(shadow->key());
                if (l < r) {
                    EXPECT_EQ(left->items(), l + 1);
                    EXPECT_EQ(leaf_keys(*left).back(), t);
                } else {
                    EXPECT_EQ(right->items(), r + 1);
                    EXPECT_EQ(leaf_keys(*right).front(), t);
                }
                return;
            }
        }
        FAIL() << "no split";
    };
    for (int n : {19, 40})
        run(n);
}

TEST_F(Tree, DeletingFirstAndLastItemsOfALeaf)
{
    for (int i = 0; i < 200; ++i)
        put(key(i), 300);
    expect_clean_check();
    Page *root = f->root_page();
    ASSERT_EQ(root->level, 1);
    // The second leaf: its first item is its index key.
    const Item *entry = tree::successor(tree::first(root->root));
    const int32_t leaf_no = entry->child;
    std::vector<std::string> keys = leaf_keys(*f->load_page(leaf_no));
    ASSERT_GE(keys.size(), 3u);
    ASSERT_TRUE(f->remove(bytes(keys[0])));
    root = f->root_page();
    EXPECT_EQ(tree::exact(root->root, bytes(keys[0])), nullptr);
    EXPECT_NE(tree::exact(root->root, bytes(keys[1])), nullptr);
    expect_clean_check();

    // Empty the leaf: its index item goes and its slot is freed.
    const uint32_t pages_before = f->root_page()->items();
    for (size_t i = 1; i < keys.size(); ++i)
        ASSERT_TRUE(f->remove(bytes(keys[i])));
    EXPECT_EQ(f->root_page()->items(), pages_before - 1);
    EXPECT_FALSE(f->remove(bytes(keys[1])));
    expect_clean_check();
    EXPECT_EQ(f->find(bytes(keys[2])), nullptr);
    EXPECT_NE(f->find(bytes(key(0))), nullptr);
}

// A run of removals in one operation empties whole leaves and index pages, and leaves index
// pages with a single child whose first key keeps changing: in ascending order that child's
// entry is rekeyed while it is its page's only one, in descending order pages empty from the end;
// a run from the front leaves index pages whose only entry is the empty key.
TEST_F(Tree, RemovingARunAcrossIndexPagesInOneOperation)
{
    auto long_key = [](int i) { return key(i) + std::string(52, 'k'); };
    struct Run {
        int first, count;
        bool ascending;
    };
    for (const Run run : {Run{1000, 2500, true}, Run{1000, 2500, false}, Run{0, 3000, true}}) {
        SCOPED_TRACE(std::to_string(run.first) + (run.ascending ? " ascending" : " descending"));
        for (int i = 0; i < 4000; ++i)
            put(long_key(i), 10);
        expect_clean_check();
        ASSERT_EQ(f->root_page()->level, 2);
        for (int j = 0; j < run.count; ++j)
            ASSERT_TRUE(f->remove(bytes(long_key(run.ascending ? run.first + j : run.first + run.count - 1 - j))));
        expect_clean_check();
        for (int i = 0; i < 4000; ++i) {
            const bool kept = i < run.first || i >= run.first + run.count;
            ASSERT_EQ(f->find(bytes(long_key(i))) != nullptr, kept) << i;
            if (kept) {
                ASSERT_TRUE(f->remove(bytes(long_key(i))));
            }
        }
        expect_clean_check();
    }
}

TEST_F(Tree, HandleDeleteKeepsOrDropsItsPage)
{
    for (int i = 0; i < 200; ++i)
        put(key(i), 300);
    expect_clean_check();
    Page *root = f->root_page();
    const Item *entry = tree::successor(tree::first(root->root));
    std::vector<std::string> keys = leaf_keys(*f->load_page(entry->child));

    ItemHandle h(*f.get());
    h.set(bytes(keys[1]));
    ASSERT_NE(h.locate(), nullptr);
    h.remove(); // a predecessor in the same page: still attached, now on it
    EXPECT_TRUE(h.attached());
    EXPECT_EQ(str(h.key()), keys[0]);
    h.remove(); // the first item of the page: detached on the previous key of the file
    EXPECT_FALSE(h.attached());
    const int before = std::stoi(keys[0].substr(3)) - 1;
    EXPECT_EQ(str(h.key()), key(before));
    EXPECT_EQ(f->find(bytes(keys[0])), nullptr);
    EXPECT_EQ(f->find(bytes(keys[1])), nullptr);
    expect_clean_check();
}

TEST_F(Tree, HandleInsertNearFollowsItsItems)
{
    put("a");
    ItemHandle h(*f.get());
    h.set(bytes("m000"));
    EXPECT_EQ(h.locate(), nullptr);
    EXPECT_TRUE(h.attached());
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) {
        char k[8];
        std::snprintf(k, sizeof k, "m%03d", i);
        h.insert_near(bytes(k), bytes(std::string(100, 'x')));
        EXPECT_EQ(str(h.key()), k);
        expected.push_back(k);
    }
    put("z");
    expect_clean_check();
    for (auto &k : expected)
        ASSERT_NE(f->find(bytes(k)), nullptr) << k;
    // A key that is not next to the handle still lands in the right place.
    h.set(bytes("m100"));
    h.locate();
    h.insert_near(bytes("b"), bytes("1"));
    expect_clean_check();
    EXPECT_NE(f->find(bytes("b")), nullptr);
}

TEST_F(Tree, HandleInsertIfAbsentWritesTheSameFileAsInsertions)
{
    // The same keys, in a shuffled order that splits pages all along, once inserted from the root
    // and once through a handle's insert_if_absent: the two files must come out byte for byte alike.
    std::vector<int> order(3000);
    for (int i = 0; i < 3000; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    const std::string other_path = dir.file("U.VRX");
    FileUse other = open_file(other_path);
    other->leave_read_mode();
    ItemHandle h(*other.get());
    for (int i : order) {
        put(key(i), 40); // 40 bytes of 'd', as below
        h.set(bytes(key(i)));
        ASSERT_TRUE(h.insert_if_absent(bytes(std::string(40, 'd')))) << key(i);
        EXPECT_EQ(str(h.key()), key(i));
    }
    // A key that is there already: refused, nothing changes.
    h.set(bytes(key(17)));
    EXPECT_FALSE(h.insert_if_absent(bytes("other")));
    EXPECT_EQ(str(other->find(bytes(key(17)))->data()), std::string(40, 'd'));
    ASSERT_EQ(f->end_operation(), 0);
    ASSERT_EQ(other->end_operation(), 0);
    f.reset();
    h.set(Bytes{});
    other.reset();
    std::ifstream a(path, std::ios::binary), b(other_path, std::ios::binary);
    const std::string bytes_a{std::istreambuf_iterator<char>(a), {}}, bytes_b{std::istreambuf_iterator<char>(b), {}};
    EXPECT_GT(bytes_a.size(), 20000u);
    EXPECT_TRUE(bytes_a == bytes_b) << "the files differ";
    f = open_file(path);
}

TEST_F(Tree, RewriteDataInPlace)
{
    put("counter", 8);
    EXPECT_TRUE(f->rewrite_data(bytes("counter"), bytes("12345678")));
    EXPECT_FALSE(f->rewrite_data(bytes("counter"), bytes("short")));
    EXPECT_FALSE(f->rewrite_data(bytes("absent"), bytes("12345678")));
    expect_clean_check();
    EXPECT_EQ(str(f->find(bytes("counter"))->data()), "12345678");
}

TEST_F(Tree, AWalkSeesChangesMadeBetweenItsSteps)
{
    // A walk over pages read afresh goes on inside the leaf it read; a change to that leaf between
    // two steps (in place, an insertion, a removal) must show in the next step. The items fill
    // several leaves below the root.
    const std::string fresh(200, 'n'), old(200, 'd');
    struct Case {
        const char *name;
        std::function<void(VrxFile &)> change;
        std::string next_key, next_data;
    };
    const std::vector<Case> cases = {
        {"data rewritten in place", [&](VrxFile &v) { v.rewrite_data(bytes(key(102)), bytes(fresh)); }, key(102), fresh},
        {"an item inserted", [&](VrxFile &v) { v.insert(bytes(key(101)), bytes(fresh)); }, key(101), fresh},
        {"the next item removed", [](VrxFile &v) { v.remove(bytes(key(102))); }, key(104), old},
    };
    for (const Case &c : cases) {
        f.reset();
        std::filesystem::remove(path);
        f = open_file(path);
        f->leave_read_mode();
        for (int i = 0; i < 200; i += 2)
            put(key(i), 200);
        ASSERT_EQ(f->end_operation(), 0);
        f.reset();
        f = open_file(path);
        const Item *x = f->next(bytes(key(97)));
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(str(x->key()), key(98));
        x = f->next(x->key());
        ASSERT_EQ(str(x->key()), key(100));
        const std::vector<uint8_t> at(x->key().begin(), x->key().end());
        f->leave_read_mode();
        c.change(*f.get());
        x = f->next(at);
        ASSERT_NE(x, nullptr) << c.name;
        EXPECT_EQ(str(x->key()), c.next_key) << c.name;
        EXPECT_EQ(str(x->data()), c.next_data) << c.name;
    }
}

TEST(TreeDeathTest, BrokenInvariantsStopTheProgram)
{
    ScratchDir dir;
    FileUse f = open_file(dir.file("D.VRX"));
    f->leave_read_mode();
    f->insert(bytes("abc"), bytes("1"));
    EXPECT_DEATH(f->insert(bytes("abc"), bytes("2")), "Internal error : vrxbt line 656");
    EXPECT_DEATH(f->insert(bytes("ab"), bytes("2")), "Internal error : vrxbt line 656");
    EXPECT_DEATH(f->insert(bytes("k"), bytes(std::string(15080, 'x'))), "Internal error : vrxbt line 774");
    f->end_operation();
    f->enter_read_mode();
    EXPECT_DEATH(f->insert(bytes("x"), bytes("1")), "Internal error : vrxbt line 1159");
    EXPECT_DEATH(f->remove(bytes("abc")), "Internal error : vrxbt line 1168");
    ItemHandle h(*f.get());
    EXPECT_DEATH(h.insert_near(bytes("x"), bytes("1")), "Internal error : vrxbt line 214");
    EXPECT_DEATH(h.remove(), "Internal error : vrxbt line 316");
    f->end_operation();
}

// The trimming rules, on pages whose stamps the test sets.
TEST_F(Tree, CacheTrimming)
{
    struct Case {
        const char *name;
        int clean;
        bool idle;      // the least recently used page has been idle long
        int remaining;
    };
    const std::vector<Case> cases = {
        {"19 clean pages: nothing happens", 19, true, 19},
        {"20 clean, LRU busy: kept", 20, false, 20},
        {"20 clean, LRU idle: evicted down to 19", 20, true, 19},
        {"100 clean, all busy: the LRU goes unconditionally", 100, false, 99},
    };
    for (const auto &c : cases) {
        f->discard_all();
        for (int i = 0; i < c.clean; ++i) {
            Page &p = f->make_page(-1000 - i);
            p.loaded = true;
        }
        ASSERT_EQ(f->clean_page_count(), static_cast<uint32_t>(c.clean)) << c.name;
        // Every page was used often and lately, except that an idle LRU was used long ago.
        const uint32_t now = f->clock();
        Page *lru = f->cached(-1000);
        for (int i = 0; i < c.clean; ++i) {
            Page *p = f->cached(-1000 - i);
            p->created = 0;
            p->last_use = now;
        }
        lru->last_use = c.idle ? 0 : now;
        f->trim_cache();
        EXPECT_EQ(f->clean_page_count(), static_cast<uint32_t>(c.remaining)) << c.name;
    }
    f->discard_all();
}

TEST_F(Tree, CacheStaysBoundedOverLargeReads)
{
    for (int i = 0; i < 4000; ++i)
        put(key(i), 200);
    expect_clean_check();
    EXPECT_EQ(f->dirty_page_count(), 0u);
    f->enter_read_mode();
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 4000; i += 7) {
            ASSERT_NE(f->find(bytes(key(i))), nullptr);
            ASSERT_LE(f->clean_page_count(), 100u);
        }
    f->end_operation();
    f->leave_read_mode();
}

TEST_F(Tree, OwnCommitsReplaceTheBufferedImagesOfTheirPages)
{
    for (int i = 0; i < 4000; ++i)
        put(key(i), 200);
    expect_clean_check();
    // Read everything once, so that every page's image sits in the slot buffer.
    f->enter_read_mode();
    for (int i = 0; i < 4000; ++i)
        ASSERT_NE(f->find(bytes(key(i))), nullptr);
    f->end_operation();
    f->leave_read_mode();
    for (int i = 0; i < 4000; i += 400)
        ASSERT_TRUE(f->rewrite_data(bytes(key(i)), bytes(std::string(200, 'n'))));
    ASSERT_EQ(f->remove(bytes(key(1234))), true);
    ASSERT_EQ(f->end_operation(), 0);
    // Reading the rest pushes the changed pages out of the page cache: they come back through the
    // buffer, which must hold what was written, not what was read before.
    f->enter_read_mode();
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 4000; ++i) {
            const Item *x = f->find(bytes(key(i)));
            if (i == 1234) {
                EXPECT_EQ(x, nullptr);
                continue;
            }
            ASSERT_NE(x, nullptr) << key(i);
            EXPECT_EQ(x->data()[0], i % 400 == 0 ? 'n' : 'd') << key(i);
        }
    f->end_operation();
    f->leave_read_mode();
}

TEST(SlotBuffer, KeepsOnlyWhatNoWriteTouched)
{
    auto image = [](size_t items) {
        auto p = std::make_shared<FlatPage>();
        p->bytes.assign(items * 10, 'x');
        return std::const_pointer_cast<const FlatPage>(p);
    };
    struct Case {
        const char *name;
        void (*act)(SlotBuffer &);
        std::vector<uint64_t> kept; // of the slots at 512 (256 bytes), 768 (512 bytes), 1280 (256 bytes)
    };
    const std::vector<Case> cases = {
        {"nothing written", [](SlotBuffer &) {}, {512, 768, 1280}},
        {"a write inside the middle slot", [](SlotBuffer &b) { b.forget(1024, 64); }, {512, 1280}},
        {"a write ending where a slot begins", [](SlotBuffer &b) { b.forget(448, 64); }, {512, 768, 1280}},
        {"a write over two slots", [](SlotBuffer &b) { b.forget(704, 128); }, {1280}},
        {"the header", [](SlotBuffer &b) { b.forget(0, 512); }, {512, 768, 1280}},
        {"the file cut inside the last slot", [](SlotBuffer &b) { b.cut(1344); }, {512, 768}},
        {"everything dropped", [](SlotBuffer &b) { b.clear(); }, {}},
    };
    for (const Case &c : cases) {
        SlotBuffer b(1 << 20);
        b.put(512, 256, image(1));
        b.put(768, 512, image(1));
        b.put(1280, 256, image(1));
        c.act(b);
        std::vector<uint64_t> kept;
        for (auto [at, size] : {std::pair<uint64_t, size_t>{512, 256}, {768, 512}, {1280, 256}})
            if (b.get(at, size))
                kept.push_back(at);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
    // A slot read at another size is another slot; when room is needed, an image not used since
    // the last sweep goes first.
    SlotBuffer b(3 * image(10)->footprint());
    b.put(512, 256, image(10));
    EXPECT_FALSE(b.get(512, 512));
    b.put(768, 256, image(10));
    b.put(1024, 256, image(10));
    ASSERT_TRUE(b.get(512, 256)); // now the most recently used
    b.put(1280, 256, image(10));
    EXPECT_TRUE(b.get(512, 256));
    EXPECT_FALSE(b.get(768, 256));
    EXPECT_LE(b.held_bytes(), 3 * image(10)->footprint());

    // An index page got once is answered from the front of the buffer: a write must still drop it.
    auto index_page = std::make_shared<FlatPage>();
    index_page->level = 1;
    SlotBuffer c(1 << 20);
    c.put(512, 256, index_page);
    ASSERT_TRUE(c.get(512, 256));
    c.forget(600, 64);
    EXPECT_FALSE(c.get(512, 256));
    c.put(512, 256, index_page);
    ASSERT_TRUE(c.get(512, 256));
    c.cut(700);
    EXPECT_FALSE(c.get(512, 256));
}

} // namespace
} // namespace vrx::test
