// The catalogue's table in Vorlex against the same table in SQLite, in one run.
//
// LINKARY's declaration (215-byte record, one 500-byte memo, four case-insensitive keys) with
// realistic locations, descriptions and memos; SQLite gets an equivalent table with the same four
// indexes. Measured, each on both:
//   1. 10,000 additions, each committed; Vorlex opened deny-none as the application opens it,
//      SQLite with synchronous=FULL and a rollback journal
//   2. 100,000 additions in one transaction
//   3. a full walk in each key order without the memo (SQLite: ORDER BY over the index)
//   4. 100,000 lookups by location
//   5. the file sizes
// and, in a process of its own, the peak memory of a walk over a table of 1,000,000 records
// (built with APPEND while streaming, then BUILD).
// Ratios are SQLite's time over Vorlex's: above 1.0 Vorlex is faster.
//
// Usage: vorlex_tables_bench [scale]     scale divides every count (default 1; 10 for a quick run)
//        vorlex_tables_bench --walk FILE (internal: the memory probe)
//        vorlex_tables_bench --lookups FILE N (N lookups on the kept table of a run with N rows)
//        vorlex_tables_bench --adds N (internal: only N Vorlex adds in one transaction, for profiling)
// VRX_BENCH_NO_PROBE=1 leaves out the large table and its memory probe (for profiling runs).
#include "linkary_tables.h"

#include "nxrun/os.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace linkary_bench;

// ---- Vorlex --------------------------------------------------------------------------------------
std::unique_ptr<Declaration> fresh_vorlex(const std::string &path) {
    auto t = lk::declare(path);
    t->call(NX_OP_CREATE);
    t->open(0x42);
    if (t->error())
        std::fprintf(stderr, "open %s: error %d\n", path.c_str(), t->error());
    return t;
}

size_t vorlex_walk(Declaration &t, size_t key) {
    size_t n = 0;
    t.with_key(NX_OP_SET_KEY, key);
    for (;;) {
        t.call(NX_OP_NOMEMO);
        t.call(NX_OP_NEXT);
        if (t.error())
            break;
        ++n;
    }
    return n;
}

// The reader slot's lock, the header read and the unlock that every operation on a deny-none
// table makes, `operations` times, through the file layer the engine uses.
double operation_calls(const std::string &file, size_t operations) {
    nx::os::Handle h = nx::os::kNoHandle;
    if (nx::os::fs().open(file, nx::os::OpenMode{0x42}, h))
        return 0;
    constexpr uint64_t kSlot = 0x80000000u + 1000;
    std::array<uint8_t, 512> header{};
    const auto t0 = Clock::now();
    for (size_t i = 0; i < operations; ++i) {
        size_t got = 0;
        nx::os::fs().lock(h, kSlot, 1, true);
        nx::os::fs().read_at(h, 0, header, got);
        nx::os::fs().unlock(h, kSlot, 1);
    }
    const double s = seconds_since(t0);
    nx::os::fs().close(h);
    return s;
}

struct Figure {
    const char *what;
    double vorlex = 0, sqlite = 0;
    const char *unit = "s";
};

// The walk's peak resident memory, measured by a process of its own: VmHWM belongs to that
// process's own address space, unlike the resource usage a child inherits from its parent.
long peak_kib_of_walk(const std::string &self, const std::string &file) {
    const std::string command = "'" + self + "' --walk '" + file + "'";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, p))
        std::sscanf(line, "peak %ld", &kib);
    pclose(p);
    return kib;
}

int walk_only(const std::string &file) {
    auto t = lk::declare(file);
    t->open(0x42);
    if (t->error())
        return 1;
    size_t n = 0;
    for (size_t k = 0; k < 4; ++k)
        n += vorlex_walk(*t, k);
    std::printf("walked %zu entries\npeak %ld\n", n, own_peak_kib());
    return 0;
}

// Lookups by location over a table the main run kept (VRX_BENCH_KEEP), for profiling.
int lookups_only(const std::string &file, size_t count) {
    auto t = lk::declare(file);
    t->open(std::getenv("VRX_BENCH_MODE") ? uint16_t(std::strtol(std::getenv("VRX_BENCH_MODE"), nullptr, 0)) : 0x42);
    if (t->error())
        return 1;
    const auto rows = make_rows(count, 2);
    std::mt19937 rng(3);
    size_t misses = 0;
    for (size_t i = 0; i < count; ++i) {
        t->put(lk::kLocation, 128, rows[rng() % rows.size()].location);
        t->with_key(NX_OP_GET_KEY, 0);
        misses += t->error() != 0;
    }
    std::printf("%zu lookups, %zu missed\n", count, misses);
    return 0;
}

// Only the adds in one transaction, Vorlex's side, on a fresh table in a directory of its own.
int adds_only(size_t count) {
    char tmpl[] = "/tmp/vorlex-adds-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const auto rows = make_rows(count, 2);
    int failed = 0;
    {
        auto t = fresh_vorlex(dir + "/BATCH");
        const auto t0 = Clock::now();
        t->call(NX_OP_LOGOUT);
        for (const Row &r : rows) {
            to_buffer(*t, r);
            t->call(NX_OP_ADD);
            failed += t->error() != 0;
        }
        const auto t1 = Clock::now();
        t->call(NX_OP_COMMIT);
        failed += t->error() != 0;
        std::printf("%zu adds in one transaction: %.3f s (the commit %.3f s), %d failed\n", count,
                    seconds_since(t0), seconds_since(t1), failed);
        t->call(NX_OP_CLOSE);
    }
    if (std::getenv("VRX_BENCH_KEEP"))
        std::printf("file kept in %s\n", dir.c_str());
    else
        std::filesystem::remove_all(dir);
    return failed != 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--walk")
        return walk_only(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--lookups")
        return lookups_only(argv[2], size_t(std::atoi(argv[3])));
    if (argc == 3 && std::string(argv[1]) == "--adds")
        return adds_only(size_t(std::atoi(argv[2])));
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows while the long parts run
    const size_t scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const size_t committed = 10000 / scale, batch = 100000 / scale, lookups = 100000 / scale,
                 million = 1000000 / scale;

    char tmpl[] = "/tmp/vorlex-tables-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::vector<Figure> figures;

    // 1. additions, each committed
    {
        const auto rows = make_rows(committed, 1);
        auto t = fresh_vorlex(dir + "/EACH");
        auto t0 = Clock::now();
        for (const Row &r : rows) {
            to_buffer(*t, r);
            t->call(NX_OP_ADD);
        }
        Figure f{"adds, each committed"};
        f.vorlex = seconds_since(t0);
        t->call(NX_OP_CLOSE);
        Sqlite s(dir + "/each.sqlite");
        t0 = Clock::now();
        for (const Row &r : rows)
            s.add(r);
        f.sqlite = seconds_since(t0);
        figures.push_back(f);
        std::printf("%zu committed adds: %.2f s and %.2f s\n", committed, f.vorlex, f.sqlite);
    }

    // 2. additions in one transaction, then 3. walks and 4. lookups on that table
    const auto rows = make_rows(batch, 2);
    auto t = fresh_vorlex(dir + "/BATCH");
    Sqlite s(dir + "/batch.sqlite");
    {
        Figure f{"adds in one transaction"};
        auto t0 = Clock::now();
        t->call(NX_OP_LOGOUT);
        for (const Row &r : rows) {
            to_buffer(*t, r);
            t->call(NX_OP_ADD);
        }
        t->call(NX_OP_COMMIT);
        f.vorlex = seconds_since(t0);
        t0 = Clock::now();
        s.exec("BEGIN");
        for (const Row &r : rows)
            s.add(r);
        s.exec("COMMIT");
        f.sqlite = seconds_since(t0);
        figures.push_back(f);
    }
    double sqlite_walks = 0, sqlite_walk_by_location = 0; // SQLite's mean walk, and by location
    {
        static const char *kIndex[] = {"k_location", "k_category", "k_rating", "k_keyword"};
        static const char *kOrder[] = {"location", "category, location", "rating, location", "keyword, location"};
        static const char *kName[] = {"walk by location (no memo)", "walk by category (no memo)",
                                      "walk by rating (no memo)", "walk by keyword (no memo)"};
        for (size_t k = 0; k < 4; ++k) {
            Figure f{kName[k]};
            auto t0 = Clock::now();
            const size_t nv = vorlex_walk(*t, k);
            f.vorlex = seconds_since(t0);
            t0 = Clock::now();
            const size_t ns = s.walk(kIndex[k], kOrder[k]);
            f.sqlite = seconds_since(t0);
            if (nv != rows.size() || ns < rows.size())
                std::fprintf(stderr, "walk %zu: %zu and %zu records of %zu\n", k, nv, ns, rows.size());
            figures.push_back(f);
            sqlite_walks += f.sqlite / 4;
            if (k == 0)
                sqlite_walk_by_location = f.sqlite;
        }
    }
    {
        Figure f{"lookups by location"};
        std::mt19937 rng(3);
        std::vector<size_t> which(lookups);
        for (size_t &w : which)
            w = rng() % rows.size();
        auto t0 = Clock::now();
        size_t misses = 0;
        for (size_t w : which) {
            t->put(lk::kLocation, 128, rows[w].location);
            t->with_key(NX_OP_GET_KEY, 0);
            misses += t->error() != 0;
        }
        f.vorlex = seconds_since(t0);
        sqlite3_stmt *q = nullptr;
        sqlite3_prepare_v2(s.db, "SELECT * FROM linkary WHERE location = ?", -1, &q, nullptr);
        t0 = Clock::now();
        for (size_t w : which) {
            sqlite3_bind_text(q, 1, rows[w].location.c_str(), -1, SQLITE_STATIC);
            misses += sqlite3_step(q) != SQLITE_ROW;
            sqlite3_reset(q);
        }
        f.sqlite = seconds_since(t0);
        sqlite3_finalize(q);
        if (misses)
            std::fprintf(stderr, "%zu lookups missed\n", misses);
        figures.push_back(f);
    }
    t->call(NX_OP_CLOSE);
    // What sharing costs a walk: the walk by location on the table opened deny-all (no operation
    // lock, no header read), and the system calls alone that begin and end each operation of a
    // deny-none walk, against SQLite's mean walk: the best ratio a deny-none walk can reach here.
    {
        Figure f{"walk by location, deny-all"};
        auto x = lk::declare(dir + "/BATCH");
        x->open(0x12);
        const auto t0 = Clock::now();
        if (vorlex_walk(*x, 0) != rows.size())
            std::fprintf(stderr, "deny-all walk: records missing\n");
        f.vorlex = seconds_since(t0);
        f.sqlite = sqlite_walk_by_location;
        x->call(NX_OP_CLOSE);
        figures.push_back(f);
    }
    {
        Figure f{"deny-none walk: its calls alone"};
        f.vorlex = operation_calls(dir + "/BATCH.VRX", rows.size());
        f.sqlite = sqlite_walks;
        figures.push_back(f);
    }
    {
        Figure f{"file size", 0, 0, "MiB"};
        f.vorlex = double(std::filesystem::file_size(dir + "/BATCH.VRX")) / (1 << 20);
        f.sqlite = double(std::filesystem::file_size(dir + "/batch.sqlite")) / (1 << 20);
        figures.push_back(f);
    }

    std::printf("%-32s %13s %12s %8s\n", "LINKARY", "Vorlex", "SQLite", "ratio");
    for (const Figure &f : figures)
        std::printf("%-32s %10.3f %-2s %9.3f %-2s %7.2f\n", f.what, f.vorlex, f.unit, f.sqlite, f.unit,
                    f.vorlex > 0 ? f.sqlite / f.vorlex : 0.0);
    std::printf("(%zu committed adds, %zu adds in one transaction, %zu lookups; ratio = SQLite / Vorlex)\n",
                committed, batch, lookups);

    // 5. the peak memory of a walk over a large table, in a process of its own
    if (!std::getenv("VRX_BENCH_NO_PROBE")) {
        const std::string big = dir + "/MILLION";
        auto m = fresh_vorlex(big);
        const auto t0 = Clock::now();
        m->call(NX_OP_STREAM);
        const auto some = make_rows(10000, 4);
        for (size_t i = 0; i < million; ++i) {
            Row r = some[i % some.size()];
            r.location += std::to_string(i);
            to_buffer(*m, r);
            m->call(NX_OP_APPEND); // keys deferred: BUILD sorts them in afterwards
        }
        m->call(NX_OP_FLUSH);
        m->call(NX_OP_CLOSE);
        const double appended = seconds_since(t0);
        m->call(NX_OP_BUILD_FILE);
        if (m->error())
            std::fprintf(stderr, "build: error %d\n", m->error());
        const double built = seconds_since(t0);
        const long kib = peak_kib_of_walk(argv[0], big);
        std::printf("walk of %zu records in every key order: peak memory %.1f MiB (limit 64; appended in %.1f s,"
                    " keys built in %.1f s)\n",
                    million, double(kib) / 1024, appended, built - appended);
    }
    if (std::getenv("VRX_BENCH_KEEP"))
        std::printf("files kept in %s\n", dir.c_str());
    else
        std::filesystem::remove_all(dir);
    return 0;
}
