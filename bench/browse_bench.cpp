// Browse benchmark: first display, page down and a typed-letter jump on the location browse (a
// scanning member: its first display includes the StepTable pass) and the by-category browse (a
// non-scanning member), on catalogues of growing size, driven through the runtime's test
// interface on the offscreen platform. Prints the times and the ratio to the smallest catalogue:
// the non-scanning browse should stay flat; the StepTable pass is timed on its own line.
//
//   linkary_browse_bench [sizes...]      default 1000 100000 1000000
#include "browse.h"
#include "dictionary.h"
#include "driver_binding.h"
#include "form_procedures.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/automation.h"
#include "nxui/program.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace linkary;
namespace t = nx::ui::test;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write_catalogue(long n) {
    nx::Table table(LINKARY);
    table.create();
    table.open(0x42);
    table.stream();
    for (long i = 0; i < n; ++i) {
        char location[64];
        std::snprintf(location, sizeof location, "http://%c%09ld.example/", static_cast<char>('a' + i % 26), i);
        store(LinkRecord{.location = location, .description = "A site", .category = std::string(1, 'A' + i % 20) + "cat",
                         .keyword = "http", .siteinfo = {}, .rating = static_cast<int32_t>(i % 100)},
              LinkaryRecord, siteinfo_buffer());
        table.add();
    }
    table.flush();
    table.close();
}

struct Times {
    double first = 0, page_down = 0, jump = 0;
};

Times measure(nx::ui::Program &program, void (*procedure)(), const char *label) {
    Times times;
    program.run([&] {
        nx::ui::start([&] {
            Clock::time_point start = Clock::now();
            t::wait_window(label);
            t::settle();
            times.first = ms_since(start);
            start = Clock::now();
            t::scroll(label, kBrowseList, t::Scroll::PageDown);
            t::settle();
            times.page_down = ms_since(start);
            start = Clock::now();
            t::type(label, kBrowseList, "m");
            t::settle();
            times.jump = ms_since(start);
            t::press(label, kBrowseClose);
        });
        use_table(LINKARY, LinkaryUseCount);
        procedure();
        release_table(LINKARY, LinkaryUseCount);
    });
    return times;
}

double step_pass(long) {
    nx::Table table(LINKARY);
    table.open(0x42);
    const Clock::time_point start = Clock::now();
    table.send("QUICKSCAN=on");
    table.set(url::K_LOCATION);
    std::vector<std::string> prefixes;
    for (;;) {
        table.nomemo();
        table.next();
        if (nx::Table::error() != 0)
            break;
        prefixes.emplace_back(reinterpret_cast<const char *>(LinkaryRecord.data()), kStepWidth);
    }
    build_step_table(prefixes);
    table.send("QUICKSCAN=off");
    const double ms = ms_since(start);
    table.close();
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = {1000, 100000, 1000000};
    int qt_argc = 1;
    nx::ui::Program program(qt_argc, argv);
    std::string why;
    if (!program.ok() || !bind_tables(why)) {
        std::fprintf(stderr, "cannot start: %s\n", why.c_str());
        return 1;
    }
    register_form_procedures();
    struct Browse { const char *name; void (*procedure)(); const char *label; };
    const Browse browses[] = {{"by location (scanning)", browse_url_by_location, "BROWSEURLBYLOCATION$BROWSEWINDOW"},
                              {"by category", browse_url_by_category, "BROWSEURLBYCATEGORY$BROWSEWINDOW"}};
    std::vector<std::vector<Times>> results(2);
    std::vector<double> passes;
    for (long n : sizes) {
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const Clock::time_point start = Clock::now();
        write_catalogue(n);
        std::printf("catalogue of %ld records written in %.0f ms\n", n, ms_since(start));
        for (size_t b = 0; b < 2; ++b)
            results[b].push_back(measure(program, browses[b].procedure, browses[b].label));
        passes.push_back(step_pass(n));
        QDir::setCurrent(previous);
    }
    for (size_t b = 0; b < 2; ++b) {
        std::printf("\n%s: ms (ratio to %ld records)\n", browses[b].name, sizes[0]);
        std::printf("%10s %22s %22s %22s\n", "records", "first display", "page down", "typed letter");
        for (size_t i = 0; i < sizes.size(); ++i) {
            const Times &x = results[b][i], &base = results[b][0];
            std::printf("%10ld %12.1f (%6.2fx) %12.1f (%6.2fx) %12.1f (%6.2fx)\n", sizes[i], x.first, x.first / base.first,
                        x.page_down, x.page_down / base.page_down, x.jump, x.jump / base.jump);
        }
    }
    std::printf("\nStepTable pass alone (scanning browses, at first display and every forced refresh):\n");
    for (size_t i = 0; i < sizes.size(); ++i)
        std::printf("%10ld %12.1f ms (%6.2fx)\n", sizes[i], passes[i], passes[i] / passes[0]);
    return 0;
}
