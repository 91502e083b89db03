// Windows from descriptions: bound entries, the accept-all pass, refusing a close, posted events,
// timers, registered keys, properties and dialog-unit geometry.
#include "window_impl.h"
#include "nxui/program.h"
#include "nxui/window.h"
#include "support.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>
#include <QAction>
#include <QMainWindow>
#include <QStatusBar>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace nx::ui;

namespace {

constexpr int kName = 1, kRating = 2, kNotes = 3, kOk = 4, kCancel = 5, kStatus = 6, kBar = 7;

struct Record {
    char name[20];
    int32_t rating;
    char notes[40];
};

std::string events_text(const std::vector<std::pair<Event, int>> &seen) {
    std::string s;
    for (auto &[e, c] : seen) s += std::string(event_name(e)) + ":" + std::to_string(c) + " ";
    return s;
}

struct FormFixture : ::testing::Test {
    Record rec{};
    std::array<Control, 8> controls;
    WindowDesc desc;
    std::vector<std::pair<Event, int>> seen;
    bool refuse_close = true;
    bool stop_pass_at_rating = false;

    void SetUp() override {
        std::memset(&rec, ' ', sizeof rec);
        rec.rating = 0;
        controls = {{
            {.kind = ControlKind::Prompt, .text = "&Name:", .x = 5, .y = 6},
            {.id = kName, .kind = ControlKind::Entry, .x = 40, .y = 6, .picture = "@s20", .bind = Binding::to(rec.name),
             .message = "The name"},
            {.id = kRating, .kind = ControlKind::Entry, .x = 40, .y = 22, .picture = "@N2", .bind = Binding::to(rec.rating)},
            {.id = kNotes, .kind = ControlKind::TextBox, .x = 40, .y = 38, .w = 100, .h = 24, .bind = Binding::to(rec.notes)},
            {.id = kOk, .kind = ControlKind::Button, .text = "&OK", .x = 60, .y = 70, .w = 40, .h = 12, .flags = kDefault},
            {.id = kCancel, .kind = ControlKind::Button, .text = "Cancel", .x = 105, .y = 70, .w = 40, .h = 12},
            {.id = kStatus, .kind = ControlKind::Text, .text = "ready", .x = 5, .y = 86, .w = 100, .h = 10},
            {.id = kBar, .kind = ControlKind::Box, .x = 5, .y = 98, .w = 100, .h = 6},
        }};
        desc = WindowDesc{.label = "TEST$FORMWINDOW", .caption = "Edit", .kind = WindowKind::Separate, .w = 150,
                          .h = 110, .centred = true, .controls = controls};
    }

    void form() {
        Window win(desc);
        while (win.accept()) {
            seen.emplace_back(win.event(), win.control());
            switch (win.event()) {
            case Event::Accepted:
                if (win.control() == kOk) win.accept_all();
                if (win.control() == kCancel) win.post(Event::CloseWindow);
                if (win.in_accept_all() && win.control() == kRating && stop_pass_at_rating) win.select(kName);
                break;
            case Event::Completed: win.set_text(kStatus, "saved"); break;
            case Event::CloseWindow:
                if (refuse_close) { win.keep_open(); refuse_close = false; }
                break;
            default: break;
            }
        }
    }
};

} // namespace

TEST_F(FormFixture, AcceptAllVisitsEveryFieldThenCompletes) {
    EndThreads ending;
    start([this] { form(); });
    ASSERT_TRUE(test::wait_window("TEST$FORMWINDOW"));
    test::settle();
    test::set_text("TEST$FORMWINDOW", kName, "Linkary");
    test::type("TEST$FORMWINDOW", kRating, "x");
    EXPECT_EQ(test::text("TEST$FORMWINDOW", kRating), "0") << "a number entry refuses letters";
    test::set_text("TEST$FORMWINDOW", kRating, "7");
    test::set_text("TEST$FORMWINDOW", kNotes, "two\nlines");
    test::settle();
    EXPECT_EQ(std::string(rec.notes, 9), "two\nlines") << "an edit reaches the variable at once";
    // Leaving an edited entry accepts it, as the user's Tab would.
    EXPECT_EQ(events_text(seen).substr(events_text(seen).size() - 22), "Accepted:1 Accepted:2 ");
    seen.clear();
    test::press("TEST$FORMWINDOW", kOk);
    test::settle();
    EXPECT_EQ(events_text(seen), "Accepted:4 Accepted:1 Accepted:2 Accepted:3 Completed:0 ");
    EXPECT_EQ(test::text("TEST$FORMWINDOW", kStatus), "saved");
    EXPECT_EQ(std::string(rec.name, 7), "Linkary");
    EXPECT_EQ(rec.name[7], ' ') << "blank-padded";
    EXPECT_EQ(rec.rating, 7);
    EXPECT_EQ(std::string(rec.notes, 9), "two\nlines");
    test::close("TEST$FORMWINDOW");
}

TEST_F(FormFixture, SelectingAControlStopsThePass) {
    stop_pass_at_rating = true;
    EndThreads ending;
    start([this] { form(); });
    ASSERT_TRUE(test::wait_window("TEST$FORMWINDOW"));
    test::settle();
    seen.clear();
    test::press("TEST$FORMWINDOW", kOk);
    test::settle();
    EXPECT_EQ(events_text(seen), "Accepted:4 Accepted:1 Accepted:2 ");
}

TEST_F(FormFixture, RefusedCloseKeepsTheWindowOpen) {
    EndThreads ending;
    start([this] { form(); });
    ASSERT_TRUE(test::wait_window("TEST$FORMWINDOW"));
    test::press("TEST$FORMWINDOW", kCancel);
    test::settle();
    EXPECT_TRUE(test::is_open("TEST$FORMWINDOW")) << "the first close was refused";
    test::close("TEST$FORMWINDOW");
    EXPECT_TRUE(test::wait_closed("TEST$FORMWINDOW"));
    EXPECT_EQ(seen.front().first, Event::OpenWindow);
}

TEST_F(FormFixture, BoundVariablesShowAfterDisplayAndEnterPressesTheDefault) {
    std::memcpy(rec.name, "caf\xc3\xa9 \xe9t\xe9", 10); // UTF-8, then a Windows-1252 text
    rec.rating = 42;
    refuse_close = false;
    EndThreads ending;
    start([this] { form(); });
    ASSERT_TRUE(test::wait_window("TEST$FORMWINDOW"));
    test::settle();
    EXPECT_EQ(test::text("TEST$FORMWINDOW", kName), "caf\xc3\xa9 \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(test::text("TEST$FORMWINDOW", kRating), "42");
    seen.clear();
    test::key("TEST$FORMWINDOW", kName, keys::Enter);
    test::settle();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(Event::Accepted, kOk));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::make_pair(Event::Accepted, kOk)), 1) << "pressed once";
    seen.clear();
    test::key("TEST$FORMWINDOW", kName, keys::Alt + 'O'); // the access letter of "&OK"
    ASSERT_TRUE(test::wait_until([&] { return !seen.empty(); })) << "a button's access key clicks it (after its press is shown)";
    EXPECT_EQ(seen.front(), std::make_pair(Event::Accepted, kOk));
    test::key("TEST$FORMWINDOW", kName, keys::Escape);
    EXPECT_TRUE(test::wait_closed("TEST$FORMWINDOW"));
}

TEST(Windows, TimerTicksPostedEventsAndProperties) {
    std::vector<Event> seen;
    int ticks = 0;
    int width_after = -1;
    bool hidden_after = false, enabled_after = true;
    std::string caption_after;
    EndThreads ending;
    static const std::array<Control, 2> kControls = {{
        {.id = 1, .kind = ControlKind::Box, .x = 5, .y = 5, .w = 100, .h = 6},
        {.id = 2, .kind = ControlKind::Button, .text = "Go", .x = 5, .y = 20, .w = 40, .h = 12},
    }};
    start([&] {
        Window win(WindowDesc{.label = "TIMER$WINDOW", .caption = "Progress...", .w = 120, .h = 40, .controls = kControls});
        win.set_timer(1);
        while (win.accept()) {
            seen.push_back(win.event());
            if (win.event() == Event::Timer && ++ticks == 3) {
                win.set_timer(0);
                win.set_width(1, 37);
                win.set_hidden(2, true);
                win.set_enabled(1, false);
                win.set_caption("Printing Report");
                win.post(Event::Completed);
            }
            if (win.event() == Event::Completed) {
                width_after = win.width(1);
                hidden_after = win.hidden(2);
                enabled_after = win.enabled(1);
                caption_after = win.caption();
                win.close();
            }
        }
    });
    ASSERT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(seen.back(), Event::Completed);
    EXPECT_EQ(width_after, 37);
    EXPECT_TRUE(hidden_after);
    EXPECT_FALSE(enabled_after);
    EXPECT_EQ(caption_after, "Printing Report");
}

TEST(Windows, DialogUnitsFollowTheFont) {
    // Positions and sizes are quarters of the average character width and eighths of the height.
    static const std::array<Control, 1> kControls = {{
        {.id = 1, .kind = ControlKind::Button, .text = "&Insert", .x = 50, .y = 115, .w = 45, .h = 12},
    }};
    for (int points : {8, 12}) {
        QRect got;
        EndThreads ending;
        start([&] {
            Window win(WindowDesc{.label = "DU$WINDOW", .w = 247, .h = 129, .controls = kControls, .font = "Liberation Sans",
                                  .font_points = points});
            while (win.accept()) {
                got = win.impl()->find(1)->widget->geometry();
                win.close();
            }
        });
        ASSERT_TRUE(test::wait_until([] { return thread_count() == 0; }));
        QFont f("Liberation Sans");
        f.setPointSize(points);
        QFontMetrics fm(f);
        double ux = fm.averageCharWidth() / 4.0, uy = fm.height() / 8.0;
        EXPECT_EQ(got.x(), std::lround(50 * ux)) << points;
        EXPECT_EQ(got.y(), std::lround(115 * uy)) << points;
        EXPECT_EQ(got.width(), std::lround(45 * ux)) << points;
        EXPECT_EQ(got.height(), std::lround(12 * uy)) << points;
    }
}

TEST(Windows, ClosingTheFrameAsksEveryOtherWindowFirst) {
    std::vector<std::string> order;
    bool child_refuses = true;
    EndThreads ending;
    static const std::array<MenuItem, 3> kMenu = {{
        {.kind = MenuKind::Menu, .depth = 0, .text = "&File"},
        {.kind = MenuKind::Item, .depth = 1, .id = 10, .text = "&Open child", .message = "Open a child", .shortcut = "Ctrl+C"},
        {.kind = MenuKind::Item, .depth = 1, .id = 11, .text = "E&xit", .action = StdAction::Exit},
    }};
    start([&] {
        Window frame_win(WindowDesc{.label = "APP$FRAME", .caption = "Frame", .kind = WindowKind::Frame, .w = 318, .h = 190, .menu = kMenu});
        while (frame_win.accept()) {
            if (frame_win.event() == Event::Accepted && frame_win.control() == 10)
                start([&] {
                    Window child(WindowDesc{.label = "APP$CHILD", .caption = "Child", .kind = WindowKind::Child, .w = 100, .h = 50, .centred = true});
                    while (child.accept())
                        if (child.event() == Event::CloseWindow) {
                            order.push_back("child asked");
                            if (child_refuses) { child_refuses = false; child.keep_open(); }
                        }
                    order.push_back("child closed");
                });
            if (frame_win.event() == Event::CloseWindow) order.push_back("frame asked");
        }
        order.push_back("frame closed");
    });
    ASSERT_TRUE(test::wait_window("APP$FRAME"));
    test::settle();
    // Ctrl+C is the menu item's shortcut here: it opens the child instead of copying.
    test::key("APP$FRAME", 0, keys::Ctrl + 'C');
    ASSERT_TRUE(test::wait_window("APP$CHILD"));
    test::settle();
    ASSERT_TRUE(test::choose_menu("APP$FRAME", "E&xit"));
    test::settle();
    EXPECT_TRUE(test::is_open("APP$FRAME")) << "the child refused, so the frame stays";
    EXPECT_TRUE(test::is_open("APP$CHILD"));
    ASSERT_TRUE(test::choose_menu("APP$FRAME", 11));
    ASSERT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    EXPECT_EQ(order, (std::vector<std::string>{"child asked", "child asked", "child closed", "frame asked", "frame closed"}));
}

TEST(Windows, RegainedFocusAndTheStatusLine) {
    std::vector<Event> seen;
    EndThreads ending;
    static const std::array<MenuItem, 2> kMenu = {{
        {.kind = MenuKind::Menu, .depth = 0, .text = "&Browse", .message = "Browse data"},
        {.depth = 1, .id = 10, .text = "&Open", .message = "Open a form"},
    }};
    static const std::array<Control, 1> kControls = {{
        {.id = 1, .kind = ControlKind::Entry, .x = 5, .y = 5, .picture = "@s10", .message = "Locate a record"},
    }};
    start([&] {
        Window f(WindowDesc{.label = "SL$FRAME", .caption = "Frame", .kind = WindowKind::Frame, .w = 318, .h = 190, .menu = kMenu});
        while (f.accept()) {
            seen.push_back(f.event());
            if (f.event() == Event::Accepted) {
                Window form(WindowDesc{.label = "SL$FORM", .kind = WindowKind::Separate, .w = 100, .h = 40, .controls = kControls});
                while (form.accept())
                    if (form.event() == Event::Accepted) form.close();
            }
        }
    });
    ASSERT_TRUE(test::wait_window("SL$FRAME"));
    test::settle();
    auto *bar = static_cast<QMainWindow *>(test::find("SL$FRAME")->widget())->statusBar();
    test::choose_menu("SL$FRAME", 10);
    ASSERT_TRUE(test::wait_window("SL$FORM"));
    test::settle();
    test::find("SL$FORM")->select(1);
    test::settle();
    EXPECT_EQ(bar->currentMessage().toStdString(), "Locate a record");
    test::set_text("SL$FORM", 1, "x");
    test::key("SL$FORM", 1, keys::Enter);
    ASSERT_TRUE(test::wait_closed("SL$FORM"));
    test::settle();
    test::close("SL$FRAME");
    ASSERT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], Event::OpenWindow);
    EXPECT_EQ(seen[1], Event::Accepted);
    // The frame was active, lost the activation to the form, and got it back when the form closed.
    EXPECT_NE(std::find(seen.begin() + 2, seen.end(), Event::GainFocus), seen.end());
}

TEST(Windows, ChildWindowRegainsFocusWhenItsFormCloses) {
    std::vector<Event> browse_events;
    int page_before_show = -1, page_after_show = -2;
    EndThreads ending;
    static const std::array<Control, 1> kList = {{
        {.id = 1, .kind = ControlKind::List, .text = "80L~Location~", .x = 5, .y = 5, .w = 180, .h = 90, .flags = kProgramScroll},
    }};
    start([&] {
        Window f(WindowDesc{.label = "GF$FRAME", .kind = WindowKind::Frame, .w = 318, .h = 190});
        start([&] {
            Window browse(WindowDesc{.label = "GF$BROWSE", .kind = WindowKind::Child, .w = 190, .h = 100, .controls = kList});
            page_before_show = browse.page_size(1);
            while (browse.accept()) {
                browse_events.push_back(browse.event());
                if (browse.event() == Event::OpenWindow) {
                    page_after_show = browse.page_size(1);
                    Window form(WindowDesc{.label = "GF$FORM", .kind = WindowKind::Child, .w = 100, .h = 40});
                    while (form.accept())
                        if (form.event() == Event::CloseWindow) break;
                }
            }
        });
        while (f.accept()) {}
    });
    ASSERT_TRUE(test::wait_window("GF$FORM"));
    test::settle();
    test::close("GF$FORM");
    ASSERT_TRUE(test::wait_closed("GF$FORM"));
    test::settle();
    EXPECT_EQ(page_before_show, page_after_show) << "the page size is known before the window shows";
    EXPECT_NE(std::find(browse_events.begin(), browse_events.end(), Event::GainFocus), browse_events.end());
    test::close("GF$FRAME");
    EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
}

// The picker of a form closes: the form, a child window of the frame, gets the keyboard back, with
// the control that had it, and no other child window (a browse under the form, another browse)
// takes it. Typing next goes into the form.
TEST(Windows, AClosingWindowGivesTheKeyboardBackToTheWindowThatOpenedIt) {
    std::string typed_elsewhere;
    EndThreads ending;
    static const std::array<Control, 1> kList = {{
        {.id = 1, .kind = ControlKind::List, .text = "80L~Location~", .x = 5, .y = 5, .w = 90, .h = 40, .flags = kProgramScroll},
    }};
    static const std::array<Control, 2> kForm = {{
        {.id = 1, .kind = ControlKind::Entry, .x = 5, .y = 5, .picture = "@s20"},
        {.id = 2, .kind = ControlKind::Entry, .x = 5, .y = 20, .picture = "@s20"},
    }};
    auto browse = [&](const char *label, bool with_form) {
        Window b(WindowDesc{.label = label, .kind = WindowKind::Child, .w = 100, .h = 50, .controls = kList});
        while (b.accept()) {
            if (b.event() == Event::Character) typed_elsewhere += b.key_char();
            if (b.event() != Event::OpenWindow || !with_form) continue;
            Window form(WindowDesc{.label = "FB$FORM", .kind = WindowKind::Child, .w = 120, .h = 40, .controls = kForm});
            while (form.accept()) {
                if (form.event() != Event::Accepted || form.control() != 2) continue;
                Window picker(WindowDesc{.label = "FB$PICKER", .kind = WindowKind::Separate, .w = 100, .h = 50, .controls = kList});
                while (picker.accept()) {}
            }
        }
    };
    start([&] {
        Window f(WindowDesc{.label = "FB$FRAME", .kind = WindowKind::Frame, .w = 318, .h = 190});
        start([&] { browse("FB$BROWSE", true); });
        while (f.accept()) {}
    });
    ASSERT_TRUE(test::wait_window("FB$FORM"));
    test::settle();
    start([&] { browse("FB$OTHER", false); });  // another browse, opened after the form
    ASSERT_TRUE(test::wait_window("FB$OTHER"));
    test::settle();
    QWidget *frame = test::find("FB$FRAME")->widget();
    auto *area = frame->findChild<QMdiArea *>();
    ASSERT_NE(area, nullptr);
    area->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(test::find("FB$FORM")->widget()));  // back to the form
    test::settle();
    test::set_text("FB$FORM", 2, "x");  // the form's second entry, accepted: the picker opens
    test::key("FB$FORM", 2, keys::Enter);
    ASSERT_TRUE(test::wait_window("FB$PICKER"));
    test::settle();
    test::close("FB$PICKER");
    ASSERT_TRUE(test::wait_closed("FB$PICKER"));
    test::settle();
    QWidget *entry = test::find("FB$FORM")->impl()->find(2)->widget.data();
    EXPECT_EQ(QApplication::activeWindow(), frame);
    EXPECT_EQ(area->currentSubWindow(), test::find("FB$FORM")->widget());
    ASSERT_EQ(QApplication::focusWidget(), entry) << "the control that had the keyboard has it again";
    QTest::keyClicks(nullptr, "zq");  // as typed, to whatever has the keyboard
    test::settle();
    EXPECT_EQ(test::text("FB$FORM", 2), "xzq");
    EXPECT_EQ(typed_elsewhere, "");
    test::close("FB$FRAME");
    EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
}

// A child window that was the frame's current one regains the focus when the frame is active again
// (after a window of the frame's own thread closed, or when the window manager activates it).
TEST(Windows, TheCurrentChildWindowRegainsTheFocusWithTheFrame) {
    int regained = 0;
    EndThreads ending;
    static const std::array<MenuItem, 2> kMenu = {{
        {.kind = MenuKind::Menu, .depth = 0, .text = "&File"},
        {.depth = 1, .id = 10, .text = "&Import"},
    }};
    start([&] {
        Window f(WindowDesc{.label = "CG$FRAME", .kind = WindowKind::Frame, .w = 318, .h = 190, .menu = kMenu});
        start([&] {
            Window child(WindowDesc{.label = "CG$CHILD", .kind = WindowKind::Child, .w = 100, .h = 50});
            while (child.accept())
                if (child.event() == Event::GainFocus) ++regained;
        });
        while (f.accept())
            if (f.event() == Event::Accepted) {  // a procedure of the frame's thread with a window
                Window progress(WindowDesc{.label = "CG$PROGRESS", .kind = WindowKind::Separate, .w = 100, .h = 40});
                while (progress.accept()) {}
            }
    });
    ASSERT_TRUE(test::wait_window("CG$CHILD"));
    test::settle();
    regained = 0;
    test::choose_menu("CG$FRAME", 10);
    ASSERT_TRUE(test::wait_window("CG$PROGRESS"));
    test::settle();
    test::close("CG$PROGRESS");
    ASSERT_TRUE(test::wait_closed("CG$PROGRESS"));
    test::settle();
    EXPECT_EQ(regained, 1) << "back from the frame's procedure";
    QWidget other;  // another program's window takes the activation, then the frame gets it back
    other.show();
    other.activateWindow();
    test::wait_until([&] { return QApplication::activeWindow() == &other; }, 1000);
    test::find("CG$FRAME")->widget()->activateWindow();
    test::wait_until([] { return QApplication::activeWindow() == test::find("CG$FRAME")->widget(); }, 1000);
    test::settle();
    EXPECT_EQ(regained, 2) << "activated by the window manager";
    test::close("CG$FRAME");
    EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
}

TEST(Windows, StandardActionsOfMenuItems) {
    EndThreads ending;
    static const std::array<MenuItem, 7> kMenu = {{
        {.kind = MenuKind::Menu, .depth = 0, .text = "&Edit"},
        {.depth = 1, .text = "Cu&t", .action = StdAction::Cut},
        {.depth = 1, .text = "&Copy", .action = StdAction::Copy},
        {.depth = 1, .text = "&Paste", .action = StdAction::Paste},
        {.kind = MenuKind::Menu, .depth = 0, .text = "&Help"},
        {.depth = 1, .text = "&Contents", .action = StdAction::HelpContents},
        {.depth = 1, .text = "&How to Use Help", .action = StdAction::HelpOnHelp},
    }};
    static const std::array<Control, 2> kEntries = {{
        {.id = 1, .kind = ControlKind::Entry, .x = 5, .y = 5, .picture = "@s20"},
        {.id = 2, .kind = ControlKind::Entry, .x = 5, .y = 20, .picture = "@s20"},
    }};
    start([&] {
        Window f(WindowDesc{.label = "SA$FRAME", .kind = WindowKind::Frame, .w = 318, .h = 190, .menu = kMenu});
        start([&] {
            Window form(WindowDesc{.label = "SA$FORM", .kind = WindowKind::Child, .w = 120, .h = 40, .controls = kEntries});
            while (form.accept()) {}
        });
        while (f.accept()) {}
    });
    ASSERT_TRUE(test::wait_window("SA$FORM"));
    test::settle();
    test::set_text("SA$FORM", 1, "http://a.example/");
    test::key("SA$FORM", 1, keys::Ctrl + 'A'); // the field's own select-all (not a menu shortcut here)
    test::settle();
    ASSERT_TRUE(test::choose_menu("SA$FRAME", "Cu&t"));
    EXPECT_EQ(test::text("SA$FORM", 1), "");
    test::find("SA$FORM")->select(2);

    test::settle();
    ASSERT_TRUE(test::choose_menu("SA$FRAME", "&Paste"));
    EXPECT_EQ(test::text("SA$FORM", 2), "http://a.example/");
    ASSERT_TRUE(test::choose_menu("SA$FRAME", "&Contents"));
    ASSERT_TRUE(test::wait_window("HELP$WINDOW"));
    EXPECT_TRUE(test::is_usable("SA$FRAME")) << "help runs beside the frame, not in its way";
    test::press("HELP$WINDOW", 2);
    EXPECT_TRUE(test::wait_closed("HELP$WINDOW"));
    test::close("SA$FRAME");
    EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
}

// In a focused text entry the editing keys edit, although the menu has the same shortcuts; every
// other shortcut, and the same keys outside an entry, choose the menu item.
TEST(Windows, AFocusedEntryKeepsItsEditingKeysAndTheMenuTakesTheOthers) {
    std::vector<int> chosen;
    EndThreads ending;
    static const std::array<MenuItem, 7> kMenu = {{
        {.kind = MenuKind::Menu, .depth = 0, .text = "&File"},
        {.depth = 1, .id = 'A', .text = "from &ASCII", .shortcut = "Ctrl+A"},
        {.depth = 1, .id = 'C', .text = "by &Category", .shortcut = "Ctrl+C"},
        {.depth = 1, .id = 'X', .text = "&About", .shortcut = "Ctrl+X"},
        {.depth = 1, .id = 'V', .text = "&View", .shortcut = "Ctrl+V"},
        {.depth = 1, .id = 'Z', .text = "&Zoom", .shortcut = "Ctrl+Z"},
        {.depth = 1, .id = 'L', .text = "by &Location", .shortcut = "Ctrl+L"},
    }};
    static const std::array<Control, 2> kControls = {{
        {.id = 1, .kind = ControlKind::Entry, .x = 5, .y = 5, .picture = "@s20"},
        {.id = 2, .kind = ControlKind::Button, .text = "&OK", .x = 5, .y = 20, .w = 40, .h = 12},
    }};
    start([&] {
        Window f(WindowDesc{.label = "EK$FRAME", .kind = WindowKind::Frame, .w = 318, .h = 190, .menu = kMenu});
        start([&] {
            Window form(WindowDesc{.label = "EK$FORM", .kind = WindowKind::Child, .w = 120, .h = 40, .controls = kControls});
            while (form.accept()) {}
        });
        while (f.accept())
            if (f.event() == Event::Accepted) chosen.push_back(f.control());
    });
    ASSERT_TRUE(test::wait_window("EK$FORM"));
    test::settle();
    auto *entry = qobject_cast<QLineEdit *>(test::find("EK$FORM")->impl()->find(1)->widget.data());
    ASSERT_NE(entry, nullptr);
    test::set_text("EK$FORM", 1, "http://a.example/");
    auto ctrl = [](QWidget *w, Qt::Key k) {
        QTest::keyClick(w, k, Qt::ControlModifier);
        test::settle();
    };
    ctrl(entry, Qt::Key_A);
    EXPECT_EQ(entry->selectedText().toStdString(), "http://a.example/");
    QApplication::clipboard()->clear();
    ctrl(entry, Qt::Key_C);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "http://a.example/");
    ctrl(entry, Qt::Key_X);
    EXPECT_EQ(entry->text().toStdString(), "");
    ctrl(entry, Qt::Key_V);
    EXPECT_EQ(entry->text().toStdString(), "http://a.example/");
    ctrl(entry, Qt::Key_Z);
    EXPECT_EQ(entry->text().toStdString(), "") << "the paste is undone";
    EXPECT_EQ(chosen, std::vector<int>{}) << "no editing key reached the menu";
    ctrl(entry, Qt::Key_L);
    EXPECT_EQ(chosen, std::vector<int>{'L'}) << "other shortcuts work in the entry too";
    QWidget *button = test::find("EK$FORM")->impl()->find(2)->widget.data();
    button->setFocus();
    ctrl(button, Qt::Key_C);
    EXPECT_EQ(chosen, (std::vector<int>{'L', 'C'})) << "outside an entry Ctrl+C is the menu item";
    test::close("EK$FRAME");
    EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
}

TEST(Windows, AFrameBusyInAProcedureTakesNoMenuCommands) {
    int chosen = 0;
    EndThreads ending;
    static const std::array<MenuItem, 2> kMenu = {{
        {.kind = MenuKind::Menu, .depth = 0, .text = "&File"},
        {.depth = 1, .id = 10, .text = "&Export", .shortcut = "Ctrl+E"},
    }};
    start([&] {
        Window f(WindowDesc{.label = "BUSY$FRAME", .kind = WindowKind::Frame, .w = 318, .h = 190, .menu = kMenu});
        while (f.accept())
            if (f.event() == Event::Accepted && f.control() == 10) {
                ++chosen; // the procedure runs on the frame's thread: the frame waits for it
                Window progress(WindowDesc{.label = "BUSY$PROGRESS", .kind = WindowKind::Separate, .w = 142, .h = 59});
                while (progress.accept()) {}
            }
    });
    ASSERT_TRUE(test::wait_window("BUSY$FRAME"));
    test::settle();
    test::key("BUSY$FRAME", 0, keys::Ctrl + 'E');
    ASSERT_TRUE(test::wait_window("BUSY$PROGRESS"));
    test::settle();
    QAction *a = test::find("BUSY$FRAME")->impl()->menu_action(10);
    ASSERT_NE(a, nullptr);
    a->trigger(); // as its shortcut would
    EXPECT_FALSE(test::choose_menu("BUSY$FRAME", 10));
    test::close("BUSY$PROGRESS");
    ASSERT_TRUE(test::wait_closed("BUSY$PROGRESS"));
    test::settle();
    EXPECT_EQ(chosen, 1) << "nothing was queued for later";
    test::close("BUSY$FRAME");
    EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
}

TEST(Windows, EscapeClosesAWindowWithoutControls) {
    bool asked = false;
    EndThreads ending;
    static const std::array<Control, 1> kTexts = {{{.kind = ControlKind::Text, .text = "Linkary v0.90", .x = 38, .y = 10}}};
    start([&] {
        Window about(WindowDesc{.label = "ABOUT$WINDOW", .caption = "About Linkary", .w = 140, .h = 68, .controls = kTexts});
        while (about.accept())
            if (about.event() == Event::CloseWindow) asked = true;
    });
    ASSERT_TRUE(test::wait_window("ABOUT$WINDOW"));
    test::settle();
    test::key("ABOUT$WINDOW", 0, keys::Escape);
    EXPECT_TRUE(test::wait_closed("ABOUT$WINDOW"));
    EXPECT_TRUE(asked);
}
