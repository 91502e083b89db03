// Find benchmark: the search behind "&Find Locations..." over a catalogue with site information,
// beside a plain scan of the same texts in memory (each record's fields folded and searched one by
// one, as a search without an index would do at every keystroke).
//
//   cold  the index read through the driver (memo included), then the first search
//   warm  a search on the index already read (every keystroke after the first)
//
//   linkary_find_bench [records]      default 100000
#include "dictionary.h"
#include "driver_binding.h"
#include "find_index.h"
#include "linkary_rows.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/program.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace linkary;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write_catalogue(const std::vector<linkary_bench::Row> &rows) {
    nx::Table table(LINKARY);
    table.create();
    table.open(0x42);
    table.stream();
    for (const linkary_bench::Row &r : rows) {
        store(LinkRecord{.location = r.location, .description = r.description, .category = r.category,
                         .keyword = r.keyword, .siteinfo = r.memo, .rating = r.rating},
              LinkaryRecord, siteinfo_buffer());
        table.add();
    }
    table.flush();
    table.close();
}

// The peer: the same texts in memory, folded and searched record by record at every search.
size_t plain_scan(const std::vector<linkary_bench::Row> &rows, std::string_view text) {
    const std::string q = fold_for_search(text);
    size_t found = 0;
    for (const linkary_bench::Row &r : rows)
        for (const std::string *f : {&r.location, &r.description, &r.category, &r.keyword, &r.memo})
            if (fold_for_search(*f).find(q) != std::string::npos) {
                ++found;
                break;
            }
    return found;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const long n = argc > 1 ? std::atol(argv[1]) : 100000;
    int qt_argc = 1;
    nx::ui::Program program(qt_argc, argv);
    std::string why;
    if (!program.ok() || !bind_tables(why)) {
        std::fprintf(stderr, "cannot start: %s\n", why.c_str());
        return 1;
    }
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const std::vector<linkary_bench::Row> rows = linkary_bench::make_rows(static_cast<size_t>(n), 22);
    Clock::time_point start = Clock::now();
    write_catalogue(rows);
    std::printf("catalogue of %ld records (with site information) written in %.0f ms\n", n, ms_since(start));

    const char *queries[] = {"garden", "Linux", "ocean pages", "SPÄCE", "nowhere-at-all", "co.uk/"};
    LocationIndex index;
    double read_ms = 0, first_ms = 0, driver_ms = 0;
    size_t first_hits = 0;
    program.run([&] {
        use_table(LINKARY, LinkaryUseCount);
        Clock::time_point s = Clock::now();
        read_location_index(index);
        read_ms = ms_since(s);
        s = Clock::now();
        first_hits = index.search(queries[0]).size();
        first_ms = ms_since(s);
        // The driver's part of a read: the same walk, memo included, keeping nothing (after the
        // index read, so that the cold figure above is the cold one).
        s = Clock::now();
        nx::Table links(LINKARY);
        links.set();
        while (links.next() == 0 && nx::Table::error() == 0) {
        }
        driver_ms = ms_since(s);
        release_table(LINKARY, LinkaryUseCount);
    });
    std::printf("\ncold: index read through the driver %.1f ms + first search %.1f ms = %.1f ms (%zu found)\n",
                read_ms, first_ms, read_ms + first_ms, first_hits);
    std::printf("      the driver's walk alone, again (memo included, nothing kept): %.1f ms\n", driver_ms);

    std::printf("\nwarm search, ms (median of 5)   index    plain scan   ratio\n");
    for (const char *q : queries) {
        std::vector<double> indexed, plain;
        size_t a = 0, b = 0;
        for (int i = 0; i < 5; ++i) {
            start = Clock::now();
            a = index.search(q).size();
            indexed.push_back(ms_since(start));
            start = Clock::now();
            b = plain_scan(rows, q);
            plain.push_back(ms_since(start));
        }
        const double mi = median(indexed), mp = median(plain);
        std::printf("  %-16s %6zu found %8.2f %12.1f   %6.1fx faster%s\n", q, a, mi, mp, mp / std::max(mi, 1e-3),
                    a == b ? "" : "  (counts differ!)");
    }
    return 0;
}
