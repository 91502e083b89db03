// Thousands of random additions, changes, deletions and reads on the catalogue's declaration,
// checked against a model kept in memory: every key order, every count, every record and memo,
// and the file's structure after every commit.
#include "tables_fixture.h"

#include "engine.h"
#include "vorlex_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
    // Would this location collide with another record's in the unique, case-insensitive key?
    bool collides(const std::string &location, uint32_t self) const {
        if (location.empty())
            return false;
        const std::string u = padded_upper(location, 128);
        for (const auto &[n, r] : rows)
            if (n != self && !r.location.empty() && padded_upper(r.location, 128) == u)
                return true;
        return false;
    }

    Row random_row() {
        static const char *hosts[] = {"alpha", "Beta", "gamma", "ALPHA", "delta", "eps", "zeta", "eta"};
        static const char *cats[] = {"news", "NEWS", "sport", "art", "", "tech"};
        static const char *kws[] = {"", "kw", "KW", "web", "zz"};
        Row r;
        if (rng() % 20 != 0) // now and then a blank location, which stays out of the first key
            r.location = "http://" + std::string(hosts[rng() % 8]) + ".example/" + std::to_string(rng() % 40);
        r.description = "site " + std::to_string(rng() % 1000);
        r.category = cats[rng() % 6];
        r.rating = int(rng() % 100);
        r.keyword = kws[rng() % 5];
        const size_t memo = rng() % 4 == 0 ? 0 : rng() % 500;
        for (size_t i = 0; i < memo; ++i)
            r.memo.push_back(char('a' + rng() % 26));
        while (!r.memo.empty() && r.memo.back() == ' ')
            r.memo.pop_back();
        return r;
    }
    uint32_t random_recno() {
        auto it = rows.begin();
        std::advance(it, rng() % rows.size());
        return it->first;
    }

    void check_storage() {
        const CheckReport report = check_file(vt().vf());
        vt().vf().end_operation();
        ASSERT_TRUE(report.ok()) << report.problems.front();
    }

    void check_orders() {
        ASSERT_EQ(t->call(NX_OP_RECORDS), int32_t(rows.size()));
        for (size_t k = 0; k < 4; ++k) {
            std::vector<std::pair<std::string, uint32_t>> want;
            for (const auto &[n, r] : rows)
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
                ASSERT_TRUE(same(from_buffer(), rows.at(n))) << "record " << n;
            }
            ASSERT_EQ(t->error(), 33);
            ASSERT_EQ(got, expected) << "key " << k;
        }
    }

    ScratchDir dir;
    std::unique_ptr<Declaration> t;
    std::map<uint32_t, Row> rows;
    std::mt19937 rng{20261222};
};

TEST_F(Model, RandomOperationsAgreeWithTheModel) {
    for (int step = 0; step < 3000; ++step) {
        const unsigned what = rows.empty() ? 0 : rng() % 10;
        if (what < 4) { // ADD
            const Row r = random_row();
            to_buffer(r);
            t->call(NX_OP_ADD);
            if (collides(r.location, 0)) {
                ASSERT_EQ(t->error(), 40) << "step " << step;
            } else {
                ASSERT_EQ(t->error(), 0) << "step " << step;
                rows[uint32_t(t->call(NX_OP_POINTER))] = r;
            }
        } else if (what < 7) { // PUT of a changed record
            const uint32_t n = random_recno();
            t->with_pointer(NX_OP_GET_POINTER, n);
            ASSERT_EQ(t->error(), 0);
            Row r = from_buffer();
            const Row fresh = random_row();
            switch (rng() % 4) {
            case 0: r.location = fresh.location; break;
            case 1: r.category = fresh.category; r.rating = fresh.rating; break;
            case 2: r.memo = fresh.memo; break;
            default: r = fresh; break;
            }
            to_buffer(r);
            t->call(NX_OP_PUT);
            if (collides(r.location, n)) {
                ASSERT_EQ(t->error(), 40) << "step " << step;
            } else {
                ASSERT_EQ(t->error(), 0) << "step " << step;
                rows[n] = r;
            }
        } else if (what < 8) { // DELETE
            const uint32_t n = random_recno();
            t->with_pointer(NX_OP_GET_POINTER, n);
            t->call(NX_OP_DELETE);
            ASSERT_EQ(t->error(), 0);
            rows.erase(n);
        } else { // reads by key and by pointer
            const uint32_t n = random_recno();
            const Row &r = rows.at(n);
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
            check_orders();
    }
    check_orders();
    // Everything survives a close and an open.
    t->call(NX_OP_CLOSE);
    t->open();
    ASSERT_EQ(t->error(), 0);
    check_orders();
}

} // namespace
} // namespace vrx::test
