// Reading a large text file line by line through the ASCII entry, against plain read() of the
// same file in 64 KiB blocks in the same run. Prints lines per second, bandwidth and the ratio
// to the plain read, and how much the resident set grew while the driver read.
//
// Usage: nxasc_bench [megabytes [quick]]   (default 100; "quick" runs only the 64 KiB buffer; the file lives in a temporary folder and is
// deleted afterwards)
#include "nxkit/arg_reader.h"
#include "nxrun/contract.h"
#include "nxrun/files.h"
#include "nxrun/runtime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

extern "C" int32_t ASCII(uint16_t code, TableDescriptor *table, const uint8_t *args);

namespace {

// Times are the CPU time of this thread (user and system: the disk reads count), so that other
// work on a shared machine, which only delays this thread, does not count against either side.
// On an idle machine they are the wall-clock times.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock>;
    static time_point now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
    }
};

// Lines like the ones the imports read: links, prose, markup.
std::string make_file(const std::string &path, size_t bytes) {
    static const char *const kWords[] = {"the", "catalogue", "of", "locations", "http://www.example.org/",
                                         "index.html", "<a href=\"", "\">", "</a>", "news", "and",
                                         "ftp://ftp.example.net/pub/", "Linkary", "site", "information"};
    std::mt19937 rng(42);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return "cannot create " + path;
    std::string line;
    size_t written = 0;
    while (written < bytes) {
        line.clear();
        const size_t words = 3 + rng() % 14;
        for (size_t w = 0; w < words; ++w) {
            line += kWords[rng() % (sizeof kWords / sizeof *kWords)];
            line += ' ';
        }
        line += "\r\n";
        std::fwrite(line.data(), 1, line.size(), f);
        written += line.size();
    }
    std::fclose(f);
    return {};
}

struct Run {
    double seconds = 0;
    uint64_t lines = 0;
    uint64_t bytes = 0;
};

Run plain_read(const std::string &path) {
    Run r;
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> block(64 * 1024);
    const auto start = Clock::now();
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) {
        r.bytes += size_t(n);
        for (const char *p = block.data(), *end = p + n; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
            ++r.lines;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return r;
}

long max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The dispatch's own cost: POINTER, whose handler only reads two fields, called many times.
double pointer_call_ns(TableDescriptor &td) {
    constexpr int kCalls = 2000000;
    int64_t sum = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kCalls; ++i)
        sum += ASCII(NX_OP_POINTER, &td, nullptr);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCalls;
    return sum == 0 ? -ns : ns;
}

double dispatch_ns = 0;

// The measured loop, on its own so that a profiler can be pointed at it.
[[gnu::noinline]] uint64_t read_all_lines(TableDescriptor &td) {
    uint64_t lines = 0;
    for (;;) {
        nx::clear_error();
        ASCII(NX_OP_NEXT, &td, nullptr);
        if (nx::error_code())
            return lines;
        ++lines;
    }
}

// The same through the runtime's file statements, the way the application reads.
[[gnu::noinline]] uint64_t read_all_lines_through_table(TableDescriptor &td) {
    nx::Table table(td);
    uint64_t lines = 0;
    for (;;) {
        table.next();
        if (nx::Table::error())
            return lines;
        ++lines;
    }
}

Run driver_read(const std::string &path, uint16_t mode, const std::string &options, bool through_table) {
    constexpr uint16_t kRecord = 512;
    std::vector<uint8_t> fields = {NX_FL_GROUP, NX_FL_FIELD, 0, 0, 'A', 'S', 'C', ':', 'L', 'I', 'N', 'E', 0,
                                   NX_FL_STRING, uint8_t(kRecord & 0xFF), uint8_t(kRecord >> 8), '@', 's', 0,
                                   NX_FL_END};
    std::vector<uint8_t> record(kRecord, ' ');
    std::string name = path;
    TableDescriptor td{};
    td.dispatch = ASCII;
    td.name = name.data();
    td.name_length = uint16_t(name.size());
    td.options = options.empty() ? nullptr : options.data();
    td.options_length = uint16_t(options.size());
    td.attributes = NX_ATTR_CREATE;
    td.record_length = kRecord;
    td.field_list = fields.data();
    td.record = record.data();

    Run r;
    nx::clear_error();
    ASCII(NX_OP_OPEN, &td, nx::kit::ArgWriter().u16(mode).data());
    if (nx::error_code()) {
        std::fprintf(stderr, "open failed: %d\n", nx::error_code());
        return r;
    }
    ASCII(NX_OP_SET_FILE, &td, nullptr);
    const auto start = Clock::now();
    r.lines = through_table ? read_all_lines_through_table(td) : read_all_lines(td);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.bytes = std::filesystem::file_size(path);
    if (dispatch_ns == 0) {
        ASCII(NX_OP_GET_POINTER, &td, nx::kit::ArgWriter().u32(1).data());
        dispatch_ns = pointer_call_ns(td);
    }
    ASCII(NX_OP_CLOSE, &td, nullptr);
    return r;
}

// The machine is shared with other work: each figure is the fastest of a few runs, which is the
// one least disturbed by it, and every driver figure is set against plain reads made in turn with
// its own runs, so that a change in the machine's load between figures does not move the ratio.
constexpr int kRepeats = 3;

template <class F> Run faster(const Run &best, F run) {
    Run r = run();
    return best.seconds == 0 || r.seconds < best.seconds ? r : best;
}

struct Pair {
    Run plain, driver;
};

template <class F> Pair best_pair(const std::string &path, F run) {
    Pair p;
    for (int i = 0; i < kRepeats; ++i) {
        p.plain = faster(p.plain, [&] { return plain_read(path); });
        p.driver = faster(p.driver, run);
    }
    return p;
}

void report(const char *what, const Run &r, const Run &peer) {
    const double mb = double(r.bytes) / (1024.0 * 1024.0);
    const double bandwidth = mb / r.seconds, peer_bandwidth = double(peer.bytes) / (1024.0 * 1024.0) / peer.seconds;
    std::printf("%-38s %10.0f lines/s %9.1f MiB/s  ratio to plain read %.2f\n", what, double(r.lines) / r.seconds,
                bandwidth, bandwidth / peer_bandwidth);
}

} // namespace

int main(int argc, char **argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    std::string tmpl = (std::filesystem::temp_directory_path() / "nxasc-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = tmpl;
    const std::string path = (dir / "lines.txt").string();
    if (std::string e = make_file(path, megabytes << 20); !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }

    plain_read(path);  // warm the page cache for every run alike
    Run plain;
    for (int i = 0; i < kRepeats; ++i)
        plain = faster(plain, [&] { return plain_read(path); });
    std::printf("%zu MiB, %llu lines\n", megabytes, static_cast<unsigned long long>(plain.lines));
    report("plain read(), 64 KiB blocks", plain, plain);

    const bool quick_only = argc > 2 && std::strcmp(argv[2], "quick") == 0;  // for profiling
    const long rss_before = max_rss_kib();
    const struct {
        const char *what;
        uint16_t mode;
        const char *options;
        bool through_table;
        bool always;
    } runs[] = {
        {"driver, quick scan, 1 KiB buffer", 0x22, "", false, false},
        {"driver, quick scan, 64 KiB buffer", 0x22, "/FILEBUFFERS=128", false, true},
        {"  the same through nx::Table", 0x22, "/FILEBUFFERS=128", true, false},
        {"driver, quick scan off (shared)", 0x42, "", false, false},
    };
    double line_ns = 0;
    for (const auto &run : runs) {
        if (quick_only && !run.always)
            continue;
        const Pair p = best_pair(path, [&] { return driver_read(path, run.mode, run.options, run.through_table); });
        const Run &r = p.driver;
        report(run.what, r, p.plain);
        if (r.lines != plain.lines)
            std::printf("  read %llu lines, expected %llu\n", static_cast<unsigned long long>(r.lines),
                        static_cast<unsigned long long>(plain.lines));
        if (run.always)
            line_ns = 1e9 * r.seconds / double(r.lines);
    }
    std::printf("one call through the dispatch (POINTER): %.0f ns; one line through NEXT (64 KiB): %.0f ns\n",
                dispatch_ns, line_ns);
    std::printf("resident set grew by %ld KiB while the driver read\n", max_rss_kib() - rss_before);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
