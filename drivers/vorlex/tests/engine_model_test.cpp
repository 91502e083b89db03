// The engine against an ordered map: random inserts and deletes of random sizes (up to the largest
// item), through the tree and through handles, committing at random points and reopening; after
// every commit every item is compared and the checker must find nothing. With a budget of a few
// dirty pages, the swap takes pages between the changes, and some transactions are dropped
// instead of committed: the file must then be byte for byte what the last commit left.
#include "engine_fixture.h"

#include <fstream>
#include <map>
#include <optional>
#include <tuple>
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

// Lowers the budget of dirty pages kept in memory while it lives.
class ResidentBudget {
public:
    explicit ResidentBudget(uint32_t pages) : saved_(VrxFile::resident_dirty_pages())
    {
        VrxFile::set_resident_dirty_pages(pages);
    }
    ~ResidentBudget() { VrxFile::set_resident_dirty_pages(saved_); }
    ResidentBudget(const ResidentBudget &) = delete;
    ResidentBudget &operator=(const ResidentBudget &) = delete;

private:
    uint32_t saved_;
};

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Swapping {
    bool on = false;
    uint64_t swapped = 0, dropped = 0; // pages seen in the swap, transactions dropped
};

void run_model(uint32_t seed, int operations, uint16_t mode, std::string_view owner, Swapping *swapping = nullptr)
{
    std::optional<ResidentBudget> budget;
    if (swapping)
        budget.emplace(8);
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
    std::map<std::string, std::string> committed;
    std::string committed_bytes = file_bytes(path);
    for (int op = 0; op < operations; ++op) {
        if (swapping) {
            f->swap_out_dirty_pages(); // between changes: nothing of the file is held
            swapping->swapped = std::max<uint64_t>(swapping->swapped, f->swapped_page_count());
        }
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
        if (swapping && rng() % 600 == 0) {
            // Dropped: the old version stays as it was on disk, to the byte and the length.
            f->discard();
            f->end_operation();
            ++swapping->dropped;
            model = committed;
            ASSERT_EQ(file_bytes(path), committed_bytes) << "after commit " << commits;
            f->enter_read_mode();
            compare_all(*f.get(), model, commits);
            f->leave_read_mode();
            continue;
        }
        if (rng() % 300 == 0 || op + 1 == operations) {
            ++commits;
            ASSERT_EQ(f->end_operation(), 0);
            committed = model;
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
            f->end_operation();
            committed_bytes = file_bytes(path);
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

TEST(Model, LongTransactionsThroughTheSwap)
{
    for (auto [seed, mode, owner] : {std::tuple{3u, kReadWriteShared, ""}, std::tuple{4u, kExclusive, "owner string"}}) {
        Swapping swapping{true};
        run_model(seed, 12000 / kScale, mode, owner, &swapping);
        EXPECT_GT(swapping.swapped, 20u) << "the swap was not used";
        EXPECT_GT(swapping.dropped, 0u) << "no transaction through the swap was dropped";
    }
}

} // namespace
} // namespace vrx::test
