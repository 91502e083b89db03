// Import benchmark: the 9,257-link Chrome export through IMPORTHTML and a generated 50,000-link
// text file through IMPORTOTHER, each a whole import through the progress window (driven through
// the runtime's test interface on the offscreen platform), against the same number of committed
// ADDs of the same records on their own in the same run. Prints records per second, the time per
// record, the disk flushes per record, and the ratio import / ADDs: the import's own overhead
// (the text driver, the line handler, the window) should be small beside the commits.
//
//   linkary_import_bench [links-in-text-file] [chrome-export]
//       defaults: 50000 and the project's shared bookmarks folder. Works in a fresh folder under
//       the current directory, so the disk measured is the one you run it on.
#include "dictionary.h"
#include "driver_binding.h"
#include "import_lines.h"
#include "imports.h"
#include "table_use.h"

#include "nxrun/faulty_fs.h"
#include "nxrun/files.h"
#include "nxui/automation.h"
#include "nxui/program.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace linkary;
namespace t = nx::ui::test;
using Clock = std::chrono::steady_clock;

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

// A whole import of `file` as the user runs it: the file dialog answered, the pick cancelled.
Figures import(nx::ui::Program &program, const ImportKind &kind, const std::string &file) {
    fresh_tables();
    nx::os::FaultyFileSystem counting(nx::os::posix());  // no faults planned: it only counts
    nx::os::ScopedFileSystem installed(counting);
    Figures f;
    Clock::time_point start;
    program.run([&] {
        nx::ui::start([&] {
            t::wait_until([] { return t::file_dialog_open(); });
            start = Clock::now();
            t::answer_file_dialog(file);
            if (kind.picks_category && t::wait_window("SELECTCATEGORY$BROWSEWINDOW"))
                t::close("SELECTCATEGORY$BROWSEWINDOW");
        });
        use_table(CATEGORIES, CategoriesUseCount);
        use_table(LINKARY, LinkaryUseCount);
        run_import(kind);
        f.seconds = seconds_since(start);
        f.records = count_records();
        release_table(CATEGORIES, CategoriesUseCount);
        release_table(LINKARY, LinkaryUseCount);
    });
    f.flushes = counting.flushes();
    return f;
}

// The same records added one committed ADD each, without a window or a text file.
Figures adds(const std::vector<LinkRecord> &links) {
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

// The records the import makes, found by the line handler over the file's lines.
std::vector<LinkRecord> records_of(const std::string &file, std::vector<LinkRecord> (*handler)(std::string_view)) {
    std::ifstream in(file, std::ios::binary);
    std::vector<LinkRecord> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.ends_with('\r'))
            line.pop_back();
        line.resize(std::max<size_t>(line.size(), asc::kRecordLength), ' ');
        for (LinkRecord &l : handler(std::string_view(line).substr(0, asc::kRecordLength)))
            out.push_back(std::move(l));
    }
    return out;
}

void print(const char *what, const Figures &import, const Figures &peer) {
    auto line = [](const char *name, const Figures &f) {
        std::printf("  %-22s %7zu records %8.2f s %9.0f records/s %8.1f us/record %5.2f flushes/record\n", name,
                    f.records, f.seconds, f.records / f.seconds, 1e6 * f.seconds / f.records,
                    double(f.flushes) / f.records);
    };
    std::printf("%s\n", what);
    line("import", import);
    line("committed ADDs alone", peer);
    std::printf("  import / ADDs: %.2f\n\n", import.seconds / peer.seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const long links = argc > 1 ? std::atol(argv[1]) : 50000;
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
        // The same records, found by the handler over the same lines (the bookmarks file ends
        // its lines with CR LF).
        const Figures a = adds(records_of(chrome, [](std::string_view l) { return import_html_line(l, ""); }));
        print("Chrome export (IMPORTHTML)", i, a);
    }

    const std::string text = QDir(dir.path()).filePath("links.txt").toStdString();
    {
        std::ofstream out(text, std::ios::binary);
        for (long n = 0; n < links; ++n)
            out << "http://site" << n << ".example/page/" << n % 97 << " a generated link, number " << n << "\n";
    }
    const Figures i = import(program, import_kind("IMPORTOTHER"), text);
    const Figures a = adds(records_of(text, import_other_line));
    print("generated text file (IMPORTOTHER)", i, a);
    return 0;
}
