// Record kinds as they stand in the file: numbers, name items, data records, counters, memo
// chunks, definition chunks, and what CREATE, EMPTY, REMOVE, COPY and RENAME leave behind.
#include "tables_fixture.h"

#include "definitions.h"
#include "engine.h"
#include "records.h"
#include "vorlex_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vrx::test {
namespace {

using Bytes8 = std::vector<uint8_t>;
// Holds its own copies of the bytes, so the tests can inspect a snapshot after the file use that
// read it has ended.
struct StoredItem {
    Bytes8 key, data;
};

// Every item of a closed file, in key order (the empty first item left out).
std::vector<StoredItem> items_of(const std::string &path) {
    // If the open fails, the EXPECT records the failure and the caller gets an empty vector, so
    // checks on counts fail as well instead of reading a file that is not open.
    std::vector<StoredItem> out;
    FileUse f;
    EXPECT_EQ(f.open(path, "", kShareDenyNone | kAccessRead), 0);
    if (!f)
        return out;
    // Each search starts from the last key seen. An empty key sorts first, so the first call to
    // next moves past the empty item and returns the one behind it.
    Bytes8 at;
    for (const Item *it = f->next(at); it; it = f->next(at)) {
        at.assign(it->key().begin(), it->key().end());
        out.push_back({at, {it->data().begin(), it->data().end()}});
    }
    f->end_operation();
    return out;
}

// Keys that belong to a table start with its id in four big-endian bytes, followed by a kind byte.
// Kind 0 picks the entries of key number 0, because a key entry has its key number in that place.
// The size test must come first: a name item such as FE 'T' has two bytes, and reading an id from
// it would run past its end. The result stays in key order, which lets the tests index into it.
std::vector<StoredItem> kind_of(const std::vector<StoredItem> &all, uint32_t id, uint8_t kind) {
    std::vector<StoredItem> out;
    for (const StoredItem &i : all)
        if (i.key.size() > 4 && get_be32(i.key.data()) == id && i.key[4] == kind)
            out.push_back(i);
    return out;
}

// A table of one text field and one memo, in file `file` as table `table`.
std::unique_ptr<Declaration> notes(const std::string &name) {
    // The key component {1} is the first field, as fields are counted from 1 there, while put, get
    // and set_memo take byte offsets and memo indexes from 0.
    return std::make_unique<Declaration>(
        name, 20, std::vector<FieldDecl>{{"N:TITLE", NX_FL_STRING, 0, 20, 0, "@s20", {}}},
        std::vector<KeyDecl>{{"N:K_TITLE", 0x04, {1}}}, std::vector<MemoDecl>{{"N:TEXT", 1000, 0}});
}

class Records : public ::testing::Test {
protected:
    // The tables of a test share this one file unless the test names another. A table inside it is
    // addressed by adding "\!" and its name, which table() does.
    std::string file() const { return dir.file("NOTES.VRX"); }
    std::unique_ptr<Declaration> table(const std::string &name) {
        auto t = notes(file() + "\\!" + name);
        return t;
    }
    // A failed ASSERT returns from this helper and not from the test that called it, so the test
    // body would still go on after the failure is recorded.
    void create_open(Declaration &t) {
        t.call(NX_OP_CREATE);
        ASSERT_EQ(t.error(), 0);
        t.open();
        ASSERT_EQ(t.error(), 0);
    }
    // Sets the memo on each call, with an empty default, so that a text left from an earlier add
    // does not go into the next record. Returns the error code for the caller to check.
    int add(Declaration &t, std::string_view title, std::string_view memo = "") {
        t.put(0, 20, title);
        t.set_memo(0, memo);
        t.call(NX_OP_ADD);
        return t.error();
    }
    // GoogleTest builds a new fixture object for each test, so each one works with its own
    // ScratchDir object.
    ScratchDir dir;
};

TEST_F(Records, TwoTablesNeverShareANumber) {
    auto a = table("A"), b = table("B");
    // Both tables are created before any record is added, so they take numbers 1 and 2 from the
    // counter that the whole file shares.
    create_open(*a);
    create_open(*b);
    std::vector<int32_t> pa, pb;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(add(*a, "a" + std::to_string(i)), 0);
        // POINTER straight after ADD answers the number of the record just added.
        pa.push_back(a->call(NX_OP_POINTER));
        ASSERT_EQ(add(*b, "b" + std::to_string(i)), 0);
        pb.push_back(b->call(NX_OP_POINTER));
    }
    // Table ids 1 and 2, then the records alternate.
    EXPECT_EQ(pa, (std::vector<int32_t>{3, 5, 7}));
    EXPECT_EQ(pb, (std::vector<int32_t>{4, 6, 8}));
    a->with_pointer(NX_OP_GET_POINTER, 5);
    EXPECT_EQ(a->error(), 0);
    EXPECT_EQ(a->get(0, 20), "a1");
    a->with_pointer(NX_OP_GET_POINTER, 4); // B's record is not A's
    EXPECT_EQ(a->error(), 35);
}

TEST_F(Records, MemoIsStoredInChunksOf256) {
    auto t = table("T");
    create_open(*t);
    // The 100 trailing blanks are cut before the text is split: the 600 remaining bytes give 256 +
    // 256 + 88. With the blanks kept, the last chunk would have 188 bytes.
    ASSERT_EQ(add(*t, "x", std::string(600, 'q') + std::string(100, ' ')), 0);
    ASSERT_EQ(add(*t, "empty", "   "), 0);
    t->call(NX_OP_CLOSE);
    const auto chunks = kind_of(items_of(file()), 1, kMemoKind);
    ASSERT_EQ(chunks.size(), 3u); // the all-blank memo stores none
    const uint16_t offsets[] = {0, 256, 512};
    const size_t sizes[] = {256, 256, 88};
    for (size_t i = 0; i < 3; ++i) {
        // A chunk's key is the table id in bytes 0 to 3, the kind in byte 4, the record number in
        // bytes 5 to 8, the memo index in byte 9 and the chunk's offset in bytes 10 and 11. The
        // table took number 1, so the first record is 2.
        EXPECT_EQ(get_be32(chunks[i].key.data() + 5), 2u);
        EXPECT_EQ(chunks[i].key[9], 0);
        // The offset is little-endian, unlike the id and the record number. Key order still
        // follows the text, because offsets are multiples of 256: 256 is stored as 00 01 and 512
        // as 00 02.
        EXPECT_EQ(get_le16(chunks[i].key.data() + 10), offsets[i]);
        EXPECT_EQ(chunks[i].data.size(), sizes[i]);
    }
}

TEST_F(Records, RewritingAMemoReplacesOnlyWhatChanged) {
    auto t = table("T");
    create_open(*t);
    const std::string head(256, 'h');
    // The starting text has 556 bytes, which makes chunks of 256, 256 and 44.
    ASSERT_EQ(add(*t, "x", head + std::string(300, 'a')), 0);
    // The cases depend on their order: each one rewrites the memo that the case before it left
    // behind, so the list covers equal length, shrinking, vanishing and growing again from
    // nothing.
    struct Case {
        std::string memo;
        std::vector<size_t> sizes;
    } cases[] = {
        {head + std::string(300, 'b'), {256, 256, 44}},
        {head + "tail", {256, 4}},       // three chunks shortened to two
        {"short", {5}},                  // ... and to one
        {"", {}},                        // all gone
        {std::string(513, 'z'), {256, 256, 1}},
    };
    for (const Case &c : cases) {
        // PUT needs a current record. In the first round that is the record just added, and later
        // it is the one fetched by GET_KEY at the end of the round before.
        t->set_memo(0, c.memo);
        t->call(NX_OP_PUT);
        ASSERT_EQ(t->error(), 0);
        t->call(NX_OP_CLOSE);
        const auto chunks = kind_of(items_of(file()), 1, kMemoKind);
        std::vector<size_t> sizes;
        std::string text;
        // Joining the chunks in key order has to give back the whole memo, so this also catches a
        // stale chunk that a shorter text would leave at the end.
        for (const auto &ch : chunks) {
            sizes.push_back(ch.data.size());
            text.append(ch.data.begin(), ch.data.end());
        }
        EXPECT_EQ(sizes, c.sizes) << c.memo.size();
        EXPECT_EQ(text, c.memo);
        t->open();
        // Look the record up again by its title after reopening. The memo is then checked as read
        // back from the file, and the next round has a record to PUT.
        t->put(0, 20, "x");
        t->with_key(NX_OP_GET_KEY, 0);
        ASSERT_EQ(t->error(), 0);
        EXPECT_EQ(t->memo_text(0), c.memo);
    }
}

// The rewrite plan: which stored chunks go and which new ones come.
TEST(MemoRewrite, UnchangedChunksStay) {
    const Stored4 id{0, 0, 0, 1}, rec{0, 0, 0, 2};
    // Builds the chunks as the file would hold them, ordered by memo index and then by offset. An
    // empty memo adds none, since the inner loop does not run.
    auto chunks_for = [&](const std::vector<std::string> &memos) {
        std::vector<MemoChunk> out;
        for (size_t m = 0; m < memos.size(); ++m)
            for (size_t off = 0; off < memos[m].size(); off += 256) {
                const std::string part = memos[m].substr(off, 256);
                out.push_back({memo_key(id, rec, uint8_t(m), uint16_t(off)), {part.begin(), part.end()}});
            }
        return out;
    };
    // The new texts go in whole, as bytes; cutting them into chunks is left to the plan.
    auto texts = [](const std::vector<std::string> &memos) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &m : memos)
            out.emplace_back(m.begin(), m.end());
        return out;
    };
    const std::string head(256, 'h'), mid(256, 'm');
    // Everything from the first differing chunk onwards is replaced. In "first chunk changed" the
    // second chunk is the same 256 bytes before and after, yet 256 is expected in both lists. In
    // "first chunk unchanged" the new text has 261 bytes: offset 0 stays, 256 is replaced, and 512
    // is removed with nothing in its place.
    struct Case {
        const char *what;
        std::vector<std::string> before, after;
        std::vector<uint16_t> removed, inserted; // chunk offsets (memo 0 unless noted)
    } cases[] = {
        {"same text", {head + mid + "end"}, {head + mid + "end"}, {}, {}},
        {"first chunk unchanged", {head + mid + "end"}, {head + "other"}, {256, 512}, {256}},
        {"three to one", {head + mid + "end"}, {head}, {256, 512}, {}},
        {"first chunk changed", {head + mid}, {"x" + head.substr(1) + mid}, {0, 256}, {0, 256}},
        {"grown by a chunk", {head}, {head + mid}, {}, {256}},
        {"emptied", {head + mid}, {""}, {0, 256}, {}},
    };
    for (const Case &c : cases) {
        const auto stored = chunks_for(c.before);
        // The plan is worked out from the stored chunks and the new texts alone, so this test
        // needs neither a file nor the fixture.
        const MemoEdits e = plan_memo_rewrite(id, rec, stored, texts(c.after));
        std::vector<uint16_t> removed, inserted;
        for (const auto &k : e.removed)
            removed.push_back(get_le16(k.data() + 10));
        for (const auto &i : e.inserted)
            inserted.push_back(get_le16(i.key.data() + 10));
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(inserted, c.inserted) << c.what;
    }
    // A second memo's chunks are left alone when only the first memo changes.
    const auto two = chunks_for({head + "a", head});
    const MemoEdits e = plan_memo_rewrite(id, rec, two, texts({head + "b", head}));
    // Memo 0 keeps its equal first chunk and gives up the one-byte chunk at offset 256. Byte 9 of
    // the key shows that the removed chunk belongs to memo 0 and not to memo 1.
    ASSERT_EQ(e.removed.size(), 1u);
    EXPECT_EQ(e.removed[0][9], 0);
    EXPECT_EQ(get_le16(e.removed[0].data() + 10), 256);
}

TEST_F(Records, OemTablesStoreTheirTextConverted) {
    // 0xE9 (e acute in the ANSI set) is 0x82 in the OEM set; a raw memo is kept as it is.
    auto t = std::make_unique<Declaration>(
        file() + "\\!O", 4, std::vector<FieldDecl>{{"O:T", NX_FL_STRING, 0, 4, 0, "@s4", {}}},
        std::vector<KeyDecl>{{"O:K", 0x04, {1}}},
        std::vector<MemoDecl>{{"O:TEXT", 10, 0}, {"O:RAW", 10, 0x02}}, 0x14 | NX_ATTR_OEM);
    create_open(*t);
    // Three characters go into a field of four bytes, so the stored image ends in a blank. The
    // escape \xE9 ends before 't' because 't' is not a hex digit; a letter from a to f there would
    // be taken into the escape.
    t->put(0, 4, "\xE9t\xE9");
    t->set_memo(0, "\xE9");
    t->set_memo(1, "\xE9");
    t->call(NX_OP_ADD);
    ASSERT_EQ(t->error(), 0);
    t->call(NX_OP_CLOSE);
    const auto all = items_of(file());
    const auto data = kind_of(all, 1, kDataKind);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].data, (Bytes8{0x82, 't', 0x82, ' '}));
    const auto memos = kind_of(all, 1, kMemoKind);
    ASSERT_EQ(memos.size(), 2u);
    EXPECT_EQ(memos[0].data, Bytes8{0x82});
    // Flag 0x02 on the second memo is what keeps its byte unconverted, while the same text in the
    // first memo becomes 0x82.
    EXPECT_EQ(memos[1].data, Bytes8{0xE9});
    // The key is built from the ANSI form.
    const auto entries = kind_of(all, 1, 0);
    ASSERT_EQ(entries.size(), 1u);
    // Byte 5 is the first byte of the key value, after the four id bytes and the key number.
    EXPECT_EQ(entries[0].key[5], 0xE9);
    t->open();
    // The lookup is made with ANSI text after a reopen, so it matches only if the entry was stored
    // in that form, and the field and first memo must be converted back on reading.
    t->put(0, 4, "\xE9t\xE9");
    t->with_key(NX_OP_GET_KEY, 0);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(t->get(0, 4), "\xE9t\xE9");
    EXPECT_EQ(t->memo_text(0), "\xE9");
    EXPECT_EQ(t->memo_text(1), "\xE9");
}

TEST_F(Records, ItemsOfANewTable) {
    auto t = table("T");
    create_open(*t);
    ASSERT_EQ(add(*t, "one"), 0);
    t->call(NX_OP_CLOSE);
    const auto all = items_of(file());
    // name item FE "T" -> id 1
    auto name = std::find_if(all.begin(), all.end(), [](const StoredItem &i) { return i.key[0] == kNameKind; });
    // Has to stop the test here, since the lines below dereference the iterator.
    ASSERT_NE(name, all.end());
    EXPECT_EQ(name->key, (Bytes8{0xFE, 'T'}));
    EXPECT_EQ(name->data, (Bytes8{0, 0, 0, 1}));
    // unique key entry: id, 0, value; data = recno 2
    const auto entries = kind_of(all, 1, 0);
    ASSERT_EQ(entries.size(), 1u);
    // Five bytes of id and key number, then the full 20 bytes of the title field. The record
    // number is not part of this key; it is the entry's data.
    EXPECT_EQ(entries[0].key.size(), 5u + 20);
    EXPECT_EQ(entries[0].data, (Bytes8{0, 0, 0, 2}));
    // data record id F3 recno, the image
    const auto data = kind_of(all, 1, kDataKind);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].key, (Bytes8{0, 0, 0, 1, 0xF3, 0, 0, 0, 2}));
    EXPECT_EQ(std::string(data[0].data.begin(), data[0].data.begin() + 3), "one");
    // counters: key 0 and records, count 1 each
    const auto counters = kind_of(all, 1, kCounterKind);
    ASSERT_EQ(counters.size(), 2u);
    EXPECT_EQ(counters[0].key, (Bytes8{0, 0, 0, 1, 0xF6, 0}));
    EXPECT_EQ(counters[1].key, (Bytes8{0, 0, 0, 1, 0xF6, 0xF3}));
    // The count is stored in eight bytes with the lowest first, whereas ids and record numbers in
    // the keys are stored with the highest byte first.
    for (const auto &c : counters)
        EXPECT_EQ(c.data, (Bytes8{1, 0, 0, 0, 0, 0, 0, 0}));
    // the definition
    EXPECT_FALSE(kind_of(all, 1, kDefinitionKind).empty());
}

TEST_F(Records, KeyWithDuplicatesStoresEntriesWithoutData) {
    auto t = std::make_unique<Declaration>(
        file() + "\\!D", 4, std::vector<FieldDecl>{{"D:V", NX_FL_LONG, 0, 0, 0, "", {}}},
        std::vector<KeyDecl>{{"D:K", 0x01, {1}}});
    create_open(*t);
    for (int i = 0; i < 2; ++i) {
        // Both records get the same key value, 0, and both must be accepted by this key.
        std::fill(t->record().begin(), t->record().end(), 0);
        t->call(NX_OP_ADD);
        ASSERT_EQ(t->error(), 0);
    }
    t->call(NX_OP_CLOSE);
    const auto entries = kind_of(items_of(file()), 1, 0);
    ASSERT_EQ(entries.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Five bytes of id and key number, four of value and four of record number. The number at
        // the end keeps entries with equal values apart, so no data is needed, and it puts
        // duplicates in record order: 2, then 3.
        EXPECT_EQ(entries[i].key.size(), 5u + 4 + 4);
        EXPECT_TRUE(entries[i].data.empty());
        EXPECT_EQ(get_be32(entries[i].key.data() + 9), 2u + i);
    }
}

TEST_F(Records, DefinitionOf512BytesIsOneFullAndOneEmptyChunk) {
    // Grow a label until the stream is exactly 512 bytes long.
    for (size_t n = 1; n < 600; ++n) {
        // Each candidate is only declared and measured. CREATE runs for the one that fits, so no
        // other table gets into the file before the chunks are counted.
        auto t = std::make_unique<Declaration>(
            file() + "\\!S", 4, std::vector<FieldDecl>{{std::string(n, 'L'), NX_FL_LONG, 0, 0, 0, "", {}}});
        t->call(NX_OP_RECORDS); // makes the per-table object (and answers 37: not open)
        auto *vt = static_cast<VrxTable *>(t->td()->driver_object);
        ASSERT_NE(vt, nullptr);
        // The stream's length is taken from the same declared definition that the driver object
        // holds, so the test need not know how much the other parts of the stream add to the
        // label.
        if (write_definition(declared_definition(*vt)).size() != 512)
            continue;
        t->call(NX_OP_CREATE);
        ASSERT_EQ(t->error(), 0);
        const auto chunks = kind_of(items_of(file()), 1, kDefinitionKind);
        // A stream that fills its last chunk is followed by an empty one. The open below checks
        // that such a definition is also read back and accepted.
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].data.size(), 512u);
        EXPECT_TRUE(chunks[1].data.empty());
        t->open();
        EXPECT_EQ(t->error(), 0);
        return;
    }
    FAIL() << "no label length gives a 512-byte stream";
}

TEST_F(Records, CreateOverAnExistingTableGivesItANewId) {
    auto t = table("T");
    create_open(*t);
    ASSERT_EQ(add(*t, "old", "memo"), 0);
    t->call(NX_OP_CLOSE);
    // CREATE is called on the closed table. The items under the old id must go, and the name must
    // point to a fresh id.
    t->call(NX_OP_CREATE);
    ASSERT_EQ(t->error(), 0);
    const auto all = items_of(file());
    // The leading 0 stands for the entries of key 0. Its cast gives the braced list one element
    // type, which the loop needs to deduce it.
    for (uint8_t kind : {uint8_t(0), kDataKind, kCounterKind, kDefinitionKind, kMemoKind})
        EXPECT_TRUE(kind_of(all, 1, kind).empty()) << int(kind);
    auto name = std::find_if(all.begin(), all.end(), [](const StoredItem &i) { return i.key[0] == kNameKind; });
    ASSERT_NE(name, all.end());
    EXPECT_EQ(get_be32(name->data.data()), 3u); // 1 was the old id, 2 its record
    t->open();
    EXPECT_EQ(t->call(NX_OP_RECORDS), 0);
}

TEST_F(Records, EmptyKeepsTheNameAndTheDefinition) {
    auto t = table("T");
    create_open(*t);
    ASSERT_EQ(add(*t, "a", "memo"), 0);
    ASSERT_EQ(add(*t, "b"), 0);
    t->call(NX_OP_CLOSE);
    t->open(0x12); // EMPTY needs exclusive access
    t->call(NX_OP_EMPTY);
    ASSERT_EQ(t->error(), 0);
    EXPECT_EQ(t->call(NX_OP_RECORDS), 0);
    EXPECT_EQ(t->with_key(NX_OP_RECORDS_KEY, 0), 0);
    // The title key refuses duplicates, so adding "a" again would fail if EMPTY had left the old
    // entry in place.
    ASSERT_EQ(add(*t, "a"), 0); // no duplicate left behind
    // Numbering goes on after EMPTY instead of starting again: the table took 1, the two removed
    // records 2 and 3, so the new record is 4.
    EXPECT_EQ(t->call(NX_OP_POINTER), 4);
    t->call(NX_OP_CLOSE);
    // The record added after EMPTY has no memo, so any chunk found here would be left over from
    // before.
    EXPECT_TRUE(kind_of(items_of(file()), 1, kMemoKind).empty());
}

// Binary mode keeps the bytes exact, without newline translation, so two snapshots can be
// compared. A file that cannot be opened gives an empty string.
std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Records, PrefixTableNamesAreRefused) {
    auto abc = table("ABC"), xyz = table("XYZ");
    abc->call(NX_OP_CREATE);
    xyz->call(NX_OP_CREATE);
    ASSERT_EQ(abc->error(), 0);
    const std::string before = bytes_of(file());
    // The rule works in both directions: "AB" and "A" are prefixes of the existing "ABC", and
    // "ABCD" has "ABC" as its prefix. CREATE, COPY and RENAME answer 45, while opening such a name
    // just finds no table and answers 2.
    for (const char *name : {"AB", "ABCD", "A"}) {
        auto t = table(name);
        t->call(NX_OP_CREATE);
        EXPECT_EQ(t->error(), 45) << name;
        t->open();
        EXPECT_EQ(t->error(), 2) << name;
        xyz->call_string(NX_OP_COPY, file() + "\\!" + name);
        EXPECT_EQ(xyz->error(), 45) << name;
        xyz->call_string(NX_OP_RENAME, file() + "\\!" + name);
        EXPECT_EQ(xyz->error(), 45) << name;
    }
    EXPECT_EQ(bytes_of(file()), before) << "failed operations leave the file as it was";
    // A table's own old name does not stand in the way of its new one.
    abc->call_string(NX_OP_RENAME, file() + "\\!AB");
    EXPECT_EQ(abc->error(), 0);
    auto abd = table("ABD");
    abd->call(NX_OP_CREATE);
    EXPECT_EQ(abd->error(), 45); // "AB" is its prefix now
    auto abe = table("XY");
    abe->call(NX_OP_CREATE);
    EXPECT_EQ(abe->error(), 45);
    auto ab = table("AB");
    EXPECT_EQ(ab->open(), 0);
    EXPECT_EQ(ab->send("PNM="), "AB");
    // PNM= with a name answers the next one in order. That "XYZ" follows "AB" directly shows that
    // "ABC" is gone and that the refused "ABD" and "XY" left no name item.
    EXPECT_EQ(ab->send("PNM=AB"), "XYZ");
}

TEST_F(Records, PnmWalksTheTableNames) {
    auto a = table("A"), b = table("B");
    a->call(NX_OP_CREATE);
    b->call(NX_OP_CREATE);
    a->open();
    ASSERT_EQ(a->error(), 0);
    // With nothing after the equals sign the walk starts at the first name. Passing each answer
    // back gives the next one, and an empty answer ends the walk.
    EXPECT_EQ(a->send("PNM="), "A");
    EXPECT_EQ(a->send("PNM=A"), "B");
    EXPECT_EQ(a->send("PNM=B"), "");
    EXPECT_EQ(a->send("QUICKSCAN=on"), "SEND arg not recognised");
    EXPECT_EQ(a->send("REGISTER"), "VORLEX");
    EXPECT_EQ(a->send("xx TCF=/tmp/other.tcf"), "");
    a->call(NX_OP_CLOSE);
    EXPECT_EQ(a->send("PNM="), ""); // closed: empty reply
    FileUse f;
    ASSERT_EQ(f.open(file(), "", kShareDenyNone | kAccessRead), 0);
    EXPECT_EQ(list_tables(*f.get()), (std::vector<std::string>{"A", "B"}));
    f->end_operation();
}

TEST_F(Records, AStoredDefinitionReadsBackIntoAnInstance) {
    auto stored = linkary::declare(file() + "\\!L");
    stored->call(NX_OP_CREATE);
    ASSERT_EQ(stored->error(), 0);
    // Another declaration of the same table: a hard difference, tolerated for reading it.
    auto other = table("L");
    other->call(NX_OP_RECORDS); // makes the per-table object
    auto &vt = *static_cast<VrxTable *>(other->td()->driver_object);
    ASSERT_EQ(open_table(vt, kShareDenyNone | kAccessReadWrite, {true, false}), 47);
    // Must come between open_table and release, because it reads from the file that the open left
    // in use despite its answer of 47. The checks below then look at what was loaded into the
    // object.
    read_table_definition(vt);
    vt.release();
    EXPECT_EQ(vt.record_length, 215);
    ASSERT_EQ(vt.fields.size(), 5u);
    EXPECT_EQ(vt.fields[3].label, "URL:RATING");
    EXPECT_EQ(vt.fields[3].text_length, 2); // the decimal's byte count
    EXPECT_EQ(vt.fields[4].offset, 205);
    ASSERT_EQ(vt.keys.size(), 4u);
    EXPECT_EQ(vt.keys[2].label.view(), "URL:K_RATING");
    EXPECT_EQ(vt.keys[2].components.size(), 2u);
    // Key components count fields from 1, so 4 is fields[3], the URL:RATING checked above.
    EXPECT_EQ(vt.keys[2].components[0].field, 4);
    EXPECT_EQ(vt.keys[0].flags, 0x06);
    ASSERT_EQ(vt.memos.size(), 1u);
    EXPECT_EQ(vt.memos[0].size, 500);
    EXPECT_EQ(vt.memos[0].label.view(), "URL:SITEINFO");
    EXPECT_EQ(compare_definition(declared_definition(vt), declared_definition(vt)), DefinitionMatch::Same);
}

TEST_F(Records, ImportFileLoadsTheStoredDefinition) {
    auto stored = linkary::declare(file() + "\\!L");
    stored->call(NX_OP_CREATE);
    ASSERT_EQ(stored->error(), 0);
    // The file alone: it holds one table, which is taken.
    auto t = notes(file());
    t->call_string(NX_OP_SEND, "IMPORTFILE");
    EXPECT_EQ(t->error(), 47); // the declaration differs; the stored definition came in anyway
    auto *vt = static_cast<VrxTable *>(t->td()->driver_object);
    ASSERT_NE(vt, nullptr); // the object stays for the definition to be read
    // The name was given without a table; the driver has filled in the one it found.
    EXPECT_EQ(vt->name.view(), file() + "\\!L");
    EXPECT_EQ(vt->record_length, 215);
    EXPECT_EQ(vt->keys.size(), 4u);
    EXPECT_EQ(vt->memos.size(), 1u);
    t->call_string(NX_OP_SEND, "FREEFILE");
    EXPECT_EQ(t->td()->driver_object, nullptr);
    // Several tables and no way to choose (no screen): nothing is imported.
    auto second = table("M");
    second->call(NX_OP_CREATE);
    auto u = notes(file());
    u->call_string(NX_OP_SEND, "IMPORTFILE");
    EXPECT_EQ(u->error(), 0);
    // 20 is the length from the declaration itself. A stored definition of table L would have put
    // 215 here.
    EXPECT_EQ(static_cast<VrxTable *>(u->td()->driver_object)->record_length, 20);
    // No name and no screen to ask on: cancelled.
    auto v = notes("");
    v->call_string(NX_OP_SEND, "IMPORTFILE");
    EXPECT_EQ(v->error(), 37);
    // A table that is not there.
    auto w = notes(file() + "\\!NONE");
    w->call_string(NX_OP_SEND, "IMPORTFILE");
    EXPECT_EQ(w->error(), 2);
}

TEST_F(Records, CreateNeedsTheDeclarationToAllowIt) {
    auto t = std::make_unique<Declaration>(file() + "\\!T", 4,
                                           std::vector<FieldDecl>{{"T:F", NX_FL_LONG, 0, 0, 0, "", {}}},
                                           std::vector<KeyDecl>{}, std::vector<MemoDecl>{}, 0x10);
    // The attributes are 0x10 alone, without the 0x04 that the OEM table above also passes when it
    // is created. The refusal must come before the file is made, as the last check shows.
    t->call(NX_OP_CREATE);
    EXPECT_EQ(t->error(), 54);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Records, RemoveOfOneOfTwoKeepsTheOther) {
    auto a = table("A"), b = table("B");
    create_open(*a);
    ASSERT_EQ(add(*a, "kept"), 0);
    a->call(NX_OP_CLOSE);
    create_open(*b);
    ASSERT_EQ(add(*b, "gone", "memo"), 0);
    b->call(NX_OP_CLOSE);
    b->call(NX_OP_REMOVE);
    ASSERT_EQ(b->error(), 0);
    ASSERT_TRUE(std::filesystem::exists(file()));
    // The file is still there for the other table, so the missing table name is what gives error
    // 2.
    b->open();
    EXPECT_EQ(b->error(), 2);
    a->open();
    ASSERT_EQ(a->error(), 0);
    EXPECT_EQ(a->call(NX_OP_RECORDS), 1);
    a->call(NX_OP_CLOSE);
    const auto all = items_of(file());
    EXPECT_TRUE(kind_of(all, 2, kDataKind).empty());
    EXPECT_TRUE(kind_of(all, 2, kMemoKind).empty());
    // Now the only table: the file goes.
    a->call(NX_OP_REMOVE);
    EXPECT_EQ(a->error(), 0);
    EXPECT_FALSE(std::filesystem::exists(file()));
    a->call(NX_OP_REMOVE);
    EXPECT_EQ(a->error(), 2);
}

TEST_F(Records, RenameInOneFileKeepsTheId) {
    auto a = table("A");
    create_open(*a);
    ASSERT_EQ(add(*a, "r1", "memo one"), 0);
    a->call(NX_OP_CLOSE);
    a->call_string(NX_OP_RENAME, file() + "\\!Z");
    ASSERT_EQ(a->error(), 0);
    auto z = table("Z");
    z->open();
    ASSERT_EQ(z->error(), 0);
    z->put(0, 20, "r1");
    z->with_key(NX_OP_GET_KEY, 0);
    ASSERT_EQ(z->error(), 0);
    // The record keeps number 2 and is still found by key, with its memo. Those items are stored
    // under the table's id, so they stay reachable as long as the new name leads to the same id.
    EXPECT_EQ(z->call(NX_OP_POINTER), 2);
    EXPECT_EQ(z->memo_text(0), "memo one");
    z->call(NX_OP_CLOSE);
    a->open();
    EXPECT_EQ(a->error(), 2);
    const auto all = items_of(file());
    // Exactly one name item means that the old one was taken out and not just joined by a new one.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const StoredItem &i) { return i.key[0] == kNameKind; }), 1);
    // RENAME onto an existing table is refused and changes nothing.
    auto y = table("Y");
    y->call(NX_OP_CREATE);
    z->call_string(NX_OP_RENAME, file() + "\\!Y");
    // A name that matches exactly answers 5, unlike the 45 for a name that merely shares a prefix.
    EXPECT_EQ(z->error(), 5);
    z->open();
    EXPECT_EQ(z->error(), 0);
}

TEST_F(Records, CopyIntoAnotherFileRenumbersAboveItsNumbers) {
    auto a = table("A");
    create_open(*a);
    ASSERT_EQ(add(*a, "r1", "memo one"), 0); // record 2
    ASSERT_EQ(add(*a, "r2", "memo two"), 0); // record 3
    a->call(NX_OP_CLOSE);
    // The other file has issued numbers up to 4 already.
    const std::string other = dir.file("OTHER.VRX");
    // The numbers used here are 1 for the table and 2 to 4 for its three records, so the copy has
    // to start at 5.
    auto o = notes(other + "\\!O");
    o->call(NX_OP_CREATE);
    o->open();
    for (const char *s : {"o1", "o2", "o3"}) {
        o->put(0, 20, s);
        o->call(NX_OP_ADD);
    }
    o->call(NX_OP_CLOSE);

    a->call_string(NX_OP_COPY, other + "\\!C");
    ASSERT_EQ(a->error(), 0);
    auto c = notes(other + "\\!C");
    c->open();
    ASSERT_EQ(c->error(), 0);
    EXPECT_EQ(c->call(NX_OP_RECORDS), 2);
    std::vector<int32_t> ptrs;
    // Walks by title, so the copied key entries must lead to the copied records. The walk ends on
    // "r2", whose memo is then checked.
    c->with_key(NX_OP_SET_KEY, 0);
    for (const char *want : {"r1", "r2"}) {
        c->call(NX_OP_NEXT);
        ASSERT_EQ(c->error(), 0);
        EXPECT_EQ(c->get(0, 20), want);
        ptrs.push_back(c->call(NX_OP_POINTER));
    }
    EXPECT_EQ(c->memo_text(0), "memo two");
    // new id 5, base 6: records 2 and 3 become 8 and 9
    EXPECT_EQ(ptrs, (std::vector<int32_t>{8, 9}));
    c->put(0, 20, "r3");
    c->call(NX_OP_ADD);
    // New records must be numbered above the copied ones, or an add could take a number that a
    // copied record already has.
    EXPECT_GT(c->call(NX_OP_POINTER), 9);
    c->put(0, 20, "r1");
    c->call(NX_OP_ADD);
    EXPECT_EQ(c->error(), 40); // its key came along
    c->call(NX_OP_CLOSE);
    // The source is as it was.
    a->open();
    EXPECT_EQ(a->call(NX_OP_RECORDS), 2);
}

TEST_F(Records, WholeFileCopyAndRename) {
    // No table name and no extension: the path stands for a file with a single table, and .VRX is
    // added to it, as the checks on the directory show.
    auto t = notes(dir.file("WHOLE"));
    t->call(NX_OP_CREATE);
    t->open();
    t->put(0, 20, "w");
    t->call(NX_OP_ADD);
    t->call(NX_OP_CLOSE);
    t->call_string(NX_OP_COPY, dir.file("COPIED"));
    ASSERT_EQ(t->error(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("COPIED.VRX")));
    t->call_string(NX_OP_RENAME, dir.file("MOVED.VRX"));
    ASSERT_EQ(t->error(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("WHOLE.VRX")));
    auto m = notes(dir.file("MOVED"));
    m->open();
    ASSERT_EQ(m->error(), 0);
    EXPECT_EQ(m->call(NX_OP_RECORDS), 1);
}

TEST_F(Records, CloseLeavesTheFileAsLongAsItsHeaderSays) {
    auto t = table("T");
    create_open(*t);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(add(*t, "r" + std::to_string(i), std::string(700, char('a' + i % 26))), 0);
    t->set_memo(0, "");
    // Deleting every second record, each with its index entry and its 700-byte memo of three
    // chunks, frees a lot of space in the file before it is closed.
    for (int i = 0; i < 200; i += 2) {
        t->put(0, 20, "r" + std::to_string(i));
        t->with_key(NX_OP_GET_KEY, 0);
        t->call(NX_OP_DELETE);
        ASSERT_EQ(t->error(), 0);
    }
    t->call(NX_OP_CLOSE);
    ASSERT_EQ(t->error(), 0);
    FileHeader h;
    {
        // The header is copied out and the file use ends with this block, before the file's size
        // is taken.
        FileUse f;
        ASSERT_EQ(f.open(file(), "", kShareDenyNone | kAccessRead), 0);
        h = f->header();
        f->end_operation();
    }
    // Ends up as the end of the last zone that holds anything, since a later zone overwrites the
    // value and zones with equal start and end are passed over. It stays 0 if all of them are
    // empty.
    uint32_t end = 0;
    for (int k = 1; k < kZones; ++k)
        if (h.zone_start(k) != h.zone_end(k))
            end = h.zone_end(k);
    // Zone ends count in units of kUnit bytes after the header. Widening kUnit to 64 bits first
    // keeps the product from overflowing 32 bits.
    EXPECT_EQ(std::filesystem::file_size(file()), kHeaderSize + uint64_t(kUnit) * end);
}

} // namespace
} // namespace vrx::test
