// The engine against an ordered map: random inserts and deletes of random sizes (up to the largest
// item), through the tree and through handles, committing at random points and reopening; after
// every commit every item is compared and the checker must find nothing.
#include "engine_fixture.h"

#include <map>
#include <random>

namespace vrx::test {
namespace {

// Keys never stand in a prefix relation: each ends with the only zero byte it contains.
std::string model_key(uint32_t id, std::mt19937 &rng)
{
    std::string k = std::to_string(id) + ":";
    const size_t extra = rng() % 30;
    for (size_t i = 0; i < extra; ++i)
        k.push_back(static_cast<char>(1 + (id * 31 + i * 7) % 255));
    k.push_back('\0');
    return k;
}

size_t model_size(std::mt19937 &rng)
{
    const uint32_t r = rng() % 1000;
    if (r < 900)
        return rng() % 120;
    if (r < 990)
        return 120 + rng() % 2000;
    return rng() % (kLargestItem - 40);
}

std::string model_data(size_t n, std::mt19937 &rng)
{
    std::string d(n, '\0');
    const char fill = static_cast<char>(rng() % 3 ? rng() % 256 : 0);
    for (size_t i = 0; i < n; ++i)
        d[i] = rng() % 4 ? fill : static_cast<char>(rng());
    return d;
}

void compare_all(VrxFile &f, const std::map<std::string, std::string> &model, int commit)
{
    size_t seen = 0;
    std::vector<uint8_t> at;
    auto it = model.begin();
    for (const Item *x = f.next(at); x; x = f.next(at)) {
        ASSERT_NE(it, model.end()) << "extra item after commit " << commit;
        ASSERT_EQ(str(x->key()), it->first) << "commit " << commit;
        ASSERT_EQ(str(x->data()), it->second) << "commit " << commit;
        at.assign(x->key().begin(), x->key().end());
        ++it, ++seen;
    }
    ASSERT_EQ(seen, model.size()) << "commit " << commit;
}

void run_model(uint32_t seed, int operations, uint16_t mode, std::string_view owner)
{
    ScratchDir dir;
    const std::string path = dir.file("MODEL.VRX");
    std::mt19937 rng(seed);
    std::map<std::string, std::string> model;
    std::vector<std::string> keys;
    FileUse f = open_file(path, mode, owner);
    f->leave_read_mode();
    auto handle_of = [&] { return std::make_unique<ItemHandle>(*f.get()); };
    std::unique_ptr<ItemHandle> h = handle_of();
    ItemHandle *handle = h.get();
    int commits = 0;
    for (int op = 0; op < operations; ++op) {
        const uint32_t id = rng() % 2500;
        const std::string k = model_key(id, rng);
        const uint32_t how = rng() % 100;
        auto found = model.find(k);
        if (found == model.end()) {
            const std::string d = model_data(model_size(rng) % (kLargestItem - k.size()), rng);
            if (how < 15) {
                handle->insert_near(bytes(k), bytes(d));
                ASSERT_EQ(str(handle->key()), k);
            } else {
                f->insert(bytes(k), bytes(d));
            }
            model[k] = d;
        } else if (how < 10) {
            handle->set(bytes(k));
            ASSERT_NE(handle->locate(), nullptr);
            handle->remove();
            model.erase(found);
        } else if (how < 70) {
            ASSERT_TRUE(f->remove(bytes(k)));
            model.erase(found);
        } else {
            const Item *x = f->find(bytes(k));
            ASSERT_NE(x, nullptr);
            ASSERT_EQ(str(x->data()), found->second);
        }
        if (rng() % 300 == 0 || op + 1 == operations) {
            ++commits;
            ASSERT_EQ(f->end_operation(), 0);
            if (rng() % 4 == 0) {
                h.reset();
                f.reset();
                f = open_file(path, mode, owner);
                h = handle_of();
                handle = h.get();
            }
            f->enter_read_mode();
            compare_all(*f.get(), model, commits);
            CheckReport r = check_file(*f.get());
            for (auto &p : r.problems)
                ADD_FAILURE() << "commit " << commits << ": " << p;
            ASSERT_TRUE(r.ok());
            ASSERT_EQ(r.items, model.size() + 1);
            f->leave_read_mode();
        }
    }
    f->end_operation();
    const uint64_t length = f->header().file_length();
    h.reset();
    f.reset();
    EXPECT_EQ(disk_size(path), length);
}

// The sanitizer build runs the same walk, shorter: it is many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 5;
#else
constexpr int kScale = 1;
#endif

TEST(Model, RandomChangesAgainstAnOrderedMap) { run_model(1, 25000 / kScale, kReadWriteShared, {}); }
TEST(Model, EncipheredExclusiveFile) { run_model(2, 8000 / kScale, kExclusive, "owner string"); }

} // namespace
} // namespace vrx::test
