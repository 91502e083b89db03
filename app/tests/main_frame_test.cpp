// The main procedure and its frame: first start in an empty folder, the menu as tabled, the
// procedures it starts (on which thread), the About box, closing with browses open.
#include "about.h"
#include "dictionary.h"
#include "main_frame.h"
#include "procedures.h"
#include "table_use.h"
#include "program_support.h"

#include "nxrun/files.h"
#include "nxrun/runtime.h"
#include "nxui/automation.h"
#include "nxui/dialogs.h"
#include "nxui/keys.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::FreshFolder;
using testing::run_program;

TEST(MainFrame, FirstStartCreatesBothTablesCategoriesFirstAndShowsTheFrame) {
    FreshFolder folder;
    bool frame_seen = false, categories_before_linkary = false, both = false;
    int code = run_program(main_procedure, [&] {
        frame_seen = t::wait_window(kFrameLabel);
        t::settle();
        both = folder.exists("LINKARY.VRX") && folder.exists("CATEGORIES.VRX");
        categories_before_linkary = CategoriesUseCount == 1 && LinkaryUseCount == 1;
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(frame_seen);
    EXPECT_TRUE(both);
    EXPECT_TRUE(categories_before_linkary);
    EXPECT_EQ(CategoriesUseCount, 0);
    EXPECT_EQ(LinkaryUseCount, 0);
    EXPECT_EQ(LastResponse, resp::Cancelled);
    EXPECT_EQ(get_text(StartupDirectory), folder.path());
}

// ---- the menu ---------------------------------------------------------------------------------
// What a menu item shows: its text, and after a tab its shortcut when the action has one (Qt's menu
// adds the shortcut column unless the text has a tab of its own).
std::string shown_text(const QAction *a) {
    QString text = a->text();
    if (!text.contains('\t') && !a->shortcut().isEmpty())
        text += '\t' + a->shortcut().toString(QKeySequence::NativeText);
    return text.toStdString();
}

// The menu bar as the frame shows it: one line per entry, "depth|what it shows|status message|".
void walk(const QMenu *menu, int depth, std::vector<std::string> &out) {
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            out.push_back(std::to_string(depth) + "|-");
            continue;
        }
        out.push_back(std::to_string(depth) + "|" + shown_text(a) + "|" + a->statusTip().toStdString() + "|");
        if (a->menu())
            walk(a->menu(), depth + 1, out);
    }
}

// The table of the frame's menu, in its order: every item shows its text alone (the items whose
// texts carry their shortcuts show it once, in the text).
const std::vector<std::string> kExpectedMenu = {
    "0|&File||",
    "1|&Print Setup ...|Setup printer|",
    "1|-",
    "1|&Import|Import URL Locations from Text Files, HTML documents, etc.|",
    "2|from &ASCII (Comma Delimited) file|Import from ASCII List - i.e. \"http://www.herenow.example/\",\"The Here and Now\",etc.|",
    "2|from &HTML Document (Ctrl+H)|Get all addresses within an HTML document|",
    "2|from &Other text files||",
    "2|from &Browser Profile...|Import the bookmarks of a browser profile with their folders|",
    "1|&Export|Export to HTML document|",
    "1|Export &Bookmarks File...|Export a bookmark file that web browsers import|",
    "1|-",
    "1|E&xit|Exit this application|",
    "0|&Edit||",
    "1|Cu&t|Remove item to Windows Clipboard|",
    "1|&Copy|Copy item to Windows Clipboard|",
    "1|&Paste|Paste contents of Windows Clipboard|",
    "1|-",
    "1|&Undo Delete|Put back the last location deleted|",
    "0|&Browse|Browse data|",
    "1|Browse by URL &Location (Ctrl+L)|Browse LINKARY database by Location|",
    "1|Browse by &Category (Ctrl+C)|Browse LINKARY database by Category|",
    "1|Browse by &Rating|Browse LINKARY database by Rating|",
    "1|Browse by &Keyword|Browse LINKARY database by Keyword|",
    "1|-",
    "1|&Setup Categories||",
    "1|-",
    "1|&Find Locations...|Find locations by any text of their records|",
    "1|&Open Location in Web Browser|Open the highlighted location in the web browser|",
    "1|C&heck Locations...|Ask the servers whether the locations still answer|",
    "0|&Report|Print a report|",
    "1|Report by &Location|Report LINKARY by Location|",
    "1|Report by &Category|Report LINKARY by Category|",
    "1|Report by &Rating|Report LINKARY by Rating|",
    "1|Report by &Keyword|Report LINKARY by Keyword|",
    "0|&Window|Create and Arrange windows|",
    "1|T&ile|Make all open windows visible|",
    "1|&Cascade|Stack all open windows|",
    "1|&Arrange Icons|Align all window icons|",
    "0|&Help|Windows Help|",
    "1|&Contents|View the contents of the help file|",
    "1|&Search for Help On...|Search for help on a subject|",
    "1|&How to Use Help|How to use Windows Help|",
    "1|-",
    "1|&About|About This Program|",
};

TEST(MainFrame, ShowsTheCompleteMenuAsTabled) {
    FreshFolder folder;
    std::vector<std::string> shown;
    std::string caption;
    run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        auto *frame = qobject_cast<QMainWindow *>(t::find(kFrameLabel)->widget());
        ASSERT_NE(frame, nullptr);
        caption = t::find(kFrameLabel)->caption();
        for (QAction *a : frame->menuBar()->actions()) {
            shown.push_back("0|" + a->text().toStdString() + "|" + a->statusTip().toStdString() + "|");
            walk(a->menu(), 1, shown);
        }
        EXPECT_NE(frame->statusBar(), nullptr);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(caption, "Linkary");
    EXPECT_EQ(shown, kExpectedMenu);
}

// Every item whose procedure is not built yet says so with kind 6, and the frame goes on.
TEST(MainFrame, ItemsOfProceduresNotBuiltYetShowKindSix) {
    const std::vector<std::pair<std::string, std::string>> kItems = {
        {"from &ASCII (Comma Delimited) file", "IMPORTASCII"}, {"from &HTML Document (Ctrl+H)", "IMPORTHTML"},
        {"from &Other text files", "IMPORTOTHER"},           {"&Export", "EXPORT"},
        {"Browse by URL &Location (Ctrl+L)", "BROWSEURLBYLOCATION"},
        {"Browse by &Category (Ctrl+C)", "BROWSEURLBYCATEGORY"}, {"Browse by &Rating", "BROWSEURLBYRATING"},
        {"Browse by &Keyword", "BROWSEURLBYKEYWORD"},        {"&Setup Categories", "BROWSECATBYCATEGORY"},
        {"Report by &Location", "REPORTURLBYLOCATION"},      {"Report by &Category", "REPORTURLBYCATEGORY"},
        {"Report by &Rating", "REPORTURLBYRATING"},          {"Report by &Keyword", "REPORTURLBYKEYWORD"},
        {"C&heck Locations...", "CHECKLOCATIONS"},
    };
    FreshFolder folder;
    std::vector<std::string> texts;
    int code = run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        for (const auto &[item, procedure] : kItems) {
            if (find_procedure(procedure)->run)
                continue;  // built by now: its own tests look after it
            EXPECT_TRUE(t::choose_menu(kFrameLabel, item)) << item;
            EXPECT_TRUE(t::wait_window("MESSAGE$BOX")) << item;
            EXPECT_EQ(t::find("MESSAGE$BOX")->caption(), "Procedure not defined");
            EXPECT_EQ(t::message_text(), "The Procedure " + procedure + " has not been defined.");
            t::answer_message(nx::ui::kOk);
            EXPECT_TRUE(t::wait_closed("MESSAGE$BOX"));
        }
        EXPECT_TRUE(t::is_usable(kFrameLabel));
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(code, 0);
}

// Shortcuts go to the active window.
void front(const char *label) {
    QWidget *w = t::find(label)->widget();
    w->activateWindow();
    t::wait_until([w] { return QApplication::activeWindow() == w->window(); }, 1000);
}

TEST(MainFrame, CtrlCIsTheCategoryBrowseAndCtrlXTheAboutBox) {
    FreshFolder folder;
    std::string after_ctrl_c;
    bool about_opened = false;
    run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::settle();
        if (!find_procedure("BROWSEURLBYCATEGORY")->run) {
            t::key(kFrameLabel, 0, nx::ui::keys::Ctrl + 'C');
            if (t::wait_window("MESSAGE$BOX", 2000)) {
                after_ctrl_c = t::message_text();
                t::answer_message(nx::ui::kOk);
                t::wait_closed("MESSAGE$BOX");
                t::settle();
                // The box gives the keyboard back to the frame that opened it.
                EXPECT_EQ(QApplication::activeWindow(), t::find(kFrameLabel)->widget());
            }
        }
        t::key(kFrameLabel, 0, nx::ui::keys::Ctrl + 'X');
        about_opened = t::wait_window(kAboutLabel, 2000);
        t::close(kAboutLabel);
        t::wait_closed(kAboutLabel);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    if (!find_procedure("BROWSEURLBYCATEGORY")->run) {
        EXPECT_EQ(after_ctrl_c, "The Procedure BROWSEURLBYCATEGORY has not been defined.");
    }
    EXPECT_TRUE(about_opened);
}

TEST(MainFrame, TheAboutBoxRunsOnTheFramesThreadUntilItIsClosed) {
    FreshFolder folder;
    std::vector<std::string> lines;
    std::string caption;
    bool frame_waited = false, frame_back = false;
    run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::choose_menu(kFrameLabel, "&About");
        ASSERT_TRUE(t::wait_window(kAboutLabel));
        t::settle();
        nx::ui::Window *about = t::find(kAboutLabel);
        caption = about->caption();
        for (QLabel *l : about->widget()->findChildren<QLabel *>())
            lines.push_back(l->text().toStdString());
        frame_waited = !t::is_usable(kFrameLabel);
        t::close(kAboutLabel);
        t::wait_closed(kAboutLabel);
        t::settle();
        frame_back = t::is_usable(kFrameLabel);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(caption, "About Linkary");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"Linkary v0.90", "The author is not responsible for the",
                                               "contents of the sample locations."}));
    EXPECT_TRUE(frame_waited);
    EXPECT_TRUE(frame_back);
}

// ---- procedures on threads of their own -------------------------------------------------------
// A browse standing in for the real one: it opens a child window and uses LINKARY while it lives.
int g_browses = 0;
int32_t g_request_seen = -1;
void stand_in_browse() {
    g_request_seen = PendingRequest;
    use_table(LINKARY, LinkaryUseCount);
    struct Release {
        ~Release() { release_table(LINKARY, LinkaryUseCount); }
    } release;
    ++g_browses;
    nx::ui::Window win(nx::ui::WindowDesc{.label = "STANDIN$BROWSEWINDOW", .caption = "Browse",
                                          .kind = nx::ui::WindowKind::Child, .w = 120, .h = 60});
    while (win.accept()) {
    }
}

// Puts a stand-in into the procedure table for the life of the object.
struct StandIn {
    Procedure &entry;
    Procedure saved;
    StandIn(std::string_view name, ProcedureFunction run) : entry(*find_procedure(name)), saved(entry) {
        entry.run = run;
    }
    ~StandIn() { entry = saved; }
};

TEST(MainFrame, BrowsesRunOnThreadsOfTheirOwnAndClosingTheFrameEndsWithZero) {
    FreshFolder folder;
    StandIn browse("BROWSEURLBYLOCATION", stand_in_browse);
    g_browses = 0;
    size_t open_browses = 0;
    bool frame_usable = false;
    int32_t count_while_open = 0;
    int code = run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::choose_menu(kFrameLabel, "Browse by URL &Location (Ctrl+L)");
        t::choose_menu(kFrameLabel, "Browse by URL &Location (Ctrl+L)");
        t::wait_until([] { return g_browses == 2; });
        t::settle();
        for (const std::string &w : t::windows())
            open_browses += w == "STANDIN$BROWSEWINDOW";
        frame_usable = t::is_usable(kFrameLabel);  // the frame did not wait for them
        count_while_open = LinkaryUseCount;
        t::close(kFrameLabel);  // the window's close command, browses still open
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(open_browses, 2u);
    EXPECT_TRUE(frame_usable);
    EXPECT_EQ(count_while_open, 3);
    EXPECT_EQ(g_request_seen, 0);  // browses start in browse mode
    EXPECT_EQ(LinkaryUseCount, 0);
    EXPECT_EQ(CategoriesUseCount, 0);
}

// A procedure of the frame's thread: the frame waits until it returns.
void stand_in_setup() {
    nx::ui::Window win(nx::ui::WindowDesc{.label = "STANDIN$WINDOW", .caption = "Categories", .w = 120, .h = 60});
    while (win.accept()) {
    }
}

TEST(MainFrame, ProceduresOfTheFramesThreadMakeTheFrameWait) {
    FreshFolder folder;
    StandIn setup("BROWSECATBYCATEGORY", stand_in_setup);
    bool waited = false, back = false;
    run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::key(kFrameLabel, 0, nx::ui::keys::Ctrl + 'S');
        ASSERT_TRUE(t::wait_window("STANDIN$WINDOW"));
        t::settle();
        waited = !t::is_usable(kFrameLabel);
        t::close("STANDIN$WINDOW");
        t::wait_closed("STANDIN$WINDOW");
        t::settle();
        back = t::is_usable(kFrameLabel);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_TRUE(waited);
    EXPECT_TRUE(back);
}

// Every shortcut of the menu chooses its item, although no item shows one in a column.
int g_runs[11] = {};
template <int N>
void count_run() {
    ++g_runs[N];
}

TEST(MainFrame, EveryShortcutChoosesItsItem) {
    struct Case {
        const char *shortcut, *procedure;
        ProcedureFunction stand_in;
    };
    const Case cases[] = {{"Ctrl+A", "IMPORTASCII", count_run<0>},         {"Ctrl+H", "IMPORTHTML", count_run<1>},
                          {"Ctrl+E", "EXPORT", count_run<2>},              {"Ctrl+L", "BROWSEURLBYLOCATION", count_run<3>},
                          {"Ctrl+C", "BROWSEURLBYCATEGORY", count_run<4>}, {"Ctrl+R", "BROWSEURLBYRATING", count_run<5>},
                          {"Ctrl+K", "BROWSEURLBYKEYWORD", count_run<6>},  {"Ctrl+S", "BROWSECATBYCATEGORY", count_run<7>},
                          {"Ctrl+X", "ABOUT", count_run<8>},               {"Ctrl+F", "FINDLOCATIONS", count_run<9>},
                          {"Ctrl+O", "OPENLOCATION", count_run<10>}};
    FreshFolder folder;
    std::vector<std::unique_ptr<StandIn>> stand_ins;
    for (const Case &c : cases)
        stand_ins.push_back(std::make_unique<StandIn>(c.procedure, c.stand_in));
    std::fill(std::begin(g_runs), std::end(g_runs), 0);
    run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        QWidget *frame = t::find(kFrameLabel)->widget();
        for (const Case &c : cases) {
            front(kFrameLabel);
            const QKeyCombination key = QKeySequence(QString(c.shortcut))[0];
            QTest::keyClick(frame, key.key(), key.keyboardModifiers());
            t::settle();
        }
        t::choose_menu(kFrameLabel, "E&xit");
    });
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(g_runs[i], 1) << cases[i].shortcut;
}

} // namespace
} // namespace linkary
