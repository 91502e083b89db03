// The program-driven list: it shows the page rows only, reports every scroll action (bar, keys,
// wheel) instead of scrolling, round-trips the thumb, reports registered keys and typed
// characters, and its page size follows its size.
#include "nxui/program.h"
#include "nxui/window.h"
#include "support.h"
#include "window_impl.h"

#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace nx::ui;

namespace {

constexpr int kList = 1;

struct Row {
    std::string location;
    int rating;
};

struct ListFixture : ::testing::Test {
    RowList<Row> page{[](const Row &r, size_t c) { return c == 0 ? r.location : std::to_string(r.rating); }};
    std::vector<std::pair<Event, int>> seen;
    std::vector<std::pair<int, std::string>> keys_seen;
    std::string typed;  // the text of every Character event
    int set_thumb_on_drag = -1;
    int page_rows = 0;
    int selected_row = 0;
    int thumb_seen = -1;
    std::array<Control, 1> controls;

    void SetUp() override {
        controls = {{{.id = kList, .kind = ControlKind::List, .text = "80L~Location~@S60@20R~Rating~@N2@",
                      .x = 5, .y = 5, .w = 180, .h = 90, .flags = kProgramScroll, .rows = &page}}};
    }

    void browse() {
        Window win(WindowDesc{.label = "LIST$BROWSEWINDOW", .caption = "Browse", .w = 190, .h = 100, .controls = controls});
        win.register_key(kList, keys::Insert);
        win.register_key(kList, keys::Delete);
        win.register_key(kList, keys::CtrlEnter);
        while (win.accept()) {
            switch (win.event()) {
            case Event::OpenWindow:
                page_rows = win.page_size(kList);
                for (int i = 1; i <= page_rows; ++i) page.append({"http://site" + std::to_string(i) + ".example/", i});
                win.set_current_row(kList, 1);
                break;
            case Event::Key: keys_seen.emplace_back(win.key_code(), win.key_char()); break;
            case Event::Character:
                EXPECT_EQ(win.key_code(), 0);
                typed += win.key_char();
                break;
            case Event::ScrollDrag:
                seen.emplace_back(win.event(), win.position());
                win.set_thumb(kList, set_thumb_on_drag);
                thumb_seen = win.thumb(kList);
                break;
            case Event::GainFocus: break;
            default:
                seen.emplace_back(win.event(), 0);
                if (win.event() == Event::NewSelection) selected_row = win.current_row(kList);
                break;
            }
        }
    }
};

} // namespace

TEST_F(ListFixture, ScrollActionsAreReportedNotCarriedOut) {
    EndThreads ending;
    start([this] { browse(); });
    ASSERT_TRUE(test::wait_window("LIST$BROWSEWINDOW"));
    test::settle();
    ASSERT_GT(page_rows, 3);
    auto shown = test::rows("LIST$BROWSEWINDOW", kList);
    ASSERT_EQ(static_cast<int>(shown.size()), page_rows);
    EXPECT_EQ(shown[0], "http://site1.example/|1");
    seen.clear();
    const std::pair<test::Scroll, Event> kBar[] = {
        {test::Scroll::LineUp, Event::ScrollUp},   {test::Scroll::LineDown, Event::ScrollDown},
        {test::Scroll::PageUp, Event::PageUp},     {test::Scroll::PageDown, Event::PageDown},
        {test::Scroll::Top, Event::ScrollTop},     {test::Scroll::Bottom, Event::ScrollBottom}};
    for (auto [how, want] : kBar) {
        test::scroll("LIST$BROWSEWINDOW", kList, how);
        test::settle();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().first, want);
    }
    const std::pair<int, Event> kKeys[] = {
        {keys::Up, Event::ScrollUp},   {keys::Down, Event::ScrollDown},          {keys::PageUp, Event::PageUp},
        {keys::PageDown, Event::PageDown}, {keys::Ctrl + keys::Home, Event::ScrollTop}, {keys::Ctrl + keys::End, Event::ScrollBottom}};
    for (auto [code, want] : kKeys) {
        seen.clear();
        test::key("LIST$BROWSEWINDOW", kList, code);
        test::settle();
        ASSERT_EQ(seen.size(), 1u) << code;
        EXPECT_EQ(seen.back().first, want) << code;
    }
    // Nothing scrolled by itself: the same rows in the same place, the highlight where it was.
    EXPECT_EQ(test::rows("LIST$BROWSEWINDOW", kList), shown);
    EXPECT_EQ(test::find("LIST$BROWSEWINDOW")->current_row(kList), 1);
    test::close("LIST$BROWSEWINDOW");
}

TEST_F(ListFixture, ThumbDragReportsItsPositionAndTheProgramSetsTheThumb) {
    set_thumb_on_drag = 42;
    EndThreads ending;
    start([this] { browse(); });
    ASSERT_TRUE(test::wait_window("LIST$BROWSEWINDOW"));
    test::settle();
    seen.clear();
    test::drag_thumb("LIST$BROWSEWINDOW", kList, 37);
    test::settle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(Event::ScrollDrag, 37));
    EXPECT_EQ(thumb_seen, 42);
    EXPECT_EQ(test::find("LIST$BROWSEWINDOW")->thumb(kList), 42);
    test::close("LIST$BROWSEWINDOW");
}

TEST_F(ListFixture, RegisteredKeysTypedCharactersAndClicks) {
    EndThreads ending;
    start([this] { browse(); });
    ASSERT_TRUE(test::wait_window("LIST$BROWSEWINDOW"));
    test::settle();
    test::key("LIST$BROWSEWINDOW", kList, keys::Insert);
    test::key("LIST$BROWSEWINDOW", kList, keys::Delete);
    test::key("LIST$BROWSEWINDOW", kList, keys::CtrlEnter);
    test::settle();
    ASSERT_EQ(keys_seen.size(), 3u);
    EXPECT_EQ(keys_seen[0].first, keys::Insert);
    EXPECT_EQ(keys_seen[1].first, keys::Delete);
    EXPECT_EQ(keys_seen[2].first, 525);
    // Every printable character typed on the list is a character, never a key: "." (46 in the
    // character set) is not Delete, "-" (45) not Insert, "(" (40) not Down.
    keys_seen.clear();
    QWidget *view = test::find("LIST$BROWSEWINDOW")->impl()->find(kList)->list->view();
    std::string all;
    for (char c = ' '; c <= '~'; ++c) all += c;
    for (char c : all) QTest::keyClick(view, c);
    test::settle();
    EXPECT_TRUE(keys_seen.empty()) << "first taken for a key: " << keys_seen.front().first;
    EXPECT_EQ(typed, all);
    seen.clear();
    test::click_row("LIST$BROWSEWINDOW", kList, 3);
    test::settle();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, Event::NewSelection);
    EXPECT_EQ(selected_row, 3) << "the new selection is the clicked row";
    test::close("LIST$BROWSEWINDOW");
}

TEST_F(ListFixture, PageSizeFollowsTheWindowSize) {
    int before = 0, after = 0;
    EndThreads ending;
    start([&] {
        Window win(WindowDesc{.label = "GROW$WINDOW", .w = 190, .h = 100, .controls = controls});
        while (win.accept()) {
            if (win.event() == Event::OpenWindow) {
                before = win.page_size(kList);
                win.widget()->resize(win.widget()->width(), win.widget()->height() + 160);
                win.post(Event::Completed);
            }
            if (win.event() == Event::Completed) {
                after = win.page_size(kList);
                win.close();
            }
        }
    });
    ASSERT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    EXPECT_GT(before, 0);
    EXPECT_GT(after, before + 5);
}
