// The byte formats: run-length coding, item coding, page images, the header, zones, the cipher
// and file names.
#include "engine_fixture.h"

#include "byte_order.h"
#include "page_image.h"
#include "run_length.h"

#include "nxrun/os.h"

#include <fstream>
#include <optional>
#include <random>

namespace vrx::test {
namespace {

std::vector<uint8_t> run(std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<uint8_t> v;
    for (auto [byte, n] : spans)
        v.insert(v.end(), static_cast<size_t>(n), static_cast<uint8_t>(byte));
    return v;
}

struct RunCase {
    const char *name;
    std::vector<uint8_t> input;
    bool compressed;
    std::vector<uint8_t> coded;
};

TEST(RunLength, CodesExactlyAsTabled)
{
    const std::vector<RunCase> cases = {
        {"four equal bytes: one literal, repeat 3, empty final group", run({{'a', 4}}), true, {1, 'a', 3, 0}},
        {"three equal bytes stay literal", run({{'a', 3}, {'b', 1}}), false, {}},
        {"no run of four at all", {1, 2, 3, 4, 5, 6}, false, {}},
        {"literal, run, trailing literal", run({{'x', 1}, {'a', 4}, {'y', 1}}), true, {2, 'x', 'a', 3, 1, 'y'}},
        {"input ending with a run", run({{'x', 2}, {'z', 5}}), true, {3, 'x', 'x', 'z', 4, 0}},
        {"a repeat of 200 takes two bytes", run({{'a', 201}}), true, {1, 'a', 0xC8, 0x01, 0}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(compress(c.input, out), c.compressed) << c.name;
        EXPECT_EQ(out, c.coded) << c.name;
        if (c.compressed) {
            std::vector<uint8_t> back;
            ASSERT_TRUE(expand(out, c.input.size(), back)) << c.name;
            EXPECT_EQ(back, c.input) << c.name;
        }
    }
}

TEST(RunLength, LongLiteralCountTakesTwoBytes)
{
    std::vector<uint8_t> in;
    for (int i = 0; i < 200; ++i)
        in.push_back(static_cast<uint8_t>(i));
    in.insert(in.end(), 4, 7);
    std::vector<uint8_t> out;
    ASSERT_TRUE(compress(in, out));
    EXPECT_EQ(out[0], 0xC9); // L = 201
    EXPECT_EQ(out[1], 0x01);
}

// The code as its rule states it, byte by byte: the coder must produce exactly this (the coded
// bytes are the file's), whatever shortcuts it takes to find the runs.
std::optional<std::vector<uint8_t>> reference_code(const std::vector<uint8_t> &in)
{
    const auto number = [](std::vector<uint8_t> &out, size_t v) {
        for (; v >= 128; v >>= 7)
            out.push_back(static_cast<uint8_t>(0x80 | (v & 0x7F)));
        out.push_back(static_cast<uint8_t>(v));
    };
    std::vector<uint8_t> out;
    size_t p = 0, q = 0;
    bool run = false;
    while (p < in.size()) {
        size_t r = 1;
        while (p + r < in.size() && in[p + r] == in[p])
            ++r;
        if (r >= 4) {
            number(out, p + 1 - q);
            out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(q), in.begin() + static_cast<ptrdiff_t>(p + 1));
            number(out, r - 1);
            q = p + r;
            run = true;
        }
        p += r;
    }
    if (!run)
        return std::nullopt;
    number(out, in.size() - q);
    out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(q), in.end());
    return out;
}

TEST(RunLength, RoundTripsRandomInputCodedAsTheRuleSays)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        // Spans of a few equal bytes around the lengths that matter (3, 4, 8, 9, ...), and long ones.
        std::vector<uint8_t> in;
        const int spans = 1 + static_cast<int>(rng() % 40);
        for (int s = 0; s < spans; ++s)
            in.insert(in.end(), 1 + rng() % (rng() % 3 ? 10 : 300), static_cast<uint8_t>(rng() % 4));
        std::vector<uint8_t> out;
        const auto expected = reference_code(in);
        ASSERT_EQ(compress(in, out), expected.has_value()) << "round " << round;
        if (!expected)
            continue;
        ASSERT_EQ(out, *expected) << "round " << round;
        std::vector<uint8_t> back;
        ASSERT_TRUE(expand(out, in.size(), back));
        EXPECT_EQ(back, in);
    }
}

TEST(RunLength, RefusesMalformedStreams)
{
    const std::vector<std::pair<std::vector<uint8_t>, size_t>> bad = {
        {{5, 'a'}, 5},          // literal longer than the stream
        {{1, 'a', 9}, 5},       // repeat past the expected length
        {{0, 3}, 4},            // repeat before any literal
        {{1, 'a'}, 4},          // stream ends before the expected length
        {{0x80, 0x80, 0x80, 0x80, 0x80}, 4}, // endless number
    };
    for (auto &[stream, expected] : bad) {
        std::vector<uint8_t> out;
        EXPECT_FALSE(expand(stream, expected, out));
    }
}

// A page built from items, as the commit builds it.
struct BuiltPage {
    ScratchDir dir;
    FileUse file;
    Page *page = nullptr;

    explicit BuiltPage(const std::vector<std::pair<std::string, std::string>> &items, uint8_t level = 0)
    {
        file = open_file(dir.file("P.VRX"));
        file->leave_read_mode();
        page = &file->make_page(file->new_temporary_number());
        page->loaded = true;
        page->level = level;
        for (auto &[k, v] : items) {
            ItemPtr x = make_item(bytes(k), bytes(v));
            page->estimate += page->cost(*x);
            tree::insert(page->root, x.release());
        }
        build_image(*page);
    }
    ~BuiltPage()
    {
        if (file)
            file->discard_all();
    }
    std::vector<uint8_t> &image() { return page->image; }
    uint16_t stored() { return get_le16(image().data() + 4); }
    uint16_t unpacked() { return get_le16(image().data() + 6); }
};

TEST(PageImage, EmptyFirstItemPage)
{
    BuiltPage p(std::vector<std::pair<std::string, std::string>>{{"", ""}});
    auto &img = p.image();
    ASSERT_EQ(img.size(), 256u);
    EXPECT_EQ(p.stored(), 18);
    EXPECT_EQ(p.unpacked(), 18);
    EXPECT_EQ(get_le16(img.data() + 8), 18);  // size estimate 13 + 0 + 5
    EXPECT_EQ(get_le16(img.data() + 10), 1);
    EXPECT_EQ(img[12], 0);
    EXPECT_EQ(std::vector<uint8_t>(img.begin() + 13, img.begin() + 18), (std::vector<uint8_t>{0xC0, 0, 0, 0, 0}));
    EXPECT_EQ(std::count(img.begin() + 18, img.end(), kSlack), 238);
}

TEST(PageImage, ItemCodingSharesPrefixesUpTo63)
{
    const std::string common(100, 'k');
    BuiltPage p({{common + "a", "1"}, {common + "b", "2"}});
    const auto &img = p.image();
    // first item: C0, total 102, key 101, then 102 bytes
    size_t at = 13;
    EXPECT_EQ(img[at], 0xC0);
    at += 5 + 102;
    // second: same lengths, 63 shared bytes (never more), tail of 102 - 63
    EXPECT_EQ(img[at], 63);
    EXPECT_EQ(p.unpacked(), 13 + 5 + 102 + 1 + (102 - 63));
}

TEST(PageImage, LengthsRepeatOnlyWhenEqual)
{
    BuiltPage p({{"key1", "v"}, {"key2", "v"}, {"key33", "v"}, {"key44", "vv"}});
    const auto &img = p.image();
    size_t at = 13 + 5 + 5;
    EXPECT_EQ(img[at], 0x03);                 // same lengths: flag + tail "2v"
    at += 1 + 2;
    EXPECT_EQ(img[at], 0x80 | 0x40 | 3);      // both lengths change
    at += 5 + 3;
    EXPECT_EQ(img[at], 0x80 | 3);             // only the total changes
}

TEST(PageImage, CompressesOnlyWhenAUnitIsSaved)
{
    // 600 zero bytes in one item: the item part shrinks by more than a unit.
    BuiltPage big({{"k", std::string(600, '\0')}});
    EXPECT_LT(big.stored(), big.unpacked());
    EXPECT_EQ(big.image().size(), 256u);

    // A single run of four in an item part of ~300 bytes saves bytes but no unit.
    std::string data;
    for (int i = 0; i < 290; ++i)
        data.push_back(static_cast<char>('a' + i % 20));
    data += "zzzz";
    BuiltPage same({{"k", data}});
    EXPECT_EQ(same.stored(), same.unpacked());

    // No run of four anywhere: never compressed, however large.
    std::string plain;
    for (int i = 0; i < 5000; ++i)
        plain.push_back(static_cast<char>(1 + i % 251));
    BuiltPage none({{"k", plain}});
    EXPECT_EQ(none.stored(), none.unpacked());
}

TEST(PageImage, DecodesWhatItBuilds)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < 60; ++i)
        items.push_back({"key" + std::to_string(1000 + i), std::string(static_cast<size_t>(i * 3), static_cast<char>('a' + i % 3))});
    BuiltPage p(items);
    DecodedPage d;
    put_le32(p.image().data(), static_cast<uint32_t>(home_offset(7)));
    ASSERT_EQ(decode_image(p.image(), home_offset(7), d), "");
    ASSERT_EQ(d.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(str(d.items[i]->key()), items[i].first);
        EXPECT_EQ(str(d.items[i]->data()), items[i].second);
    }
    // The balanced decode: the middle item is the root, and the halves differ by at most one.
    std::vector<Item *> order;
    for (auto &x : d.items)
        order.push_back(x.get());
    Item *root = tree::build_balanced(order);
    EXPECT_EQ(str(root->key()), items[30].first);
    EXPECT_EQ(tree::count(root->left), 30u);
    EXPECT_EQ(tree::count(root->right), 29u);
}

TEST(PageImage, FlatSearchesAgreeWithTheItemTree)
{
    // Keys sharing a long prefix, so that most comparisons are decided past it, and sought keys
    // that end inside it, leave it, equal an item or fall between two.
    const std::string common = "\x01\x02\x03\x04table:";
    std::vector<std::pair<std::string, std::string>> items;
    for (const char *tail : {"alpha0", "alphabet0", "b0", "beta-longer-than-eight", "delta", "zz"})
        items.push_back({common + tail, "data"});
    BuiltPage p(items);
    put_le32(p.image().data(), static_cast<uint32_t>(home_offset(7)));
    FlatPage flat;
    ASSERT_EQ(flatten_image(p.image(), home_offset(7), flat), "");
    EXPECT_EQ(flat.common, common.size());
    const auto index_of = [&](const Item *x) {
        if (!x)
            return flat.count();
        for (size_t i = 0; i < flat.count(); ++i)
            if (str(flat.key(i)) == str(x->key()))
                return i;
        return flat.count() + 1;
    };
    for (const std::string &k : {std::string(), std::string("\x01"), common.substr(0, 5), common, common + "a",
                                 common + "alpha", common + "alphab", common + "alphabet0", common + "alphabet00",
                                 common + "beta-longer-than-eigh", common + "beta-longer-than-eight!",
                                 common + "c", common + "zz", common + "zzz", std::string("\x01\x02\x03\x05"),
                                 std::string("\x02")}) {
        const Bytes key = bytes(k);
        EXPECT_EQ(flat.floor(key), index_of(tree::floor(p.page->root, key))) << "floor of " << k;
        EXPECT_EQ(flat.above(key), index_of(tree::next_above(p.page->root, key))) << "above " << k;
        EXPECT_EQ(flat.below(key), index_of(tree::last_below(p.page->root, key))) << "below " << k;
        EXPECT_EQ(flat.exact(key), index_of(tree::exact(p.page->root, key))) << "exact " << k;
    }
}

TEST(Header, FreshFileLayout)
{
    ScratchDir dir;
    const std::string path = dir.file("H.VRX");
    {
        FileUse f = open_file(path);
        EXPECT_EQ(f->header().file_length(), 512u); // every zone empty
        f->leave_read_mode();
        f->root_page();
        ASSERT_EQ(f->end_operation(), 0);
        const FileHeader &h = f->header();
        EXPECT_EQ(h.file_length(), 768u);
        EXPECT_EQ(h.zone_start(1), 0u);
        EXPECT_EQ(h.zone_end(1), 1u);
        for (int k = 2; k <= kLargestZone; ++k) {
            EXPECT_EQ(h.zone_start(k), 1u) << k;
            EXPECT_EQ(h.zone_end(k), 1u) << k;
        }
        EXPECT_EQ(h.root(), 0);
    }
    EXPECT_EQ(disk_size(path), 768u);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(b.size(), 768u);
    EXPECT_EQ(get_le16(b.data() + 4), 512);
    EXPECT_EQ(get_le32(b.data() + 6), 768u); // no journal pending
    EXPECT_EQ(get_le32(b.data() + 10), 768u);
    EXPECT_EQ(std::string(b.begin() + 14, b.begin() + 18), "vOrL");
    EXPECT_EQ(get_le32(b.data() + 24), 2u); // fresh counter 1, one commit
    EXPECT_EQ(get_le32(b.data() + 512), 512u); // the root page's home offset
}

TEST(Header, LastNumberCountsBigEndianWithCarry)
{
    ScratchDir dir;
    FileUse f = open_file(dir.file("N.VRX"));
    f->leave_read_mode();
    f->validate_header();
    uint8_t *c = f->header_image().last_number();
    c[0] = 0, c[1] = 0, c[2] = 0, c[3] = 0xFF;
    EXPECT_EQ(f->next_number(), (std::array<uint8_t, 4>{0, 0, 1, 0}));
    EXPECT_EQ(f->next_number(), (std::array<uint8_t, 4>{0, 0, 1, 1}));
    ASSERT_EQ(f->end_operation(), 0);
    f.reset();
    FileUse again = open_file(dir.file("N.VRX"));
    again->validate_header();
    EXPECT_EQ(get_be32(again->header().last_number()), 0x101u);
    again->end_operation();
}

TEST(HeaderDeathTest, CounterMayNotReachFE)
{
    ScratchDir dir;
    FileUse f = open_file(dir.file("N.VRX"));
    f->leave_read_mode();
    f->validate_header();
    uint8_t *c = f->header_image().last_number();
    c[0] = 0xFD, c[1] = 0xFF, c[2] = 0xFF, c[3] = 0xFF;
    EXPECT_DEATH(f->next_number(), "Internal error : vrxbt line 1138");
    EXPECT_DEATH({ f->enter_read_mode(); f->next_number(); }, "Internal error : vrxbt line 1128");
    f->discard();
}

TEST(Zones, ZoneOneGrowsAtItsTop)
{
    ScratchDir dir;
    FileUse f = open_file(dir.file("Z.VRX"));
    f->leave_read_mode();
    f->root_page();
    ASSERT_EQ(f->end_operation(), 0);
    f->leave_read_mode();
    f->validate_header();
    EXPECT_EQ(f->allocate_slot(1), 1);
    const FileHeader &h = f->header();
    EXPECT_EQ(h.zone_end(1), 2u);
    for (int k = 2; k <= kLargestZone; ++k)
        EXPECT_EQ(h.zone_start(k), 2u) << k;
    EXPECT_FALSE(f->room_below(0, 1)); // zone 0 is the floor
    f->discard();
}

TEST(ZonesDeathTest, RoomAboveNeverAsksMoreThanAPage)
{
    ScratchDir dir;
    FileUse f = open_file(dir.file("Z.VRX"));
    f->leave_read_mode();
    f->validate_header();
    EXPECT_DEATH(f->room_above(3, 4), "Internal error : vrxbt line 1745");
    f->discard();
}

// A committed file with several pages in one zone.
struct ManyPages : ::testing::Test {
    ScratchDir dir;
    std::string path = dir.file("M.VRX");
    void SetUp() override
    {
        FileUse f = open_file(path);
        f->leave_read_mode();
        for (int i = 0; i < 400; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "k%05d", i * 7919 % 10007);
            f->insert(bytes(key), bytes(std::string(180, 'v')));
        }
        ASSERT_EQ(f->end_operation(), 0);
    }
    static int busiest_zone(const FileHeader &h)
    {
        int best = 0;
        uint32_t pages = 0;
        for (int k = 1; k <= kLargestZone; ++k) {
            const uint32_t n = (h.zone_end(k) - h.zone_start(k)) / static_cast<uint32_t>(k);
            if (n > pages)
                pages = n, best = k;
        }
        return pages >= 3 ? best : 0;
    }
};

TEST_F(ManyPages, FreeingTheLastSlotOnlyShrinksTheZone)
{
    FileUse f = open_file(path);
    f->leave_read_mode();
    f->validate_header();
    const int k = busiest_zone(f->header());
    ASSERT_NE(k, 0);
    const auto last = static_cast<int32_t>(f->header().zone_end(k) - static_cast<uint32_t>(k));
    const uint32_t start = f->header().zone_start(k);
    f->evict(*f->load_page(last));
    f->free_slot(last);
    EXPECT_EQ(f->header().zone_end(k), static_cast<uint32_t>(last));
    EXPECT_EQ(f->header().zone_start(k), start);
    f->discard();
}

TEST_F(ManyPages, FreeingAnotherSlotMovesTheLastPageIntoIt)
{
    FileUse f = open_file(path);
    f->leave_read_mode();
    f->validate_header();
    const int k = busiest_zone(f->header());
    ASSERT_NE(k, 0);
    auto first = static_cast<int32_t>(f->header().zone_start(k));
    if (first == f->header().root())
        first += k;
    const auto last = static_cast<int32_t>(f->header().zone_end(k) - static_cast<uint32_t>(k));
    const std::string last_key = str(tree::first(f->load_page(last)->root)->key());
    f->evict(*f->load_page(first));
    f->free_slot(first);
    EXPECT_EQ(f->header().zone_end(k), static_cast<uint32_t>(last));
    Page *moved = f->cached(first);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->dirty);
    EXPECT_EQ(str(tree::first(moved->root)->key()), last_key);
    EXPECT_EQ(f->cached(last), nullptr);
    f->discard();
}

TEST_F(ManyPages, CommitsLeaveCompactedZonesAndACleanCheck)
{
    FileUse f = open_file(path);
    // Shrink pages so that they change zones, then check the layout after the commit.
    f->leave_read_mode();
    for (int i = 0; i < 400; i += 3) {
        char key[16];
        std::snprintf(key, sizeof key, "k%05d", i * 7919 % 10007);
        ASSERT_TRUE(f->remove(bytes(key)));
    }
    ASSERT_EQ(f->end_operation(), 0);
    CheckReport r = check_file(*f.get());
    for (auto &p : r.problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(r.items, 400u - 134u + 1u);
    f->end_operation();
    // The spent journal behind the data goes at the last close.
    const uint64_t length = f->header().file_length();
    f.reset();
    EXPECT_EQ(disk_size(path), length);
}

TEST(Cipher, OwnerStringKeysTheFile)
{
    ScratchDir dir;
    const std::string path = dir.file("C.VRX");
    {
        FileUse f = open_file(path, kReadWriteShared, "secret");
        put_all(*f.get(), {{"location", "http://example.org/"}});
    }
    std::ifstream in(path, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(raw.find("vOrL"), std::string::npos);
    EXPECT_EQ(raw.find("example"), std::string::npos);

    FileUse wrong;
    EXPECT_EQ(wrong.open(path, "other", kReadWriteShared), 36);
    EXPECT_EQ(wrong.open(path, "", kReadWriteShared), 36);
    FileUse right = open_file(path, kReadWriteShared, "secret");
    const Item *x = right->find(bytes("location"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(str(x->data()), "http://example.org/");
    // A second opening in the same process with another owner is refused too.
    FileUse other;
    EXPECT_EQ(other.open(path, "guess", kReadWriteShared), 36);
    right->end_operation();
}

TEST(Cipher, BlocksRoundTrip)
{
    const CipherKey key = cipher_key("owner");
    std::vector<uint8_t> block(128);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 37);
    const auto plain = block;
    encipher(block, key);
    EXPECT_NE(block, plain);
    // Blocks are independent of their position.
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 64) == std::vector<uint8_t>(block.begin() + 64, block.end()),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 64) == std::vector<uint8_t>(plain.begin() + 64, plain.end()));
    decipher(block, key);
    EXPECT_EQ(block, plain);
    EXPECT_NE(cipher_key("owner"), cipher_key("owneR"));
}

TEST(FileNames, ResolveTablesAndExtensions)
{
    const std::string cwd = nx::os::current_directory();
    struct Case {
        const char *name, *path, *table;
    };
    const std::vector<Case> cases = {
        {"LINKARY", "/LINKARY.VRX", "UNNAMED"},
        {"LINKARY\\!CATS", "/LINKARY.VRX", "CATS"},
        {"data/cat.dat", "/data/cat.dat", "UNNAMED"},
        {"./x/../LINKARY.VRX\\!T", "/LINKARY.VRX", "T"},
    };
    for (const auto &c : cases) {
        ResolvedName r;
        ASSERT_EQ(resolve_name(c.name, r), 0) << c.name;
        EXPECT_EQ(r.full_path, (cwd == "/" ? "" : cwd) + c.path) << c.name;
        EXPECT_EQ(r.table, c.table) << c.name;
    }
    ResolvedName r;
    ASSERT_EQ(resolve_name("/abs/file\\!X", r), 0);
    EXPECT_EQ(r.full_path, "/abs/file.VRX");
    EXPECT_EQ(resolve_name(std::string(5000, 'a'), r), 45);
}

TEST(FileNames, TableAndFileShareOneObject)
{
    ScratchDir dir;
    ResolvedName a, b;
    ASSERT_EQ(resolve_name(dir.file("L") + "\\!CATS", a), 0);
    ASSERT_EQ(resolve_name(dir.file("L"), b), 0);
    EXPECT_EQ(a.full_path, b.full_path);
    FileUse one = open_file(a.full_path);
    FileUse two = open_file(b.full_path);
    EXPECT_EQ(one.get(), two.get());
    EXPECT_EQ(VrxFile::uses(a.full_path), 2);
    two.reset();
    EXPECT_EQ(VrxFile::uses(a.full_path), 1);
}

} // namespace
} // namespace vrx::test
