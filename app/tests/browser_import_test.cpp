// IMPORTBROWSER through its window on profiles made by the tests, EXPORTBOOKMARKS through its file
// dialog, and the round trip of a catalogue through a bookmark file and IMPORTHTML with folders.
#include "browser_fixtures.h"
#include "export_bookmarks.h"
#include "import_browser.h"
#include "imports.h"
#include "import_support.h"
#include "progress.h"

#include "nxui/automation.h"
#include "nxui/dialogs.h"

#include <QFileDialog>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <filesystem>

namespace linkary {

void PrintTo(const LinkRecord &l, std::ostream *os) {
    *os << "{" << l.location << " | " << l.description << " | " << l.category << " | " << l.keyword << " | "
        << l.siteinfo << " | " << l.rating << "}";
}

namespace {

namespace t = nx::ui::test;
using testing::FreshFolder;
constexpr const char *kPicker = "SELECTCATEGORY$BROWSEWINDOW";

// HOME for the time of a test.
class HomeAt {
public:
    explicit HomeAt(const std::string &home) : old_(std::getenv("HOME") ? std::getenv("HOME") : "") {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~HomeAt() { setenv("HOME", old_.c_str(), 1); }

private:
    std::string old_;
};

// Picks `category` in SELECTCATEGORY, or cancels the pick when it is empty.
void pick(const std::string &category) {
    ASSERT_TRUE(t::wait_window(kPicker));
    t::settle();
    if (category.empty()) {
        t::press(kPicker, kBrowseClose);
        return;
    }
    const std::vector<std::string> rows = testing::first_column(kPicker);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].starts_with(category))
            t::click_row(kPicker, kBrowseList, static_cast<int>(i + 1));
    t::settle();
    t::press(kPicker, kBrowseSelect);
}

LinkRecord link(std::string location, std::string description, std::string category, std::string siteinfo = {}) {
    const size_t scheme = location.find("://");
    std::string keyword = scheme == std::string::npos ? "?" : location.substr(0, scheme);
    return {std::move(location), std::move(description), std::move(category), std::move(keyword), std::move(siteinfo), 0};
}

// What LINKARY holds, in the order of the locations' bytes.
std::vector<LinkRecord> stored() {
    std::vector<LinkRecord> links = testing::stored_links();
    std::sort(links.begin(), links.end(), [](const LinkRecord &a, const LinkRecord &b) { return a.location < b.location; });
    return links;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(BrowserImport, AFirefoxProfileWithItsFoldersAsCategories) {
    FreshFolder folder;
    const testing::FakeHome h = testing::write_fake_home(folder.path("home"));
    HomeAt home(folder.path("home"));
    testing::write_categories({"Picked", "work"});
    std::vector<std::string> rows, cut;
    testing::UserPlan plan;
    plan.start = [&] {
        ASSERT_TRUE(t::wait_window(kProfileWindowLabel));
        t::settle();
        rows = t::rows(kProfileWindowLabel, kProfileList);
        cut = t::cut_texts(kProfileWindowLabel);  // every text of the window reads whole
        t::click_row(kProfileWindowLabel, kProfileList, 1);
        t::press(kProfileWindowLabel, kProfileImport);
        pick("Picked");
    };
    const testing::ProgressRun run = testing::run_progress_procedure(import_browser, kBrowserProgressLabel, plan);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.response, resp::Completed);
    EXPECT_EQ(rows, (std::vector<std::string>{"Firefox|default-release|7", "Firefox|q1w2e3r4.default|7",
                                              "Chromium|Profile 1|8", "Google Chrome|Person 1|8"}));
    EXPECT_EQ(cut, std::vector<std::string>{});
    const std::vector<LinkRecord> expected = {
        link("ftp://files.example/pub/", "", "Picked"),
        link("http://tracker.example/?a=1&b=2", "项目 <tracker> & \"bugs\"", "Projects"),
        link("https://phone.example/", "On the phone", "Picked"),
        link("https://top.example/", "Top of the menu", "Picked"),
        link("https://unfiled.example/", "Unfiled one", "Picked"),
        link("https://wiki.example/équipe", "Wiki — équipe", "Work"),
    };
    EXPECT_EQ(stored(), expected);
    // "Work" is there already as "work"; "Projects" is new.
    EXPECT_EQ(sorted(testing::stored_categories()), (std::vector<std::string>{"Picked", "Projects", "work"}));
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].title, "Import Completed");
    EXPECT_EQ(run.boxes[0].text, h.firefox + "\n\nRecords added: 6\nSkipped as already in the catalogue: 0\n"
                                             "Skipped as too long (locations over 128 characters): 0\n"
                                             "Skipped for their scheme (javascript, vbscript, data): 1\n"
                                             "Skipped as separators: 1\nSkipped as place queries: 1\n"
                                             "Categories added: 1\nBookmarks read: 7");
    EXPECT_EQ(run.percent.back(), kProcessCompleted);
}

// No profile on this computer: the window says so, and "Other file..." takes a Bookmarks file;
// the pick cancelled, the top-level bookmarks are "NEW", which is added to CATEGORIES as well.
TEST(BrowserImport, AChromiumBookmarksFileChosenByHand) {
    FreshFolder folder;
    testing::write_chromium_bookmarks(folder.path("elsewhere/Bookmarks"));
    std::filesystem::create_directories(folder.path("empty-home"));
    HomeAt home(folder.path("empty-home"));
    bool told_none = false, import_enabled = true;
    testing::UserPlan plan;
    plan.start = [&] {
        ASSERT_TRUE(t::wait_window(kProfileWindowLabel));
        t::settle();
        nx::ui::Window *w = t::find(kProfileWindowLabel);
        told_none = !w->hidden(kProfileNone);
        import_enabled = w->enabled(kProfileImport);
        t::press(kProfileWindowLabel, kProfileOther);
        ASSERT_TRUE(t::wait_until([] { return t::file_dialog_open(); }));
        t::answer_file_dialog(folder.path("elsewhere/Bookmarks"));
        pick("");
    };
    const testing::ProgressRun run = testing::run_progress_procedure(import_browser, kBrowserProgressLabel, plan);
    EXPECT_TRUE(told_none);
    EXPECT_FALSE(import_enabled);
    EXPECT_EQ(run.response, resp::Completed);
    const std::vector<LinkRecord> expected = {
        link("file:///home/user/notes.html", "Notes", "NEW"),
        link("ftp://files.example/", "Files", "Archive"),
        link("https://bar.example/", "On the bar", "NEW"),
        link("https://dev.example/docs", "Docs", "Dev"),
        link("https://isocpp.example/", "Standard C++ «ISO»", "C++"),
        link("https://phone.example/", "From the phone", "NEW"),
    };
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(sorted(testing::stored_categories()), (std::vector<std::string>{"Archive", "C++", "Dev", "NEW"}));
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_NE(run.boxes[0].text.find("Skipped as too long (locations over 128 characters): 1\n"), std::string::npos);
    EXPECT_NE(run.boxes[0].text.find("Skipped for their scheme (javascript, vbscript, data): 1\n"), std::string::npos);
    EXPECT_NE(run.boxes[0].text.find("Categories added: 4\nBookmarks read: 8"), std::string::npos);
}

// A double click on a profile imports it, as the Import button does.
TEST(BrowserImport, ADoubleClickImportsTheProfile) {
    FreshFolder folder;
    const testing::FakeHome h = testing::write_fake_home(folder.path("home"));
    HomeAt home(folder.path("home"));
    testing::UserPlan plan;
    plan.start = [&] {
        ASSERT_TRUE(t::wait_window(kProfileWindowLabel));
        t::settle();
        t::click_row(kProfileWindowLabel, kProfileList, 4, true);  // Google Chrome
        pick("");
    };
    const testing::ProgressRun run = testing::run_progress_procedure(import_browser, kBrowserProgressLabel, plan);
    EXPECT_EQ(run.response, resp::Completed);
    EXPECT_EQ(stored().size(), 6u);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_TRUE(run.boxes[0].text.starts_with(h.chrome + "\n")) << run.boxes[0].text;
}

TEST(BrowserImport, CancelInTheProfileWindowImportsNothing) {
    FreshFolder folder;
    testing::write_fake_home(folder.path("home"));
    HomeAt home(folder.path("home"));
    testing::UserPlan plan;
    plan.start = [&] {
        ASSERT_TRUE(t::wait_window(kProfileWindowLabel));
        t::settle();
        t::press(kProfileWindowLabel, kProfileCancel);
    };
    const testing::ProgressRun run = testing::run_progress_procedure(import_browser, kBrowserProgressLabel, plan);
    EXPECT_EQ(run.response, resp::Cancelled);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_TRUE(testing::stored_links().empty());
}

// A file that is no bookmark store is told, and nothing is opened or added.
TEST(BrowserImport, AFileThatCannotBeReadIsTold) {
    FreshFolder folder;
    testing::write_file(folder.path("Bookmarks"), "not json");
    std::filesystem::create_directories(folder.path("empty-home"));
    HomeAt home(folder.path("empty-home"));
    testing::UserPlan plan;
    plan.start = [&] {
        ASSERT_TRUE(t::wait_window(kProfileWindowLabel));
        t::settle();
        t::press(kProfileWindowLabel, kProfileOther);
        ASSERT_TRUE(t::wait_until([] { return t::file_dialog_open(); }));
        t::answer_file_dialog(folder.path("Bookmarks"));  // told before any category is asked for
    };
    plan.boxes_after = 1;
    const testing::ProgressRun run = testing::run_progress_procedure(import_browser, kBrowserProgressLabel, plan);
    EXPECT_EQ(run.response, resp::Cancelled);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].title, "Import Error");
    EXPECT_TRUE(run.boxes[0].text.starts_with("The bookmarks of " + folder.path("Bookmarks") + " could not be read: "))
        << run.boxes[0].text;
    EXPECT_TRUE(testing::stored_links().empty());
}

// The save dialog proposes linkary-bookmarks.html in the start-up folder; it is answered with
// `answer` (empty: the name proposed), and `replace` is the answer to the question, when one comes.
struct ExportRun {
    std::string proposed;
    std::vector<testing::Box> questions;
    int32_t response = 0;
};
ExportRun export_to(const std::string &answer, int replace = nx::ui::kYes) {
    ExportRun out;
    testing::UserPlan plan;
    plan.start = [&] {
        ASSERT_TRUE(t::wait_until([] { return t::file_dialog_open(); }));
        auto *dlg = t::find("FILE$DIALOG")->widget()->findChild<QFileDialog *>();
        ASSERT_NE(dlg, nullptr);
        out.proposed = dlg->selectedFiles().value(0).toStdString();
        t::answer_file_dialog(answer.empty() ? out.proposed : answer);
        if (t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 500)) {
            out.questions.push_back(testing::answer_box(replace));
            if (replace != nx::ui::kYes && t::wait_until([] { return t::file_dialog_open(); }))
                t::answer_file_dialog("");  // the dialog again: cancelled
        }
    };
    const testing::ProgressRun run = testing::run_progress_procedure(export_bookmarks, kBookmarksProgressLabel, plan);
    out.response = run.response;
    return out;
}

TEST(BookmarkExport, ProposesItsNameAndAsksBeforeReplacingAFile) {
    struct Case {
        const char *what;
        bool exists;
        int answer;
        bool written;
    };
    const Case cases[] = {
        {"a new file", false, 0, true},
        {"a file that exists, No", true, nx::ui::kNo, false},
        {"a file that exists, Yes", true, nx::ui::kYes, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreshFolder folder;
        testing::write_links({link("http://a.example/", "A", "C")});
        const std::string path = folder.path("linkary-bookmarks.html");
        if (c.exists)
            testing::write_file(path, "mine\n");
        const ExportRun run = export_to("", c.answer ? c.answer : nx::ui::kYes);
        EXPECT_EQ(run.proposed, path);
        EXPECT_EQ(run.questions.size(), c.exists ? 1u : 0u);
        if (c.exists) {
            EXPECT_EQ(run.questions[0].title, "Replace File");
            EXPECT_EQ(run.questions[0].text, path + " exists.  Do you want to replace it?");
        }
        const std::string page = testing::read_file(path);
        EXPECT_EQ(page.starts_with("<!DOCTYPE NETSCAPE-Bookmark-file-1>"), c.written) << page;
        EXPECT_EQ(run.response, c.written ? resp::Completed : resp::Cancelled);
    }
}

// A catalogue exported as a bookmark file and imported into an empty catalogue with folders as
// categories comes back whole: location, description (the location where it was blank, cut to
// the description's 60 bytes), category and site information.
TEST(BookmarkExport, RoundTripThroughABookmarkFile) {
    const std::string long_location = "https://long.example/" + std::string(90, 'p');
    const std::vector<LinkRecord> catalogue = {
        link("https://café.example/menu", "Café & crêpes — à la carte", "Cuisine", "Ouvert le dimanche"),
        link("http://zh.example/云", "云计算与分布式系统的入门", "技术文章", "中文的说明 <b>粗体</b>"),
        link("https://markup.example/?a=1&b=<2>", "<script>alert(\"x\")</script>", "A&B <c>", "x > y & \"z\""),
        link("https://blank.example/", "", "Cuisine", ""),
        link(long_location, "", "Long", "two lines\nof notes"),
        link("ftp://files.example/pub/", "Files", "cuisine", ""),
    };
    std::string file;
    {
        FreshFolder from;
        testing::write_links(catalogue);
        ASSERT_EQ(export_to(from.path("bookmarks.html")).response, resp::Completed);
        file = testing::read_file(from.path("bookmarks.html"));
    }
    FreshFolder to;
    testing::write_file(to.path("bookmarks.html"), file);
    testing::UserPlan plan;
    plan.file = to.path("bookmarks.html");
    plan.picks_category = true;
    plan.folders = true;
    const testing::ProgressRun run = testing::run_progress_procedure(import_html, "IMPORTHTML$PROGRESSWINDOW", plan);
    EXPECT_EQ(run.folder_question, "Use the bookmark folders as categories?");
    EXPECT_EQ(run.response, resp::Completed);

    std::vector<LinkRecord> expected;
    for (LinkRecord l : catalogue) {
        if (l.description.empty())
            l.description = std::string(cut_to(l.location, url::DESCRIPTION.width));
        expected.push_back(l);
    }
    std::sort(expected.begin(), expected.end(), [](const LinkRecord &a, const LinkRecord &b) {
        return a.location < b.location;
    });
    EXPECT_EQ(stored(), expected) << file;
    // One category each, whatever its letter case ("Cuisine" and "cuisine" share a key).
    EXPECT_EQ(testing::stored_categories().size(), 4u);
}

} // namespace
} // namespace linkary

namespace linkary {
namespace {

// A browser's own export through IMPORTHTML with its folders: every bookmark filed under its
// innermost folder (the toolbar's and the top ones under the picked category, here none: "NEW"),
// and every category used is in CATEGORIES.
TEST(BookmarkFolders, ABrowsersExportThroughIMPORTHTML) {
    FreshFolder folder;
    testing::UserPlan plan;
    plan.file = testing::bookmarks_dir() + "/firefox_nested.htm";
    plan.picks_category = true;
    plan.folders = true;
    const testing::ProgressRun run = testing::run_progress_procedure(import_html, "IMPORTHTML$PROGRESSWINDOW", plan);
    EXPECT_EQ(run.response, resp::Completed);
    std::map<std::string, std::vector<std::string>> by_category;
    for (const LinkRecord &l : testing::stored_links())
        by_category[l.category].push_back(l.location);
    std::vector<std::string> used;
    for (const auto &[category, locations] : by_category)
        used.push_back(category);
    EXPECT_EQ(used, (std::vector<std::string>{"Comics", "Dev", "FLOSS", "Games", "NEW", "PHP"}));
    EXPECT_EQ(sorted(testing::stored_categories()), used);
    // The nested folder (the one bookmark after it, back in Dev, is too long to import).
    EXPECT_EQ(by_category["PHP"], (std::vector<std::string>{"http://phpsecurity.readthedocs.io/en/latest/index.html",
                                                           "https://github.com/kafene/netscape-bookmark-parser"}));
    EXPECT_EQ(by_category["Dev"].size(), 6u);
}

} // namespace
} // namespace linkary
