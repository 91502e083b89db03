// The three imports through their progress window, on real files: the project's browser exports
// and plain text files with each kind of line end, read back from LINKARY.
#include "import_support.h"

#include "export.h"
#include "imports.h"
#include "link_schemes.h"
#include "main_frame.h"
#include "messages.h"
#include "progress.h"
#include "reports.h"

#include "nxrun/faulty_fs.h"
#include "nxrun/runtime.h"
#include "nxui/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace linkary {
namespace {

using testing::FreshFolder;
using testing::ProgressRun;
using testing::run_progress_procedure;
using testing::stored_links;
using testing::UserPlan;

std::string location_key(std::string_view location) {  // as URL:K_LOCATION compares them
    std::string key(trim_right(cut_to(trim_left(location), url::LOCATION.width)));
    for (char &c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return key;
}

// Every anchor of the file with an absolute location that fits URL:LOCATION and runs no script,
// found here over the whole file.
std::set<std::string> absolute_anchors(const std::string &path) {
    std::set<std::string> out;
    for (const std::string &link : testing::anchor_links(testing::read_file(path))) {
        if (link.find(":/") != std::string::npos && !runs_script(link) &&
            trim_right(trim_left(link)).size() <= url::LOCATION.width)
            out.insert(location_key(link));
    }
    return out;
}

// The counts of the summary box, by the start of their line ("Records added", "Lines read", ...).
uint64_t count_in(const testing::Box &box, std::string_view what) {
    const size_t at = box.text.find(std::string(what));
    if (at == std::string::npos)
        return ~uint64_t{0};
    const size_t colon = box.text.find(": ", at);
    return std::strtoull(box.text.c_str() + colon + 2, nullptr, 10);
}

struct Summary {
    const char *title;
    uint64_t added, duplicates, too_long, scripts, lines;
};

void expect_summary(const std::vector<testing::Box> &boxes, const Summary &s) {
    ASSERT_FALSE(boxes.empty());
    const testing::Box &box = boxes.back();
    EXPECT_EQ(box.title, s.title) << box.text;
    EXPECT_EQ(count_in(box, "Records added"), s.added) << box.text;
    EXPECT_EQ(count_in(box, "Skipped as already in the catalogue"), s.duplicates) << box.text;
    EXPECT_EQ(count_in(box, "Skipped as too long"), s.too_long) << box.text;
    EXPECT_EQ(count_in(box, "Skipped for their scheme"), s.scripts) << box.text;
    if (s.lines != ~uint64_t{0}) {
        EXPECT_EQ(count_in(box, "Lines read"), s.lines) << box.text;
    }
}
constexpr uint64_t kAnyLines = ~uint64_t{0};

std::set<std::string> stored_keys() {
    std::set<std::string> out;
    for (const LinkRecord &l : stored_links())
        out.insert(location_key(l.location));
    return out;
}

// What the user saw: "  0.0% Completed" first, then rising percentages, finally "Process Completed".
// (The last slice shows 100.0 and "Process Completed" in one go; ProgressMeter's test sees it.)
void expect_rising_to_completed(const std::vector<std::string> &seen) {
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), "  0.0% Completed");
    EXPECT_EQ(seen.back(), "Process Completed");
    double last = -1;
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].size(), 16u) << seen[i];  // N5.1 and "% Completed"
        const double now = std::atof(seen[i].c_str());
        EXPECT_GT(now, last) << seen[i];
        last = now;
    }
}

ProgressRun import(const char *procedure, UserPlan plan) {
    const ImportKind &kind = import_kind(procedure);
    plan.picks_category = kind.picks_category && !plan.file.empty();
    if (!plan.file.empty() && !plan.start && plan.boxes_after == 0)
        plan.boxes_after = 1;  // the summary
    return run_progress_procedure([&kind] { run_import(kind); }, kind.label, plan);
}

// Every absolute anchor of each browser export is there once; duplicates are dropped.
TEST(ImportProcedure, BrowserExportsThroughTheProgressWindow) {
    const std::string dir = testing::bookmarks_dir();
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no bookmark files at " << dir;
    for (const char *file : {"chrome-export-es.html", "chromium_nested.htm", "firefox_flat.htm",
                             "internet_explorer_11_nested.htm", "safari_folded.htm", "netscape_multiline.htm"}) {
        SCOPED_TRACE(file);
        FreshFolder folder;
        put_text(StartupDirectory, folder.path());
        const std::string path = std::filesystem::canonical(dir + "/" + file).string();
        testing::NoSyncFileSystem no_sync(nx::os::posix());
        nx::os::ScopedFileSystem installed(no_sync);
        const ProgressRun run = import("IMPORTHTML", {.file = path});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.response, resp::Completed);
        ASSERT_EQ(run.boxes.size(), 1u) << run.boxes.front().text;
        EXPECT_EQ(run.boxes[0].title, "Import Completed");
        EXPECT_EQ(run.caption, "Processing Records");
        expect_rising_to_completed(run.percent);
        const std::set<std::string> expected = absolute_anchors(path);
        const std::vector<LinkRecord> stored = stored_links();
        EXPECT_EQ(stored.size(), expected.size());
        EXPECT_EQ(stored_keys(), expected);
        EXPECT_EQ(count_in(run.boxes[0], "Records added"), stored.size());
        for (const LinkRecord &l : stored) {
            EXPECT_EQ(l.category, "NEW") << l.location;
            EXPECT_FALSE(l.description.empty()) << l.location;  // every anchor of these files has a title
        }
        EXPECT_EQ(TextFileUseCount, 0);
        EXPECT_EQ(get_text(TextFileName), path);
        // The descriptions of <DD> lines, over one line or several.
        for (const LinkRecord &l : stored) {
            if (l.location == "https://github.com/kafene/netscape-bookmark-parser") {
                EXPECT_TRUE(l.siteinfo.starts_with("netscape-bookmark-parser - a php script")) << l.siteinfo;
            }
            if (l.location == "http://multi.li.ne/1") {
                EXPECT_EQ(l.siteinfo, "List: - item1 - item2 - item3");
            }
        }
    }
}

// A bookmark file as today's browsers write it: each bookmark on one line with an icon of several
// kilobytes before its title, LF line ends, descriptions on <DD> lines. Every title comes in (cut
// to 60 bytes at a whole character), a <DD> is the site information, a location longer than 128
// bytes and the script locations are left out and counted; importing the file again adds nothing
// and says so.
TEST(ImportProcedure, BookmarksWithIconsWholeLines) {
    testing::NoSyncFileSystem no_sync(nx::os::posix());
    nx::os::ScopedFileSystem installed(no_sync);
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    const std::string icon = "data:image/png;base64," + std::string(3000, 'Q');
    const std::string zh = "ulimit \xE7\x9A\x84\xE5\x8A\x9F\xE8\x83\xBD";  // ulimit and three characters
    const std::string long_location = "https://long.example/" + std::string(108, 'p');  // 129 bytes
    auto bookmark = [&](const std::string &location, const std::string &title) {
        return "\t<DT><A HREF=\"" + location + "\" ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000001\" ICON_URI=\"" +
               location + "favicon.ico\" ICON=\"" + icon + "\">" + title + "</A>\n";
    };
    std::string data = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                       "charset=UTF-8\">\n<DL><p>\n";
    std::vector<LinkRecord> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string location = "https://site" + std::to_string(i) + ".example/";
        data += bookmark(location, "Title " + std::to_string(i) + " &amp; more");
        expected.push_back({location, "Title " + std::to_string(i) + " & more", "NEW", "https", "", 0});
    }
    data += bookmark("https://zh.example/", std::string(47, 't') + zh);
    expected.push_back({"https://zh.example/", std::string(47, 't') + "ulimit \xE7\x9A\x84\xE5\x8A\x9F", "NEW", "https", "", 0});
    data += bookmark("https://dd.example/", "With a description");
    data += "\t<DD>What the site is &lt;about&gt;,\n\tover two lines\n";
    expected.push_back({"https://dd.example/", "With a description", "NEW", "https",
                        "What the site is <about>, over two lines", 0});
    data += bookmark(long_location, "Too long");
    data += bookmark("javascript://%0aalert(document.domain)", "Script");
    data += bookmark(" JaVaScRiPt://%0aalert(1)", "Script again");
    data += "</DL><p>\n";
    testing::write_file(folder.path("bookmarks.html"), data);
    const int lines = 3 + 40 + 3 + 1 + 3 + 1;

    const ProgressRun run = import("IMPORTHTML", {.file = folder.path("bookmarks.html")});
    EXPECT_EQ(run.response, resp::Completed);
    expect_summary(run.boxes, {"Import Completed", expected.size(), 0, 1, 2, uint64_t(lines)});
    std::vector<LinkRecord> stored = stored_links();
    std::sort(stored.begin(), stored.end(), [](auto &a, auto &b) { return a.location < b.location; });
    std::sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.location < b.location; });
    EXPECT_EQ(stored, expected);

    const ProgressRun again = import("IMPORTHTML", {.file = folder.path("bookmarks.html")});
    expect_summary(again.boxes, {"Import Completed", 0, expected.size(), 1, 2, uint64_t(lines)});
    EXPECT_EQ(stored_links().size(), expected.size());
}

// Lines are read whole whatever their length, for each kind of line end: the location stands at
// the end of lines whose lengths fall on either side of the 512-byte record and its multiples, a
// tab in front, and the last line has no line end.
TEST(ImportProcedure, LinesOfEveryLengthAreReadWhole) {
    for (const char *end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(std::string_view(end).size() == 2 ? "CR LF" : end[0] == '\n' ? "LF" : "CR");
        FreshFolder folder;
        put_text(StartupDirectory, folder.path());
        std::string data;
        std::set<std::string> expected;
        const size_t lengths[] = {100, 510, 511, 512, 513, 514, 515, 1023, 1024, 1025, 1026, 1537, 5000, 514};
        for (size_t i = 0; i < std::size(lengths); ++i) {
            const std::string location = "http://w" + std::to_string(i) + ".example/";
            const std::string tail = " " + location + " tail" + std::to_string(i);
            std::string line = std::string(lengths[i] - tail.size(), 'p') + tail;
            line[line.size() / 3] = '\t';
            data += line + (i + 1 < std::size(lengths) ? end : "");  // the last line has no end
            expected.insert(location + " tail" + std::to_string(i));
        }
        testing::write_file(folder.path("lines.txt"), data);
        const ProgressRun run = import("IMPORTOTHER", {.file = folder.path("lines.txt")});
        expect_summary(run.boxes, {"Import Completed", expected.size(), 0, 0, 0, std::size(lengths)});
        std::set<std::string> got;
        for (const LinkRecord &l : stored_links())
            got.insert(l.location + " " + l.description);
        EXPECT_EQ(got, expected);
    }
}

// An import of 1,000 links of which 500 are there already flushes the disk a few times in all,
// not four times an anchor: the duplicates flush nothing, the new records go in batches.
TEST(ImportProcedure, FlushesPerAddedRecord) {
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    std::vector<LinkRecord> there;
    std::string data;
    for (int i = 0; i < 1000; ++i) {
        const std::string location = "http://flush" + std::to_string(i) + ".example/";
        data += location + " link " + std::to_string(i) + "\n";
        if (i % 2)
            there.push_back({location, "", "NEW", "http", "", 0});
    }
    testing::write_links(there);
    testing::write_file(folder.path("links.txt"), data);
    nx::os::FaultyFileSystem counting(nx::os::posix());  // no faults: it counts
    nx::os::ScopedFileSystem installed(counting);
    const ProgressRun run = import("IMPORTOTHER", {.file = folder.path("links.txt")});
    expect_summary(run.boxes, {"Import Completed", 500, 500, 0, 0, 1000});
    EXPECT_LE(double(counting.flushes()) / 500, 0.05) << counting.flushes() << " flushes";
}

// Mend: lines that end with LF alone or CR alone are read line by line, like CR LF lines.
TEST(ImportProcedure, PlainTextWithEveryLineEnd) {
    std::string lines[40];
    for (int i = 0; i < 40; ++i)  // about 2000 bytes: several ticks
        lines[i] = "see http://site" + std::to_string(i) + ".example/path for the notes of item " + std::to_string(i);
    struct End {
        const char *name, *bytes;
    };
    for (const End end : {End{"LF", "\n"}, End{"CR LF", "\r\n"}, End{"CR", "\r"}}) {
        SCOPED_TRACE(end.name);
        FreshFolder folder;
        put_text(StartupDirectory, folder.path());
        std::string data;
        for (const std::string &l : lines)
            data += l + end.bytes;
        testing::write_file(folder.path("links.txt"), data);
        const ProgressRun run = import("IMPORTOTHER", {.file = folder.path("links.txt")});
        EXPECT_EQ(run.response, resp::Completed);
        EXPECT_GE(run.percent.size(), 3u);  // over several ticks
        expect_rising_to_completed(run.percent);
        const std::vector<LinkRecord> stored = stored_links();
        ASSERT_EQ(stored.size(), 40u);
        std::set<std::string> got;
        for (const LinkRecord &l : stored) {
            got.insert(l.location);
            EXPECT_TRUE(l.description.starts_with("for the notes of item ")) << l.description;
            EXPECT_EQ(l.keyword, "http");
        }
        EXPECT_TRUE(got.contains("http://site39.example/path"));
    }
}

// The commands the imports give the text file: the end of record for LF and CR lines (none for CR
// LF, the driver's default), quick scanning while the file is read.
TEST(ImportProcedure, CommandsToTheTextFile) {
    struct Case {
        const char *end, *command;
    } cases[] = {{"\n", "ENDOFRECORD=1,10"}, {"\r", "ENDOFRECORD=1,13"}, {"\r\n", nullptr}};
    for (const Case &c : cases) {
        FreshFolder folder;
        put_text(StartupDirectory, folder.path());
        testing::write_file(folder.path("a.txt"), std::string("http://a.example/") + c.end + "http://b.example/" + c.end);
        testing::SendLog sends;
        import("IMPORTOTHER", {.file = folder.path("a.txt")});
        std::vector<std::string> expected{"TAB=-100", "QUICKSCAN=on", "QUICKSCAN=off"};
        if (c.command)
            expected.insert(expected.begin(), c.command);
        EXPECT_EQ(sends.text_file(), expected);
        EXPECT_EQ(stored_links().size(), 2u);
    }
}

// The picked category goes to every record; a location that differs only in letter case is
// dropped silently.
TEST(ImportProcedure, CommaDelimitedWithAPickedCategory) {
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    testing::write_categories({"Tools", "Work"});
    testing::write_file(folder.path("list.txt"), "\"ftp://ftp.x.org/pub\",\"FTP site\",\"  files here\"\r\n"
                                                 "\"FTP://FTP.X.ORG/PUB\",\"again\"\r\n"
                                                 "\"www.example.com\",\"Example\"\r\n"
                                                 "no quotes at all\r\n");
    std::filesystem::create_directory(folder.path("elsewhere"));
    const ProgressRun run = import("IMPORTASCII", {.file = folder.path("list.txt"), .category = "Work",
                                                   .dialog_moves_to = folder.path("elsewhere")});
    EXPECT_EQ(run.response, resp::Completed);
    expect_summary(run.boxes, {"Import Completed", 2, 1, 0, 0, 4});
    EXPECT_EQ(std::filesystem::current_path(), folder.path());  // set back after the dialog
    const std::vector<LinkRecord> expected{
        {"ftp://ftp.x.org/pub", "FTP site", "Work", "ftp", "  files here", 0},
        {"www.example.com", "Example", "Work", "?", "", 0},
    };
    EXPECT_EQ(stored_links(), expected);
}

TEST(ImportProcedure, CancellingThePickImportsWithNew) {
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    testing::write_categories({"Tools"});
    testing::write_file(folder.path("a.htm"), "<a href=\"http://a.example/\">A</a>\n");
    const ProgressRun run = import("IMPORTHTML", {.file = folder.path("a.htm")});
    ASSERT_EQ(stored_links().size(), 1u);
    EXPECT_EQ(stored_links()[0].category, "NEW");
    EXPECT_EQ(run.response, resp::Completed);
}

TEST(ImportProcedure, CancelledDialogImportsNothing) {
    FreshFolder folder;
    const ProgressRun run = import("IMPORTASCII", {});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.response, resp::Cancelled);
    EXPECT_TRUE(stored_links().empty());
    EXPECT_EQ(TextFileUseCount, 0);
}

// The HTML filter lists today's browser exports (*.html), patterns match in any letter case,
// and no description shows its patterns twice.
TEST(ImportProcedure, FileDialogFiltersListTheFilesTheyName) {
    namespace t = nx::ui::test;
    FreshFolder folder;
    for (const char *name : {"bookmarks.html", "old.htm", "SHOUT.HTML", "Page.HTM", "notes.txt", "sites.csv"})
        testing::write_file(folder.path(name), "x\n");
    std::vector<std::string> filters, html, text;
    import("IMPORTHTML", {.start = [&] {
                              t::wait_until([] { return t::file_dialog_open(); }, 5000);
                              filters = t::file_dialog_filters();
                              html = t::file_dialog_names("HTML Files (*.htm *.html)");
                              text = t::file_dialog_names("Text Files (*.txt)");
                              t::answer_file_dialog("");
                          }});
    EXPECT_EQ(filters, (std::vector<std::string>{"All Files (*)", "HTML Files (*.htm *.html)", "Text Files (*.txt)"}));
    EXPECT_EQ(html, (std::vector<std::string>{"Page.HTM", "SHOUT.HTML", "bookmarks.html", "old.htm"}));
    EXPECT_EQ(text, (std::vector<std::string>{"notes.txt"}));
}

TEST(ImportProcedure, EmptyFileClosesAtOnce) {
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    testing::write_file(folder.path("empty.txt"), "");
    const ProgressRun run = import("IMPORTOTHER", {.file = folder.path("empty.txt")});
    EXPECT_EQ(run.response, resp::Cancelled);
    EXPECT_TRUE(stored_links().empty());
    expect_summary(run.boxes, {"Import Completed", 0, 0, 0, 0, 0});  // found nothing, and says so
}

// Mend: a file that cannot be opened is reported and the import returns cancelled; the program
// goes on (it used to end there). Here the chosen file is gone by the time it is opened.
TEST(ImportProcedure, UnopenableFileIsReportedAndTheProgramGoesOn) {
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    const std::string gone = folder.path("gone.htm");
    testing::write_file(gone, "<a href=\"http://a.example/\">A</a>\n");
    UserPlan plan{.file = gone, .start = [gone] {
                      nx::ui::test::answer_file_dialog(gone);
                      std::filesystem::remove(gone);  // before the import runs again
                  }};
    const ProgressRun run = import("IMPORTHTML", plan);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.response, resp::Cancelled);
    ASSERT_EQ(run.boxes.size(), 1u) << run.boxes[1].title << ": " << run.boxes[1].text;
    EXPECT_EQ(run.boxes[0].title, "File Access Error");
    EXPECT_NE(run.boxes[0].text.find("File (" + gone + ") could not be opened."), std::string::npos)
        << run.boxes[0].text;
    EXPECT_FALSE(std::filesystem::exists(gone));  // not created either
    EXPECT_TRUE(stored_links().empty());
    EXPECT_EQ(TextFileUseCount, 0);
    EXPECT_EQ(LinkaryUseCount, 0);
    EXPECT_EQ(CategoriesUseCount, 0);
}

// Cancel keeps what was added.
TEST(ImportProcedure, CancelKeepsTheRecordsAdded) {
    testing::NoSyncFileSystem no_sync(nx::os::posix());
    nx::os::ScopedFileSystem installed(no_sync);
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    std::string data;
    for (int i = 0; i < 4000; ++i)  // 200 ticks: Cancel comes long before the end
        data += "http://cancel" + std::to_string(i) + ".example/ a line of about fifty bytes\n";
    testing::write_file(folder.path("many.txt"), data);
    const ProgressRun run = import("IMPORTOTHER", {.file = folder.path("many.txt"), .cancel_when_moving = true});
    EXPECT_EQ(run.response, resp::Cancelled);
    const size_t added = stored_links().size();
    EXPECT_GT(added, 0u);
    EXPECT_LT(added, 4000u);
    ASSERT_FALSE(run.percent.empty());
    EXPECT_NE(run.percent.back(), "Process Completed");
    // The summary counts the lines up to where it stopped, and what they added.
    expect_summary(run.boxes, {"Import Cancelled", added, 0, 0, 0, kAnyLines});
    const uint64_t lines = count_in(run.boxes.back(), "Lines read before Cancel");
    EXPECT_EQ(lines, added);  // one new location a line
}

// A read error in the middle of the file is a failure (the lines read so far are imported), and
// the user is told where; it is no "Process Completed".
class FailingReads : public testing::NoSyncFileSystem {
public:
    using NoSyncFileSystem::NoSyncFileSystem;
    int open(const std::string &path, nx::os::OpenMode mode, nx::os::Handle &out) override {
        const int code = NoSyncFileSystem::open(path, mode, out);
        if (code == 0 && path.ends_with(".txt"))
            text_ = out;
        return code;
    }
    int read_at(nx::os::Handle h, uint64_t offset, std::span<uint8_t> buf, size_t &got) override {
        if (h == text_ && offset >= 3000)
            return 5;
        return NoSyncFileSystem::read_at(h, offset, buf, got);
    }

private:
    nx::os::Handle text_{};
};

TEST(ImportProcedure, ReadErrorIsAFailure) {
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    std::string data;
    for (int i = 0; i < 100; ++i)  // 100 lines of 50 bytes
        data += "http://read" + std::to_string(100 + i) + ".example/ xxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
    testing::write_file(folder.path("links.txt"), data);
    FailingReads failing(nx::os::posix());
    nx::os::ScopedFileSystem installed(failing);
    const ProgressRun run = import("IMPORTOTHER", {.file = folder.path("links.txt")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.response, resp::Cancelled);
    ASSERT_FALSE(run.percent.empty());
    EXPECT_NE(run.percent.back(), "Process Completed");
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].title, "Import Error");
    EXPECT_NE(run.boxes[0].text.find("reading " + folder.path("links.txt") + " after "), std::string::npos)
        << run.boxes[0].text;
    const size_t added = stored_links().size();
    EXPECT_GT(added, 0u);
    EXPECT_LT(added, 100u);
    expect_summary(run.boxes, {"Import Stopped", added, 0, 0, 0, added});
    EXPECT_EQ(TextFileUseCount, 0);
}

// Bytes that are no text at all, lines far longer than ASC:LINE, broken markup: the import goes
// through to the end and keeps what the rules find.
TEST(ImportProcedure, BinaryAndBrokenInputImportsWhatIsFound) {
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    std::string data;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245 + 12345;
        data += char(x >> 24);
    }
    data += "\n<a href=\"http://found.example/\">F\xE9lix</a> " + std::string(3000, 'y') + "\n<a href=\"http://x\n\"";
    data += "\r\n<A HREF=\"ftp://second.example/\">" + std::string(2000, 'd') + "\n";
    for (const char *procedure : {"IMPORTHTML", "IMPORTOTHER", "IMPORTASCII"}) {
        SCOPED_TRACE(procedure);
        FreshFolder inner;
        put_text(StartupDirectory, inner.path());
        testing::write_file(inner.path("noise.bin"), data);
        const ProgressRun run = import(procedure, {.file = inner.path("noise.bin")});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.response, resp::Completed);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].title, "Import Completed");
        if (std::string_view(procedure) == "IMPORTHTML") {
            std::set<std::string> got;
            for (const LinkRecord &l : stored_links())
                got.insert(l.location);
            EXPECT_TRUE(got.contains("http://found.example/"));
            EXPECT_TRUE(got.contains("ftp://second.example/"));
        }
    }
}

// An add that fails with another error than a duplicate asks whether to go on: going on reads the
// file to its end; ending ends the program with the fatal exit code. What was added before the
// failure is saved before the question, so ending loses none of it. (Here a dispatch entry in
// front of LINKARY's refuses the adds of two locations with error 5.)
DriverDispatch g_linkary_dispatch = nullptr;
int32_t refusing_adds(uint16_t code, TableDescriptor *table, const uint8_t *args) {
    if (code == NX_OP_ADD && get_string(LinkaryRecord, url::LOCATION).starts_with("http://add2")) {
        nx::set_error(5, table);
        return 0;
    }
    return g_linkary_dispatch(code, table, args);
}

TEST(ImportProcedure, AddFailureAsksToGoOnOrEnd) {
    for (const int answer : {nx::ui::kIgnore, nx::ui::kAbort}) {
        SCOPED_TRACE(answer);
        FreshFolder folder;
        put_text(StartupDirectory, folder.path());
        std::string data;
        for (int i = 0; i < 30; ++i)  // add10 to add39: add20 to add29 are refused
            data += "http://add" + std::to_string(10 + i) + ".example/ item\n";
        testing::write_file(folder.path("links.txt"), data);
        g_linkary_dispatch = LINKARY.dispatch;
        LINKARY.dispatch = refusing_adds;
        UserPlan plan{.file = folder.path("links.txt"), .box_answer = answer};
        const ProgressRun run = import("IMPORTOTHER", plan);
        LINKARY.dispatch = g_linkary_dispatch;
        ASSERT_GE(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].title, "Stop");
        EXPECT_TRUE(run.boxes[0].text.ends_with(" adding location")) << run.boxes[0].text;
        const size_t stored = stored_links().size();
        if (answer == nx::ui::kIgnore) {
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.response, resp::Completed);  // every line was read
            ASSERT_EQ(run.boxes.size(), 11u);            // add20 to add29, then the summary
            expect_summary(run.boxes, {"Import Completed", 20, 0, 0, 0, 30});
            EXPECT_EQ(stored, 20u);
        } else {
            EXPECT_EQ(run.exit_code, kFatalExitCode);
            EXPECT_EQ(stored, 10u);  // add10 to add19, saved before the question
        }
    }
}

// A full disk shows when a batch is saved: its records are not added, the user is told which lines
// they came from, and the import stops there (the records of the batches before stay).
TEST(ImportProcedure, FullDiskStopsTheImport) {
    nx::os::FaultyFileSystem failing(nx::os::posix());
    nx::os::ScopedFileSystem installed(failing);
    FreshFolder folder;
    put_text(StartupDirectory, folder.path());
    std::string data;
    for (int i = 0; i < 30; ++i)
        data += "http://full" + std::to_string(10 + i) + ".example/ item\n";
    testing::write_file(folder.path("links.txt"), data);
    testing::write_links({});
    testing::write_categories({});
    failing.reset();
    failing.disk_full_from_write(1);  // the tables are there: the first write is the batch's
    UserPlan plan{.file = folder.path("links.txt"), .boxes_after = 2};
    const ProgressRun run = import("IMPORTOTHER", plan);
    failing.reset();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.response, resp::Cancelled);
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].title, "Import Error");
    EXPECT_NE(run.boxes[0].text.find("saving the records of lines 1 to 30 of " + folder.path("links.txt")),
              std::string::npos)
        << run.boxes[0].text;
    expect_summary(run.boxes, {"Import Stopped", 0, 0, 0, 0, 30});
    EXPECT_TRUE(stored_links().empty());
}

// The frame's items start these procedures.
TEST(ImportProcedure, TheFrameStartsImportsExportAndReports) {
    FreshFolder folder;
    testing::write_links({{"http://a.example/", "A", "C", "http", "", 1}});
    namespace t = nx::ui::test;
    std::vector<std::string> opened;
    const int code = testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        for (const ImportKind &kind : import_kinds()) {
            t::choose_menu(kFrameLabel, std::string(kind.procedure == "IMPORTASCII" ? "from &ASCII (Comma Delimited) file"
                                                    : kind.procedure == "IMPORTHTML" ? "from &HTML Document (Ctrl+H)"
                                                                                     : "from &Other text files"));
            if (t::wait_window(kind.label))
                opened.emplace_back(kind.label);
            t::answer_file_dialog("");
            t::wait_closed(kind.label);
        }
        t::choose_menu(kFrameLabel, "&Export");
        if (t::wait_window(kExportLabel))
            opened.emplace_back(kExportLabel);
        t::settle();
        t::press(kExportLabel, kExportCancel);
        t::wait_closed(kExportLabel);
        t::choose_menu(kFrameLabel, "Report by &Rating");  // on a thread of its own
        if (t::wait_until([] { return t::message_text().starts_with("The report was written to "); }, 10000))
            opened.emplace_back("REPORTURLBYRATING");
        t::answer_message(nx::ui::kOk);
        t::settle();
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"IMPORTASCII$PROGRESSWINDOW", "IMPORTHTML$PROGRESSWINDOW",
                                                "IMPORTOTHER$PROGRESSWINDOW", kExportLabel, "REPORTURLBYRATING"}));
    EXPECT_EQ(LinkaryUseCount, 0);
    EXPECT_EQ(TextFileUseCount, 0);
}

TEST(ProgressWindow, PercentageCutToOneDecimalAndAtMost100) {
    struct Case {
        uint64_t done, total;
        int tenths;
        const char *text;
    } cases[] = {
        {0, 1000, 0, "  0.0% Completed"},   {1, 1000, 1, "  0.1% Completed"},
        {999, 1000, 999, " 99.9% Completed"}, {2, 3, 666, " 66.6% Completed"},
        {1000, 1000, 1000, "100.0% Completed"}, {1500, 1000, 1000, "100.0% Completed"},
        {0, 0, 1000, "100.0% Completed"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(percent_tenths(c.done, c.total), c.tenths) << c.done << "/" << c.total;
        EXPECT_EQ(percent_text(c.tenths), c.text);
    }
}

// The thermometer and control 3 follow the count until 100.0, then stay.
TEST(ProgressWindow, MeterOnTheWindow) {
    std::vector<std::pair<int, std::string>> seen;
    testing::run_program(
        [&] {
            nx::ui::Window window(progress_window("TEST$PROGRESSWINDOW"));
            ProgressMeter meter(window, 2000);
            meter.reset(kProcessingRecords, kReadingFile);
            seen.emplace_back(window.width(kProgressBar), window.text(kProgressPercent));
            for (uint64_t n : {500, 499, 1001, 700}) {
                meter.count(n);
                seen.emplace_back(window.width(kProgressBar), window.text(kProgressPercent));
            }
            EXPECT_EQ(window.caption(), "Processing Records");
            EXPECT_EQ(window.text(kProgressStatus), "Reading File");
        },
        {});
    const std::vector<std::pair<int, std::string>> expected{
        {0, "  0.0% Completed"},  {25, " 25.0% Completed"}, {49, " 49.9% Completed"},
        {100, "100.0% Completed"}, {100, "100.0% Completed"}};
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace linkary
