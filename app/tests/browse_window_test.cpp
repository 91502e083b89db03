// The frame and the browses as windows on today's screens: they come back as the user left them
// (size, place, maximised, column widths), the first start uses the described sizes, a wider
// browse gives its columns the room (the location and the description first) and a taller one
// shows more rows. And what the user's guide says of the locate entry: it finds nothing.
#include "browse_support.h"

#include "main_frame.h"
#include "settings.h"

#include "nxui/keys.h"
#include "nxui/window.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTreeView>

#include <gtest/gtest.h>

#include <numeric>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::FreshFolder;

constexpr const char *kByLocation = "BROWSEURLBYLOCATION$BROWSEWINDOW";
constexpr const char *kByCategory = "BROWSEURLBYCATEGORY$BROWSEWINDOW";

QHeaderView *header(const char *label) { return t::find(label)->widget()->findChild<QTreeView *>()->header(); }

std::vector<int> widths(const char *label) {
    std::vector<int> out;
    for (int i = 0; i < header(label)->count(); ++i)
        out.push_back(header(label)->sectionSize(i));
    return out;
}

QWidget *canvas(const char *label) { return static_cast<QMdiSubWindow *>(t::find(label)->widget())->widget(); }

void open_browse(const char *menu, const char *label) {
    t::choose_menu(kFrameLabel, menu);
    ASSERT_TRUE(t::wait_window(label));
    t::settle();
}

// The runtime's windows kept in the settings file while the program runs, as the program does.
struct Remembering {
    Remembering() { nx::ui::remember_windows_in(settings_file()); }
    ~Remembering() { nx::ui::remember_windows_in(""); }
};

TEST(BrowseWindow, FrameAndBrowsesComeBackAsLeft) {
    FreshFolder folder;
    std::filesystem::remove(settings_file());
    testing::write_links(testing::numbered_links(40));
    Remembering remembering;
    QRect left;
    std::vector<int> columns;
    QSize first_browse, first_browse_least;
    QPoint first_frame_at(-1, -1);
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::settle();
        first_frame_at = t::find(kFrameLabel)->widget()->pos();
        open_browse("Browse by URL &Location (Ctrl+L)", kByLocation);
        first_browse = canvas(kByLocation)->size();
        first_browse_least = canvas(kByLocation)->minimumSize();
        QWidget *sub = t::find(kByLocation)->widget();
        sub->setGeometry(30, 20, sub->width() + 120, sub->height() + 90);
        header(kByLocation)->resizeSection(2, 200);  // the user drags the category column wider
        t::settle();
        left = sub->geometry();
        columns = widths(kByLocation);
        t::press(kByLocation, kBrowseClose);
        t::wait_closed(kByLocation);
        open_browse("Browse by &Category (Ctrl+C)", kByCategory);  // left maximised in the frame
        t::find(kByCategory)->widget()->showMaximized();
        t::settle();
        t::press(kByCategory, kBrowseClose);
        t::wait_closed(kByCategory);
        t::find(kFrameLabel)->widget()->showMaximized();
        t::settle();
        t::choose_menu(kFrameLabel, "E&xit");
    });
    // The first start: the described place and sizes (the described size is also the least).
    EXPECT_EQ(first_frame_at, QPoint(0, 0));
    EXPECT_EQ(first_browse, first_browse_least);
    bool maximised = false, category_maximised = false;
    QRect back;
    std::vector<int> columns_back;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::settle();
        maximised = t::find(kFrameLabel)->widget()->isMaximized();
        open_browse("Browse by URL &Location (Ctrl+L)", kByLocation);
        back = t::find(kByLocation)->widget()->geometry();
        columns_back = widths(kByLocation);
        t::press(kByLocation, kBrowseClose);
        t::wait_closed(kByLocation);
        open_browse("Browse by &Category (Ctrl+C)", kByCategory);
        category_maximised = t::find(kByCategory)->widget()->isMaximized();
        t::press(kByCategory, kBrowseClose);
        t::wait_closed(kByCategory);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_TRUE(maximised);
    EXPECT_TRUE(category_maximised);
    EXPECT_EQ(back, left);
    EXPECT_EQ(columns_back, columns);
}

TEST(BrowseWindow, WiderGivesTheLocationAndDescriptionTheRoomTallerShowsMoreRows) {
    FreshFolder folder;
    testing::write_links(testing::numbered_links(60));
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::find(kFrameLabel)->widget()->resize(1400, 900);
        open_browse("Browse by &Category (Ctrl+C)", kByCategory);
        const std::vector<int> before = widths(kByCategory);  // category, location, description, rating, keyword
        const int rows_before = testing::page_size(kByCategory);
        QWidget *sub = t::find(kByCategory)->widget();
        sub->resize(sub->width() + 600, sub->height());
        t::settle();
        const std::vector<int> wider = widths(kByCategory);
        EXPECT_EQ(wider[0], before[0]);
        EXPECT_GT(wider[1], before[1]);
        EXPECT_GT(wider[2], before[2]);
        EXPECT_EQ(wider[3], before[3]);
        EXPECT_EQ(wider[4], before[4]);
        QTreeView *view = sub->findChild<QTreeView *>();
        EXPECT_EQ(std::accumulate(wider.begin(), wider.end(), 0), view->viewport()->width());
        sub->resize(sub->width(), sub->height() + 200);
        t::settle();
        EXPECT_GT(testing::page_size(kByCategory), rows_before);
        EXPECT_EQ(static_cast<int>(testing::first_column(kByCategory).size()), testing::page_size(kByCategory));
        t::press(kByCategory, kBrowseClose);
        t::wait_closed(kByCategory);
        t::choose_menu(kFrameLabel, "E&xit");
    });
}

// "Locate URL:" shows the highlighted location; typing a location into it and leaving it moves
// nothing and stores nothing (jumping is done by typing into the list).
TEST(BrowseWindow, TheLocateEntryFindsNothing) {
    FreshFolder folder;
    testing::write_links(testing::numbered_links(40));
    const std::vector<LinkRecord> before = testing::stored_links();
    std::vector<std::string> rows_before, rows_after;
    int row_before = 0, row_after = 0;
    std::string shown;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        open_browse("Browse by URL &Location (Ctrl+L)", kByLocation);
        t::click_row(kByLocation, kBrowseList, 2);
        t::settle();
        shown = t::text(kByLocation, kLocateEntry);
        rows_before = testing::first_column(kByLocation);
        row_before = testing::highlighted(kByLocation);
        t::set_text(kByLocation, kLocateEntry, "http://site0030.example/");
        t::key(kByLocation, kLocateEntry, nx::ui::keys::Tab);  // accepted as the user leaves it
        t::settle();
        rows_after = testing::first_column(kByLocation);
        row_after = testing::highlighted(kByLocation);
        t::press(kByLocation, kBrowseClose);
        t::wait_closed(kByLocation);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(shown, "http://site0002.exam");  // its first 20 characters
    EXPECT_EQ(rows_after, rows_before);
    EXPECT_EQ(row_after, row_before);
    EXPECT_EQ(testing::stored_links().size(), before.size());
    EXPECT_EQ(testing::stored_links()[29].location, before[29].location);
}

} // namespace
} // namespace linkary
