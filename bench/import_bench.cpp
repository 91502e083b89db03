// Import benchmark: the 9,257-link Chrome export through IMPORTHTML, a generated 100,000-link
// text file through IMPORTOTHER and a Firefox profile of 10,000 bookmarks through IMPORTBROWSER,
// each a whole import through the progress window (driven through the runtime's test interface on
// the offscreen platform), beside the same records added by one
// committed ADD each and by SQLite in one transaction (a table of the same columns and keys, the
// duplicates ignored), in the same run on the same disk. Prints records per second, the time per
// record, the disk flushes per added record, and the targets with whether they are met: the
// Chrome export in under 1 s, the text file in under 10 s, the profile in under 1 s, at most 0.05
// flushes per added record.
//
//   linkary_import_bench [links-in-text-file] [chrome-export]
//       defaults: 100000 and the project's test data. Works in a fresh folder under the current
//       directory, so the disk measured is the one you run it on.
#include "dictionary.h"
#include "driver_binding.h"
#include "import_lines.h"
#include "import_browser.h"
#include "imports.h"
#include "browser_fixtures.h"
#include "table_use.h"

#include "nxrun/faulty_fs.h"
#include "nxrun/files.h"
#include "nxui/automation.h"
#include "nxui/dialogs.h"
#include "nxui/program.h"

#include <QDir>
#include <QTemporaryDir>

#if LINKARY_BENCH_SQLITE
#include <sqlite3.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace linkary;
namespace t = nx::ui::test;
using Clock = std::chrono::steady_clock;
constexpr size_t kAddsSample = 10000;
constexpr int kProfileBookmarks = 10000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    size_t records = 0;
    double seconds = 0;
    uint64_t flushes = 0;
};

size_t count_records() {
    nx::Table table(LINKARY);
    return table.records();
}

void fresh_tables() {
    for (TableDescriptor *t : {&LINKARY, &CATEGORIES}) {
        nx::Table table(*t);
        table.close();
        table.remove();
        table.create();
    }
}

void cancel_pick() {
    if (t::wait_window("SELECTCATEGORY$BROWSEWINDOW"))
        t::close("SELECTCATEGORY$BROWSEWINDOW");
}

// A whole import as the user runs it, timed from the user's choice (`choose`, once `ready` has
// seen the import's first window) to its summary box.
Figures import(nx::ui::Program &program, const std::function<void()> &procedure, const std::function<void()> &ready,
               const std::function<void()> &choose) {
    fresh_tables();
    nx::os::FaultyFileSystem counting(nx::os::posix());  // no faults planned: it only counts
    nx::os::ScopedFileSystem installed(counting);
    Figures f;
    Clock::time_point start;
    program.run([&] {
        nx::ui::start([&] {
            ready();
            start = Clock::now();
            choose();
            // The import is over when it shows its summary.
            t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 3600000);
            f.seconds = seconds_since(start);
            t::answer_message(nx::ui::kOk);
        });
        use_table(CATEGORIES, CategoriesUseCount);
        use_table(LINKARY, LinkaryUseCount);
        procedure();
        f.records = count_records();
        release_table(CATEGORIES, CategoriesUseCount);
        release_table(LINKARY, LinkaryUseCount);
    });
    f.flushes = counting.flushes();
    return f;
}

// A text file through one of the imports: the file dialog answered, the pick cancelled.
Figures import(nx::ui::Program &program, const ImportKind &kind, const std::string &file) {
    return import(
        program, [&] { run_import(kind); }, [] { t::wait_until([] { return t::file_dialog_open(); }); },
        [&] {
            t::answer_file_dialog(file);
            if (kind.offers_folders && t::wait_until([] { return t::message_open() && !t::message_text().empty(); }))
                t::answer_message(nx::ui::kNo);  // the folders are not the categories
            if (kind.picks_category)
                cancel_pick();
        });
}

// The one profile of the home folder through IMPORTBROWSER.
Figures import_profile(nx::ui::Program &program) {
    return import(
        program, import_browser, [] { t::wait_window(kProfileWindowLabel); t::settle(); },
        [] {
            t::press(kProfileWindowLabel, kProfileImport);
            cancel_pick();
        });
}

// The records IMPORTBROWSER makes of a profile's bookmarks.
std::vector<LinkRecord> records_of(const BookmarkStore &store) {
    std::vector<LinkRecord> out;
    LineYield counts;
    for (const Bookmark &b : store.bookmarks)
        if (std::optional<LinkRecord> l = make_link(counts, b.url, b.title, {}, b.folder))
            out.push_back(std::move(*l));
    return out;
}

// The same records added one committed ADD each, without a window or a text file: at most the
// first `limit` of them (four flushes each take minutes on a real disk for a large file).
Figures adds(const std::vector<LinkRecord> &all, size_t limit) {
    const std::span<const LinkRecord> links(all.data(), std::min(all.size(), limit));
    fresh_tables();
    nx::os::FaultyFileSystem counting(nx::os::posix());
    nx::os::ScopedFileSystem installed(counting);
    nx::Table table(LINKARY);
    table.open(0x42);
    const Clock::time_point start = Clock::now();
    for (const LinkRecord &l : links) {
        store(l, LinkaryRecord, siteinfo_buffer());
        table.add();
    }
    Figures f{count_records(), seconds_since(start), counting.flushes()};
    table.close();
    return f;
}

// The records the import makes, found by the line handler over the file's whole lines.
std::vector<LinkRecord> records_of(const std::string &file, LineHandler handler) {
    std::ifstream in(file, std::ios::binary);
    std::vector<LinkRecord> out;
    std::string line;
    AnchorWait wait;
    while (std::getline(in, line)) {
        if (line.ends_with('\r'))
            line.pop_back();
        for (LinkRecord &l : handler(line, "", wait).links)
            out.push_back(std::move(l));
    }
    for (LinkRecord &l : end_of_lines(wait).links)
        out.push_back(std::move(l));
    return out;
}

// SQLite, on the same disk, adding the same rows in one transaction: a table with the columns of
// LINKARY, the location unique without case, the three other keys as indexes; duplicates ignored.
Figures sqlite_rows(const std::vector<LinkRecord> &links) {
    Figures f;
#if LINKARY_BENCH_SQLITE
    std::filesystem::remove("bench.sqlite");
    sqlite3 *db = nullptr;
    if (sqlite3_open("bench.sqlite", &db) != SQLITE_OK)
        return f;
    sqlite3_exec(db,
                 "create table linkary (location text collate nocase unique, description text, category text "
                 "collate nocase, rating integer, keyword text collate nocase, siteinfo text);"
                 "create index k_category on linkary (category, location);"
                 "create index k_rating on linkary (rating, location);"
                 "create index k_keyword on linkary (keyword, location);",
                 nullptr, nullptr, nullptr);
    const Clock::time_point start = Clock::now();
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "insert or ignore into linkary values (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (const LinkRecord &l : links) {
        int i = 0;
        for (const std::string *text : {&l.location, &l.description, &l.category}) {
            sqlite3_bind_text(insert, ++i, text->data(), int(text->size()), SQLITE_STATIC);
        }
        sqlite3_bind_int(insert, ++i, l.rating);
        sqlite3_bind_text(insert, ++i, l.keyword.data(), int(l.keyword.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, ++i, l.siteinfo.data(), int(l.siteinfo.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    f.seconds = seconds_since(start);
    sqlite3_stmt *count = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from linkary", -1, &count, nullptr);
    if (sqlite3_step(count) == SQLITE_ROW)
        f.records = size_t(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
    sqlite3_close(db);
    std::filesystem::remove("bench.sqlite");
#else
    (void)links;
#endif
    return f;
}

void line(const char *name, const Figures &f, bool flushes_known = true) {
    if (f.records == 0) {
        std::printf("  %-24s (not run)\n", name);
        return;
    }
    std::printf("  %-24s %7zu records %8.2f s %9.0f records/s %8.1f us/record", name, f.records, f.seconds,
                f.records / f.seconds, 1e6 * f.seconds / f.records);
    if (flushes_known)
        std::printf(" %6.3f flushes/record", double(f.flushes) / f.records);
    std::printf("\n");
}

void print(const char *what, const Figures &import, const Figures &adds, const Figures &sqlite, double target) {
    std::printf("%s\n", what);
    line("import", import);
    line(adds.records < import.records ? "committed ADDs (a sample)" : "committed ADDs alone", adds);
    line("SQLite, one transaction", sqlite, false);
    if (adds.seconds > 0)
        std::printf("  import / ADDs, per record: %.2f",
                    (import.seconds / double(import.records)) / (adds.seconds / double(adds.records)));
    if (sqlite.seconds > 0)
        std::printf("   import / SQLite: %.2f", import.seconds / sqlite.seconds);  // the same rows
    const double flushes = import.records ? double(import.flushes) / import.records : 0;
    std::printf("\n  target: under %.0f s: %.2f s, %s;  at most 0.05 flushes per added record: %.3f, %s\n\n", target,
                import.seconds, import.seconds < target ? "met" : "NOT MET", flushes,
                flushes <= 0.05 ? "met" : "NOT MET");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const long links = argc > 1 ? std::atol(argv[1]) : 100000;
    const std::string chrome = argc > 2 ? argv[2] : std::string(LINKARY_BOOKMARKS_DIR) + "/chrome-export-es.html";
    QTemporaryDir dir(QDir::current().filePath("import-bench-XXXXXX"));
    QDir::setCurrent(dir.path());
    nx::ui::Program program(argc, argv);
    std::string why;
    if (!program.ok() || !bind_tables(why)) {
        std::fprintf(stderr, "import bench: %s\n", why.empty() ? "no screen" : why.c_str());
        return 1;
    }
    put_text(StartupDirectory, dir.path().toStdString());

    if (std::filesystem::exists(chrome)) {
        const Figures i = import(program, import_kind("IMPORTHTML"), chrome);
        const std::vector<LinkRecord> links = records_of(chrome, import_kind("IMPORTHTML").handler);
        const Figures a = adds(links, links.size());
        print("Chrome export (IMPORTHTML)", i, a, sqlite_rows(links), 1);
    } else {
        std::printf("Chrome export: %s is not there\n\n", chrome.c_str());
    }

    const std::string text = QDir(dir.path()).filePath("links.txt").toStdString();
    {
        std::ofstream out(text, std::ios::binary);
        for (long n = 0; n < links; ++n)
            out << "http://site" << n << ".example/page/" << n % 97 << " a generated link, number " << n << "\n";
    }
    const Figures i = import(program, import_kind("IMPORTOTHER"), text);
    const std::vector<LinkRecord> generated = records_of(text, import_kind("IMPORTOTHER").handler);
    const Figures a = adds(generated, kAddsSample);
    print("generated text file (IMPORTOTHER)", i, a, sqlite_rows(generated), 10);

    // A Firefox profile of 10,000 bookmarks in a folder, read from its places.sqlite.
    const std::string home = QDir(dir.path()).filePath("home").toStdString();
    const std::string places = home + "/.mozilla/firefox/bench.default/places.sqlite";
    linkary::testing::write_places(places, kProfileBookmarks);
    qputenv("HOME", QByteArray::fromStdString(home));
    qunsetenv("XDG_CONFIG_HOME");
    const Figures p = import_profile(program);
    const std::vector<LinkRecord> bookmarks = records_of(read_places(places));
    print("Firefox profile, 10,000 bookmarks (IMPORTBROWSER)", p, adds(bookmarks, bookmarks.size()),
          sqlite_rows(bookmarks), 1);
    return 0;
}
