// The browse windows on real files: first display, scrolling and paging at both ends, tables
// smaller than a page, exactly a page and many pages, the typed-letter jump, the thumb, and which
// records each order shows.
#include "browse_support.h"

#include "nxrun/faulty_fs.h"
#include "nxui/keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using t::Scroll;
using testing::first_column;
using testing::FreshFolder;
using testing::highlighted;
using testing::numbered_links;
using testing::open_settled;
using testing::run_with_tables;
using testing::write_links;

constexpr const char *kByLocation = "BROWSEURLBYLOCATION$BROWSEWINDOW";

std::string site(int i) {
    char s[64];
    std::snprintf(s, sizeof s, "http://site%04d.example/", i);
    return s;
}

// The page size the location browse shows in this test run (it follows the font).
int location_page_size() {
    static int size = [] {
        FreshFolder folder;
        int n = 0;
        run_with_tables(browse_url_by_location, [&] {
            open_settled(kByLocation);
            n = testing::page_size(kByLocation);
            t::press(kByLocation, kBrowseClose);
        });
        return n;
    }();
    return size;
}

struct PageCase {
    const char *name;
    int records_minus_page;  // the table's size against the page size
};

class BrowsePaging : public ::testing::TestWithParam<PageCase> {};

// Scrolling beyond either end changes nothing; page keys at the ends only move the highlight.
TEST_P(BrowsePaging, EndsOfTheTable) {
    const int page = location_page_size();
    ASSERT_GT(page, 3);
    const int n = page + GetParam().records_minus_page;
    FreshFolder folder;
    write_links(numbered_links(n));
    const int shown = std::min(n, page);
    std::vector<std::string> first, after_up, after_bottom, after_down, after_page_down;
    int h_first = 0, h_up = 0, h_bottom = 0, h_down = 0, h_page_up = 0, h_page_down = 0;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        first = first_column(kByLocation);
        h_first = highlighted(kByLocation);
        t::scroll(kByLocation, kBrowseList, Scroll::LineUp);
        t::settle();
        after_up = first_column(kByLocation);
        h_up = highlighted(kByLocation);
        t::scroll(kByLocation, kBrowseList, Scroll::Bottom);
        t::settle();
        after_bottom = first_column(kByLocation);
        h_bottom = highlighted(kByLocation);
        t::scroll(kByLocation, kBrowseList, Scroll::LineDown);
        t::settle();
        after_down = first_column(kByLocation);
        h_down = highlighted(kByLocation);
        t::scroll(kByLocation, kBrowseList, Scroll::PageDown);
        t::settle();
        after_page_down = first_column(kByLocation);
        h_page_down = highlighted(kByLocation);
        t::scroll(kByLocation, kBrowseList, Scroll::Top);
        t::scroll(kByLocation, kBrowseList, Scroll::PageUp);
        t::settle();
        h_page_up = highlighted(kByLocation);
        t::press(kByLocation, kBrowseClose);
    });
    ASSERT_EQ(static_cast<int>(first.size()), shown);
    EXPECT_EQ(first.front(), site(1));
    EXPECT_EQ(h_first, 1);
    EXPECT_EQ(after_up, first);  // up on row 1 of the first page
    EXPECT_EQ(h_up, 1);
    ASSERT_EQ(static_cast<int>(after_bottom.size()), shown);
    EXPECT_EQ(after_bottom.back(), site(n));
    EXPECT_EQ(after_bottom.front(), site(n - shown + 1));
    EXPECT_EQ(h_bottom, shown);
    EXPECT_EQ(after_down, after_bottom);  // down on the last row of the last page
    EXPECT_EQ(h_down, shown);
    EXPECT_EQ(after_page_down, after_bottom);
    EXPECT_EQ(h_page_down, shown);
    EXPECT_EQ(h_page_up, 1);
    EXPECT_EQ(LastResponse, resp::Cancelled);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BrowsePaging,
                         ::testing::Values(PageCase{"SmallerThanAPage", -2}, PageCase{"ExactlyAPage", 0},
                                           PageCase{"ManyPages", 200}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Browse, LineAndPageMovesReadOnlyTheNextRecords) {
    const int page = location_page_size();
    FreshFolder folder;
    write_links(numbered_links(3 * page + 2));
    std::vector<std::string> after_line, after_page, near_end;
    int h_line = 0, h_near_end = 0;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        for (int i = 0; i < page; ++i)  // down to the last row, then one beyond it
            t::scroll(kByLocation, kBrowseList, Scroll::LineDown);
        t::settle();
        after_line = first_column(kByLocation);
        h_line = highlighted(kByLocation);
        t::scroll(kByLocation, kBrowseList, Scroll::PageDown);
        t::settle();
        after_page = first_column(kByLocation);
        // Two pages on, fewer than a page of records is left: the page ends with the last one.
        t::scroll(kByLocation, kBrowseList, Scroll::PageDown);
        t::scroll(kByLocation, kBrowseList, Scroll::PageDown);
        t::settle();
        near_end = first_column(kByLocation);
        h_near_end = highlighted(kByLocation);
        t::press(kByLocation, kBrowseClose);
    });
    ASSERT_EQ(static_cast<int>(after_line.size()), page);
    EXPECT_EQ(after_line.front(), site(2));
    EXPECT_EQ(after_line.back(), site(page + 1));
    EXPECT_EQ(h_line, page);
    EXPECT_EQ(after_page.front(), site(page + 2));
    EXPECT_EQ(near_end.back(), site(3 * page + 2));
    EXPECT_EQ(h_near_end, page);
}

// Another station may take the writer region of a file now: no reader slot of ours is left held.
bool writer_region_free(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock l{};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0x80000000;
    l.l_len = 1024;
    const bool free = fd >= 0 && fcntl(fd, F_OFD_SETLK, &l) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

// A page of reads is one operation on the shared file: one lock for the page, not one a row,
// and once the page is shown a writer at another station gets the file at once.
TEST(Browse, PageFillTakesOneLockAndLeavesTheFileToWriters) {
    const int page = location_page_size();
    FreshFolder folder;
    write_links(numbered_links(3 * page));
    nx::os::FaultyFileSystem counting(nx::os::posix());  // no faults: it counts
    nx::os::ScopedFileSystem installed(counting);
    uint64_t locks = 0;
    bool free_after = false;
    std::vector<std::string> shown;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        counting.reset();
        t::scroll(kByLocation, kBrowseList, Scroll::PageDown);
        t::settle();
        locks = counting.locks();
        free_after = writer_region_free(folder.path("LINKARY.VRX"));
        shown = first_column(kByLocation);
        t::press(kByLocation, kBrowseClose);
    });
    ASSERT_EQ(static_cast<int>(shown.size()), page);
    EXPECT_EQ(shown.front(), site(page + 1));  // what the user sees is the same
    // The reset's read of the last row, then the fill: two operations.
    EXPECT_LE(locks, 2u) << "a page of " << page << " rows";
    EXPECT_TRUE(free_after);
}

TEST(Browse, TypedLetterJumpsToTheFirstLocationAtOrAfterItIgnoringCase) {
    FreshFolder folder;
    write_links({{.location = "ftp://files.example/"}, {.location = "http://Mango.example/"},
                 {.location = "Mail.example"}, {.location = "news:comp.lang"}, {.location = "lynx.example"}});
    std::vector<std::string> rows;
    std::string buffer;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        t::type(kByLocation, kBrowseList, "m");
        t::settle();
        rows = first_column(kByLocation);
        const int h = highlighted(kByLocation);
        buffer = h > 0 && h <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(h - 1)] : "";
        t::press(kByLocation, kBrowseClose);
    });
    // Five records fit on one page: the page is the whole table, the highlight on "Mail".
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(buffer, "Mail.example");
}

TEST(Browse, TypedLetterOnManyPagesStartsThePageThere) {
    const int page = location_page_size();
    FreshFolder folder;
    std::vector<LinkRecord> links = numbered_links(2 * page);
    for (int i = 0; i < 2 * page; ++i)
        links.push_back({.location = "zz" + std::to_string(100 + i)});
    links.push_back({.location = "Mid.example"});
    write_links(links);
    std::vector<std::string> rows;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        t::type(kByLocation, kBrowseList, "M");
        t::settle();
        rows = first_column(kByLocation);
        t::press(kByLocation, kBrowseClose);
    });
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Mid.example");
}

TEST(Browse, BlankLocationIsMissingFromTheLocationOrderOnly) {
    FreshFolder folder;
    write_links({{.location = "", .category = "NEWS", .keyword = "blank", .rating = 5},
                 {.location = "http://a.example/", .category = "NEWS", .keyword = "a", .rating = 7}});
    struct Case { void (*procedure)(); const char *label; size_t rows; };
    for (const Case c : {Case{browse_url_by_location, kByLocation, 1},
                         Case{browse_url_by_category, "BROWSEURLBYCATEGORY$BROWSEWINDOW", 2},
                         Case{browse_url_by_rating, "BROWSEURLBYRATING$BROWSEWINDOW", 2},
                         Case{browse_url_by_keyword, "BROWSEURLBYKEYWORD$BROWSEWINDOW", 2}}) {
        size_t rows = 0;
        run_with_tables(c.procedure, [&] {
            open_settled(c.label);
            rows = t::rows(c.label, kBrowseList).size();
            t::press(c.label, kBrowseClose);
        });
        EXPECT_EQ(rows, c.rows) << c.label;
    }
}

TEST(Browse, ThumbFollowsTheStepsAndADragLocates) {
    FreshFolder folder;
    std::vector<LinkRecord> links;
    for (int i = 1; i <= 300; ++i) {
        char s[32];
        std::snprintf(s, sizeof s, "%04d.example", i);  // the first 10 characters differ
        links.push_back({.location = s});
    }
    write_links(links);
    int thumb_top = -1, thumb_after_drag = -1;
    std::string first_after_drag;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        thumb_top = t::find(kByLocation)->thumb(kBrowseList);
        t::drag_thumb(kByLocation, kBrowseList, 50);
        t::settle();
        first_after_drag = first_column(kByLocation).front();
        thumb_after_drag = t::find(kByLocation)->thumb(kBrowseList);
        t::press(kByLocation, kBrowseClose);
    });
    EXPECT_EQ(thumb_top, 0);
    // StepTable[50] is record trunc(51 * 3) = 153, cut to "0153.examp": the page starts at it and
    // the thumb shows the step at or above it.
    EXPECT_EQ(first_after_drag, "0153.example");
    EXPECT_EQ(thumb_after_drag, 51);
}

// A drag to 50 puts StepTable[50] into the location: record 51 of 101, or blanks for 10 records
// (only StepTable[1..9] hold a value), which starts the page at the first record.
TEST(Browse, ThumbDragOnTenAndOnHundredAndOneRecords) {
    struct Case { int records; const char *first_row; int thumb; };
    for (const Case c : {Case{10, "0001.example", 0}, Case{101, "0051.example", 51}}) {
        FreshFolder folder;
        std::vector<LinkRecord> links;
        for (int i = 1; i <= c.records; ++i) {
            char s[32];
            std::snprintf(s, sizeof s, "%04d.example", i);
            links.push_back({.location = s});
        }
        write_links(links);
        std::string first;
        int thumb = -1;
        run_with_tables(browse_url_by_location, [&] {
            open_settled(kByLocation);
            t::scroll(kByLocation, kBrowseList, Scroll::LineDown);
            t::drag_thumb(kByLocation, kBrowseList, 50);
            t::settle();
            first = first_column(kByLocation).front();
            thumb = t::find(kByLocation)->thumb(kBrowseList);
            t::press(kByLocation, kBrowseClose);
        });
        EXPECT_EQ(first, c.first_row) << c.records;
        EXPECT_EQ(thumb, c.thumb) << c.records;
    }
}

TEST(Browse, RatingThumbStaysAtTwo) {
    FreshFolder folder;
    write_links(numbered_links(30));
    int thumb = -1;
    std::vector<std::string> after_typed;
    run_with_tables(browse_url_by_rating, [&] {
        const char *label = "BROWSEURLBYRATING$BROWSEWINDOW";
        open_settled(label);
        t::scroll(label, kBrowseList, Scroll::LineDown);
        t::settle();
        thumb = t::find(label)->thumb(kBrowseList);
        t::type(label, kBrowseList, "7");  // a digit locates that rating
        t::settle();
        after_typed = first_column(label);
        t::press(label, kBrowseClose);
    });
    EXPECT_EQ(thumb, 2);
    ASSERT_FALSE(after_typed.empty());
    EXPECT_EQ(after_typed.front(), "7");
}

TEST(Browse, SelectModeOnAnEmptyTableCancelsWithTheBufferCleared) {
    FreshFolder folder;
    put_string(LinkaryRecord, url::LOCATION, "left over");
    bool list_enabled = true;
    run_with_tables(
        [] {
            PendingRequest = req::Select;
            browse_url_by_location();
        },
        [&] {
            open_settled(kByLocation);
            list_enabled = t::find(kByLocation)->enabled(kBrowseList);
            t::press(kByLocation, kBrowseClose);
        });
    EXPECT_FALSE(list_enabled);
    EXPECT_EQ(LastResponse, resp::Cancelled);
    EXPECT_EQ(get_string(LinkaryRecord, url::LOCATION), "");
}

} // namespace
} // namespace linkary
