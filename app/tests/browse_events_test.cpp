// How a browse reacts to the list's keys, the double click in both modes, the frame's menu, and a
// return to the window after another window changed the table.
#include "browse_support.h"
#include "category_form.h"
#include "location_form.h"
#include "main_frame.h"

#include "nxui/dialogs.h"
#include "nxui/keys.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace linkary {
namespace {

namespace t = nx::ui::test;
namespace keys = nx::ui::keys;
using testing::first_column;
using testing::FreshFolder;
using testing::numbered_links;
using testing::open_settled;
using testing::run_with_tables;
using testing::stored_categories;
using testing::stored_links;
using testing::write_categories;
using testing::write_links;

constexpr const char *kByLocation = "BROWSEURLBYLOCATION$BROWSEWINDOW";

void activate(const char *label) {
    auto *sub = qobject_cast<QMdiSubWindow *>(t::find(label)->widget());
    if (sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    t::settle();
}

// Keys on the list press a button: what the form then shows, or what happens without one.
TEST(BrowseKeys, KeysAndDoubleClickPressTheirButtons) {
    struct Case {
        const char *name;
        std::function<void()> act;
        const char *action_line;  // the form that opens; null: none
        size_t records_left;
    };
    const Case cases[] = {
        {"Insert", [] { t::key(kByLocation, kBrowseList, keys::Insert); }, "Record will be Added", 3},
        {"CtrlEnter", [] { t::key(kByLocation, kBrowseList, keys::CtrlEnter); }, "Record will be Changed", 3},
        {"DoubleClick", [] { t::click_row(kByLocation, kBrowseList, 2, true); }, "Record will be Changed", 3},
        {"Delete", [] { t::key(kByLocation, kBrowseList, keys::Delete); }, nullptr, 2},
    };
    for (const Case &c : cases) {
        FreshFolder folder;
        write_links(numbered_links(3));
        std::string action, location;
        run_with_tables(browse_url_by_location, [&] {
            open_settled(kByLocation);
            c.act();
            t::settle();
            if (c.action_line) {
                open_settled(kLocationFormLabel);
                action = t::text(kLocationFormLabel, kFormActionLine);
                location = t::text(kLocationFormLabel, kFormLocation);
                t::press(kLocationFormLabel, kFormCancel);  // nothing edited: closes at once
                t::wait_closed(kLocationFormLabel);
                t::settle();
            }
            t::press(kByLocation, kBrowseClose);
        });
        if (c.action_line) {
            EXPECT_EQ(action, c.action_line) << c.name;
        }
        if (std::string_view(c.name) == "DoubleClick") {
            EXPECT_EQ(location, "http://site0002.example/");
        }
        EXPECT_EQ(stored_links().size(), c.records_left) << c.name;
    }
}

// Typing on the list only looks for a key value: no printable character presses Insert, Delete or
// Close, on any browse (a character's code must not be taken for a key's: "." is 46, Delete's code).
TEST(BrowseKeys, EveryPrintableCharacterTypedOnEveryListLosesNothing) {
    FreshFolder folder;
    write_links(numbered_links(100));
    std::vector<std::string> categories;
    for (int i = 0; i <= 10; ++i)
        categories.push_back("C" + std::to_string(i));
    write_categories(categories);
    std::sort(categories.begin(), categories.end());  // as the key orders them
    for (const BrowseMember &m : browse_members()) {
        const std::string label(m.label);
        std::string acted_on;  // the characters after which another window opened or the browse went
        run_with_tables(
            [&] {
                PendingRequest = m.buttons == ButtonSet::Picker ? req::Select : 0;
                run_browse(m);
            },
            [&] {
                open_settled(label);
                const std::vector<std::string> before = t::windows();
                auto *view = t::find(label)->widget()->findChild<QTreeView *>();
                ASSERT_NE(view, nullptr);
                for (char c = ' '; c <= '~'; ++c) {
                    QTest::keyClick(view, c);
                    t::settle();
                    if (t::windows() == before)
                        continue;
                    acted_on += c;
                    if (!t::is_open(label))
                        return;
                    while (t::message_open())
                        t::answer_message(nx::ui::kCancel, 500);
                    if (t::is_open(kLocationFormLabel))
                        t::press(kLocationFormLabel, kFormCancel);
                    if (t::is_open(kCategoryFormLabel))
                        t::press(kCategoryFormLabel, kCatFormCancel);
                    t::settle();
                }
                t::press(label, kBrowseClose);
            });
        EXPECT_EQ(acted_on, "") << label;
        EXPECT_EQ(stored_links().size(), 100u) << label;
        EXPECT_EQ(stored_categories(), categories) << label;
    }
}

TEST(BrowseKeys, DoubleClickInSelectModePicks) {
    FreshFolder folder;
    write_categories({"Arts", "News", "Sport"});
    run_with_tables(
        [] {
            put_string(CategoriesRecord, cat::CATEGORY, "");
            PendingRequest = req::Select;
            select_category();
        },
        [] {
            open_settled("SELECTCATEGORY$BROWSEWINDOW");
            t::click_row("SELECTCATEGORY$BROWSEWINDOW", kBrowseList, 3, true);
        });
    EXPECT_EQ(LastResponse, resp::Completed);
    EXPECT_EQ(get_string(CategoriesRecord, cat::CATEGORY), "Sport");
}

TEST(BrowseKeys, ClosingTheWindowGivesTheLastResponse) {
    FreshFolder folder;
    write_links(numbered_links(2));
    run_with_tables(browse_url_by_location, [] {
        open_settled(kByLocation);
        t::key(kByLocation, kBrowseList, keys::Delete);  // the form's answer: completed
        t::settle();
        t::close(kByLocation);
    });
    EXPECT_EQ(LastResponse, resp::Completed);
}

// The frame's menu starts the browses: the URL browses as child windows on threads of their own,
// the category list on the frame's thread.
TEST(BrowseFrame, MenuItemsStartTheBrowses) {
    FreshFolder folder;
    testing::register_form_procedures_for_tests();
    struct Case { const char *item, *label; };
    std::vector<std::string> opened;
    testing::run_program(main_procedure, [&] {
        t::wait_window(kFrameLabel);
        t::settle();
        for (const Case c : {Case{"Browse by URL &Location (Ctrl+L)", kByLocation},
                             Case{"Browse by &Category (Ctrl+C)", "BROWSEURLBYCATEGORY$BROWSEWINDOW"},
                             Case{"Browse by &Rating", "BROWSEURLBYRATING$BROWSEWINDOW"},
                             Case{"Browse by &Keyword", "BROWSEURLBYKEYWORD$BROWSEWINDOW"},
                             Case{"&Setup Categories", "BROWSECATBYCATEGORY$BROWSEWINDOW"}}) {
            t::choose_menu(kFrameLabel, c.item);
            if (t::wait_window(c.label))
                opened.emplace_back(c.label);
            t::settle();
        }
        t::press("BROWSECATBYCATEGORY$BROWSEWINDOW", kBrowseClose);  // gives the frame back its menu
        t::wait_closed("BROWSECATBYCATEGORY$BROWSEWINDOW");
        t::settle();
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(opened.size(), 5u);
}

// Every return to a browse window re-reads its page: a record deleted in another browse is gone
// when the user clicks into it.
TEST(BrowseFrame, RegainingTheFocusRereadsThePage) {
    FreshFolder folder;
    write_links(numbered_links(5));
    testing::register_form_procedures_for_tests();
    const char *by_rating = "BROWSEURLBYRATING$BROWSEWINDOW";
    std::vector<std::string> before, after;
    testing::run_program(main_procedure, [&] {
        t::wait_window(kFrameLabel);
        t::choose_menu(kFrameLabel, "Browse by URL &Location (Ctrl+L)");
        open_settled(kByLocation);
        before = first_column(kByLocation);
        t::choose_menu(kFrameLabel, "Browse by &Rating");
        open_settled(by_rating);
        t::press(by_rating, kBrowseDelete);  // the highlighted row: rating 1, site0001
        t::settle();
        // A click into the other browse's list brings it back to the front.
        auto *view = t::find(kByLocation)->widget()->findChild<QTreeView *>();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 0)).center());
        t::settle();
        after = first_column(kByLocation);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(before.front(), "http://site0001.example/");
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.front(), "http://site0002.example/");
}

// A browse re-reads its page whenever it comes back to the front: here the frame, with the browse
// its current child window, is activated again (as the window manager does) after another program
// had the activation and another station deleted a record meanwhile.
TEST(BrowseFrame, ABrowseRereadsWhenTheFrameIsActivatedAgain) {
    FreshFolder folder;
    write_links(numbered_links(5));
    testing::register_form_procedures_for_tests();
    std::vector<std::string> before, after;
    int station = -1;
    testing::run_program(main_procedure, [&] {
        t::wait_window(kFrameLabel);
        t::choose_menu(kFrameLabel, "Browse by URL &Location (Ctrl+L)");
        open_settled(kByLocation);
        before = first_column(kByLocation);
        QWidget other;  // another program's window
        other.show();
        other.activateWindow();
        t::wait_until([&] { return QApplication::activeWindow() == &other; }, 1000);
        station = std::system((std::string(LINKARY_TEST_STATION) + " http://site0001.example/ --delete").c_str());
        QWidget *frame = t::find(kFrameLabel)->widget();
        frame->activateWindow();
        t::wait_until([&] { return QApplication::activeWindow() == frame; }, 1000);
        t::settle();
        after = first_column(kByLocation);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(station, 0);
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.front(), "http://site0002.example/");
}

// A procedure of the frame's thread that changes records (here a rename in the category list) is
// followed by a re-read of every open browse, the ones behind too.
TEST(BrowseFrame, ARenameInTheCategoryListRefreshesEveryOpenBrowse) {
    FreshFolder folder;
    write_links(numbered_links(12));  // site0001..0009 in C0, site0010..0012 in C1
    write_categories({"C0", "C1"});
    testing::register_form_procedures_for_tests();
    const char *by_category = "BROWSEURLBYCATEGORY$BROWSEWINDOW", *categories = "BROWSECATBYCATEGORY$BROWSEWINDOW";
    std::vector<std::string> by_category_after, by_location_after;
    testing::run_program(main_procedure, [&] {
        t::wait_window(kFrameLabel);
        t::choose_menu(kFrameLabel, "Browse by &Category (Ctrl+C)");
        open_settled(by_category);
        t::choose_menu(kFrameLabel, "Browse by URL &Location (Ctrl+L)");
        open_settled(kByLocation);
        t::choose_menu(kFrameLabel, "&Setup Categories");
        open_settled(categories);
        t::press(categories, kBrowseChange);  // C0, the first row
        open_settled(kCategoryFormLabel);
        t::set_text(kCategoryFormLabel, kCatFormName, "Z0");
        t::press(kCategoryFormLabel, kCatFormOk);
        t::wait_closed(kCategoryFormLabel);
        t::settle();
        t::press(categories, kBrowseClose);
        t::wait_closed(categories);
        t::settle();
        by_category_after = first_column(by_category);
        by_location_after = t::rows(kByLocation, kBrowseList);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(stored_links().back().category, "Z0");  // in category order
    EXPECT_EQ(std::count(by_category_after.begin(), by_category_after.end(), "C0"), 0);
    EXPECT_GT(std::count(by_category_after.begin(), by_category_after.end(), "Z0"), 0);
    ASSERT_FALSE(by_location_after.empty());
    EXPECT_EQ(by_location_after.front(), "http://site0001.example/|Site 1|Z0|1|http");
}

} // namespace
} // namespace linkary

namespace linkary {
namespace {

// Another browse stays live while a form is open and reads into the shared LINKARY buffer; the
// form still saves its own record with the user's edits.
TEST(BrowseFrame, AnotherBrowseReadingWhileTheFormIsOpenChangesNothingInIt) {
    FreshFolder folder;
    write_links(numbered_links(8));
    testing::register_form_procedures_for_tests();
    const char *by_keyword = "BROWSEURLBYKEYWORD$BROWSEWINDOW";
    bool form_closed = false;
    testing::run_program(main_procedure, [&] {
        t::wait_window(kFrameLabel);
        t::choose_menu(kFrameLabel, "Browse by URL &Location (Ctrl+L)");
        open_settled(kByLocation);
        t::choose_menu(kFrameLabel, "Browse by &Keyword");
        open_settled(by_keyword);
        t::press(kByLocation, kBrowseChange);  // site0001
        open_settled(kLocationFormLabel);
        activate(by_keyword);  // the other browse re-reads its page and scrolls
        for (int i = 0; i < 4; ++i)
            t::scroll(by_keyword, kBrowseList, t::Scroll::LineDown);
        t::settle();
        activate(kLocationFormLabel);  // back to the form, which shows its record again
        t::set_text(kLocationFormLabel, kFormDescription, "mine");
        t::press(kLocationFormLabel, kFormOk);
        form_closed = t::wait_closed(kLocationFormLabel, 2000);
        // A form that saved the wrong record ends up in error boxes: leave them and the form.
        for (int i = 0; i < 6 && t::is_open(kLocationFormLabel); ++i) {
            t::settle();
            if (t::message_open()) {
                for (int code : {nx::ui::kNo, nx::ui::kOk})
                    if (t::answer_message(code, 100))
                        break;
            } else {
                t::press(kLocationFormLabel, kFormCancel);
            }
        }
        t::settle();
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_TRUE(form_closed);
    const auto links = stored_links();
    ASSERT_EQ(links.size(), 8u);
    EXPECT_EQ(links[0].location, "http://site0001.example/");
    EXPECT_EQ(links[0].description, "mine");
    EXPECT_EQ(links[4].description, "Site 5");
}

} // namespace
} // namespace linkary
