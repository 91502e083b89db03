// The checker: every byte the format fixes, patched one kind at a time into a small file the
// engine wrote, is reported; what a stopped station leaves (a pending journal, bytes behind the
// end) is named as a leftover, not as damage.
#include "engine_fixture.h"

#include "byte_order.h"
#include "page.h"
#include "page_image.h"
#include "run_length.h"

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace vrx::test {
namespace {

FileHeader header_of(const std::vector<uint8_t> &b)
{
    FileHeader h;
    std::copy(b.begin(), b.begin() + kHeaderSize, h.bytes.begin());
    return h;
}

// One leaf as it stands in the file.
struct Leaf {
    size_t at = 0, size = 0; // slot offset and size in the file
    uint32_t stored = 0, unpacked = 0;
    bool packed() const { return stored < unpacked; }
};

// The leaves under the root, an index page.
std::vector<Leaf> leaves(const std::vector<uint8_t> &b)
{
    const FileHeader h = header_of(b);
    const size_t root = home_offset(h.root());
    std::vector<Leaf> out;
    for (uint32_t i = 0; i < get_le16(b.data() + root + 10); ++i) {
        const auto n = static_cast<int32_t>(get_le32(b.data() + root + kPageHeader + 4 * i));
        Leaf l{home_offset(n), kUnit * static_cast<size_t>(h.zone_of(n)), get_le16(b.data() + home_offset(n) + 4),
               get_le16(b.data() + home_offset(n) + 6)};
        out.push_back(l);
    }
    return out;
}

// The item part of an uncompressed leaf as coded, item by item, so that a test can code it in
// another way that decodes to the same items.
struct Coded {
    uint8_t flag;
    uint16_t total, key_len;
    std::vector<uint8_t> tail;
};

std::vector<Coded> items_of(const std::vector<uint8_t> &b, const Leaf &l)
{
    std::vector<Coded> out;
    size_t at = l.at + kPageHeader;
    uint16_t total = 0, key_len = 0;
    for (uint32_t i = 0; i < get_le16(b.data() + l.at + 10); ++i) {
        const uint8_t flag = b[at++];
        if (flag & 0x80) {
            total = get_le16(b.data() + at);
            at += 2;
        }
        if (flag & 0x40) {
            key_len = get_le16(b.data() + at);
            at += 2;
        }
        const size_t tail = total - (flag & 0x3F);
        out.push_back({flag, total, key_len, {b.begin() + long(at), b.begin() + long(at + tail)}});
        at += tail;
    }
    return out;
}

// Writes an item part (and its stored and unpacked sizes) into a leaf's slot, slack behind it.
void put_item_part(std::vector<uint8_t> &b, const Leaf &l, const std::vector<uint8_t> &part, uint32_t unpacked)
{
    const size_t stored = kPageHeader + part.size();
    ASSERT_EQ(round_unit(static_cast<uint32_t>(stored)), l.size) << "the new coding must fit the slot";
    put_le16(b.data() + l.at + 4, static_cast<uint16_t>(stored));
    put_le16(b.data() + l.at + 6, static_cast<uint16_t>(unpacked));
    std::copy(part.begin(), part.end(), b.begin() + long(l.at + kPageHeader));
    std::fill(b.begin() + long(l.at + stored), b.begin() + long(l.at + l.size), kSlack);
}

void recode(std::vector<uint8_t> &b, const Leaf &l, const std::function<void(std::vector<Coded> &)> &change)
{
    std::vector<Coded> items = items_of(b, l);
    change(items);
    std::vector<uint8_t> part;
    for (const Coded &c : items) {
        part.push_back(c.flag);
        uint8_t n[2];
        if (c.flag & 0x80) {
            put_le16(n, c.total);
            part.insert(part.end(), n, n + 2);
        }
        if (c.flag & 0x40) {
            put_le16(n, c.key_len);
            part.insert(part.end(), n, n + 2);
        }
        part.insert(part.end(), c.tail.begin(), c.tail.end());
    }
    put_item_part(b, l, part, static_cast<uint32_t>(kPageHeader + part.size()));
}

void put_number(std::vector<uint8_t> &out, size_t v)
{
    for (; v >= 128; v >>= 7)
        out.push_back(static_cast<uint8_t>(v | 0x80));
    out.push_back(static_cast<uint8_t>(v));
}

// A run-length stream that expands to `in` but splits the first long run in two groups, as the
// format's coder never does.
std::vector<uint8_t> split_first_run(std::span<const uint8_t> in)
{
    std::vector<uint8_t> out;
    size_t q = 0;
    bool split = false;
    for (size_t p = 0; p < in.size();) {
        size_t r = 1;
        while (p + r < in.size() && in[p + r] == in[p])
            ++r;
        if (r < 4) {
            p += r;
            continue;
        }
        const size_t repeat = r - 1;
        if (!split && repeat >= 8) {
            split = true;
            put_number(out, p + 1 - q);
            out.insert(out.end(), in.begin() + long(q), in.begin() + long(p + 1));
            put_number(out, repeat / 2);
            put_number(out, 1);
            out.push_back(in[p]);
            put_number(out, repeat - repeat / 2 - 1);
        } else {
            put_number(out, p + 1 - q);
            out.insert(out.end(), in.begin() + long(q), in.begin() + long(p + 1));
            put_number(out, repeat);
        }
        q = p = p + r;
    }
    put_number(out, in.size() - q);
    out.insert(out.end(), in.begin() + long(q), in.end());
    return out;
}

class Checked : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.file("CHECKED.VRX");
    std::vector<uint8_t> good;

    // Two kinds of leaves: "a" items of mixed bytes (stored as they are; one holds a run too short
    // to save a unit) and "b" items of one repeated byte (run-length coded).
    void SetUp() override
    {
        FileUse f = open_file(path);
        f->leave_read_mode();
        for (int i = 0; i < 300; ++i) {
            char key[8];
            std::snprintf(key, sizeof key, "a%04d", i);
            std::string data;
            for (int j = 0; j < 30; ++j)
                data += static_cast<char>('!' + (i * 31 + j * 17) % 90);
            if (i == 5)
                data.replace(5, 20, std::string(20, 'z'));
            f->insert(bytes(key), bytes(data));
            key[0] = 'b';
            f->insert(bytes(key), bytes(std::string(60, 'x')));
        }
        ASSERT_EQ(f->end_operation(), 0);
        f.reset();
        good = load(path);
        ASSERT_EQ(good[home_offset(header_of(good).root()) + 12], 1) << "an index root over leaves";
    }

    CheckReport check(const std::vector<uint8_t> &b)
    {
        save(path, b);
        FileUse f;
        EXPECT_EQ(f.open(path, {}, kReadShared), 0);
        if (!f.get())
            return {};
        CheckReport r = check_file(*f.get());
        f->end_operation();
        return r;
    }

    Leaf leaf(const std::function<bool(const Leaf &)> &which) const
    {
        for (const Leaf &l : leaves(good))
            if (which(l))
                return l;
        ADD_FAILURE() << "no such leaf";
        return {};
    }
    Leaf plain() const { return leaf([](const Leaf &l) { return !l.packed() && l.size > kUnit && l.stored < l.size; }); }
    Leaf packed() const { return leaf([](const Leaf &l) { return l.packed(); }); }
    // The plain leaf whose item part holds the short run.
    Leaf plain_with_a_run() const
    {
        return leaf([&](const Leaf &l) {
            std::vector<uint8_t> ignored;
            return !l.packed() &&
                   compress(std::span<const uint8_t>(good).subspan(l.at + kPageHeader, l.stored - kPageHeader), ignored);
        });
    }
};

struct Damage {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> apply;
    std::string finding;
};

void expect_named(const CheckReport &r, const Damage &c)
{
    bool named = false;
    for (const std::string &p : r.problems)
        named = named || p.find(c.finding) != std::string::npos;
    EXPECT_TRUE(named) << c.name << ": wanted \"" << c.finding << "\", got " << r.problems.size()
                       << " problems: " << (r.problems.empty() ? std::string() : r.problems.front());
}

TEST_F(Checked, TheEnginesFileIsSoundAndHasNoLeftovers)
{
    const CheckReport r = check(good);
    for (const std::string &p : r.problems)
        ADD_FAILURE() << p;
    EXPECT_TRUE(r.leftovers.empty());
    EXPECT_EQ(r.levels, 2);
}

TEST_F(Checked, EveryFixedFieldAndByteIsChecked)
{
    const FileHeader h = header_of(good);
    int busy = 0; // a zone of several pages
    for (int k = 2; k <= kLargestZone && !busy; ++k)
        if (h.zone_end(k) - h.zone_start(k) >= 2u * k)
            busy = k;
    ASSERT_NE(busy, 0);
    int empty = kLargestZone;
    ASSERT_EQ(h.zone_start(empty), h.zone_end(empty));
    const Leaf a = plain(), b = packed(), run = plain_with_a_run();
    const std::vector<Damage> cases = {
        {"own address", [](auto &f) { put_le32(f.data(), 32768); }, "header: own address 32768 instead of 0"},
        {"header size", [](auto &f) { put_le16(f.data() + 4, 256); }, "header: header size 256 instead of 512"},
        {"reserved bytes", [](auto &f) { f[19] = 1; }, "header: reserved bytes 18-19 hold 256 instead of 0"},
        {"counter's first byte", [](auto &f) { f[20] = 0xFE; }, "header: the last-number counter's first byte is 0xFE"},
        {"journal bounds away from the end",
         [](auto &f) {
             put_le32(f.data() + 6, static_cast<uint32_t>(f.size() + 256));
             put_le32(f.data() + 10, static_cast<uint32_t>(f.size() + 256));
         },
         "header: journal start " + std::to_string(good.size() + 256)},
        {"zone 0", [](auto &f) { put_le32(f.data() + 32, 1); }, "zone 0 is not empty"},
        {"zone 1 off page 0", [](auto &f) { put_le32(f.data() + 32 + 4, 1); }, "zone 1 starts at page 1 instead of 0"},
        {"zone extent", [&](auto &f) { put_le32(f.data() + 272 + 4 * busy, h.zone_end(busy) - 1); },
         "zone " + std::to_string(busy) + " extent is not a multiple of " + std::to_string(busy)},
        {"empty zone not compacted",
         [&](auto &f) {
             put_le32(f.data() + 32 + 4 * empty, h.zone_end(empty - 1) + 59);
             put_le32(f.data() + 272 + 4 * empty, h.zone_end(empty - 1) + 59);
         },
         "zone 59 is not compacted (gap 59)"},
        {"root number", [](auto &f) { put_le32(f.data() + 28, 0xFFFFFFFE); }, "root page number -2"},
        {"slack of a plain page", [&](auto &f) { f[a.at + a.size - 1] = 0; },
         "1 slack byte is not 0xB0 (the first at byte " + std::to_string(a.size - 1) + ", 0x00)"},
        {"slack of a packed page", [&](auto &f) { std::fill_n(f.begin() + long(b.at + b.stored), 3, 0x20); },
         "3 slack bytes are not 0xB0 (the first at byte " + std::to_string(b.stored) + ", 0x20)"},
        {"shared prefix not the longest",
         [&](auto &f) {
             recode(f, a, [](std::vector<Coded> &items) {
                 // The bytes of item 1 (item 0 may be the file's empty item, sharing nothing).
                 std::vector<uint8_t> previous(items[0].tail);
                 previous.resize(items[1].flag & 0x3F);
                 previous.insert(previous.end(), items[1].tail.begin(), items[1].tail.end());
                 Coded &c = items[2];
                 const uint8_t s = c.flag & 0x3F;
                 ASSERT_GT(s, 0);
                 c.tail.insert(c.tail.begin(), previous[s - 1]);
                 c.flag = static_cast<uint8_t>((c.flag & 0xC0) | (s - 1));
             });
         },
         "the item part is not coded as the format codes its items"},
        {"a length that repeats its predecessor's",
         [&](auto &f) {
             recode(f, a, [](std::vector<Coded> &items) {
                 ASSERT_EQ(items[2].flag & 0x80, 0);
                 items[2].flag |= 0x80;
             });
         },
         "coded as the format codes its items they are"},
        {"run-length coded without saving a unit",
         [&](auto &f) {
             std::vector<uint8_t> part;
             ASSERT_TRUE(compress(std::span<const uint8_t>(good).subspan(run.at + kPageHeader, run.stored - kPageHeader), part));
             put_item_part(f, run, part, run.unpacked);
         },
         "coded as the format codes its items they are " + std::to_string(run.stored) + " and "},
        {"a run-length stream the coder would not write",
         [&](auto &f) {
             std::vector<uint8_t> part;
             ASSERT_TRUE(expand(std::span<const uint8_t>(good).subspan(b.at + kPageHeader, b.stored - kPageHeader),
                                b.unpacked - kPageHeader, part));
             put_item_part(f, b, split_first_run(part), b.unpacked);
         },
         "coded as the format codes its items they are " + std::to_string(b.stored) + " and "},
    };
    for (const Damage &c : cases) {
        std::vector<uint8_t> bad = good;
        c.apply(bad);
        ASSERT_NE(bad, good) << c.name;
        expect_named(check(bad), c);
    }
}

// A station stopped between the two phases of a commit: the journal is durable, not yet home.
void stop_after_the_safe_phase(const std::string &path)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        VrxFile *f = nullptr;
        if (VrxFile::open(path, {}, kReadWriteShared, f))
            _exit(1);
        f->leave_read_mode();
        for (int i = 0; i < 40; ++i)
            f->remove(bytes("a" + std::to_string(10000 + i).substr(1)));
        f->insert(bytes("c0001"), bytes("new"));
        _exit(f->commit_safe_phase() == 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Checked, LeftoversOfAStoppedStationAreNotDamage)
{
    // Bytes behind the end: a spent journal that no close has cut.
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + 4096, 0x5A);
    CheckReport r = check(longer);
    EXPECT_TRUE(r.ok()) << r.problems.front();
    EXPECT_FALSE(r.journal_pending);
    EXPECT_EQ(r.bytes_behind, 4096u);
    ASSERT_EQ(r.leftovers.size(), 1u);
    EXPECT_NE(r.leftovers[0].find("4096 bytes lie behind the end of the file"), std::string::npos) << r.leftovers[0];

    // A pending journal: checked as the version it holds.
    save(path, good);
    stop_after_the_safe_phase(path);
    const std::vector<uint8_t> pending = load(path);
    r = check(pending);
    for (const std::string &p : r.problems)
        ADD_FAILURE() << p;
    EXPECT_TRUE(r.journal_pending);
    ASSERT_FALSE(r.leftovers.empty());
    EXPECT_NE(r.leftovers[0].find("a commit is pending"), std::string::npos) << r.leftovers[0];
    EXPECT_EQ(load(path), pending) << "a read-only check changes nothing";

    // The journal's own fixed bytes.
    const FileHeader disk = header_of(pending);
    const uint32_t copy = disk.journal_end() - kHeaderSize;
    const uint32_t first = disk.journal_start();
    const std::vector<Damage> cases = {
        {"the header copy names other bounds",
         [&](auto &f) { put_le32(f.data() + copy + 10, disk.journal_end() + 256); },
         "the journal's header copy names the journal"},
        {"the header copy's reserved bytes", [&](auto &f) { f[copy + 18] = 7; },
         "the journal's header copy: reserved bytes 18-19 hold 7 instead of 0"},
        {"an entry for no slot of its size",
         [&](auto &f) { put_le32(f.data() + first, get_le32(f.data() + first) + kUnit * 100000); },
         "journal entry at " + std::to_string(first)},
    };
    for (const Damage &c : cases) {
        std::vector<uint8_t> bad = pending;
        c.apply(bad);
        expect_named(check(bad), c);
    }

    // A writer replays it; its last close cuts what lies behind the file.
    save(path, pending);
    {
        FileUse w = open_file(path);
        ASSERT_NE(w->find(bytes("c0001")), nullptr);
        w->end_operation();
    }
    r = check(load(path));
    EXPECT_TRUE(r.ok() && r.leftovers.empty() && !r.journal_pending);
}

} // namespace
} // namespace vrx::test
