// The demonstration program: an application frame with a menu, a browse-like list on a thread of
// its own and a form on the browse's thread, written the way the application's procedures are
// (open a window, loop over its events, return once).
//
//   nxui-demo                  run it
//   nxui-demo --selftest       drive it through the automation interface and check it
//   nxui-demo --screenshot F   open the browse and the form, save a picture of the frame in F
//   nxui-demo --instance-test  check the single-instance service with a second process
//   nxui-demo --end-test       check ending the program from a thread
//   nxui-demo --stop-end-test  check a stop whose answer ends the program
#include "nxrun/runtime.h"
#include "nxui/automation.h"
#include "nxui/dialogs.h"
#include "nxui/program.h"
#include "nxui/single_instance.h"
#include "nxui/window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace nx::ui;

namespace {

// ---- data: a record buffer and a small sorted table --------------------------------------------
struct Site {
    char location[128];
    char description[60];
    char category[15];
    int32_t rating;
    char keyword[10];
};
Site g_buffer; // the record buffer the form edits

std::string trimmed(const char *p, size_t n) {
    std::string s(p, n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<Site> &table() {
    static std::vector<Site> t;
    if (t.empty()) {
        const char *names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
                               "juliett", "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo",
                               "sierra", "tango", "uniform", "victor", "whiskey", "xray", "yankee", "zulu"};
        const char *cats[] = {"NEWS", "REFERENCE", "SOFTWARE", "TRAVEL"};
        int n = 0;
        for (const char *name : names) {
            Site s;
            std::memset(&s, ' ', sizeof s);
            std::string loc = std::string("http://www.") + name + ".example/";
            std::string desc = std::string("The ") + name + " pages";
            std::memcpy(s.location, loc.data(), loc.size());
            std::memcpy(s.description, desc.data(), desc.size());
            std::memcpy(s.category, cats[n % 4], std::strlen(cats[n % 4]));
            s.rating = (n * 7) % 10;
            std::memcpy(s.keyword, "http", 4);
            t.push_back(s);
            ++n;
        }
    }
    return t;
}

// ---- the form ------------------------------------------------------------------------------------
enum FormControl { kLocation = 1, kDescription, kCategory, kRating, kKeyword, kFormOk, kFormCancel, kAction };

bool update_form(const char *action) {
    static const std::array<Control, 14> kControls = {{
        {.kind = ControlKind::Prompt, .text = "&Location:", .x = 24, .y = 6},
        {.id = kLocation, .kind = ControlKind::Entry, .x = 83, .y = 6, .w = 150, .picture = "@S60", .bind = Binding::to(g_buffer.location), .message = "The URL of the site"},
        {.kind = ControlKind::Prompt, .text = "&Description:", .x = 24, .y = 22},
        {.id = kDescription, .kind = ControlKind::Entry, .x = 83, .y = 22, .w = 150, .picture = "@S60", .bind = Binding::to(g_buffer.description)},
        {.kind = ControlKind::Prompt, .text = "&Category:", .x = 24, .y = 38},
        {.id = kCategory, .kind = ControlKind::Entry, .x = 83, .y = 38, .picture = "@S15", .bind = Binding::to(g_buffer.category)},
        {.kind = ControlKind::Prompt, .text = "&Rating:", .x = 24, .y = 54},
        {.id = kRating, .kind = ControlKind::Entry, .x = 83, .y = 54, .picture = "@N2", .bind = Binding::to(g_buffer.rating)},
        {.kind = ControlKind::Prompt, .text = "&Keyword:", .x = 24, .y = 70},
        {.id = kKeyword, .kind = ControlKind::Entry, .x = 83, .y = 70, .picture = "@s10", .bind = Binding::to(g_buffer.keyword)},
        {.id = kFormOk, .kind = ControlKind::Button, .text = "&OK", .x = 148, .y = 92, .w = 40, .h = 12, .flags = kDefault},
        {.id = kFormCancel, .kind = ControlKind::Button, .text = "Cancel", .x = 193, .y = 92, .w = 40, .h = 12},
        {.id = kAction, .kind = ControlKind::Text, .x = 5, .y = 96, .w = 120, .h = 10},
        {},
    }};
    Window win(WindowDesc{.label = "UPDATE$FORMWINDOW", .caption = "Edit URL Location", .kind = WindowKind::Child,
                          .w = 240, .h = 110, .centred = true, .controls = std::span(kControls).first(13)});
    win.set_text(kAction, action);
    Site saved = g_buffer;
    bool completed = false;
    while (win.accept()) {
        switch (win.event()) {
        case Event::Accepted:
            if (win.control() == kFormOk) win.accept_all();
            if (win.control() == kFormCancel) win.post(Event::CloseWindow);
            break;
        case Event::Completed:
            completed = true;
            win.post(Event::CloseWindow);
            break;
        case Event::CloseWindow:
            if (!completed && std::memcmp(&saved, &g_buffer, sizeof saved) != 0) {
                int answer = message("Do you want to save the changes to this record?", "Linkary", Icon::Question,
                                     kYes + kNo + kCancel, kNo);
                if (answer == kYes) { win.post(Event::Accepted, kFormOk); win.keep_open(); }
                else if (answer == kCancel) { win.select(kLocation); win.keep_open(); }
                else g_buffer = saved;
            }
            break;
        default: break;
        }
    }
    return completed;
}

// ---- the browse, on its own thread ---------------------------------------------------------------
enum BrowseControl { kList = 1, kInsert, kChange, kDelete, kClose };

struct PageRow {
    Site site;
    size_t index;
};

void browse() {
    RowList<PageRow> page([](const PageRow &r, size_t c) {
        switch (c) {
        case 0: return trimmed(r.site.location, sizeof r.site.location);
        case 1: return trimmed(r.site.description, sizeof r.site.description);
        case 2: return trimmed(r.site.category, sizeof r.site.category);
        case 3: return std::to_string(r.site.rating);
        default: return trimmed(r.site.keyword, sizeof r.site.keyword);
        }
    });
    const std::array<Control, 5> kControls = {{
        {.id = kList, .kind = ControlKind::List,
         .text = "80L~Location~@S60@80L~Description~@S60@50L~Category~@S15@25R~Rating~@N2@40L~Keyword~@s10@",
         .x = 5, .y = 5, .w = 235, .h = 90, .flags = kProgramScroll, .message = "Browsing LINKARY Records In Location Order", .rows = &page},
        {.id = kInsert, .kind = ControlKind::Button, .text = "&Insert", .x = 5, .y = 100, .w = 45, .h = 12},
        {.id = kChange, .kind = ControlKind::Button, .text = "&Change", .x = 50, .y = 100, .w = 45, .h = 12, .flags = kDefault},
        {.id = kDelete, .kind = ControlKind::Button, .text = "&Delete", .x = 95, .y = 100, .w = 45, .h = 12},
        {.id = kClose, .kind = ControlKind::Button, .text = "Close", .x = 200, .y = 100, .w = 40, .h = 12},
    }};
    Window win(WindowDesc{.label = "BROWSE$BROWSEWINDOW", .caption = "Browse LINKARY Records By Location",
                          .kind = WindowKind::Child, .w = 247, .h = 117, .centred = true, .controls = kControls});
    win.register_key(kList, keys::MouseLeft2);
    win.register_key(kList, keys::Insert);
    size_t top = 0;
    auto &t = table();
    auto fill = [&] {
        page.free();
        size_t n = static_cast<size_t>(win.page_size(kList));
        top = std::min(top, t.size() > n ? t.size() - n : 0);
        for (size_t i = top; i < t.size() && page.count() < n; ++i) page.append({t[i], i});
        int last = static_cast<int>(page.count());
        win.set_current_row(kList, std::clamp(win.current_row(kList), 1, std::max(last, 1)));
        size_t span = t.size() > n ? t.size() - n : 1;
        win.set_thumb(kList, static_cast<int>(top * 100 / span));
    };
    auto move = [&](long rows) {
        int row = win.current_row(kList) + static_cast<int>(rows);
        int n = static_cast<int>(page.count());
        if (row < 1) { top = top >= static_cast<size_t>(1 - row) ? top - static_cast<size_t>(1 - row) : 0; row = 1; }
        if (row > n) { top += static_cast<size_t>(row - n); row = n; }
        fill();
        win.set_current_row(kList, row);
    };
    while (win.accept()) {
        switch (win.event()) {
        case Event::OpenWindow: fill(); win.set_current_row(kList, 1); win.select(kList); break;
        case Event::ScrollUp: move(-1); break;
        case Event::ScrollDown: move(1); break;
        case Event::PageUp: move(-win.page_size(kList)); break;
        case Event::PageDown: move(win.page_size(kList)); break;
        case Event::ScrollTop: top = 0; fill(); win.set_current_row(kList, 1); break;
        case Event::ScrollBottom: top = t.size(); fill(); win.set_current_row(kList, static_cast<int>(page.count())); break;
        case Event::ScrollDrag: top = t.size() * static_cast<size_t>(win.position()) / 100; fill(); break;
        case Event::Key:
            if (win.key_code() == keys::MouseLeft2) win.post(Event::Accepted, kChange);
            else if (win.key_code() == keys::Insert) win.post(Event::Accepted, kInsert);
            break;
        case Event::Accepted:
            if (win.control() == kChange || win.control() == kInsert) {
                PageRow r{};
                bool insert = win.control() == kInsert;
                if (!insert && !page.get(static_cast<size_t>(win.current_row(kList)), r)) break;
                if (insert) std::memset(&g_buffer, ' ', sizeof g_buffer), g_buffer.rating = 0;
                else g_buffer = r.site;
                if (update_form(insert ? "Record will be Added" : "Record will be Changed")) {
                    if (insert) t.push_back(g_buffer);
                    else t[r.index] = g_buffer;
                    std::sort(t.begin(), t.end(), [](const Site &a, const Site &b) { return std::memcmp(a.location, b.location, sizeof a.location) < 0; });
                }
                fill();
                win.select(kList);
            }
            if (win.control() == kDelete) {
                PageRow r{};
                if (page.get(static_cast<size_t>(win.current_row(kList)), r)) t.erase(t.begin() + static_cast<long>(r.index));
                fill();
            }
            if (win.control() == kClose) win.post(Event::CloseWindow);
            break;
        default: break;
        }
    }
}

// ---- the frame -----------------------------------------------------------------------------------
enum MenuId { kBrowseItem = 100, kAboutItem };

const std::array<MenuItem, 12> kMenu = {{
    {.kind = MenuKind::Menu, .depth = 0, .text = "&File"},
    {.depth = 1, .text = "&Print Setup ...", .message = "Setup printer", .action = StdAction::PrintSetup},
    {.kind = MenuKind::Separator, .depth = 1},
    {.depth = 1, .text = "E&xit", .message = "Exit this application", .action = StdAction::Exit},
    {.kind = MenuKind::Menu, .depth = 0, .text = "&Browse", .message = "Browse data"},
    {.depth = 1, .id = kBrowseItem, .text = "Browse by URL &Location (Ctrl+L)", .message = "Browse LINKARY database by Location", .shortcut = "Ctrl+L"},
    {.kind = MenuKind::Menu, .depth = 0, .text = "&Window", .message = "Create and Arrange windows"},
    {.depth = 1, .text = "T&ile", .message = "Make all open windows visible", .action = StdAction::Tile},
    {.depth = 1, .text = "&Cascade", .message = "Stack all open windows", .action = StdAction::Cascade},
    {.kind = MenuKind::Menu, .depth = 0, .text = "&Help", .message = "Windows Help"},
    {.depth = 1, .text = "&Contents", .message = "View the contents of the help file", .action = StdAction::HelpContents},
    {.depth = 1, .id = kAboutItem, .text = "&About", .message = "About This Program", .shortcut = "Ctrl+X"},
}};

void main_procedure() {
    Window frame_win(WindowDesc{.label = "M__DEMO$APPFRAME", .caption = "Linkary", .kind = WindowKind::Frame,
                                .w = 318, .h = 190, .menu = kMenu});
    while (frame_win.accept()) {
        if (frame_win.event() != Event::Accepted) continue;
        if (frame_win.control() == kBrowseItem) start(browse, 25000);
        if (frame_win.control() == kAboutItem)
            message("Linkary v0.90\n\nThe author is not responsible for the\ncontents of the sample locations.", "About Linkary",
                    Icon::Information);
    }
}

// ---- driving it ----------------------------------------------------------------------------------
int g_failures = 0;
void check(bool ok, const char *what) {
    if (!ok) { std::fprintf(stderr, "demo check failed: %s\n", what); ++g_failures; }
}

void open_browse_and_form() {
    check(test::wait_window("M__DEMO$APPFRAME"), "the frame opens");
    check(test::choose_menu("M__DEMO$APPFRAME", kBrowseItem), "the browse item");
    check(test::wait_window("BROWSE$BROWSEWINDOW"), "the browse opens");
    test::settle();
    test::scroll("BROWSE$BROWSEWINDOW", kList, test::Scroll::LineDown);
    test::scroll("BROWSE$BROWSEWINDOW", kList, test::Scroll::LineDown);
    test::settle();
    test::press("BROWSE$BROWSEWINDOW", kChange);
    check(test::wait_window("UPDATE$FORMWINDOW"), "the form opens");
    test::settle();
}

void selftest() {
    open_browse_and_form();
    check(!test::is_usable("BROWSE$BROWSEWINDOW"), "the browse waits for its form");
    check(test::text("UPDATE$FORMWINDOW", kLocation) == "http://www.charlie.example/", "the form shows the third row");
    test::set_text("UPDATE$FORMWINDOW", kDescription, "Changed by the demo");
    test::press("UPDATE$FORMWINDOW", kFormOk);
    check(test::wait_closed("UPDATE$FORMWINDOW"), "OK closes the form");
    test::settle();
    auto rows = test::rows("BROWSE$BROWSEWINDOW", kList);
    check(rows.size() > 3 && rows[2].find("Changed by the demo") != std::string::npos, "the browse shows the change");
    test::drag_thumb("BROWSE$BROWSEWINDOW", kList, 100);
    test::settle();
    rows = test::rows("BROWSE$BROWSEWINDOW", kList);
    check(!rows.empty() && rows.back().find("zulu") != std::string::npos, "dragging to the end shows the last page");
    check(test::find("BROWSE$BROWSEWINDOW")->thumb(kList) == 100, "the thumb sits at the end");
    // A change left unsaved asks before closing; "No" lets it close.
    test::press("BROWSE$BROWSEWINDOW", kChange);
    check(test::wait_window("UPDATE$FORMWINDOW"), "the form opens again");
    test::set_text("UPDATE$FORMWINDOW", kKeyword, "ftp");
    test::press("UPDATE$FORMWINDOW", kFormCancel);
    check(test::answer_message(kNo), "the unsaved-changes question");
    check(test::wait_closed("UPDATE$FORMWINDOW"), "No closes the form");
    check(test::choose_menu("M__DEMO$APPFRAME", "E&xit"), "Exit");
}

void screenshot(const std::string &file) {
    open_browse_and_form();
    test::set_text("UPDATE$FORMWINDOW", kDescription, "The charlie pages, edited");
    test::find("M__DEMO$APPFRAME")->widget()->resize(860, 600);
    test::find("BROWSE$BROWSEWINDOW")->widget()->move(12, 12);
    test::find("UPDATE$FORMWINDOW")->widget()->move(380, 250);
    test::settle();
    check(test::screenshot("M__DEMO$APPFRAME", file), "the screenshot is saved");
    test::press("UPDATE$FORMWINDOW", kFormCancel);
    test::answer_message(kNo);
    test::choose_menu("M__DEMO$APPFRAME", "E&xit");
}

void screenshot_message(const std::string &file) {
    check(test::wait_window("M__DEMO$APPFRAME"), "the frame opens");
    check(test::choose_menu("M__DEMO$APPFRAME", kAboutItem), "the About item");
    check(test::wait_window("MESSAGE$BOX"), "the box opens");
    test::settle();
    check(test::screenshot("MESSAGE$BOX", file), "the screenshot is saved");
    test::answer_message(kOk);
    test::wait_closed("MESSAGE$BOX");
    test::settle(); // the frame's menu is usable again once its thread is back in its loop
    check(test::choose_menu("M__DEMO$APPFRAME", "E&xit"), "Exit");
}

int instance_test(const char *self) {
    qputenv("LINKARY_INSTANCE", QByteArray("nxui-demo-test-") + QByteArray::number(QCoreApplication::applicationPid()));
    int activated = 0;
    auto probe = [self] {
        QProcess p;
        p.start(QString::fromLocal8Bit(self), {"--probe"});
        QElapsedTimer t;
        t.start();
        while (p.state() != QProcess::NotRunning && t.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            p.waitForFinished(10);
        }
        return p.exitCode();
    };
    check(probe() == 1, "no running copy: the second start finds none");
    {
        SingleInstance server;
        check(server.listen([&] { ++activated; }), "the first copy listens");
        check(probe() == 0, "the second start finds the running copy");
        check(activated == 1, "the running copy was asked to come to the front");
    }
    check(probe() == 1, "after the first copy ended, nobody answers");
    return g_failures == 0 ? 0 : 1;
}

// end_program from a second thread while both threads have windows open: every window closes,
// the termination routine runs once, and run() gives the code.
int end_test(Program &program) {
    int terminated = 0;
    on_termination([&] { ++terminated; });
    int code = program.run([] {
        start([] {
            Window w(WindowDesc{.label = "END$CHILD", .w = 60, .h = 20});
            while (w.accept())
                if (w.event() == Event::OpenWindow) end_program(3);
        });
        Window w(WindowDesc{.label = "END$MAIN", .w = 60, .h = 20});
        while (w.accept()) {}
    });
    check(code == 3, "run() gives the code end_program was called with");
    check(terminated == 1, "the termination routine ran once");
    check(thread_count() == 0, "every thread was wound up");
    check(test::windows().empty(), "every window closed");
    return g_failures == 0 ? 0 : 1;
}

// A stop answered with "end" ends the process from inside a thread (the runtime core calls exit()):
// the termination routine runs first and nothing crashes on the way out.
int stop_end_test(Program &program) {
    on_termination([] { std::printf("termination routine ran\n"); std::fflush(stdout); });
    return program.run([] {
        start([] {
            check(test::answer_message(kAbort), "the stop's box");
        });
        Window w(WindowDesc{.label = "STOP$MAIN", .w = 60, .h = 20});
        while (w.accept())
            if (w.event() == Event::OpenWindow) nx::stop("Error: (Disk full (5)) adding location");
        std::printf("the program went on after a stop that ended it\n");
    });
}

} // namespace

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--probe") {
        QCoreApplication app(argc, argv);
        return SingleInstance().activate_running() ? 0 : 1;
    }
    Program program(argc, argv);
    if (!program.ok()) return 2;
    if (mode == "--instance-test") return instance_test(argv[0]);
    if (mode == "--end-test") return end_test(program);
    if (mode == "--stop-end-test") return stop_end_test(program);
    set_help_text("Linkary Help", "Linkary keeps a catalogue of Internet locations.");
    int code = program.run([&] {
        if (mode == "--selftest") start(selftest);
        if (mode == "--screenshot" && argc > 2) start([file = std::string(argv[2])] { screenshot(file); });
        if (mode == "--screenshot-message" && argc > 2) start([file = std::string(argv[2])] { screenshot_message(file); });
        main_procedure();
    });
    if (mode == "--selftest" || mode.starts_with("--screenshot")) {
        std::fprintf(stderr, "demo: %d failed checks\n", g_failures);
        return g_failures == 0 ? code : 1;
    }
    return code;
}
