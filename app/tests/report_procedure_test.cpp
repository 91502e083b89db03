// The four reports printed to PDF files on real tables and read back with pdftotext: the heading
// on every page, five labelled lines per record in each report's order, locations cut to 60
// characters, 26 records over two ticks, and nothing at all for an empty table.
#include "import_support.h"

#include "progress.h"
#include "reports.h"

#include "nxui/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace linkary {
namespace {

using testing::FreshFolder;
using testing::ProgressRun;

// Returns an empty string when the tool fails or the file is missing, since its error output is
// thrown away; the comparison with the expected lines then fails. The path is put in single quotes
// and must not contain one itself.
std::string pdf_text(const std::string &pdf) {
    std::string out;
    const std::string command = "pdftotext -raw '" + pdf + "' - 2>/dev/null";
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// A separator at the very end adds no empty part, so "a\fb\f" gives two parts and an empty text
// gives none. Page texts that end in a form feed therefore yield no extra page.
std::vector<std::string> split(const std::string &text, char at) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, at);)
        out.push_back(part);
    return out;
}

std::string pdf_of(const ReportMember &m) {
    return (std::filesystem::path(nx::ui::startup_directory()) / (std::string(m.heading) + ".pdf")).string();
}

std::vector<LinkRecord> catalogue() {
    std::vector<LinkRecord> links;
    for (int i = 0; i < 26; ++i) {
        char location[200];
        // The address has 22 characters before the 80 letters p, 102 in all: well within the
        // buffer and long enough to be cut at 60. The two-digit number makes the text order agree
        // with the numeric order.
        std::snprintf(location, sizeof location, "http://site%02d.example/%s", i, std::string(80, 'p').c_str());
        // The ratings run 6, 5, 4 down to 0 and then start again at 9, and the categories repeat
        // C0, C1, C2, so the orders by rating and by category differ from the order by location.
        links.push_back({location, "Site " + std::to_string(i), "C" + std::to_string(i % 3),
                         i % 2 ? "http" : "ftp", "", (26 - i) % 10});
    }
    return links;
}

TEST(ReportProcedure, EachReportToPdf) {
    // Without the tool nothing can be read back, so the test is skipped rather than failed.
    if (std::system("command -v pdftotext > /dev/null") != 0)
        GTEST_SKIP() << "pdftotext is not installed";
    struct Line {
        const char *label;
        std::string (*value)(const LinkRecord &);
    };
    // Builds the lines expected for one record in the order the report itself lists them, with the
    // location cut to its first 60 characters.
    auto lines_of = [](const ReportMember &m, const LinkRecord &l) {
        std::vector<std::string> out;
        for (ReportLine line : m.lines) {
            switch (line) {
            case ReportLine::Location: out.push_back("Location = " + l.location.substr(0, 60)); break;
            case ReportLine::Description: out.push_back("Description = " + l.description); break;
            case ReportLine::Category: out.push_back("Category = " + l.category); break;
            case ReportLine::Rating: out.push_back("Rating = " + std::to_string(l.rating)); break;
            case ReportLine::Keyword: out.push_back("Keyword = " + l.keyword); break;
            }
        }
        return out;
    };
    for (const ReportMember &m : report_members()) {
        SCOPED_TRACE(m.procedure);
        FreshFolder folder;
        // A file left by an earlier run would satisfy the check that the report was written.
        std::filesystem::remove(pdf_of(m));
        std::vector<LinkRecord> links = catalogue();
        testing::write_links(links);
        // Has to exist before the run so that it can record what the procedure sends: quick
        // scanning switched on at the start and off again at the end.
        testing::SendLog sends;
        const ProgressRun run =
            testing::run_progress_procedure([&m] { run_report(m); }, m.label, {.start = [] {}, .boxes_after = 1});
        EXPECT_EQ(sends.linkary(), (std::vector<std::string>{"QUICKSCAN=on", "QUICKSCAN=off"}));
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.response, resp::Completed);
        EXPECT_EQ(run.caption, "Printing Report");
        ASSERT_FALSE(run.percent.empty());
        EXPECT_EQ(run.percent.back(), "100.0% Completed");  // no "Process Completed" here
        ASSERT_TRUE(std::filesystem::exists(pdf_of(m)));
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, "The report was written to " + pdf_of(m));

        // The order the report's key gives, read from the table itself.
        std::vector<LinkRecord> ordered;
        {
            std::vector<LinkRecord> all = testing::stored_links();  // category order
            ordered = all;
            // Rebuilds the order of the report's key as one string. The location report has an
            // empty first part and so sorts by location alone; the others sort by their field and
            // then by location.
            auto key = [&m](const LinkRecord &l) {
                std::string first = m.key == &url::K_LOCATION   ? std::string()
                                    : m.key == &url::K_CATEGORY ? l.category
                                    : m.key == &url::K_RATING   ? std::to_string(100 + l.rating)
                                                                : l.keyword;
                // The separator sorts below printable characters, so a value that is the beginning
                // of a longer one comes first whatever location follows. Locations are unique
                // here, so no two keys are equal.
                return first + "\x01" + l.location;
            };
            std::sort(ordered.begin(), ordered.end(), [&](auto &a, auto &b) { return key(a) < key(b); });
        }
        std::vector<std::string> expected;
        for (const LinkRecord &l : ordered)
            for (std::string &line : lines_of(m, l))
                expected.push_back(std::move(line));

        const std::vector<std::string> pages = split(pdf_text(pdf_of(m)), '\f');
        std::vector<std::string> printed;
        size_t page_count = 0;
        for (const std::string &page : pages) {
            std::vector<std::string> lines = split(page, '\n');
            if (lines.empty())
                continue;
            ++page_count;
            EXPECT_EQ(lines[0], m.heading) << "page " << page_count;
            // The heading is skipped and the lines of the pages are joined into one list, so a
            // record may be split by a page break without upsetting the comparison.
            for (size_t i = 1; i < lines.size(); ++i)
                if (!lines[i].empty())
                    printed.push_back(lines[i]);
        }
        // The 26 records make 130 lines; with a single page the check for a heading on every page
        // would prove little.
        EXPECT_GE(page_count, 2u);
        EXPECT_EQ(printed, expected);
    }
}

TEST(ReportProcedure, EmptyTablePrintsNothing) {
    FreshFolder folder;
    testing::write_links({});
    const ReportMember &m = report_member("REPORTURLBYRATING");
    // Removed first, so that the last check really tells whether this run wrote a file.
    std::filesystem::remove(pdf_of(m));
    const ProgressRun run = testing::run_progress_procedure([&m] { run_report(m); }, m.label, {.start = [] {}});
    // A run without records ends as cancelled, and the box that names the written file must not
    // appear either.
    EXPECT_EQ(run.response, resp::Cancelled);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(pdf_of(m)));
}

} // namespace
} // namespace linkary
