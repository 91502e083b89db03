// The VORLEX handlers through the dispatch entry, on real files.
#include "tables_fixture.h"

#include "vorlex_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

namespace vrx::test {
namespace {

using linkary::kCategory;
using linkary::kKeyword;
using linkary::kLocation;

// Gives each test a scratch directory with a newly created, empty and opened table. A failed
// ASSERT in SetUp() makes gtest skip the test body, so the tests may take an open table for
// granted.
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
        // Every field and the memo are set before each ADD, so nothing left in the buffer by an
        // earlier read gets into the new record. The defaults repeat category, rating and keyword
        // from call to call. Only the location has to differ, since key 0 refuses a second one.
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

    // The same file under another name: a physical file of its own in this program, as another
    // station has (its own system handle, so its locks conflict with ours).
    std::unique_ptr<Declaration> other_station() {
        // The link needs the LINKARY.VRX that SetUp() created. It can be made once per test,
        // because create_symlink throws when STATION2.VRX exists. The declaration is handed back
        // unopened, and the caller opens it.
        std::filesystem::create_symlink(dir.file("LINKARY.VRX"), dir.file("STATION2.VRX"));
        return linkary::declare(dir.file("STATION2"));
    }

    // Reads the whole table in one direction from the current sequence.
    std::vector<std::string> walk(uint16_t code = NX_OP_NEXT) {
        // Stops at the first error and expects it to be 33, which the driver answers at either end
        // of the sequence. Another error fails the test, but the locations read so far are still
        // returned. Afterwards the position is at the end, so a second walk needs a new SET.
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

    // Declared before t on purpose: members are destroyed in reverse order, so the declaration
    // goes first and its directory still exists while that happens.
    ScratchDir dir;
    std::unique_ptr<Declaration> t;
};

TEST_F(Linkary, FirstRecordOfTheFirstTableIsNumberTwo) {
    ASSERT_EQ(add("http://a.example/"), 0);
    EXPECT_EQ(t->call(NX_OP_POINTER), 2);
    ASSERT_EQ(add("http://b.example/"), 0);
    EXPECT_EQ(t->call(NX_OP_POINTER), 3);
    // Record numbers are not counts: with two records in the table the newest one is number 3.
    EXPECT_EQ(t->call(NX_OP_RECORDS), 2);
}

TEST_F(Linkary, KeyOrdersAndFileOrder) {
    ASSERT_EQ(add("http://c.example/", "sport", 5, "zeta"), 0);
    ASSERT_EQ(add("http://a.example/", "news", 9, "alpha"), 0);
    ASSERT_EQ(add("http://b.example/", "art", 1, "mid"), 0);

    // File order is the order of the additions, c, a, b, whatever the keys say.
    t->call(NX_OP_SET_FILE);
    EXPECT_EQ(walk(), (std::vector<std::string>{"http://c.example/", "http://a.example/", "http://b.example/"}));
    // Key 0 is on the location, 1 on the category, 2 on the rating and 3 on the keyword. For key 1
    // the categories art, news, sport give b, a, c, and for key 2 the ratings 1, 5, 9 give b, c,
    // a.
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
        // The forward walk used up the sequence. SET_KEY has to be given again, so that the first
        // PREVIOUS answers the last entry of the key.
        t->with_key(NX_OP_SET_KEY, c.key);
        std::vector<std::string> back(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(walk(NX_OP_PREVIOUS), back) << "key " << c.key;
        EXPECT_EQ(t->with_key(NX_OP_RECORDS_KEY, c.key), 3);
    }
}

TEST_F(Linkary, CaseInsensitiveDuplicateIsRefused) {
    ASSERT_EQ(add("http://A.example/"), 0);
    // The two locations differ in case alone, and the unique key 0 takes them for the same value,
    // hence 40.
    EXPECT_EQ(add("http://a.EXAMPLE/"), 40);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 1);
    // The category, rating and keyword keys would accept the second record's repeated values. A
    // count of 2 in one of them would mean that the refused ADD had left entries behind.
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(t->with_key(NX_OP_RECORDS_KEY, k), 1) << k;
}

TEST_F(Linkary, MemoTextsComeBack) {
    // The memo is 303 characters long with a distinct tail, so a text cut short does not compare
    // equal.
    const std::string memo = std::string(300, 'm') + "end";
    ASSERT_EQ(add("http://a.example/", "news", 1, "kw", memo), 0);
    // Empties the memo buffer, so that the text compared below can only have come from the file.
    t->set_memo(0, "");
    t->put(kLocation, 128, "http://a.example/");
    t->with_key(NX_OP_GET_KEY, 0);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(t->memo_text(0), memo);
    EXPECT_EQ(t->get(linkary::kDescription, 60), "description");
}

// ---- Sequence modes ----------------------------------------------------------------------------
// Records (number: A, B): 2: c x, 3: a y, 4: b x. Key 0 on A (unique), key 1 on B (duplicates).
class Sequence : public ::testing::Test {
protected:
    // The record is 8 bytes: A at offset 0 and B at offset 4, 4 bytes each. Key components count
    // fields from 1, so {1} is A and {2} is B.
    void SetUp() override {
        t = std::make_unique<Declaration>(
            dir.file("SEQ"), 8,
            std::vector<FieldDecl>{{"S:A", NX_FL_STRING, 0, 4, 0, "@s4", {}}, {"S:B", NX_FL_STRING, 4, 4, 0, "@s4", {}}},
            std::vector<KeyDecl>{{"S:KA", 0x00, {1}}, {"S:KB", 0x01, {2}}});
        t->call(NX_OP_CREATE);
        t->open();
        ASSERT_EQ(t->error(), 0);
    }
    // The three records give three different orders: file order c, a, b, key 0 order a, b, c, and
    // key 1 order c, b, a. In key 1 the two x entries come first, record 2 before record 4, then
    // y. An expected string therefore shows which order was followed. A failed ASSERT leaves this
    // helper only, not the calling test.
    void add_three() {
        for (auto [a, b] : {std::pair{"c", "x"}, {"a", "y"}, {"b", "x"}}) {
            t->put(0, 4, a);
            t->put(4, 4, b);
            t->call(NX_OP_ADD);
            ASSERT_EQ(t->error(), 0);
        }
    }
    // Up to `n` reads: field A of each, or "#code" for the error that ended them.
    std::string reads(uint16_t code, int n = 4) {
        // The default of four reads is one more than add_three() stores, so a full pass also
        // records how it ended: "cab#33" is three records, then error 33.
        std::string out;
        for (int i = 0; i < n; ++i) {
            t->call(code);
            if (t->error()) {
                out += "#" + std::to_string(t->error());
                break;
            }
            out += t->get(0, 4);
        }
        return out;
    }
    ScratchDir dir;
    std::unique_ptr<Declaration> t;
};

TEST_F(Sequence, EveryModeInBothDirections) {
    add_three();
    // The expected strings follow from record numbers 2, 3, 4 for c, a, b. A pointer names where
    // both directions start: from 3, forwards reads a, b and backwards a, c. A key value that is
    // not there leaves the position between its neighbours: in key 0, "bb" gives c forwards and b,
    // a backwards. Among duplicates, forwards starts at the first and backwards at the last: x in
    // key 1 gives c, b, a one way and b, c the other.
    struct Case {
        const char *what;
        const char *a, *b; // buffer before positioning
        std::function<void(Declaration &)> set;
        const char *forwards, *backwards;
    } cases[] = {
        {"SET_FILE", "", "", [](Declaration &d) { d.call(NX_OP_SET_FILE); }, "cab#33", "bac#33"},
        {"SET_FILE_POINTER 3", "", "", [](Declaration &d) { d.with_pointer(NX_OP_SET_FILE_POINTER, 3); }, "ab#33", "ac#33"},
        {"SET_FILE_POINTER 0", "", "", [](Declaration &d) { d.with_pointer(NX_OP_SET_FILE_POINTER, 0); }, "cab#33", "bac#33"},
        {"SET_FILE_POINTER past the end", "", "", [](Declaration &d) { d.with_pointer(NX_OP_SET_FILE_POINTER, 99); },
         "#33", "bac#33"},
        {"SET_FILE_KEY b", "b", "", [](Declaration &d) { d.with_key(NX_OP_SET_FILE_KEY, 0); }, "b#33", "bac#33"},
        {"SET_FILE_KEY a", "a", "", [](Declaration &d) { d.with_key(NX_OP_SET_FILE_KEY, 0); }, "ab#33", "ac#33"},
        // "bb" leads to c (record 2), and file order goes on from there
        {"SET_FILE_KEY bb", "bb", "", [](Declaration &d) { d.with_key(NX_OP_SET_FILE_KEY, 0); }, "cab#33", "bac#33"},
        {"SET_KEY", "", "", [](Declaration &d) { d.with_key(NX_OP_SET_KEY, 0); }, "abc#33", "cba#33"},
        {"SET_KEY duplicates", "", "", [](Declaration &d) { d.with_key(NX_OP_SET_KEY, 1); }, "cba#33", "abc#33"},
        {"SET_KEY_KEY b", "b", "", [](Declaration &d) { d.with_key(NX_OP_SET_KEY_KEY, 0); }, "bc#33", "ba#33"},
        {"SET_KEY_KEY bb", "bb", "", [](Declaration &d) { d.with_key(NX_OP_SET_KEY_KEY, 0); }, "c#33", "ba#33"},
        {"SET_KEY_KEY x", "", "x", [](Declaration &d) { d.with_key(NX_OP_SET_KEY_KEY, 1); }, "cba#33", "bc#33"},
        {"SET_KEY_POINTER 4", "", "", [](Declaration &d) { d.with_key_pointer(NX_OP_SET_KEY_POINTER, 0, 4); }, "bc#33", "ba#33"},
        {"SET_KEY_POINTER 4 duplicates", "", "", [](Declaration &d) { d.with_key_pointer(NX_OP_SET_KEY_POINTER, 1, 4); },
         "ba#33", "bc#33"},
        {"SET_KEY_POINTER 0", "", "", [](Declaration &d) { d.with_key_pointer(NX_OP_SET_KEY_POINTER, 0, 0); }, "abc#33", "cba#33"},
        {"SET_KEY_POINTER missing", "", "", [](Declaration &d) { d.with_key_pointer(NX_OP_SET_KEY_POINTER, 0, 99); }, "#33", "#33"},
        {"SET_KEY_KEY_POINTER x 4", "", "x", [](Declaration &d) { d.with_key_pointer(NX_OP_SET_KEY_KEY_POINTER, 1, 4); },
         "ba#33", "bc#33"},
        {"SET_KEY_KEY_POINTER x 3", "", "x", [](Declaration &d) { d.with_key_pointer(NX_OP_SET_KEY_KEY_POINTER, 1, 3); },
         "ba#33", "c#33"}, // x:3 is no entry: the neighbours of where it would be
        {"RESET_FILE 3", "", "", [](Declaration &d) { d.call_string(NX_OP_RESET_FILE, std::string("\0\0\0\3", 4)); },
         "ab#33", "ac#33"},
    };
    for (const Case &c : cases) {
        // Each direction gets its own positioning, since the reads of the first run move the
        // sequence.
        for (bool forwards : {true, false}) {
            // The modes with a key value take it from the record buffer, so both fields must be
            // filled before c.set() runs. The reads of the previous round have left their own
            // record there.
            t->put(0, 4, c.a);
            t->put(4, 4, c.b);
            c.set(*t);
            ASSERT_EQ(t->error(), 0) << c.what;
            EXPECT_EQ(reads(forwards ? NX_OP_NEXT : NX_OP_PREVIOUS), forwards ? c.forwards : c.backwards)
                << c.what << (forwards ? " forwards" : " backwards");
        }
    }
}

TEST_F(Sequence, FileKeyContinuesInFileOrderAndKeyKeyInKeyOrder) {
    add_three();
    // SET_FILE_KEY on "a" reads a (record 3), then goes on by record number: b (4).
    t->put(0, 4, "a");
    t->with_key(NX_OP_SET_FILE_KEY, 0);
    EXPECT_EQ(reads(NX_OP_NEXT, 2), "ab");
    t->put(0, 4, "a");
    t->with_key(NX_OP_SET_KEY_KEY, 0);
    // c is record 2 and lies before a in the file. Going on from a, only key order can reach it.
    EXPECT_EQ(reads(NX_OP_NEXT, 3), "abc");
}

// With no records the sequence is at both ends at once, so EOF and BOF both answer 1.
TEST_F(Sequence, EmptyTable) {
    t->call(NX_OP_SET_FILE);
    t->call(NX_OP_NEXT);
    EXPECT_EQ(t->error(), 33);
    EXPECT_EQ(t->call(NX_OP_EOF), 1);
    EXPECT_EQ(t->call(NX_OP_BOF), 1);
}

TEST_F(Sequence, BeforeAnyPositioning) {
    add_three();
    // Without a SET there is no sequence to read from. EOF answers 1 and also sets error 33,
    // although three records exist.
    EXPECT_EQ(t->call(NX_OP_EOF), 1);
    EXPECT_EQ(t->error(), 33);
    t->call(NX_OP_NEXT);
    EXPECT_EQ(t->error(), 33);
}

TEST_F(Sequence, EofAndBofPeekWithoutMoving) {
    add_three();
    t->with_key(NX_OP_SET_KEY, 0);
    EXPECT_EQ(t->call(NX_OP_EOF), 0);
    EXPECT_EQ(reads(NX_OP_NEXT, 3), "abc");
    EXPECT_EQ(t->call(NX_OP_EOF), 1);
    EXPECT_EQ(t->call(NX_OP_BOF), 0);
    // The position rests on c, the record last read, and PREVIOUS starts with the one before it:
    // b, then a.
    EXPECT_EQ(reads(NX_OP_PREVIOUS, 2), "ba");
    EXPECT_EQ(t->call(NX_OP_BOF), 1);
    EXPECT_EQ(reads(NX_OP_NEXT, 1), "b"); // peeking moved nothing
}

TEST_F(Sequence, SkipMovesWithoutReading) {
    for (auto [a, b] : {std::pair{"p", "x"}, {"q", "x"}}) {
        t->put(0, 4, a);
        t->put(4, 4, b);
        t->call(NX_OP_ADD);
    }
    t->call(NX_OP_SET_FILE);
    t->put(0, 4, "buf");
    // SKIP stops at the last record when fewer are left than asked for. The position then rests on
    // q, so NEXT finds nothing and PREVIOUS answers p. The buffer still holds "buf" because no
    // record was read into it.
    EXPECT_EQ(t->call(NX_OP_SKIP, nx::kit::ArgWriter().u32(3)), 0);
    EXPECT_EQ(t->error(), 0); // three asked, two there: still no error
    EXPECT_EQ(t->get(0, 4), "buf");
    EXPECT_EQ(reads(NX_OP_NEXT), "#33");
    EXPECT_EQ(reads(NX_OP_PREVIOUS, 1), "p");
    t->call(NX_OP_SET_FILE);
    // The count travels as an unsigned 32-bit argument, and -1 cast to that type means one step
    // backwards. After SET_FILE that step passes q, the last record.
    t->call(NX_OP_SKIP, nx::kit::ArgWriter().u32(uint32_t(-1)));
    EXPECT_EQ(reads(NX_OP_PREVIOUS, 1), "p"); // skipped q backwards
}

TEST_F(Sequence, SkipAfterSetKeyPointerStepsPastThatRecord) {
    add_three();
    t->with_key_pointer(NX_OP_SET_KEY_POINTER, 0, 3); // record 3 is "a"
    // The record named by SET_KEY_POINTER has not been read yet, so it counts as the first step.
    // Skipping one passes a, and the reads go on with b and c.
    t->call(NX_OP_SKIP, nx::kit::ArgWriter().u32(1));
    EXPECT_EQ(reads(NX_OP_NEXT, 2), "bc");
}

TEST_F(Sequence, AnEntryWithoutItsRecordIsSkipped) {
    add_three();
    // Take record 3 ("a", first in key 0) out of the file behind the keys' back.
    auto &vt = *static_cast<VrxTable *>(t->td()->driver_object);
    // The file is changed directly, not through a handler, so the test itself has to leave read
    // mode before remove() and enter it again before the next operation.
    vt.vf().leave_read_mode();
    ASSERT_TRUE(vt.vf().remove(data_key(vt.id, stored_of(3))));
    ASSERT_EQ(vt.vf().enter_read_mode(), 0);
    t->with_key(NX_OP_SET_KEY, 0);
    // Key 0 still has its entry for "a", but the record is gone. NEXT passes over that entry and
    // goes on to b instead of ending with an error, while a GET_KEY for that very value answers 35
    // below.
    EXPECT_EQ(reads(NX_OP_NEXT), "bc#33");
    t->put(0, 4, "a");
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->error(), 35);
}

// ---- Reads and writes of one record ------------------------------------------------------------
TEST_F(Linkary, PutTwiceAndPutWithoutARecord) {
    ASSERT_EQ(add("http://a/"), 0);
    // No read is needed before this PUT: the record just added is the current one.
    t->put(linkary::kDescription, 60, "changed");
    t->call(NX_OP_PUT);
    EXPECT_EQ(t->error(), 0);
    t->call(NX_OP_PUT); // unchanged: writes nothing, still fine
    EXPECT_EQ(t->error(), 0);
    t->call(NX_OP_DELETE);
    EXPECT_EQ(t->error(), 0);
    // DELETE left no current record, so PUT and a second DELETE both have nothing to work on and
    // answer 33.
    t->call(NX_OP_PUT);
    EXPECT_EQ(t->error(), 33);
    t->call(NX_OP_DELETE);
    EXPECT_EQ(t->error(), 33);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 0);
}

TEST_F(Linkary, PutChangesKeysAndMemo) {
    ASSERT_EQ(add("http://a/", "news", 1, "kw", "old memo"), 0);
    ASSERT_EQ(add("http://b/", "news", 2, "kw", "other"), 0);
    t->put(kLocation, 128, "http://a/");
    t->with_key(NX_OP_GET_KEY, 0);
    // Changes a field of key 0, a field of key 1 and the memo in a single PUT. The checks below
    // look for each new value, and for the old location, whose entry must be gone (35).
    t->put(kCategory, 15, "zoo");
    t->put(kLocation, 128, "http://c/");
    t->set_memo(0, "new memo");
    t->call(NX_OP_PUT);
    ASSERT_EQ(t->error(), 0);
    t->with_key(NX_OP_SET_KEY, 1);
    // In category order b (news) comes before the rewritten record (zoo). Two results also show
    // that the old category entry was replaced, not joined by a second one.
    EXPECT_EQ(walk(), (std::vector<std::string>{"http://b/", "http://c/"}));
    t->put(kLocation, 128, "http://a/");
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->error(), 35);
    t->put(kLocation, 128, "http://c/");
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->memo_text(0), "new memo");
    EXPECT_EQ(t->get(kCategory, 15), "zoo");
}

TEST_F(Linkary, NomemoLeavesTheMemoAlone) {
    ASSERT_EQ(add("http://a/", "news", 1, "kw", "the memo"), 0);
    t->set_memo(0, "buffer text");
    // Acts on the next read: GET_KEY fills the fields but leaves the memo buffer as it is.
    t->call(NX_OP_NOMEMO);
    t->put(kLocation, 128, "http://a/");
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->memo_text(0), "buffer text");
    t->put(linkary::kDescription, 60, "d2");
    t->call(NX_OP_PUT); // skip memos active: the stored memo stays
    // NOMEMO held for one read, so this one fetches the memo again. It answers the stored text,
    // not the "buffer text" that was in the buffer during the PUT, while the description was
    // written.
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->memo_text(0), "the memo");
    EXPECT_EQ(t->get(linkary::kDescription, 60), "d2");
}

TEST_F(Linkary, PointersCountsAndBytes) {
    ASSERT_EQ(add("http://a/"), 0);
    const int32_t p = t->call(NX_OP_POINTER);
    ASSERT_EQ(add("http://b/"), 0);
    ASSERT_EQ(add("http://c/"), 0);
    // Two more records were added since p was taken. Reading by pointer makes the first one
    // current again, as the BYTES and DELETE calls below need.
    t->with_pointer(NX_OP_GET_POINTER, uint32_t(p));
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(location(), "http://a/");
    EXPECT_EQ(t->call(NX_OP_BYTES), 215); // with a current record: its length
    t->call(NX_OP_DELETE);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 2);
    EXPECT_EQ(t->call(NX_OP_BYTES), 2 * 215); // without: records times length
    // The pointer is that of the deleted record, so key 2 has no entry for it and the read answers
    // 35. POINTER then answers 0 along with error 33.
    t->with_key_pointer(NX_OP_GET_KEYPOINTER, 2, uint32_t(p));
    EXPECT_EQ(t->error(), 35);
    EXPECT_EQ(t->call(NX_OP_POINTER), 0);
    EXPECT_EQ(t->error(), 33); // no current record
}

TEST_F(Linkary, PutPointerWritesTheNamedRecord) {
    ASSERT_EQ(add("http://a/"), 0);
    const int32_t p = t->call(NX_OP_POINTER);
    ASSERT_EQ(add("http://b/"), 0);
    t->put(kLocation, 128, "http://a2/");
    // The current record is b at this point, yet the buffer goes to the record that p names. A
    // number without a record answers 33.
    t->with_pointer(NX_OP_PUT_POINTER, uint32_t(p));
    ASSERT_EQ(t->error(), 0);
    t->with_pointer(NX_OP_GET_POINTER, uint32_t(p));
    EXPECT_EQ(location(), "http://a2/");
    t->with_pointer(NX_OP_PUT_POINTER, 999);
    EXPECT_EQ(t->error(), 33);
}

TEST_F(Linkary, WatchRefusesAPutAfterAnotherChange) {
    ASSERT_EQ(add("http://a/"), 0);
    auto other = linkary::declare(dir.file("LINKARY"));
    other->open();
    ASSERT_EQ(other->error(), 0);
    // WATCH has to come before the read it is meant for. The GET_KEY that follows is the watched
    // one, and the PUT is refused with 89 because the other declaration changed the record in
    // between.
    t->call(NX_OP_WATCH);
    t->put(kLocation, 128, "http://a/");
    t->with_key(NX_OP_GET_KEY, 0);
    other->put(kLocation, 128, "http://a/");
    other->with_key(NX_OP_GET_KEY, 0);
    other->put(linkary::kDescription, 60, "theirs");
    other->call(NX_OP_PUT);
    ASSERT_EQ(other->error(), 0);
    t->put(linkary::kDescription, 60, "mine");
    t->call(NX_OP_PUT);
    EXPECT_EQ(t->error(), 89);
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->get(linkary::kDescription, 60), "theirs");
    // Without a watch the same PUT goes through.
    t->put(linkary::kDescription, 60, "mine");
    t->call(NX_OP_PUT);
    EXPECT_EQ(t->error(), 0);
}

TEST_F(Linkary, HoldKeepsAnotherStationsReadWaitingUntilRelease) {
    ASSERT_EQ(add("http://a/"), 0);
    auto other = other_station();
    other->open();
    // HOLD by itself locks no record: it arms the next read, and GET_KEY then takes the lock.
    t->call(NX_OP_HOLD);
    t->put(kLocation, 128, "http://a/");
    t->with_key(NX_OP_GET_KEY, 0);
    ASSERT_EQ(t->error(), 0);
    // The lock is another open file description's: a timed hold gives up with 43.
    other->call(NX_OP_HOLD_TIMED, nx::kit::ArgWriter().u16(0));
    other->put(kLocation, 128, "http://a/");
    other->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(other->error(), 43);
    t->call(NX_OP_RELEASE);
    // The timed hold has to be armed again, because the read that gave up with 43 used it up.
    other->call(NX_OP_HOLD_TIMED, nx::kit::ArgWriter().u16(0));
    other->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(other->error(), 0);
}

TEST_F(Linkary, AnExpiredHoldLeavesTheSequenceWhereItWas) {
    ASSERT_EQ(add("http://a/"), 0);
    ASSERT_EQ(add("http://b/"), 0);
    auto other = other_station();
    other->open();
    t->call(NX_OP_HOLD);
    t->put(kLocation, 128, "http://b/");
    t->with_key(NX_OP_GET_KEY, 0); // b is held here
    other->with_key(NX_OP_SET_KEY, 0);
    other->call(NX_OP_NEXT);
    ASSERT_EQ(other->get(kLocation, 128), "http://a/");
    other->call(NX_OP_HOLD_TIMED, nx::kit::ArgWriter().u16(0));
    other->call(NX_OP_NEXT);
    EXPECT_EQ(other->error(), 43);
    t->call(NX_OP_RELEASE);
    // The failed NEXT did not move the sequence, which still rests on a, so this read answers b.
    // Had the position gone on to b, the answer here would be 33.
    other->call(NX_OP_NEXT); // the hold was used up: a plain read, from where the sequence stood
    EXPECT_EQ(other->error(), 0);
    EXPECT_EQ(other->get(kLocation, 128), "http://b/");
}

TEST_F(Linkary, ArmingLastsForOneReadEvenWhenItFindsNothing) {
    ASSERT_EQ(add("http://a/", "news", 1, "kw", "memo"), 0);
    t->call(NX_OP_NOMEMO);
    t->put(kLocation, 128, "http://none/");
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->error(), 35);
    // Clears the memo left in the buffer by add(), so that "memo" below has to come from this
    // read.
    t->set_memo(0, "");
    t->put(kLocation, 128, "http://a/");
    t->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(t->memo_text(0), "memo"); // NOMEMO went with the failed read
}

TEST_F(Linkary, LockAndUnlock) {
    t->call(NX_OP_LOCK);
    EXPECT_EQ(t->error(), 0);
    t->call(NX_OP_UNLOCK);
    EXPECT_EQ(t->error(), 0);
}

TEST_F(Linkary, TransactionCommitsAndRollsBack) {
    t->call(NX_OP_LOGOUT);
    ASSERT_EQ(add("http://kept/"), 0);
    t->call(NX_OP_COMMIT);
    ASSERT_EQ(t->error(), 0);
    t->call(NX_OP_LOGOUT);
    ASSERT_EQ(add("http://dropped/"), 0);
    t->call(NX_OP_ROLLBACK);
    ASSERT_EQ(t->error(), 0);
    // Both the record count and key 0 are checked, since a rollback has to take back the record
    // and its key entries alike.
    EXPECT_EQ(t->call(NX_OP_RECORDS), 1);
    t->with_key(NX_OP_SET_KEY, 0);
    EXPECT_EQ(walk(), (std::vector<std::string>{"http://kept/"}));
}

// The change counter in the header on disk: every commit raises it.
int32_t disk_change_counter(const std::string &path) {
    // Reads the file with stdio, past the driver, so it sees what has reached the file and not
    // what the driver still holds. The answer is 0 when the file cannot be opened or is shorter
    // than 28 bytes.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    uint8_t h[28] = {};
    if (f) {
        if (std::fread(h, 1, sizeof h, f) != sizeof h)
            h[24] = h[25] = h[26] = h[27] = 0;
        std::fclose(f);
    }
    // The counter is four bytes at offset 24, lowest byte first: 05 01 00 00 is 5 + 256 = 261. The
    // top byte is made unsigned before the shift, as shifting it as an int could run into the sign
    // bit.
    return int32_t(h[24] | h[25] << 8 | h[26] << 16 | uint32_t(h[27]) << 24);
}

TEST_F(Linkary, ATransactionOverTwoFiles) {
    t->send("TCF=" + dir.file("control.tcf"));
    auto cats = std::make_unique<Declaration>(dir.file("CATEGORIES"), 15,
                                              std::vector<FieldDecl>{{"CAT:CATEGORY", NX_FL_STRING, 0, 15, 0, "@s15", {}}},
                                              std::vector<KeyDecl>{{"CAT:K_CATEGORY", 0x06, {1}}});
    cats->call(NX_OP_CREATE);
    cats->open();
    ASSERT_EQ(cats->error(), 0);
    for (bool commit : {true, false}) {
        // Both tables enter the transaction before either one is written. The first round keeps
        // its two records, and the second takes its two back.
        t->call(NX_OP_LOGOUT);
        cats->call(NX_OP_LOGOUT);
        ASSERT_EQ(add(commit ? "http://kept/" : "http://dropped/", commit ? "kept" : "dropped"), 0);
        cats->put(0, 15, commit ? "kept" : "dropped");
        cats->call(NX_OP_ADD);
        ASSERT_EQ(cats->error(), 0);
        t->call(commit ? NX_OP_COMMIT : NX_OP_ROLLBACK);
        EXPECT_EQ(t->error(), 0);
        cats->call(commit ? NX_OP_COMMIT : NX_OP_ROLLBACK); // its state leaves the transaction too
    }
    // Closing and opening again makes the counts below come from the file. Each table must hold
    // the "kept" record alone.
    t->call(NX_OP_CLOSE);
    cats->call(NX_OP_CLOSE);
    t->open();
    cats->open();
    EXPECT_EQ(t->call(NX_OP_RECORDS), 1);
    EXPECT_EQ(cats->call(NX_OP_RECORDS), 1);
    cats->put(0, 15, "kept");
    cats->with_key(NX_OP_GET_KEY, 0);
    EXPECT_EQ(cats->error(), 0);
}

TEST_F(Linkary, StreamDefersCommitsUntilFlush) {
    const std::string path = dir.file("LINKARY.VRX");
    ASSERT_EQ(add("http://first/"), 0);
    const int32_t before = disk_change_counter(path);
    // disk_change_counter() answers 0 when it cannot read the file. A value above 0 shows that the
    // comparisons below rest on a real reading.
    EXPECT_GT(disk_change_counter(path), 0);
    t->call(NX_OP_STREAM);
    ASSERT_EQ(add("http://a/"), 0);
    ASSERT_EQ(add("http://b/"), 0);
    EXPECT_EQ(disk_change_counter(path), before) << "nothing committed while streaming";
    t->call(NX_OP_FLUSH);
    ASSERT_EQ(t->error(), 0);
    // The two additions made while streaming reach the file as one commit, so the counter rises by
    // 1, not by 2. After FLUSH a single ADD is a commit of its own again.
    EXPECT_EQ(disk_change_counter(path), before + 1);
    ASSERT_EQ(add("http://c/"), 0);
    EXPECT_EQ(disk_change_counter(path), before + 2) << "commits again after FLUSH";
}

TEST_F(Linkary, AMissingRecordCounterRefusesTheAdditionAndKeepsTheRecords) {
    ASSERT_EQ(add("http://a/", "news", 1, "kw", "memo"), 0);
    auto &vt = *static_cast<VrxTable *>(t->td()->driver_object);
    vt.vf().leave_read_mode();
    ASSERT_TRUE(vt.vf().remove(counter_key(vt.id, kRecordCounter)));
    ASSERT_EQ(vt.vf().enter_read_mode(), 0);
    EXPECT_EQ(add("http://b/"), 5);
    t->with_key(NX_OP_SET_KEY, 0);
    EXPECT_EQ(walk(), (std::vector<std::string>{"http://a/"}));
    EXPECT_EQ(t->memo_text(0), "memo");
}

TEST_F(Linkary, ShareAndPack) {
    ASSERT_EQ(add("http://a/"), 0);
    // The table has to be closed before SHARE can open it: opening an open table answers 52, as
    // the last step here shows.
    t->call(NX_OP_CLOSE);
    t->call(NX_OP_SHARE, nx::kit::ArgWriter().u16(0x12));
    ASSERT_EQ(t->error(), 0);
    t->call(NX_OP_PACK);
    EXPECT_EQ(t->error(), 0);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 1);
    t->call(NX_OP_OPEN, nx::kit::ArgWriter().u16(0x42));
    EXPECT_EQ(t->error(), 52); // already open
}

TEST_F(Linkary, AReadOnlyOpenClosesCleanly) {
    ASSERT_EQ(add("http://a/"), 0);
    t->call(NX_OP_CLOSE);
    t->open(0x40);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 1);
    t->call(NX_OP_ADD);
    EXPECT_EQ(t->error(), 5); // no write access
    // The refused ADD must leave nothing behind that would make closing a table without write
    // access fail.
    t->call(NX_OP_CLOSE);
    EXPECT_EQ(t->error(), 0);
}

TEST_F(Linkary, NameAndKeyNumber) {
    t->with_key(NX_OP_SET_KEY, 2);
    // KEY_NUMBER counts from 1, while with_key() takes an index from 0: index 2 is key number 3.
    // The answer 0 stands for file order.
    EXPECT_EQ(t->call(NX_OP_KEY_NUMBER), 3);
    t->call(NX_OP_SET_FILE);
    EXPECT_EQ(t->call(NX_OP_KEY_NUMBER), 0);
    t->call(NX_OP_NAME);
    // The table was declared without an extension, and NAME answers the full path with .VRX added.
    EXPECT_EQ(t->text(), dir.file("LINKARY.VRX"));
}

// ---- The registration record -------------------------------------------------------------------
extern "C" const DriverRegistration VRX_DRVREG;

TEST(Registration, TheRecordAnnouncesTheDriver) {
    // A packed record: its fields are copied out before they are compared.
    const DriverRegistration &r = VRX_DRVREG;
    EXPECT_STREQ(r.name, "VORLEX");
    EXPECT_STREQ(r.library, "NXVRX.DLL");
    EXPECT_STREQ(r.description, "Vorlex (VRX) Driver 1.00");
    const DriverDispatch dispatch = r.dispatch;
    const uint32_t features = r.features;
    const uint16_t sizes[4] = {r.field_info_size, r.key_info_size, r.memo_info_size, r.table_object_size};
    const uint8_t *caps = r.capabilities;
    EXPECT_EQ(dispatch, &VORLEX);
    EXPECT_EQ(features, 0x00BDEFB9u);
    const uint8_t more[12] = {0x00, 0x00, 0xFA, 0xFF, 0xF9, 0x00, 0xFA, 0x04, 0xF0, 0xFF, 0x00, 0xFA};
    EXPECT_EQ(std::memcmp(r.more_features, more, 12), 0);
    EXPECT_EQ(sizes[0], sizeof(nx::kit::FieldInfo));
    EXPECT_EQ(sizes[1], sizeof(KeyInfo));
    EXPECT_EQ(sizes[2], sizeof(MemoInfo));
    EXPECT_EQ(sizes[3], sizeof(VrxTable));
    // The capabilities are lists that each start with their length. The 60 operation codes fill
    // bytes 1 to 60, so the next list starts at byte 61 with its own length, 14, and the 14 type
    // codes follow.
    ASSERT_EQ(caps[0], 60);
    EXPECT_EQ(caps[1], 1);
    EXPECT_EQ(caps[2], 4);
    EXPECT_EQ(caps[60], 58);
    const uint8_t types[] = {14, 0x01, 0x02, 0x03, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    EXPECT_EQ(std::memcmp(caps + 61, types, sizeof types), 0);
    // Every operation code the runtime may issue has a handler (or is the kit's own).
    const std::set<int> with_key = {5, 6, 15, 17, 28, 33, 42, 44, 45, 46, 47, 57, 62, 64, 67};
    for (int i = 1; i <= 60; ++i) {
        // A new declaration for each code keeps one operation's state from affecting the next. Its
        // path does not exist, so other errors are expected, and 80 alone counts as a code without
        // a handler.
        Declaration d("/nonexistent/X", 4, {{"X:F", NX_FL_LONG, 0, 0, 0, "", {}}}, {{"X:K", 0, {1}}});
        // The codes in the set take a key argument and have to be called with one. The others are
        // called with none.
        if (with_key.count(caps[i]))
            d.with_key(caps[i], 0);
        else
            d.call(caps[i]);
        EXPECT_NE(d.error(), 80) << "code " << int(caps[i]);
    }
}

// ---- Opening, declarations and bad input -------------------------------------------------------
std::unique_ptr<Declaration> one_field(const std::string &name, FieldDecl f, std::vector<KeyDecl> keys = {},
                                       std::vector<MemoDecl> memos = {}, uint16_t length = 8) {
    // The defaults are a table without keys or memos and a record of 8 bytes, so a case spells out
    // little more than the part that matters to it.
    return std::make_unique<Declaration>(name, length, std::vector<FieldDecl>{std::move(f)}, std::move(keys),
                                         std::move(memos));
}

TEST(Declarations, RefusedBeforeAnyFileAccess) {
    ScratchDir dir;
    const std::string name = dir.file("BAD");
    std::vector<KeyDecl> many(241, KeyDecl{"K", 0x01, {1}});
    // Each declaration breaks one rule. The last case has a record of 10000 bytes, which is within
    // the length that fits one item, so it is the key with its two components that is refused.
    struct Case {
        const char *what;
        std::unique_ptr<Declaration> d;
        int error;
    } cases[] = {
        {"241 keys", one_field(name, {"F", NX_FL_LONG, 0, 0, 0, "", {}}, many), 47},
        {"array key component", one_field(name, {"F", NX_FL_LONG, 0, 0, 0, "", {2}}, {{"K", 0, {1}}}), 75},
        {"component names no field", one_field(name, {"F", NX_FL_LONG, 0, 0, 0, "", {}}, {{"K", 0, {2}}}), 75},
        {"memo over 64000", one_field(name, {"F", NX_FL_LONG, 0, 0, 0, "", {}}, {}, {{"M", 64001, 0}}), 47},
        {"type 4 not overlaid", one_field(name, {"F", NX_FL_DATE, 0, 0, 0, "", {}}), 79},
        {"five dimensions", one_field(name, {"F", NX_FL_BYTE, 0, 0, 0, "", {1, 1, 1, 1, 1}}), 47},
        {"record too long for one item", one_field(name, {"F", NX_FL_STRING, 0, 15068, 0, "", {}}, {}, {}, 15068), 47},
        {"record over 64000", one_field(name, {"F", NX_FL_BYTE, 0, 0, 0, "", {}}, {}, {}, 64001), 47},
        {"table name empty", one_field(name + "\\!", {"F", NX_FL_LONG, 0, 0, 0, "", {}}), 45},
        {"key entry too long for one item",
         one_field(name, {"F", NX_FL_STRING, 0, 10000, 0, "", {}}, {{"K", 0, {1, -1}}}, {}, 10000), 47},
    };
    for (Case &c : cases) {
        for (uint16_t code : {NX_OP_CREATE, NX_OP_OPEN}) {
            if (code == NX_OP_OPEN)
                c.d->open();
            else
                c.d->call(code);
            EXPECT_EQ(c.d->error(), c.error) << c.what << " code " << code;
            // CREATE must not leave a file behind. For OPEN, the case's own error shows that the
            // declaration was judged first, since there is no file that could be opened.
            EXPECT_FALSE(std::filesystem::exists(name + ".VRX")) << c.what;
        }
    }
}

TEST(Declarations, TheLongestRecordThatFits) {
    ScratchDir dir;
    // One byte less than the 15068 refused in the test above. The two tests together pin the limit
    // from both sides, so a change to the item size has to change both.
    auto d = one_field(dir.file("LONG"), {"F", NX_FL_STRING, 0, 15067, 0, "", {}}, {}, {}, 15067);
    d->call(NX_OP_CREATE);
    ASSERT_EQ(d->error(), 0);
    d->open();
    d->put(0, 15067, std::string(15067, 'x'));
    d->call(NX_OP_ADD);
    ASSERT_EQ(d->error(), 0);
    // Blanks the buffer, so that the 15067 characters compared below must come from the file.
    d->put(0, 15067, "");
    d->call(NX_OP_SET_FILE);
    d->call(NX_OP_NEXT);
    EXPECT_EQ(d->get(0, 15067), std::string(15067, 'x'));
}

TEST(Declarations, OpenComparesTheStoredDefinition) {
    ScratchDir dir;
    const std::string name = dir.file("DEF");
    // Builds variants of one table that differ in the second field's label, offset and type and in
    // the memo size. The key is on that second field.
    auto make = [&](const std::string &label, uint16_t offset, uint16_t memo_size, uint8_t type = NX_FL_LONG) {
        return std::make_unique<Declaration>(
            name, 8,
            std::vector<FieldDecl>{{"D:FIRST", NX_FL_LONG, 0, 0, 0, "", {}}, {label, type, offset, 0, 0, "", {}}},
            std::vector<KeyDecl>{{"D:K", 0x01, {2}}}, std::vector<MemoDecl>{{"D:M", memo_size, 0}});
    };
    make("D:SECOND", 4, 100)->call(NX_OP_CREATE);
    const auto bytes_before = std::filesystem::file_size(name + ".VRX");
    // The label and the memo size may differ from what the file stores. The offset and the type
    // may not, and a difference there answers 47.
    struct Case {
        const char *what;
        std::unique_ptr<Declaration> d;
        int error;
    } cases[] = {
        {"same", make("D:SECOND", 4, 100), 0},
        {"field renamed", make("D:RENAMED", 4, 100), 0},
        {"memo size changed", make("D:SECOND", 4, 500), 0},
        {"offset changed", make("D:SECOND", 3, 100), 47},
        {"type changed", make("D:SECOND", 4, 100, NX_FL_ULONG), 47},
    };
    for (Case &c : cases) {
        c.d->open();
        EXPECT_EQ(c.d->error(), c.error) << c.what;
        // The driver object exists exactly when the open succeeded, so both sides of the
        // comparison must agree in each case.
        EXPECT_EQ(c.d->td()->driver_object == nullptr, c.error != 0) << c.what; // failed: no object
        c.d->call(NX_OP_CLOSE);
        // VALIDATEFILE is sent after CLOSE and has to reach the same verdict as the open did, on a
        // table that is not open.
        c.d->call_string(NX_OP_SEND, "VALIDATEFILE");
        EXPECT_EQ(c.d->error(), c.error) << c.what << " validate";
    }
    EXPECT_EQ(std::filesystem::file_size(name + ".VRX"), bytes_before);
    // The part after \! names a table inside the file. The file exists but holds no table OTHER,
    // so both the open and the validation answer 2.
    auto other = std::make_unique<Declaration>(name + "\\!OTHER", 8,
                                               std::vector<FieldDecl>{{"D:FIRST", NX_FL_LONG, 0, 0, 0, "", {}}});
    other->open();
    EXPECT_EQ(other->error(), 2);
    other->call_string(NX_OP_SEND, "VALIDATEFILE");
    EXPECT_EQ(other->error(), 2);
}

TEST(Declarations, AFileOfAnotherKindAndADamagedFile) {
    ScratchDir dir;
    const std::string name = dir.file("ODD.VRX");
    {
        std::FILE *f = std::fopen(name.c_str(), "wb");
        // 2048 bytes of the letter j are long enough to be read as a file but are not one of this
        // driver's, which is answered with 36.
        std::string junk(2048, 'j');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    auto d = one_field(name, {"F", NX_FL_LONG, 0, 0, 0, "", {}}, {}, {}, 4);
    d->open();
    EXPECT_EQ(d->error(), 36);

    // A real file whose pages are then overwritten.
    const std::string real = dir.file("DAMAGED.VRX");
    auto r = one_field(real, {"F", NX_FL_STRING, 0, 100, 0, "", {}}, {{"K", 0, {1}}}, {}, 100);
    r->call(NX_OP_CREATE);
    r->open();
    // 300 records of 100 bytes are 30000 bytes of data before the key entries, so the file reaches
    // well beyond the 4096 bytes overwritten below.
    for (int i = 0; i < 300; ++i) {
        r->put(0, 100, "record " + std::to_string(i));
        r->call(NX_OP_ADD);
    }
    // The file must be closed before it is overwritten, so that the driver has finished its own
    // writing and has to read the pages again.
    r->call(NX_OP_CLOSE);
    {
        std::FILE *f = std::fopen(real.c_str(), "r+b");
        // Leaves the first 512 bytes as they are, so the start of the file still looks like a
        // VORLEX file. The damage covers bytes 512 to 4607.
        std::fseek(f, 512, SEEK_SET);
        std::string junk(4096, '\x5A');
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    r->open();
    int error = r->error();
    // The damage may show at the open or only when a read meets a bad page, and both count. The
    // limit of 400 reads is above the 300 records, so the loop ends in either case. Reaching the
    // end normally would give 33, not the 90 expected.
    if (error == 0) {
        r->call(NX_OP_SET_FILE);
        for (int i = 0; i < 400 && r->error() == 0; ++i)
            r->call(NX_OP_NEXT);
        error = r->error();
    }
    EXPECT_EQ(error, 90);
    // The error number has to come with a text for the program to show.
    EXPECT_FALSE(nx::driver_error_text().empty());
}

} // namespace
} // namespace vrx::test
