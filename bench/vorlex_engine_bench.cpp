// The storage engine against SQLite in the same run, at the same durability: every flush of the
// engine's commit protocol is kept; SQLite runs with synchronous=FULL and a rollback journal.
//
//   vorlex_engine_bench [--full] [--dir DIR]
//
// Default sizes run in well under a minute; --full uses the sizes of record: 1,000,000 keys in
// one commit, 10,000 single-insert commits, 1,000,000 lookups.
#include "engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vrx::Bytes;

struct Sizes {
    size_t bulk = 200000, commits = 1000, lookups = 200000;
};

// Keys of 20 to 60 bytes: an 8-byte unique head (a permuted counter) and a random tail, so that
// no key is a prefix of another. Values of 8 to 24 bytes.
struct Data {
    std::vector<std::string> keys, values;
    Data(size_t n, uint32_t seed)
    {
        std::mt19937_64 rng(seed);
        keys.reserve(n), values.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            uint64_t head = (i + seed * 1000003ull) * 0x9E3779B97F4A7C15ull;
            std::string k(reinterpret_cast<const char *>(&head), 8);
            const size_t len = 20 + rng() % 41;
            while (k.size() < len)
                k.push_back(static_cast<char>('a' + rng() % 26));
            keys.push_back(std::move(k));
            values.push_back(std::string(8 + rng() % 17, static_cast<char>('0' + i % 10)));
        }
    }
};

Bytes b(const std::string &s) { return {reinterpret_cast<const uint8_t *>(s.data()), s.size()}; }

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

uint64_t file_size(const std::string &p)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

long peak_rss_kb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

struct Result {
    double bulk = 0, commits = 0, lookups = 0, walk = 0;
    uint64_t size = 0;
    size_t walked = 0;
};

Result run_engine(const std::string &dir, const Data &bulk, const Data &single, const Sizes &s)
{
    Result r;
    const std::string path = dir + "/BENCH.VRX";
    std::filesystem::remove(path);
    const uint16_t mode = vrx::kAccessReadWrite | vrx::kShareDenyNone | vrx::kCreate;
    vrx::FileUse f;
    if (f.open(path, {}, mode)) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    auto t = Clock::now();
    f->leave_read_mode();
    for (size_t i = 0; i < s.bulk; ++i)
        f->insert(b(bulk.keys[i]), b(bulk.values[i]));
    if (f->enter_read_mode())
        std::exit(1);
    r.bulk = seconds_since(t);

    t = Clock::now();
    for (size_t i = 0; i < s.commits; ++i) {
        f->leave_read_mode();
        f->insert(b(single.keys[i]), b(single.values[i]));
        if (f->enter_read_mode())
            std::exit(1);
    }
    r.commits = seconds_since(t);

    std::mt19937 rng(5);
    t = Clock::now();
    for (size_t i = 0; i < s.lookups; ++i) {
        const std::string &k = bulk.keys[rng() % s.bulk];
        const vrx::Item *x = f->find(b(k));
        if (!x || x->data().size() < 8)
            std::exit(2);
        f->end_operation();
    }
    r.lookups = seconds_since(t);

    t = Clock::now();
    std::vector<uint8_t> at;
    for (const vrx::Item *x = f->next(at); x; x = f->next(at)) {
        at.assign(x->key().begin(), x->key().end());
        ++r.walked;
    }
    f->end_operation();
    r.walk = seconds_since(t);
    f.reset();
    r.size = file_size(path);
    return r;
}

Result run_sqlite(const std::string &dir, const Data &bulk, const Data &single, const Sizes &s)
{
    Result r;
    const std::string path = dir + "/bench.sqlite";
    std::filesystem::remove(path);
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE;"
                           "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID;",
                       nullptr, nullptr, nullptr),
          db, "setup");
    sqlite3_stmt *ins = nullptr, *get = nullptr, *walk = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &get, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, "SELECT k, v FROM t ORDER BY k", -1, &walk, nullptr), db, "prepare");
    auto insert = [&](const std::string &k, const std::string &v) {
        sqlite3_bind_blob(ins, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        sqlite3_bind_blob(ins, 2, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        check(sqlite3_step(ins), db, "insert");
        sqlite3_reset(ins);
    };

    auto t = Clock::now();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    for (size_t i = 0; i < s.bulk; ++i)
        insert(bulk.keys[i], bulk.values[i]);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    r.bulk = seconds_since(t);

    t = Clock::now();
    for (size_t i = 0; i < s.commits; ++i)
        insert(single.keys[i], single.values[i]);
    r.commits = seconds_since(t);

    std::mt19937 rng(5);
    t = Clock::now();
    for (size_t i = 0; i < s.lookups; ++i) {
        const std::string &k = bulk.keys[rng() % s.bulk];
        sqlite3_bind_blob(get, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
        if (sqlite3_step(get) != SQLITE_ROW)
            std::exit(2);
        sqlite3_reset(get);
    }
    r.lookups = seconds_since(t);

    t = Clock::now();
    while (sqlite3_step(walk) == SQLITE_ROW)
        ++r.walked;
    sqlite3_reset(walk);
    r.walk = seconds_since(t);
    sqlite3_finalize(ins), sqlite3_finalize(get), sqlite3_finalize(walk);
    sqlite3_close(db);
    r.size = file_size(path);
    return r;
}

void line(const char *what, double engine, double sqlite, const char *goal)
{
    std::printf("%-34s %12.3f %12.3f %8.2f   %s\n", what, engine, sqlite, engine / sqlite, goal);
}

} // namespace

int main(int argc, char **argv)
{
    Sizes s;
    std::string dir = std::filesystem::temp_directory_path() / "vorlex-bench";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--full"))
            s = Sizes{1000000, 10000, 1000000};
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--full] [--dir DIR]\n", argv[0]);
            return 2;
        }
    }
    std::filesystem::create_directories(dir);
    const Data bulk(s.bulk, 1), single(s.commits, 2);
    std::printf("%zu keys in one commit, %zu single-insert commits, %zu lookups, in %s\n", s.bulk, s.commits,
                s.lookups, dir.c_str());
    const Result e = run_engine(dir, bulk, single, s);
    const long engine_rss = peak_rss_kb();
    const Result q = run_sqlite(dir, bulk, single, s);
    if (e.walked != q.walked)
        std::printf("walks differ: %zu vs %zu\n", e.walked, q.walked);

    std::printf("\n%-34s %12s %12s %8s   %s\n", "", "engine", "sqlite", "ratio", "goal (ratio)");
    line("bulk insert, one commit (s)", e.bulk, q.bulk, "");
    line("inserts with a commit each (s)", e.commits, q.commits, "<= 1");
    line("random lookups (s)", e.lookups, q.lookups, "<= 1.5");
    line("ordered walk of all items (s)", e.walk, q.walk, "<= 1");
    line("file size (MB)", static_cast<double>(e.size) / 1e6, static_cast<double>(q.size) / 1e6, "<= 1");
    std::printf("\npeak memory after the engine's runs: %.1f MB (its bulk commit holds every new page)\n",
                static_cast<double>(engine_rss) / 1024);
    std::filesystem::remove(dir + "/BENCH.VRX");
    std::filesystem::remove(dir + "/bench.sqlite");
    return 0;
}
