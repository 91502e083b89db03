// Stations on one deny-none Vorlex file against SQLite (rollback journal, synchronous=FULL) with
// the same stations as processes: committed additions by 1, 2, 4 and 8 stations, readers
// walking the file while one station writes, and one reader alone filling browse pages and
// dumping the file. A page fill is 20 reads from the start of the location key as the browse
// makes it, in one operation; it is also timed with each read an operation of its own. Real
// flushes on both sides. Not a test.
//
//   vorlex_stations_bench [--gluster] [records per station (default 300)] [records the writer adds (600)]
//
// --gluster runs it all on a GlusterFS volume of this machine (glusterd on the loopback address
// in private namespaces, the volume mounted with its caches off), beside the same on the local
// folder; it needs root and glusterfs-server.
//
// Each figure is records per second over the wall time of the run; the ratio is Vorlex over
// SQLite (above 1 Vorlex is faster). The files are made in a fresh folder inside
// VRX_STATIONS_DIR (default /tmp), which may be a network mount.
#include "../drivers/vorlex/tests/gluster_volume.h"
#include "../drivers/vorlex/tests/shared_station.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vrx::test;
using Clock = std::chrono::steady_clock;

std::string location(int station, int i) { return "https://s" + std::to_string(station) + ".example/" + std::to_string(i); }

// Runs `body(i)` in n processes; each writes one count back. Returns {sum of counts, seconds}.
std::pair<long, double> in_processes(int n, const std::function<long(int)> &body)
{
    std::vector<std::pair<pid_t, int>> kids;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        int fd[2];
        if (pipe(fd))
            std::exit(1);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(fd[0]);
            const long count = body(i);
            if (::write(fd[1], &count, sizeof count) != sizeof count)
                _exit(1);
            _exit(0);
        }
        ::close(fd[1]);
        kids.push_back({pid, fd[0]});
    }
    long total = 0;
    for (auto [pid, fd] : kids) {
        long c = 0;
        if (::read(fd, &c, sizeof c) == sizeof c)
            total += c;
        ::close(fd);
        waitpid(pid, nullptr, 0);
    }
    return {total, std::chrono::duration<double>(Clock::now() - start).count()};
}

// ---- Vorlex --------------------------------------------------------------------------------
void vorlex_create(const std::string &path, int records)
{
    auto t = linkary::declare(path);
    t->call(NX_OP_CREATE);
    t->open(0x42);
    t->call(NX_OP_STREAM);
    for (int i = 0; i < records; ++i) {
        fill(*t, location(99, i), "seed");
        t->call(NX_OP_ADD);
    }
    t->call(NX_OP_FLUSH);
    t->call(NX_OP_CLOSE);
}

long vorlex_add(const std::string &path, int station, int records)
{
    auto t = linkary::declare(path);
    if (t->open(0x42), t->error())
        return 0;
    long n = 0;
    for (int i = 0; i < records; ++i) {
        fill(*t, location(station, i), "added");
        t->set_memo(0, "site information " + std::to_string(i));
        n += (t->call(NX_OP_ADD), t->error()) == 0;
    }
    return n;
}

// Walks the whole file in location order until `stop` exists; the count of records read.
long vorlex_walk(const std::string &path, const std::string &stop)
{
    auto t = linkary::declare(path);
    if (t->open(0x42), t->error())
        return 0;
    long n = 0;
    do {
        t->with_key(NX_OP_SET_KEY, 0);
        while (t->call(NX_OP_NEXT), t->error() == 0)
            ++n;
    } while (!std::filesystem::exists(stop));
    return n;
}

constexpr int kPage = 20;      // the rows of one browse page
constexpr int kPageFills = 200; // page fills per run
constexpr int kDumps = 5;       // dumps per run

// One page fill after another, each as a browse makes it: back to the start of the key, then a
// page of reads with QUICKSCAN on, inside one operation from STREAM to FLUSH when `one`, else
// each read an operation of its own; kPageFills of them, or until `stop` exists when it is given
// (at least one).
// Rows read.
bool more_fills(int done, const std::string &stop)
{
    return stop.empty() ? done < kPageFills : done == 0 || !std::filesystem::exists(stop);
}

long vorlex_page_fills(const std::string &path, const std::string &stop, bool one)
{
    auto t = linkary::declare(path);
    if (t->open(0x42), t->error())
        return 0;
    long n = 0;
    for (int f = 0; more_fills(f, stop); ++f) {
        t->with_key(NX_OP_SET_KEY, 0);
        t->send("QUICKSCAN=on");
        if (one)
            t->call(NX_OP_STREAM);
        for (int r = 0; r < kPage && (t->call(NX_OP_NEXT), t->error() == 0); ++r)
            ++n;
        if (one)
            t->call(NX_OP_FLUSH);
        t->send("QUICKSCAN=off");
    }
    return n;
}
long vorlex_page_fills_by_row(const std::string &path, const std::string &stop)
{
    return vorlex_page_fills(path, stop, false);
}
long vorlex_page_fills_in_one(const std::string &path, const std::string &stop)
{
    return vorlex_page_fills(path, stop, true);
}

// The whole file in location order as vrx dump reads it: batches of 512 reads, each batch one
// operation from STREAM to FLUSH. Records read.
long vorlex_dump(const std::string &path)
{
    auto t = linkary::declare(path);
    if (t->open(0x42), t->error())
        return 0;
    long n = 0;
    for (int d = 0; d < kDumps; ++d) {
        t->with_key(NX_OP_SET_KEY, 0);
        for (int in_batch = 0;; ++in_batch) {
            if (in_batch == 512) {
                t->call(NX_OP_FLUSH);
                in_batch = 0;
            }
            if (in_batch == 0)
                t->call(NX_OP_STREAM);
            if (t->call(NX_OP_NEXT), t->error())
                break;
            ++n;
        }
        t->call(NX_OP_FLUSH);
    }
    return n;
}

// ---- SQLite --------------------------------------------------------------------------------
sqlite3 *sqlite_open(const std::string &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 600000);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    return db;
}

void sqlite_create(const std::string &path, int records)
{
    sqlite3 *db = sqlite_open(path);
    sqlite3_exec(db,
                 "CREATE TABLE linkary(location TEXT PRIMARY KEY COLLATE NOCASE, description TEXT, category TEXT,"
                 " rating INTEGER, keyword TEXT, memo TEXT);"
                 "CREATE INDEX k_category ON linkary(category COLLATE NOCASE, location);"
                 "CREATE INDEX k_rating ON linkary(rating, location);"
                 "CREATE INDEX k_keyword ON linkary(keyword COLLATE NOCASE, location);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    for (int i = 0; i < records; ++i) {
        const std::string sql = "INSERT INTO linkary VALUES('" + location(99, i) + "','seed','soak',1,'" +
                                check_value(location(99, i), "seed") + "','')";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

long sqlite_add(const std::string &path, int station, int records)
{
    sqlite3 *db = sqlite_open(path);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO linkary VALUES(?,?,?,?,?,?)", -1, &ins, nullptr);
    long n = 0;
    for (int i = 0; i < records; ++i) {
        const std::string loc = location(station, i), memo = "site information " + std::to_string(i);
        const std::string check = check_value(loc, "added");
        sqlite3_bind_text(ins, 1, loc.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, "added", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, "soak", -1, SQLITE_STATIC);
        sqlite3_bind_int(ins, 4, 1);
        sqlite3_bind_text(ins, 5, check.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 6, memo.c_str(), -1, SQLITE_TRANSIENT);
        n += sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    return n;
}

long sqlite_walk(const std::string &path, const std::string &stop)
{
    sqlite3 *db = sqlite_open(path);
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM linkary ORDER BY location", -1, &q, nullptr);
    long n = 0;
    do {
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW)
            ++n;
        sqlite3_reset(q);
        if (rc == SQLITE_BUSY)
            usleep(1000);
    } while (!std::filesystem::exists(stop));
    sqlite3_finalize(q);
    sqlite3_close(db);
    return n;
}

long sqlite_page_fills(const std::string &path, const std::string &stop)
{
    sqlite3 *db = sqlite_open(path);
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db, ("SELECT * FROM linkary ORDER BY location LIMIT " + std::to_string(kPage)).c_str(), -1, &q,
                       nullptr);
    long n = 0;
    for (int f = 0; more_fills(f, stop); ++f) {
        while (sqlite3_step(q) == SQLITE_ROW)
            ++n;
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return n;
}

long sqlite_dump(const std::string &path)
{
    sqlite3 *db = sqlite_open(path);
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM linkary ORDER BY location", -1, &q, nullptr);
    long n = 0;
    for (int d = 0; d < kDumps; ++d) {
        while (sqlite3_step(q) == SQLITE_ROW)
            ++n;
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return n;
}

struct Engine {
    const char *name;
    void (*create)(const std::string &, int);
    long (*add)(const std::string &, int, int);
    long (*walk)(const std::string &, const std::string &);
    long (*page_fills)(const std::string &, const std::string &);
    long (*dump)(const std::string &);
    long (*page_fills_by_row)(const std::string &, const std::string &); // Vorlex: each read its own operation
};
const Engine kVorlex{"Vorlex", vorlex_create, vorlex_add, vorlex_walk, vorlex_page_fills_in_one, vorlex_dump,
                     vorlex_page_fills_by_row};
const Engine kSqlite{"SQLite", sqlite_create, sqlite_add, sqlite_walk, sqlite_page_fills, sqlite_dump,
                     sqlite_page_fills};

std::string fresh_dir()
{
    std::string tmpl = stations_folder() + "/vrxstations-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror(tmpl.c_str());
        std::exit(1);
    }
    return tmpl;
}

double writers(const Engine &e, int stations, int per_station)
{
    const std::string dir = fresh_dir(), path = dir + "/CAT.VRX";
    e.create(path, 0);
    auto [n, secs] = in_processes(stations, [&](int i) { return e.add(path, i, per_station); });
    std::filesystem::remove_all(dir);
    return n / secs;
}

// Three readers walk (or fill pages) while one station adds `adds` records; records read per
// second, and the station's additions per second.
using Reader = long (*Engine::*)(const std::string &, const std::string &);
std::pair<double, double> readers(const Engine &e, int adds, Reader read = &Engine::walk)
{
    const std::string dir = fresh_dir(), path = dir + "/CAT.VRX", stop = dir + "/stop";
    e.create(path, 2000);
    auto [n, secs] = in_processes(4, [&](int i) -> long {
        if (i > 0)
            return (e.*read)(path, stop);
        e.add(path, 0, adds);
        std::FILE *f = std::fopen(stop.c_str(), "w");
        std::fclose(f);
        return 0;
    });
    std::filesystem::remove_all(dir);
    return {n / secs, adds / secs};
}

// One reader alone on a file of 2000 records, `read` timed; per second: page fills when `per` is
// the rows of a page, else records.
double alone(const Engine &e, const std::function<long(const std::string &)> &read, long per)
{
    const std::string dir = fresh_dir(), path = dir + "/CAT.VRX";
    e.create(path, 2000);
    auto [n, secs] = in_processes(1, [&](int) { return read(path); });
    std::filesystem::remove_all(dir);
    return double(n) / per / secs;
}
double alone_filling(const Engine &e, Reader fill)
{
    return alone(e, [&](const std::string &path) { return (e.*fill)(path, {}); }, kPage);
}

void figures(const char *where, int per_station, int adds)
{
    std::printf("%s\n%-34s %12s %12s %8s\n", where, "committed additions, records/s", "Vorlex", "SQLite", "ratio");
    auto row = [](const std::string &what, double v, double s) {
        std::printf("%-34s %12.0f %12.0f %8.2f\n", what.c_str(), v, s, v / s);
        std::fflush(stdout);
    };
    for (int stations : {1, 2, 4, 8})
        row(std::to_string(stations) + (stations > 1 ? " stations" : " station"), writers(kVorlex, stations, per_station),
            writers(kSqlite, stations, per_station));
    const struct {
        const char *what;
        Reader vorlex, sqlite;
    } beside[] = {{"3 readers beside 1 writer, reads/s", &Engine::walk, &Engine::walk},
                  {"3 page fillers, a read an operation", &Engine::page_fills_by_row, &Engine::page_fills},
                  {"3 page fillers, one operation", &Engine::page_fills, &Engine::page_fills}};
    for (const auto &b : beside) {
        const auto [vr, va] = readers(kVorlex, adds, b.vorlex);
        const auto [sr, sa] = readers(kSqlite, adds, b.sqlite);
        row(b.what, vr, sr);
        row("  the writer's additions/s", va, sa);
    }
    const double sqlite_fills = alone_filling(kSqlite, &Engine::page_fills);
    row("page fills, a read an operation", alone_filling(kVorlex, &Engine::page_fills_by_row), sqlite_fills);
    row("page fills, one operation, fills/s", alone_filling(kVorlex, &Engine::page_fills), sqlite_fills);
    row("dump, records/s", alone(kVorlex, kVorlex.dump, 1), alone(kSqlite, kSqlite.dump, 1));
}

} // namespace

int main(int argc, char **argv)
{
    const bool gluster = argc > 1 && std::strcmp(argv[1], "--gluster") == 0;
    if (gluster)
        --argc, ++argv;
    const int per_station = argc > 1 ? std::atoi(argv[1]) : 300;
    const int adds = argc > 2 ? std::atoi(argv[2]) : 600;
    if (!gluster) {
        figures(("in " + stations_folder()).c_str(), per_station, adds);
        return 0;
    }
    namespace g = vrx::test::gluster;
    if (const std::string why = g::unavailable(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    figures(("in " + stations_folder()).c_str(), per_station, adds);
    if (const std::string why = g::enter_sandbox(); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    g::Volume volume(true);
    if (!volume.error().empty()) {
        std::fprintf(stderr, "%s\n", volume.error().c_str());
        return 1;
    }
    setenv("VRX_STATIONS_DIR", g::Volume::folder(0).c_str(), 1);
    figures("on a GlusterFS mount (direct I/O, caches off)", per_station, adds);
    return 0;
}
