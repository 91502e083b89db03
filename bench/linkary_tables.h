// What the benchmarks of the catalogue's table through the driver share: putting a row
// (linkary_rows.h) into the table's record buffer, the same table in SQLite, a clock and the peak
// memory of the process.
#pragma once

#include "linkary_rows.h"
#include "tests/tables_fixture.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace linkary_bench {

using Clock = std::chrono::steady_clock;
using vrx::test::Declaration;
namespace lk = vrx::test::linkary;

inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

inline void to_buffer(Declaration &t, const Row &r) {
    t.put(lk::kLocation, 128, r.location);
    t.put(lk::kDescription, 60, r.description);
    t.put(lk::kCategory, 15, r.category);
    lk::put_rating(t, r.rating);
    t.put(lk::kKeyword, 10, r.keyword);
    t.set_memo(0, r.memo);
}

// The same table in SQLite: synchronous=FULL, a rollback journal, the four keys as indexes.
struct Sqlite {
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    explicit Sqlite(const std::string &path) {
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        exec("PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=FULL");
        exec("CREATE TABLE linkary(location TEXT COLLATE NOCASE, description TEXT, category TEXT COLLATE NOCASE,"
             " rating INTEGER, keyword TEXT COLLATE NOCASE, siteinfo TEXT)");
        exec("CREATE UNIQUE INDEX k_location ON linkary(location)");
        exec("CREATE INDEX k_category ON linkary(category, location)");
        exec("CREATE INDEX k_rating ON linkary(rating, location)");
        exec("CREATE INDEX k_keyword ON linkary(keyword, location)");
        sqlite3_prepare_v2(db, "INSERT INTO linkary VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
    }
    ~Sqlite() {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    Sqlite(const Sqlite &) = delete;
    Sqlite &operator=(const Sqlite &) = delete;
    void exec(const char *sql) {
        char *err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite: %s: %s\n", sql, err ? err : "?");
            sqlite3_free(err);
        }
    }
    void add(const Row &r) {
        sqlite3_bind_text(insert, 1, r.location.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, r.description.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, r.category.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, r.rating);
        sqlite3_bind_text(insert, 5, r.keyword.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, r.memo.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::fprintf(stderr, "sqlite insert: %s\n", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    size_t walk(const char *index, const char *order) {
        const std::string sql = std::string("SELECT location, description, category, rating, keyword FROM linkary "
                                            "INDEXED BY ") + index + " ORDER BY " + order;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        size_t n = 0, bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++n;
            bytes += size_t(sqlite3_column_bytes(s, 0)) + size_t(sqlite3_column_bytes(s, 1));
        }
        sqlite3_finalize(s);
        return n + (bytes == 0); // use what was read
    }
};

// The peak resident memory of this process (VmHWM), in KiB.
inline long own_peak_kib() {
    FILE *f = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1)
            break;
    if (f)
        std::fclose(f);
    return kib;
}

} // namespace linkary_bench
