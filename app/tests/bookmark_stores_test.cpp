// The browsers' own bookmark files as the import reads them, the folders of bookmark files, and
// the bookmark file the export writes. Fixtures from browser_fixtures.h, in a fresh folder.
#include "bookmark_page.h"
#include "bookmark_stores.h"
#include "browser_fixtures.h"
#include "browser_profiles.h"
#include "import_lines.h"
#include "import_support.h"
#include "program_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace linkary {

void PrintTo(const Bookmark &b, std::ostream *os) { *os << "{" << b.url << " | " << b.title << " | " << b.folder << "}"; }
bool operator==(const Bookmark &a, const Bookmark &b) {
    return a.url == b.url && a.title == b.title && a.folder == b.folder;
}

namespace {

using testing::FreshFolder;

TEST(BookmarkStores, PlacesGivesTheTreeInOrderAndCountsWhatIsNoBookmark) {
    FreshFolder folder;
    const std::string path = folder.path("profile/places.sqlite");
    testing::write_places(path);
    const BookmarkStore store = read_places(path);
    EXPECT_EQ(store.error, "");
    EXPECT_EQ(store.bookmarks, testing::places_bookmarks());
    EXPECT_EQ(store.separators, 1u);
    EXPECT_EQ(store.queries, 1u);  // and the tag's entry is no bookmark at all
    EXPECT_EQ(store_kind(path), StoreKind::Places);
}

// A running browser holds its file with an exclusive lock, and its latest bookmark is only in the
// WAL: it is read all the same, and neither file is changed.
TEST(BookmarkStores, PlacesOfARunningBrowserAreReadWithTheirWalAndLeftAsTheyWere) {
    FreshFolder folder;
    const std::string path = folder.path("profile/places.sqlite");
    testing::RunningPlaces running(path);
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
    const std::string db_before = testing::read_file(path), wal_before = testing::read_file(path + "-wal");
    const auto time_before = std::filesystem::last_write_time(path);

    const BookmarkStore store = read_places(path);
    EXPECT_EQ(store.error, "");
    std::vector<Bookmark> expected = testing::places_bookmarks();
    expected.insert(expected.begin() + 3, Bookmark{"https://latest.example/", "Saved a moment ago", "Work"});
    EXPECT_EQ(store.bookmarks, expected);

    EXPECT_EQ(testing::read_file(path), db_before);
    EXPECT_EQ(testing::read_file(path + "-wal"), wal_before);
    EXPECT_EQ(std::filesystem::last_write_time(path), time_before);
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
}

TEST(BookmarkStores, ChromiumGivesItsRootsInTheBrowsersOrder) {
    FreshFolder folder;
    const std::string path = folder.path("Default/Bookmarks");
    testing::write_chromium_bookmarks(path);
    const BookmarkStore store = read_bookmark_store(path);
    EXPECT_EQ(store.error, "");
    EXPECT_EQ(store.bookmarks, testing::chromium_bookmarks());
    EXPECT_EQ(store_kind(path), StoreKind::Chromium);
}

TEST(BookmarkStores, AFileThatIsNoBookmarkStoreSaysWhy) {
    FreshFolder folder;
    struct Case {
        const char *what, *name, *bytes;
    };
    const Case cases[] = {
        {"not JSON", "Bookmarks", "<html>no</html>"},
        {"JSON without roots", "Bookmarks", "{\"version\": 1}"},
        {"a damaged database", "places.sqlite", nullptr},
        {"gone", "missing/Bookmarks", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.path(c.name);
        if (c.bytes && *c.bytes)
            testing::write_file(path, c.bytes);
        if (!c.bytes)  // begins as an SQLite file does, and is none
            testing::write_file(path, std::string("SQLite format 3\0", 16) + std::string(4080, '\0'));
        const BookmarkStore store = read_bookmark_store(path);
        EXPECT_NE(store.error, "");
        EXPECT_TRUE(store.bookmarks.empty());
    }
}

TEST(BrowserProfiles, AreFoundWhereEachBrowserKeepsThem) {
    FreshFolder folder;
    const std::string home = folder.path("home");
    const testing::FakeHome h = testing::write_fake_home(home);
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const std::vector<BrowserProfile> found = find_browser_profiles();
    setenv("HOME", old_home.c_str(), 1);

    std::vector<std::string> shown;
    for (const BrowserProfile &p : found)
        shown.push_back(p.browser + "|" + p.name + "|" + p.path + "|" + std::to_string(p.bookmarks));
    const std::vector<std::string> expected = {
        "Firefox|default-release|" + h.firefox + "|7",
        "Firefox|q1w2e3r4.default|" + h.snap_firefox + "|7",
        "Chromium|Profile 1|" + h.chromium + "|8",
        "Google Chrome|Person 1|" + h.chrome + "|8",
    };
    EXPECT_EQ(shown, expected);
}

// The folders of a browser's bookmark file, line by line as the HTML import reads them: the
// innermost folder names the category; the toolbar and unfiled folders and the outer list are roots.
TEST(BookmarkFolders, TheInnermostFolderIsTheCategory) {
    const char *lines[] = {
        "<DL><p>",
        "    <DT><A HREF=\"https://top.example/\">Top</A>",
        "    <DT><H3 ADD_DATE=\"1\">Reading &amp; Notes</H3>",
        "    <DL><p>",
        "        <DT><A HREF=\"https://read.example/\">Read</A>",
        "        <DT><H3>A folder whose name is long</H3>",
        "        <DL><p><DT><A HREF=\"https://deep.example/\">Deep</A></DL><p>",
        "        <DT><A HREF=\"https://after.example/\">After</A>",
        "    </DL><p>",
        "    <DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks Toolbar</H3>",
        "    <DL><p>",
        "        <DT><A HREF=\"https://bar.example/\">Bar</A>",
        "    </DL><p>",
        "</DL><p>",
    };
    struct Case {
        bool use;
        std::string picked;
        std::vector<std::string> categories;
    };
    const Case cases[] = {
        {true, "Picked", {"Picked", "Reading & Notes", "A folder whose", "Reading & Notes", "Picked"}},
        {true, "", {"NEW", "Reading & Notes", "A folder whose", "Reading & Notes", "NEW"}},
        {false, "Picked", {"Picked", "Picked", "Picked", "Picked", "Picked"}},
    };
    for (const Case &c : cases) {
        AnchorWait wait;
        wait.folders.use = c.use;
        std::vector<std::string> got;
        for (const char *line : lines) {
            LineYield y = import_html_line(line, c.picked, wait);
            for (const LinkRecord &l : y.links)
                got.push_back(l.category);
        }
        for (const LinkRecord &l : end_of_lines(wait).links)
            got.push_back(l.category);
        EXPECT_EQ(got, c.categories);
    }
}

// A folder name is cut to the category's 15 bytes at a whole character.
TEST(BookmarkFolders, ANameIsCutAtAWholeCharacter) {
    AnchorWait wait;
    wait.folders.use = true;
    import_html_line("<DL><p><DT><H3>云计算与分布式系统</H3><DL><p>", "", wait);
    LineYield y = import_html_line("<DT><A HREF=\"https://a.example/\">A</A>", "", wait);
    y.take(end_of_lines(wait));
    ASSERT_EQ(y.links.size(), 1u);
    EXPECT_EQ(y.links[0].category, "云计算与分");  // 15 bytes: five characters of three
}

TEST(BookmarkPage, OneFolderPerCategoryEverythingEscaped) {
    BookmarkPage page;
    PageLines lines = page.head("December 25, 2026");
    const std::vector<LinkRecord> links = {
        {"http://top.example/", "", "", "http", "", 0},
        {"https://a.example/?x=1&y=<2>", "A & \"B\"", "Work & Play", "https", "line one\nline two", 5},
        {"javascript:alert(1)", "Script", "Work & Play", "javascript", "", 0},
        {"ftp://b.example/", "", "work & play", "ftp", "", 0},
    };
    for (const LinkRecord &l : links) {
        PageLines more = page.record(l);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    PageLines foot = page.foot("someone@example.org");
    lines.insert(lines.end(), foot.begin(), foot.end());
    const PageLines expected = {
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>",
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">",
        "<TITLE>Bookmarks</TITLE>",
        "<H1>Bookmarks</H1>",
        "<DL><p>",
        "    <DT><A HREF=\"http://top.example/\">http://top.example/</A>",
        "    <DT><H3>Work &amp; Play</H3>",
        "    <DL><p>",
        "        <DT><A HREF=\"https://a.example/?x=1&amp;y=&lt;2&gt;\">A &amp; &quot;B&quot;</A>",
        "        <DD>line one&#10;line two",
        "        <DT>Script (javascript:alert(1))",
        "    </DL><p>",
        "    <DT><H3>work &amp; play</H3>",
        "    <DL><p>",
        "        <DT><A HREF=\"ftp://b.example/\">ftp://b.example/</A>",
        "    </DL><p>",
        "</DL><p>",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace linkary
