// One transaction of 1,000,000 additions to the catalogue's table, in Vorlex and in SQLite, each in
// a process of its own: the time, the peak memory of the process (VmHWM) and the file size.
//
// A transaction keeps its changes until its commit; Vorlex holds a budget of dirty pages in memory
// and lets the rest go to the swap, so its memory must not grow with the transaction. The rows are
// made one at a time, so that the peak is the engine's and not the input's.
//
// Usage: vorlex_transaction_bench [records]            (default 1,000,000)
//        vorlex_transaction_bench --vorlex|--sqlite DIR N   (internal: one side)
// VRX_BENCH_RESIDENT=PAGES sets the budget of dirty pages held in memory (default the engine's).
#include "linkary_tables.h"

#include "physical_file.h"

#include <cstdlib>
#include <unistd.h>

namespace {

using namespace linkary_bench;

struct Side {
    double seconds = 0;
    long peak_kib = -1;
    double mib = 0;
    bool ok = false;
};

int vorlex_side(const std::string &dir, size_t n) {
    if (const char *pages = std::getenv("VRX_BENCH_RESIDENT"))
        vrx::VrxFile::set_resident_dirty_pages(uint32_t(std::atol(pages)));
    auto t = lk::declare(dir + "/LOADED");
    t->call(NX_OP_CREATE);
    t->open(0x42);
    if (t->error())
        return 1;
    std::mt19937 rng(2);
    size_t failed = 0;
    const auto t0 = Clock::now();
    t->call(NX_OP_LOGOUT);
    for (size_t i = 0; i < n; ++i) {
        to_buffer(*t, make_row(rng, i));
        t->call(NX_OP_ADD);
        failed += t->error() != 0;
    }
    t->call(NX_OP_COMMIT);
    failed += t->error() != 0;
    const double s = seconds_since(t0);
    t->call(NX_OP_CLOSE);
    std::printf("seconds %.3f\npeak %ld\nfailed %zu\n", s, own_peak_kib(), failed);
    return failed != 0;
}

int sqlite_side(const std::string &dir, size_t n) {
    Sqlite db(dir + "/loaded.sqlite");
    std::mt19937 rng(2);
    const auto t0 = Clock::now();
    db.exec("BEGIN");
    for (size_t i = 0; i < n; ++i)
        db.add(make_row(rng, i));
    db.exec("COMMIT");
    std::printf("seconds %.3f\npeak %ld\nfailed 0\n", seconds_since(t0), own_peak_kib());
    return 0;
}

Side run_side(const std::string &self, const char *which, const std::string &dir, size_t n, const std::string &file) {
    const std::string command = "'" + self + "' " + which + " '" + dir + "' " + std::to_string(n);
    Side side;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return side;
    char line[256];
    size_t failed = 1;
    while (std::fgets(line, sizeof line, p)) {
        std::sscanf(line, "seconds %lf", &side.seconds);
        std::sscanf(line, "peak %ld", &side.peak_kib);
        std::sscanf(line, "failed %zu", &failed);
    }
    side.ok = pclose(p) == 0 && failed == 0;
    std::error_code ec;
    side.mib = double(std::filesystem::file_size(dir + "/" + file, ec)) / (1 << 20);
    return side;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && (std::string(argv[1]) == "--vorlex" || std::string(argv[1]) == "--sqlite")) {
        const size_t n = size_t(std::atoll(argv[3]));
        return std::string(argv[1]) == "--vorlex" ? vorlex_side(argv[2], n) : sqlite_side(argv[2], n);
    }
    const size_t n = argc > 1 ? size_t(std::max(1LL, std::atoll(argv[1]))) : 1000000;
    char tmpl[] = "/tmp/vorlex-transaction-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const Side v = run_side(argv[0], "--vorlex", dir, n, "LOADED.VRX");
    const Side s = run_side(argv[0], "--sqlite", dir, n, "loaded.sqlite");
    std::printf("%zu additions in one transaction   %12s %12s %8s\n", n, "Vorlex", "SQLite", "ratio");
    std::printf("(dirty pages held in memory: %u)\n",
                std::getenv("VRX_BENCH_RESIDENT") ? unsigned(std::atol(std::getenv("VRX_BENCH_RESIDENT")))
                                                  : vrx::VrxFile::resident_dirty_pages());
    std::printf("%-34s %10.2f s %10.2f s %8.2f\n", "time", v.seconds, s.seconds, v.seconds > 0 ? s.seconds / v.seconds : 0);
    std::printf("%-34s %8.1f MiB %8.1f MiB %8.2f\n", "peak memory of the process", v.peak_kib / 1024.0,
                s.peak_kib / 1024.0, v.peak_kib > 0 ? double(s.peak_kib) / double(v.peak_kib) : 0);
    std::printf("%-34s %8.1f MiB %8.1f MiB %8.2f\n", "file size", v.mib, s.mib, v.mib > 0 ? s.mib / v.mib : 0);
    std::printf("(ratio = SQLite / Vorlex: above 1.0 Vorlex is faster or smaller; peak memory limit 256 MiB)\n");
    if (!v.ok || !s.ok)
        std::fprintf(stderr, "a side failed: Vorlex %s, SQLite %s\n", v.ok ? "ok" : "FAILED", s.ok ? "ok" : "FAILED");
    std::filesystem::remove_all(dir);
    return v.ok && s.ok ? 0 : 1;
}
