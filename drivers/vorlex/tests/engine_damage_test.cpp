// Damaged files: every kind of broken byte ends the operation with error 90 and a text naming the
// file and the page, never a crash, a loop, or a write over the good data that remains.
#include "engine_fixture.h"

#include "byte_order.h"

#include "nxrun/runtime.h"

#include <filesystem>

namespace vrx::test {
namespace {

std::string key(int i)
{
    char k[16];
    std::snprintf(k, sizeof k, "key%05d", i);
    return k;
}

size_t page_at(int32_t n) { return 512 + 256 * static_cast<size_t>(n); }

struct Damage {
    const char *name;
    // Changes the bytes; returns the page number the error must name (-1: the header).
    std::function<int64_t(std::vector<uint8_t> &)> apply;
};

class Damaged : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir.file("BROKEN.VRX");
    std::vector<uint8_t> good;

    void SetUp() override
    {
        FileUse f = open_file(path);
        f->leave_read_mode();
        for (int i = 0; i < 1500; ++i)
            f->insert(bytes(key(i)), bytes(std::string(40, static_cast<char>('a' + i % 7))));
        ASSERT_EQ(f->end_operation(), 0);
        ASSERT_EQ(f->root_page()->level, 1); // an index root over leaves
        f->end_operation();
        f.reset();
        good = load(path);
    }

    int32_t root() const { return static_cast<int32_t>(get_le32(good.data() + 28)); }
    int32_t child(size_t i) const { return static_cast<int32_t>(get_le32(good.data() + page_at(root()) + 13 + 4 * i)); }
};

TEST_F(Damaged, EveryKindEndsTheOperationWithError90)
{
    const std::vector<Damage> cases = {
        {"stored size does not fit the slot",
         [&](auto &b) {
             put_le16(b.data() + page_at(child(1)) + 4, 5000);
             return child(1);
         }},
        {"items do not end at the unpacked size",
         [&](auto &b) {
             const size_t at = page_at(child(2));
             put_le16(b.data() + at + 10, static_cast<uint16_t>(get_le16(b.data() + at + 10) - 1));
             return child(2);
         }},
        {"an index entry points nowhere",
         [&](auto &b) {
             put_le32(b.data() + page_at(root()) + 13 + 4 * 3, 999999);
             return 999999;
         }},
        {"an index entry points back at its own page",
         [&](auto &b) {
             put_le32(b.data() + page_at(root()) + 13 + 4 * 4, static_cast<uint32_t>(root()));
             return root();
         }},
        {"a short read at the end of the file",
         [&](auto &b) {
             b.resize(b.size() - 256);
             return -2; // whichever page lay last
         }},
        {"an item length runs past the page",
         [&](auto &b) {
             const size_t at = page_at(child(5)) + 13;
             put_le16(b.data() + at + 1, 0x3000);
             return child(5);
         }},
        {"the home offset of a page is wrong",
         [&](auto &b) {
             put_le32(b.data() + page_at(child(6)), 512);
             return child(6);
         }},
        {"a journal that runs past the end",
         [&](auto &b) {
             put_le32(b.data() + 10, get_le32(b.data() + 6) + 4096);
             return -1;
         }},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bad = good;
        const int64_t page = c.apply(bad);
        save(path, bad);
        nx::set_driver_error(0, "");
        FileUse f;
        const int open_rc = f.open(path, {}, kReadWriteShared);
        if (page == -1) {
            EXPECT_EQ(open_rc, kDamagedError) << c.name;
        } else {
            ASSERT_EQ(open_rc, 0) << c.name;
            // Lookups give the stored value or report the damage: never a wrong answer.
            int lookups_damaged = 0;
            for (int i = 0; i < 1500; ++i) {
                try {
                    const Item *x = f->find(bytes(key(i)));
                    ASSERT_NE(x, nullptr) << c.name << ": " << key(i) << " vanished";
                    EXPECT_EQ(str(x->data()), std::string(40, static_cast<char>('a' + i % 7))) << c.name;
                } catch (const DamagedFile &) {
                    ++lookups_damaged;
                }
            }
            EXPECT_GT(lookups_damaged, 0) << c.name;
            EXPECT_EQ(f->end_operation(), kDamagedError) << c.name;
            bool thrown = false;
            try {
                std::vector<uint8_t> at;
                for (const Item *x = f->next(at); x; x = f->next(at))
                    at.assign(x->key().begin(), x->key().end());
            } catch (const DamagedFile &e) {
                thrown = true;
                const std::string expected = page >= 0 ? "damaged page " + std::to_string(page) + " in " + path
                                                       : "damaged page ";
                EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << c.name << ": " << e.what();
            }
            EXPECT_TRUE(thrown) << c.name;
            EXPECT_EQ(nx::driver_error_code(), kDamagedError) << c.name;
            EXPECT_NE(nx::driver_error_text().find(path), std::string::npos) << c.name;
            EXPECT_EQ(f->end_operation(), kDamagedError) << c.name;

            // An operation that changes the file and then meets the damage drops its changes.
            f->leave_read_mode();
            bool met = false;
            try {
                f->insert(bytes("new"), bytes("x"));
                f->remove(bytes(key(0)));
                std::vector<uint8_t> at;
                for (const Item *x = f->next(at); x; x = f->next(at))
                    at.assign(x->key().begin(), x->key().end());
            } catch (const DamagedFile &) {
                met = true;
            }
            EXPECT_TRUE(met) << c.name;
            EXPECT_EQ(f->end_operation(), kDamagedError) << c.name;
            f.reset();
        }
        EXPECT_EQ(load(path), bad) << c.name << ": the file was changed";
        // The checker names the problem too.
        FileUse again;
        if (again.open(path, {}, kReadShared) == 0) {
            EXPECT_FALSE(check_file(*again.get()).ok()) << c.name;
            again->end_operation();
        }
    }
}

TEST_F(Damaged, AForeignHeaderInTheMiddleOfAnOperation)
{
    FileUse f = open_file(path);
    ASSERT_NE(f->find(bytes(key(3))), nullptr);
    f->end_operation();
    std::vector<uint8_t> bad = good;
    bad[14] = 'X'; // the magic
    save(path, bad);
    EXPECT_THROW(f->find(bytes(key(3))), DamagedFile);
    EXPECT_EQ(nx::driver_error_text(), "damaged header in " + path + " (bad magic)");
    EXPECT_EQ(f->end_operation(), kDamagedError);
    EXPECT_EQ(load(path), bad);
}

} // namespace
} // namespace vrx::test
