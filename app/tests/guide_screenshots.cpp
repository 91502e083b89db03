// The pictures of the user's guide (docs/USER_GUIDE.md), taken from the real program as a user
// would work it through the runtime's test interface: a first start in an empty folder, the
// categories, a link typed into the form, the three imports on the example files, the four
// orders, the export and its page, a report and its first page, a long import on its way.
// Every window is left at the size and place a new user gets, and is pictured as the screen shows
// it, with the window manager's title bar (tools/screenshots runs a window manager on the virtual
// screen). Not a test. Run under xvfb-run (tools/screenshots does):
//   linkary_guide_screenshots <folder for the PNG files>
// The catalogue is made in a temporary folder beside copies of the example files (docs/examples and
// the shared bookmark exports); nothing outside it and the output folder is touched.
#include "browse.h"
#include "browser_fixtures.h"
#include "category_form.h"
#include "check_locations.h"
#include "dictionary.h"
#include "driver_binding.h"
#include "export.h"
#include "export_bookmarks.h"
#include "import_browser.h"
#include "find_locations.h"
#include "location_form.h"
#include "main_frame.h"
#include "progress.h"
#include "loopback_server.h"

#include "nxrun/files.h"
#include "nxui/automation.h"
#include "nxui/dialogs.h"
#include "nxui/keys.h"
#include "nxui/program.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace linkary;
namespace t = nx::ui::test;

namespace {

constexpr const char *kCategories = "BROWSECATBYCATEGORY$BROWSEWINDOW";
constexpr const char *kPicker = "SELECTCATEGORY$BROWSEWINDOW";
constexpr const char *kByLocation = "BROWSEURLBYLOCATION$BROWSEWINDOW";
constexpr const char *kMessage = "MESSAGE$BOX";

struct Order {
    const char *menu;
    const char *label;
    const char *picture;
    t::Scroll from = t::Scroll::Top;  // where the picture looks (the rated links are at the end)
};
const Order kOrders[] = {
    {"Browse by URL &Location (Ctrl+L)", kByLocation, "guide-order-location.png"},
    {"Browse by &Category (Ctrl+C)", "BROWSEURLBYCATEGORY$BROWSEWINDOW", "guide-order-category.png"},
    {"Browse by &Rating", "BROWSEURLBYRATING$BROWSEWINDOW", "guide-order-rating.png", t::Scroll::Bottom},
    {"Browse by &Keyword", "BROWSEURLBYKEYWORD$BROWSEWINDOW", "guide-order-keyword.png"},
};

struct Import {
    const char *menu;
    const char *label;
    std::string file;
    const char *category;  // picked in SELECTCATEGORY; null: the import asks for none
};

// A box or dialog wider than the frame it is centred on would start left of the screen; it is
// shown where a person sees it, on the screen.
void keep_on_screen(const char *label) {
    nx::ui::Window *win = t::find(label);
    if (!win || !win->widget())
        return;
    QWidget *w = win->widget()->window();
    const QRect screen = w->screen()->availableGeometry();
    const QRect f = w->frameGeometry();
    const QPoint to(std::clamp(f.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - f.width())),
                    std::clamp(f.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - f.height())));
    if (to != f.topLeft()) {
        w->move(to);
        t::settle();
    }
}

class Guide {
public:
    explicit Guide(std::string out) : out_(std::move(out)) {}

    int failures() const { return failures_; }

    void shot(const char *label, const char *name) {
        t::settle();
        shot_now(label, name);
    }
    // Without waiting for the program to settle: a window at work (an import) is taken as it is.
    void shot_now(const char *label, const char *name) {
        keep_on_screen(label);
        if (!t::screenshot_framed(label, out_ + "/" + name))
            fail("no picture of ", label);
    }
    void fail(const char *what, const std::string &which) {
        std::fprintf(stderr, "guide: %s%s\n", what, which.c_str());
        ++failures_;
    }
    const std::string &out() const { return out_; }

private:
    std::string out_;
    int failures_ = 0;
};

bool open_window(const char *menu, const char *label) {
    t::choose_menu(kFrameLabel, menu);
    if (!t::wait_window(label))
        return false;
    t::settle();
    return true;
}

void close_window(const char *label) {
    t::press(label, kBrowseClose);
    t::wait_closed(label);
    t::settle();
}

// Highlights the row of the list whose first column starts with `text`, paging down from the top
// until it is on the page.
bool click_row_starting(const char *label, const std::string &text) {
    t::scroll(label, kBrowseList, t::Scroll::Top);
    t::settle();
    for (int page = 0; page < 50; ++page) {
        const std::vector<std::string> rows = t::rows(label, kBrowseList);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].starts_with(text)) {
                t::click_row(label, kBrowseList, static_cast<int>(i + 1));
                t::settle();
                return true;
            }
        t::scroll(label, kBrowseList, t::Scroll::PageDown);
        t::settle();
    }
    return false;
}

// IMPORTHTML's question whether the bookmark folders shall be the categories.
void answer_folders(int button) {
    if (t::wait_until([] { return t::message_open() && !t::message_text().empty(); }))
        t::answer_message(button);
    t::settle();
}

void pick_category(const std::string &category) {
    if (!t::wait_window(kPicker))
        return;
    t::settle();
    click_row_starting(kPicker, category);
    t::press(kPicker, kBrowseSelect);
    t::wait_closed(kPicker);
    t::settle();
}

void add_categories(Guide &g) {
    if (!open_window("&Setup Categories", kCategories))
        return g.fail("no window ", kCategories);
    const char *names[] = {"Bookmarks", "Books", "Maps", "Reference", "Software"};
    for (const char *name : names) {
        t::press(kCategories, kBrowseInsert);
        if (!t::wait_window(kCategoryFormLabel))
            return g.fail("no window ", kCategoryFormLabel);
        t::settle();
        t::set_text(kCategoryFormLabel, kCatFormName, name);
        if (std::string(name) == "Software")
            g.shot(kCategoryFormLabel, "guide-category-form.png");
        t::press(kCategoryFormLabel, kCatFormOk);
        t::wait_closed(kCategoryFormLabel);
        t::settle();
    }
    g.shot(kCategories, "guide-categories.png");
    close_window(kCategories);
}

void add_link(Guide &g) {
    if (!open_window("Browse by URL &Location (Ctrl+L)", kByLocation))
        return g.fail("no window ", kByLocation);
    t::press(kByLocation, kBrowseInsert);
    if (!t::wait_window(kLocationFormLabel))
        return g.fail("no window ", kLocationFormLabel);
    t::settle();
    t::set_text(kLocationFormLabel, kFormLocation, "http://www.catb.org/jargon/");
    t::set_text(kLocationFormLabel, kFormDescription, "The Jargon File");
    t::set_text(kLocationFormLabel, kFormRating, "8");
    t::set_text(kLocationFormLabel, kFormKeyword, "http");
    t::set_text(kLocationFormLabel, kFormSiteInfo, "A lexicon of hacker slang, kept since 1975.");
    t::press(kLocationFormLabel, kFormPickCategory);
    if (t::wait_window(kPicker)) {
        t::settle();
        click_row_starting(kPicker, "Reference");
        g.shot(kPicker, "guide-picker.png");
        t::press(kPicker, kBrowseSelect);
        t::wait_closed(kPicker);
    }
    t::settle();
    // The form is where the user goes on working once the picker has closed: in front.
    if (auto *form = qobject_cast<QMdiSubWindow *>(t::find(kLocationFormLabel)->widget()))
        form->mdiArea()->setActiveSubWindow(form);
    g.shot(kFrameLabel, "guide-add-link.png");
    t::press(kLocationFormLabel, kFormOk);
    t::wait_closed(kLocationFormLabel);
    t::settle();
    close_window(kByLocation);
}

void run_import(Guide &g, const Import &imp, const char *dialog_picture) {
    t::choose_menu(kFrameLabel, imp.menu);
    if (!t::wait_until([] { return t::file_dialog_open(); }))
        return g.fail("no file dialog for ", imp.label);
    if (dialog_picture)
        g.shot("FILE$DIALOG", dialog_picture);
    t::answer_file_dialog(imp.file);
    if (std::string_view(imp.label).starts_with("IMPORTHTML"))
        answer_folders(nx::ui::kNo);
    if (imp.category)
        pick_category(imp.category);
    t::wait_window(imp.label, 3000);
    t::wait_closed(imp.label, 60000);
    // Every import ends with its summary; anything else is a failure the pictures would not show.
    t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 10000);
    if (nx::ui::Window *box = t::find("MESSAGE$BOX"); !box || !box->caption().starts_with("Import Completed"))
        g.fail("no summary after ", imp.label + (": " + t::message_text()));
    t::answer_message(nx::ui::kOk);
    t::settle();
    if (t::message_open())
        g.fail("a message after ", imp.label + (": " + t::message_text()));
}

// Ratings given in the form after the imports (which add every record with rating 0).
void rate_links(Guide &g) {
    const std::pair<const char *, const char *> ratings[] = {
        {"http://www.gutenberg.org/", "9"}, {"https://www.openstreetmap.org/", "7"},
        {"https://www.wikipedia.org/", "8"}, {"https://archive.org/", "6"}};
    if (!open_window("Browse by URL &Location (Ctrl+L)", kByLocation))
        return g.fail("no window ", kByLocation);
    for (const auto &[location, rating] : ratings) {
        if (!click_row_starting(kByLocation, location)) {
            g.fail("no row for ", location);
            continue;
        }
        t::press(kByLocation, kBrowseChange);
        if (!t::wait_window(kLocationFormLabel)) {
            g.fail("no form for ", location);
            continue;
        }
        t::settle();
        t::set_text(kLocationFormLabel, kFormRating, rating);
        t::press(kLocationFormLabel, kFormOk);
        t::wait_closed(kLocationFormLabel);
        t::settle();
    }
    close_window(kByLocation);
}

void show_orders(Guide &g) {
    for (const Order &o : kOrders) {
        if (!open_window(o.menu, o.label)) {
            g.fail("no window ", o.label);
            continue;
        }
        t::scroll(o.label, kBrowseList, o.from);
        t::settle();
        g.shot(kFrameLabel, o.picture);
        close_window(o.label);
    }
}

// Check Locations on a category of old links whose server is a small one of this program on the
// loopback address (the check is started from the browse by category with that category
// highlighted, so nothing beyond this computer is asked).
void check_links(Guide &g) {
    testing::LoopbackServer server;
    if (!server.ok())
        return g.fail("no loopback server for ", "Check Locations");
    nx::Table links(LINKARY);
    for (const auto &[path, description] : std::vector<std::pair<std::string, std::string>>{
             {"/gone/news-1998.html", "Old news page"}, {"/moved", "Project home (moved)"},
             {"/broken", "Forum"}, {"/ok/cafés", "Café list"}, {"/nohead", "Photo gallery"}}) {
        store(LinkRecord{.location = server.url(path), .description = description, .category = "Old Links",
                         .keyword = "http"},
              LinkaryRecord, siteinfo_buffer());
        links.add();
    }
    const char *by_category = kOrders[1].label;
    if (!open_window(kOrders[1].menu, by_category))
        return g.fail("no window ", by_category);
    t::type(by_category, kBrowseList, "O");  // the page starts at the first category from "O" on
    t::settle();
    nx::ui::Window *browse = t::find(by_category);
    const std::vector<std::string> rows = t::rows(by_category, kBrowseList);
    const int row = browse ? browse->current_row(kBrowseList) : 0;
    if (row < 1 || size_t(row) > rows.size() || !rows[size_t(row) - 1].starts_with("Old Links|"))
        return g.fail("no row of ", "Old Links");
    t::choose_menu(kFrameLabel, "C&heck Locations...");
    if (!t::wait_window(kCheckResultsLabel, 30000))
        return g.fail("no window ", kCheckResultsLabel);
    t::settle();
    g.shot(kFrameLabel, "guide-check-results.png");
    t::press(kCheckResultsLabel, kCheckClose);
    t::wait_closed(kCheckResultsLabel);
    close_window(by_category);
}

// The page the export made, as a browser shows it (Qt's rich text is enough for its plain markup).
void picture_of_page(Guide &g, const QString &page) {
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly))
        return g.fail("no exported page at ", page.toStdString());
    QTextBrowser view;
    view.setHtml(QString::fromUtf8(f.readAll()));
    view.resize(760, 620);
    if (!view.grab().save(QString::fromStdString(g.out() + "/guide-export-page.png")))
        g.fail("no picture of ", "the exported page");
}

void export_page(Guide &g, const QString &page) {
    if (!open_window("&Export", kExportLabel))
        return g.fail("no window ", kExportLabel);
    t::set_text(kExportLabel, kExportFile, "sites.htm");  // in the catalogue's folder, as a user would name it
    g.shot(kExportLabel, "guide-export.png");
    t::press(kExportLabel, kExportOk);
    t::wait_closed(kExportLabel, 30000);
    t::wait_closed(kExportProgressLabel, 30000);
    t::settle();
    picture_of_page(g, page);
}

// A report becomes a PDF file in the catalogue's folder when no printer is chosen; its first page
// is turned into a picture with pdftoppm when that is installed.
void print_report(Guide &g) {
    t::choose_menu(kFrameLabel, "Report by &Category");
    if (!t::wait_until([] { return t::message_text().starts_with("The report was written to "); }, 30000))
        return g.fail("no report ", "by category");
    g.shot(kMessage, "guide-report-saved.png");
    const std::string text = t::message_text();
    std::string pdf = text.substr(std::string("The report was written to ").size());
    while (!pdf.empty() && (pdf.back() == '.' || pdf.back() == ' '))
        pdf.pop_back();
    t::answer_message(nx::ui::kOk);
    t::settle();
    const QString base = QString::fromStdString(g.out() + "/guide-report-page");
    const int code = QProcess::execute("pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile",
                                                    QString::fromStdString(pdf), base});
    if (code != 0)
        g.fail("pdftoppm could not make a picture of ", pdf);
}

// The long import: the progress window is shot on its way, then the import is cancelled (what it
// added so far stays).
void long_import(Guide &g, const std::string &file) {
    const char *label = "IMPORTHTML$PROGRESSWINDOW";
    t::choose_menu(kFrameLabel, "from &HTML Document (Ctrl+H)");
    if (!t::wait_until([] { return t::file_dialog_open(); }))
        return g.fail("no file dialog for ", label);
    t::answer_file_dialog(file);
    answer_folders(nx::ui::kNo);
    pick_category("Bookmarks");
    if (!t::wait_window(label))
        return g.fail("no window ", label);
    const bool moving = t::wait_until(
        [label] {
            const std::string now = t::text(label, kProgressPercent);
            return !t::is_open(label) || (now.ends_with("% Completed") && std::atof(now.c_str()) >= 12);
        },
        60000);
    if (!moving || !t::is_open(label))
        return g.fail("the long import ended before its picture: ", file);
    g.shot_now(label, "guide-import-progress.png");
    t::press(label, kProgressCancel);
    t::wait_closed(label, 10000);
    // The summary of what the import added before Cancel.
    if (t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 10000)) {
        g.shot("MESSAGE$BOX", "guide-import-summary.png");
        t::answer_message(nx::ui::kOk);
    }
    t::settle();
}

// The browsers both ways: a Firefox profile imported with its folders, the catalogue exported as a
// bookmark file, and that file's folders offered as categories by the HTML import.
void browsers(Guide &g, const std::string &folder) {
    if (!open_window("from &Browser Profile...", kProfileWindowLabel.data()))
        return g.fail("no window ", std::string(kProfileWindowLabel));
    g.shot(kProfileWindowLabel.data(), "guide-browser-profiles.png");
    t::press(kProfileWindowLabel.data(), kProfileImport);
    pick_category("Bookmarks");
    if (!t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 30000))
        return g.fail("no summary after ", std::string(kBrowserProgressLabel));
    g.shot("MESSAGE$BOX", "guide-browser-summary.png");
    t::answer_message(nx::ui::kOk);
    t::settle();

    t::choose_menu(kFrameLabel, "Export &Bookmarks File...");
    if (!t::wait_until([] { return t::file_dialog_open(); }))
        return g.fail("no file dialog for ", std::string(kBookmarksProgressLabel));
    g.shot("FILE$DIALOG", "guide-export-bookmarks.png");
    const std::string file = folder + "/linkary-bookmarks.html";  // the name proposed
    t::answer_file_dialog(file);
    t::wait_window(kBookmarksProgressLabel, 3000);
    t::wait_closed(kBookmarksProgressLabel, 60000);
    t::settle();

    t::choose_menu(kFrameLabel, "from &HTML Document (Ctrl+H)");
    if (!t::wait_until([] { return t::file_dialog_open(); }))
        return g.fail("no file dialog for ", "IMPORTHTML");
    t::answer_file_dialog(file);
    if (!t::wait_until([] { return t::message_open() && !t::message_text().empty(); }))
        return g.fail("no question about the folders", "");
    g.shot("MESSAGE$BOX", "guide-bookmark-folders.png");
    t::answer_message(nx::ui::kYes);
    pick_category("Bookmarks");
    t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 30000);
    t::answer_message(nx::ui::kOk);  // everything was there already
    t::settle();
}

// A menu of the frame pulled down with one item highlighted, as the user sees it before choosing.
void pull_down(const char *menu, const char *item) {
    auto *frame = qobject_cast<QMainWindow *>(t::find(kFrameLabel)->widget());
    for (QAction *a : frame->menuBar()->actions())
        if (a->text() == menu && a->menu()) {
            frame->menuBar()->setActiveAction(a);
            for (QAction *i : a->menu()->actions())
                if (i->text() == item)
                    a->menu()->setActiveAction(i);
        }
    t::wait_until([] { return false; }, 700);  // let the menu and its status message draw
}

void close_menus() {
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    t::settle();
}

// Finding links, a found row's menu (Open, Copy Location, Change, Delete), Edit > Copy on a
// browse row, and Undo Delete after a delete in the found list.
void find_and_row_actions(Guide &g) {
    if (!open_window("&Find Locations...", kFindLabel))
        return g.fail("no window ", kFindLabel);
    t::type(kFindLabel, kFindText, "espana");
    if (!t::wait_until([] { return t::rows(kFindLabel, kFindList).size() > 2; }, 10000))
        return g.fail("nothing found for ", "espana");
    t::click_row(kFindLabel, kFindList, 2);
    g.shot(kFrameLabel, "guide-find.png");
    t::choose_row_menu(kFindLabel, kFindList, 3, "");  // left open for the picture
    t::wait_until([] { return false; }, 500);
    g.shot(kFrameLabel, "guide-row-menu.png");
    close_menus();
    t::key(kFindLabel, kFindList, nx::ui::keys::Delete);
    t::settle();
    pull_down("&Edit", "&Undo Delete");
    g.shot(kFrameLabel, "guide-undo-delete.png");
    close_menus();
    t::choose_menu(kFrameLabel, "&Undo Delete");
    t::settle();
    t::press(kFindLabel, kFindClose);
    t::wait_closed(kFindLabel);
    if (!open_window("Browse by URL &Location (Ctrl+L)", kByLocation))
        return g.fail("no window ", kByLocation);
    t::click_row(kByLocation, kBrowseList, 3);
    t::settle();
    pull_down("&Edit", "&Copy");
    g.shot(kFrameLabel, "guide-edit-copy.png");
    close_menus();
    close_window(kByLocation);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder for the pictures>\n", argv[0]);
        return 2;
    }
    const std::string out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString();
    const std::string bookmarks = std::getenv("LINKARY_BOOKMARKS") ? std::getenv("LINKARY_BOOKMARKS")
                                                                      : LINKARY_BOOKMARKS_DIR;
    const std::string examples = LINKARY_EXAMPLES_DIR;
    QTemporaryDir home(QDir::temp().filePath("linkary-guide-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
    qputenv("XDG_STATE_HOME", QDir(home.path()).filePath("state").toUtf8());
    qputenv("LINKARY_INSTANCE", "linkary-guide-screenshots");
    // The browser profiles the guide imports from, in a home folder of its own.
    const std::string fake_home = QDir(home.path()).filePath("home").toStdString();
    testing::write_fake_home(fake_home);
    qputenv("HOME", QByteArray::fromStdString(fake_home));
    // The catalogue's folder, as the pictures show it (the report and the file dialog name it).
    const QString folder = QDir(home.path()).filePath("links");
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    const QString page = QDir(folder).filePath("sites.htm");
    for (const std::string &from : {examples + "/sites.csv", examples + "/reading-notes.txt",
                                    bookmarks + "/firefox_nested.htm", bookmarks + "/chrome-export-es.html"}) {
        const QString source = QString::fromStdString(from);
        if (!QFile::copy(source, QDir(folder).filePath(QFileInfo(source).fileName()))) {
            std::fprintf(stderr, "guide: cannot copy %s\n", from.c_str());
            return 1;
        }
    }

    int qt_argc = 1;
    nx::ui::Program program(qt_argc, argv);
    std::string why;
    if (!program.ok() || !bind_tables(why)) {
        std::fprintf(stderr, "guide: the program cannot start: %s\n", why.c_str());
        return 1;
    }
    Guide g(out);
    const Import imports[] = {
        {"from &ASCII (Comma Delimited) file", "IMPORTASCII$PROGRESSWINDOW", "sites.csv", "Books"},
        {"from &HTML Document (Ctrl+H)", "IMPORTHTML$PROGRESSWINDOW", "firefox_nested.htm", "Software"},
        {"from &Other text files", "IMPORTOTHER$PROGRESSWINDOW", "reading-notes.txt", nullptr},
    };
    program.run([&] {
        nx::ui::start([&] {
            t::wait_window(kFrameLabel);
            g.shot(kFrameLabel, "guide-first-start.png");
            add_categories(g);
            add_link(g);
            run_import(g, imports[0], nullptr);
            run_import(g, imports[1], "guide-import-file.png");
            run_import(g, imports[2], nullptr);
            rate_links(g);
            show_orders(g);
            export_page(g, page);
            print_report(g);
            browsers(g, folder.toStdString());
            long_import(g, "chrome-export-es.html");
            find_and_row_actions(g);
            check_links(g);  // last: its records are in none of the other pictures
            t::choose_menu(kFrameLabel, "E&xit");
        });
        main_procedure();
    });
    return g.failures() == 0 ? 0 : 1;
}
