// Thousands of random additions, changes, deletions and reads on the catalogue's declaration,
// checked against a model kept in memory: every key order, every count, every record and memo,
// and the file's structure after every commit. Then transactions of up to thousands of changes
// each (tens of thousands with VRX_MODEL_TRANSACTIONS set), committed or rolled back.
#include "tables_fixture.h"

#include "engine.h"
#include "vorlex_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>

namespace vrx::test {
namespace {

using linkary::kCategory;
using linkary::kDescription;
using linkary::kKeyword;
using linkary::kLocation;
using linkary::kRating;

struct Row {
    std::string location, description, category, keyword, memo;
    int rating = 0;
};

std::string padded_upper(std::string s, size_t width) {
    s.resize(width, ' ');
    for (char &c : s)
        c = char(std::toupper(uint8_t(c)));
    return s;
}

// The order a key puts a row in, as comparable bytes (ratings are 0..99, one byte suffices).
std::string sort_key(size_t key, const Row &r, uint32_t recno) {
    const std::string loc = padded_upper(r.location, 128);
    char num[9];
    std::snprintf(num, sizeof num, "%08x", recno);
    switch (key) {
    case 0: return loc;
    case 1: return padded_upper(r.category, 15) + loc + num;
    case 2: return std::string(1, char(r.rating)) + loc + num;
    default: return padded_upper(r.keyword, 10) + loc + num;
    }
}

// The rows by record number, and which record holds each location in the unique, case-blind key.
class Catalogue {
public:
    const std::map<uint32_t, Row> &rows() const { return rows_; }
    const Row &at(uint32_t n) const { return rows_.at(n); }
    bool empty() const { return rows_.empty(); }
    // Would this location collide with another record's in the unique, case-blind key?
    bool collides(const std::string &location, uint32_t self) const {
        if (location.empty())
            return false;
        auto it = holders_.find(padded_upper(location, 128));
        return it != holders_.end() && it->second != self;
    }
    void put(uint32_t n, const Row &r) {
        erase(n);
        rows_[n] = r;
        if (!r.location.empty())
            holders_[padded_upper(r.location, 128)] = n;
    }
    void erase(uint32_t n) {
        auto it = rows_.find(n);
        if (it == rows_.end())
            return;
        if (!it->second.location.empty())
            holders_.erase(padded_upper(it->second.location, 128));
        rows_.erase(it);
    }
    uint32_t random_recno(std::mt19937 &rng) const {
        auto it = rows_.lower_bound(uint32_t(rng() % (rows_.rbegin()->first + 1)));
        return (it == rows_.end() ? rows_.begin() : it)->first;
    }

private:
    std::map<uint32_t, Row> rows_;
    std::map<std::string, uint32_t> holders_;
};

// How varied random rows are: the number of distinct locations and of category names.
struct Variety {
    uint32_t locations = 320;
    size_t categories = 6;
};

const char *const kCategories[] = {"news", "NEWS", "sport", "art",  "",     "tech",
                                   "Music", "travel", "food", "games", "kids", "science"};

class Model : public ::testing::Test {
protected:
    void SetUp() override {
        t = linkary::declare(dir.file("LINKARY"));
        t->call(NX_OP_CREATE);
        t->open();
        ASSERT_EQ(t->error(), 0);
    }
    VrxTable &vt() { return *static_cast<VrxTable *>(t->td()->driver_object); }

    void to_buffer(const Row &r) {
        t->put(kLocation, 128, r.location);
        t->put(kDescription, 60, r.description);
        t->put(kCategory, 15, r.category);
        linkary::put_rating(*t, r.rating);
        t->put(kKeyword, 10, r.keyword);
        t->set_memo(0, r.memo);
    }
    Row from_buffer() const {
        Row r{t->get(kLocation, 128), t->get(kDescription, 60), t->get(kCategory, 15), t->get(kKeyword, 10),
              t->memo_text(0)};
        const uint8_t *p = t->record().data() + kRating;
        r.rating = (p[1] & 0x0F) + 10 * (p[1] >> 4) + 100 * (p[0] & 0x0F);
        return r;
    }
    bool same(const Row &a, const Row &b) const {
        return a.location == b.location && a.description == b.description && a.category == b.category &&
               a.keyword == b.keyword && a.memo == b.memo && a.rating == b.rating;
    }

    std::string random_location() {
        static const char *hosts[] = {"alpha", "Beta", "gamma", "ALPHA", "delta", "eps", "zeta", "eta"};
        return "http://" + std::string(hosts[rng() % 8]) + ".example/" + std::to_string(rng() % (variety.locations / 8));
    }
    std::string random_category() { return kCategories[rng() % variety.categories]; }
    Row random_row() {
        static const char *kws[] = {"", "kw", "KW", "web", "zz"};
        Row r;
        if (rng() % 20 != 0) // now and then a blank location, which stays out of the first key
            r.location = random_location();
        r.description = "site " + std::to_string(rng() % 1000);
        r.category = random_category();
        r.rating = int(rng() % 100);
        r.keyword = kws[rng() % 5];
        const size_t memo = rng() % 4 == 0 ? 0 : rng() % 500;
        for (size_t i = 0; i < memo; ++i)
            r.memo.push_back(char('a' + rng() % 26));
        while (!r.memo.empty() && r.memo.back() == ' ')
            r.memo.pop_back();
        return r;
    }

    // ADD of a random row; a location already held must be refused with 40.
    void add(Catalogue &m) {
        const Row r = random_row();
        to_buffer(r);
        t->call(NX_OP_ADD);
        if (m.collides(r.location, 0)) {
            ASSERT_EQ(t->error(), 40);
        } else {
            ASSERT_EQ(t->error(), 0);
            m.put(uint32_t(t->call(NX_OP_POINTER)), r);
        }
    }
    // PUT of record n with some of its fields taken from a fresh row (`how` picks which).
    void change(Catalogue &m, uint32_t n, unsigned how) {
        t->with_pointer(NX_OP_GET_POINTER, n);
        ASSERT_EQ(t->error(), 0);
        Row r = from_buffer();
        ASSERT_TRUE(same(r, m.at(n))) << "record " << n;
        const Row fresh = random_row();
        switch (how % 5) {
        case 0: r.location = fresh.location; break;
        case 1: r.category = fresh.category; r.rating = fresh.rating; break;
        case 2: r.memo = fresh.memo; break;
        case 3: r.keyword = fresh.keyword; r.category = fresh.category; break;
        default: r = fresh; break;
        }
        to_buffer(r);
        t->call(NX_OP_PUT);
        if (m.collides(r.location, n)) {
            ASSERT_EQ(t->error(), 40);
        } else {
            ASSERT_EQ(t->error(), 0);
            m.put(n, r);
        }
    }
    void remove(Catalogue &m, uint32_t n) {
        t->with_pointer(NX_OP_GET_POINTER, n);
        t->call(NX_OP_DELETE);
        ASSERT_EQ(t->error(), 0);
        m.erase(n);
    }
    // What a category rename does: walks the category order from `from` and gives up to `most`
    // of its records (in any letter case) the category `to`, or deletes them. Returns the count.
    size_t run_of_category(Catalogue &m, const std::string &from, const std::string &to, size_t most, bool delete_them) {
        t->put(kLocation, 128, "");
        t->put(kCategory, 15, from);
        t->call(NX_OP_SET_KEY_KEY, nx::kit::ArgWriter().key(t->key(1)).key(t->key(1)));
        size_t done = 0;
        while (done < most) {
            t->call(NX_OP_NEXT);
            if (t->error() != 0) {
                EXPECT_EQ(t->error(), 33);
                break;
            }
            Row r = from_buffer();
            if (padded_upper(r.category, 15) != padded_upper(from, 15))
                break;
            const uint32_t n = uint32_t(t->call(NX_OP_POINTER));
            EXPECT_TRUE(same(r, m.at(n))) << "record " << n;
            if (delete_them) {
                t->call(NX_OP_DELETE);
                m.erase(n);
            } else {
                r.category = to;
                t->put(kCategory, 15, to);
                t->call(NX_OP_PUT);
                m.put(n, r);
            }
            EXPECT_EQ(t->error(), 0) << "after " << done << " of the run: " << nx::driver_error_text();
            if (t->error() != 0)
                break;
            ++done;
        }
        return done;
    }

    void check_storage() {
        const CheckReport report = check_file(vt().vf());
        vt().vf().end_operation();
        ASSERT_TRUE(report.ok()) << report.problems.front();
    }

    void check_orders(const Catalogue &m) {
        ASSERT_EQ(t->call(NX_OP_RECORDS), int32_t(m.rows().size()));
        for (size_t k = 0; k < 4; ++k) {
            std::vector<std::pair<std::string, uint32_t>> want;
            for (const auto &[n, r] : m.rows())
                if (k != 0 || !r.location.empty())
                    want.push_back({sort_key(k, r, n), n});
            std::sort(want.begin(), want.end());
            ASSERT_EQ(t->with_key(NX_OP_RECORDS_KEY, k), int32_t(want.size())) << "key " << k;
            std::vector<uint32_t> got, expected;
            for (auto &w : want)
                expected.push_back(w.second);
            t->with_key(NX_OP_SET_KEY, k);
            for (t->call(NX_OP_NEXT); t->error() == 0; t->call(NX_OP_NEXT)) {
                const uint32_t n = uint32_t(t->call(NX_OP_POINTER));
                got.push_back(n);
                ASSERT_TRUE(same(from_buffer(), m.at(n))) << "record " << n;
            }
            ASSERT_EQ(t->error(), 33);
            ASSERT_EQ(got, expected) << "key " << k;
        }
    }

    void run_transactions();

    ScratchDir dir;
    std::unique_ptr<Declaration> t;
    Catalogue model;
    Variety variety;
    std::mt19937 rng{20261222};
};

TEST_F(Model, RandomOperationsAgreeWithTheModel) {
    for (int step = 0; step < 3000; ++step) {
        const unsigned what = model.empty() ? 0 : rng() % 10;
        if (what < 4) {
            ASSERT_NO_FATAL_FAILURE(add(model)) << "step " << step;
        } else if (what < 7) {
            ASSERT_NO_FATAL_FAILURE(change(model, model.random_recno(rng), rng() % 5))
                << "step " << step;
        } else if (what < 8) {
            ASSERT_NO_FATAL_FAILURE(remove(model, model.random_recno(rng))) << "step " << step;
        } else { // reads by key and by pointer
            const uint32_t n = model.random_recno(rng);
            const Row &r = model.at(n);
            if (!r.location.empty()) {
                t->put(kLocation, 128, padded_upper(r.location, 128)); // any letter case finds it
                t->with_key(NX_OP_GET_KEY, 0);
                ASSERT_EQ(t->error(), 0);
                ASSERT_EQ(t->call(NX_OP_POINTER), int32_t(n));
                ASSERT_TRUE(same(from_buffer(), r));
            }
            t->call(NX_OP_NOMEMO);
            t->set_memo(0, "untouched");
            t->with_pointer(NX_OP_GET_POINTER, n);
            ASSERT_EQ(t->memo_text(0), "untouched");
        }
        check_storage();
        if (step % 150 == 149)
            check_orders(model);
    }
    check_orders(model);
    // Everything survives a close and an open.
    t->call(NX_OP_CLOSE);
    t->open();
    ASSERT_EQ(t->error(), 0);
    check_orders(model);
}

// The sizes of the transaction series. The test command runs a short one; VRX_MODEL_TRANSACTIONS
// set to a count runs that many transactions of up to 50,000 changes over a larger catalogue.
struct Series {
    int transactions;
    size_t first_rows;   // the catalogue before the first transaction
    size_t most_changes; // in one transaction
};
Series series() {
    if (const char *env = std::getenv("VRX_MODEL_TRANSACTIONS"); env && std::atoi(env) > 0)
        return {std::atoi(env), 6000, 50000};
#if defined(__SANITIZE_ADDRESS__)
    return {6, 1500, 1500};
#else
    return {12, 2500, 3000};
#endif
}

// Transactions of one to thousands of changes: additions, changes of key fields, deletions and
// runs along the category order that rename or delete a whole category, so that key entries
// leave and enter many pages in one transaction; committed or rolled back, then the file is
// checked and compared whole.
void Model::run_transactions() {
    const Series s = series();
    variety = {1000000, std::size(kCategories)};
    // A second file in every transaction, as the category list is in a rename: the commit goes
    // through the control file.
    t->send("TCF=" + dir.file("control.tcf"));
    Declaration names(dir.file("CATEGORIES"), 15, {{"CAT:CATEGORY", NX_FL_STRING, 0, 15, 0, "@s15", {}}},
                      {{"CAT:K_CATEGORY", 0x06, {1}}});
    names.call(NX_OP_CREATE);
    names.open();
    ASSERT_EQ(names.error(), 0);
    int32_t committed_names = 0;
    t->call(NX_OP_LOGOUT);
    while (model.rows().size() < s.first_rows)
        ASSERT_NO_FATAL_FAILURE(add(model));
    t->call(NX_OP_COMMIT);
    ASSERT_EQ(t->error(), 0);
    for (int tx = 0; tx < s.transactions; ++tx) {
        // Sizes spread evenly over their orders of magnitude, with the largest ones sure to come.
        const size_t size = tx % 4 == 1 ? s.most_changes
                                        : size_t(std::exp(std::log(double(s.most_changes)) * (rng() % 1001) / 1000.0));
        SCOPED_TRACE("transaction " + std::to_string(tx) + " of " + std::to_string(size) + " changes");
        Catalogue next = model;
        t->call(NX_OP_LOGOUT);
        names.call(NX_OP_LOGOUT);
        ASSERT_EQ(t->error() | names.error(), 0);
        names.put(0, 15, "name " + std::to_string(tx));
        names.call(NX_OP_ADD);
        ASSERT_EQ(names.error(), 0);
        for (size_t done = 0; done < size;) {
            const unsigned what = next.empty() ? 0 : rng() % 20;
            if (what < 6) {
                ASSERT_NO_FATAL_FAILURE(add(next));
            } else if (what < 13) {
                ASSERT_NO_FATAL_FAILURE(change(next, next.random_recno(rng), rng() % 5));
            } else if (what < 17) {
                ASSERT_NO_FATAL_FAILURE(remove(next, next.random_recno(rng)));
            } else {
                const size_t run = run_of_category(next, random_category(), random_category(), size - done, what == 19);
                ASSERT_FALSE(HasFailure());
                done += run ? run - 1 : 0;
            }
            ++done;
        }
        const bool commit = rng() % 4 != 0;
        t->call(commit ? NX_OP_COMMIT : NX_OP_ROLLBACK);
        ASSERT_EQ(t->error(), 0) << nx::driver_error_text();
        names.call(commit ? NX_OP_COMMIT : NX_OP_ROLLBACK); // its state leaves the transaction too
        if (commit) {
            model = std::move(next);
            ++committed_names;
        }
        ASSERT_EQ(names.call(NX_OP_RECORDS), committed_names);
        ASSERT_NO_FATAL_FAILURE(check_storage());
        ASSERT_NO_FATAL_FAILURE(check_orders(model));
    }
}

TEST_F(Model, TransactionsOfManyChangesAgreeWithTheModel) { run_transactions(); }

// The same with 48 dirty pages kept in memory: between the operations of every transaction the
// swap takes pages of both files, and the commits and roll-backs meet pages read back from it.
TEST_F(Model, TransactionsThroughTheSwapAgreeWithTheModel) {
    struct Restore {
        uint32_t pages;
        ~Restore() { VrxFile::set_resident_dirty_pages(pages); }
    } restore{VrxFile::resident_dirty_pages()};
    VrxFile::set_resident_dirty_pages(48);
    run_transactions();
}

} // namespace
} // namespace vrx::test
