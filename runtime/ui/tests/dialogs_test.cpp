// Message boxes return the code of the button pressed and honour their default; the file dialog
// is answered through the test interface and leaves the current directory alone.
#include "nxui/dialogs.h"
#include "nxrun/runtime.h"
#include "nxui/program.h"
#include "nxui/window.h"
#include "support.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace nx::ui;

namespace {

struct Combination {
    int buttons;
    int default_button;
    int escape;   // what closing the box answers
};

// Every combination the program's messages use, and a few more.
const Combination kCombinations[] = {
    {kOk, kOk, kOk},
    {kYes + kNo, kYes, kNo},
    {kYes + kNo + kCancel, kCancel, kCancel},
    {kYes + kNo + kCancel, kNo, kCancel},
    {kOk + kCancel, kCancel, kCancel},
    {kRetry + kCancel, kRetry, kCancel},
    {kAbort + kIgnore, kAbort, kIgnore},
};

int ask(const Combination &c, const std::function<void()> &answer) {
    int got = -1;
    EndThreads ending;
    start([&] { got = message("Do you want to save the changes to this record?", "Linkary", Icon::Question, c.buttons, c.default_button); });
    EXPECT_TRUE(test::wait_window("MESSAGE$BOX"));
    test::settle();
    answer();
    test::wait_until([] { return thread_count() == 0; });
    return got;
}

} // namespace

TEST(MessageBox, EveryButtonReturnsItsCode) {
    for (const Combination &c : kCombinations)
        for (int code : {kOk, kYes, kNo, kAbort, kRetry, kIgnore, kCancel}) {
            if (!(c.buttons & code)) continue;
            EXPECT_EQ(ask(c, [code] { EXPECT_TRUE(test::answer_message(code)); }), code) << c.buttons << " " << code;
        }
}

TEST(MessageBox, EnterTakesTheDefaultAndEscapeTheCancel) {
    for (const Combination &c : kCombinations) {
        EXPECT_EQ(ask(c, [] { test::key("MESSAGE$BOX", 0, keys::Enter); }), c.default_button) << c.buttons;
        EXPECT_EQ(ask(c, [] { test::close("MESSAGE$BOX"); }), c.escape) << c.buttons;
    }
}

TEST(MessageBox, TextAndOtherThreadsKeepRunning) {
    int ticks = 0;
    int got = 0;
    EndThreads ending;
    start([&] { got = message("Record Changed by Another Station", "Update Operation Error", Icon::Exclamation); });
    start([&] {
        Window w(WindowDesc{.label = "TICKER$WINDOW", .w = 40, .h = 20});
        w.set_timer(1);
        while (w.accept())
            if (w.event() == Event::Timer && ++ticks == 5) w.close();
    });
    ASSERT_TRUE(test::wait_window("MESSAGE$BOX"));
    EXPECT_EQ(test::message_text(), "Record Changed by Another Station");
    EXPECT_TRUE(test::wait_until([&] { return ticks == 5; })) << "the other thread runs while the box waits";
    EXPECT_TRUE(test::answer_message(kOk));
    EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    EXPECT_EQ(got, kOk);
}

// Message boxes are centred on the window that opened them and are never placed off the screen.
TEST(MessageBox, CentredOnTheWindowThatOpenedItAndOnTheScreen) {
    QRect owner, near_owner, wide;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EndThreads ending;
    const std::string long_text(60, 'w');  // one word: a box wider than the frame
    start([&] {
        Window f(WindowDesc{.label = "MB$FRAME", .kind = WindowKind::Frame, .w = 318, .h = 190});
        Window form(WindowDesc{.label = "MB$FORM", .kind = WindowKind::Separate, .x = 150, .y = 100, .w = 120, .h = 60});
        form.accept();
        owner = QRect(form.widget()->mapToGlobal(QPoint(0, 0)), form.widget()->size());
        message("Short.", "Owner");
        form.close();
        message(long_text, "Wide");
        f.close();
    });
    ASSERT_TRUE(test::wait_window("MESSAGE$BOX"));
    test::settle();
    near_owner = test::find("MESSAGE$BOX")->widget()->geometry();
    test::answer_message(kOk);
    ASSERT_TRUE(test::wait_until([] { return test::message_open() && test::message_text().size() > 50; }));
    test::settle();
    wide = test::find("MESSAGE$BOX")->widget()->geometry();
    test::answer_message(kOk);
    EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    EXPECT_LE((near_owner.center() - owner.center()).manhattanLength(), 2) << "centred on the form";
    EXPECT_GT(wide.width(), 480) << "wider than the frame at the screen's edge";
    EXPECT_TRUE(screen.contains(wide)) << wide.x() << "," << wide.y() << " " << wide.width() << "x" << wide.height();
}

// A text far wider than the screen is wrapped: the box lies inside the screen and shows it whole,
// a sentence of many words as well as one long file name that has no place to break.
TEST(MessageBox, ALongTextIsWrappedToTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::string sentence;
    while (sentence.size() < 600) sentence += "The catalogue could not be written to the folder chosen. ";
    const std::string path = "/home/user/" + std::string(300, 'd') + "/sites.htm";
    for (const std::string &text : {sentence, path + " exists.  Do you want to replace it?"}) {
        QRect box;
        std::vector<std::string> cut;
        {
            EndThreads ending;
            start([&] { message(text, "Replace File", Icon::Question, kYes | kNo, kNo); });
            ASSERT_TRUE(test::wait_window("MESSAGE$BOX"));
            test::settle();
            QWidget *w = test::find("MESSAGE$BOX")->widget();
            box = w->frameGeometry();
            cut = test::cut_texts("MESSAGE$BOX");
            // The box's content fits the box (a word that cannot break would push out its end).
            const QWidget *content = w->findChild<QMessageBox *>();
            ASSERT_NE(content, nullptr);
            EXPECT_LE(content->layout()->totalMinimumSize().width(), content->width());
            EXPECT_LE(content->width(), w->width());
            EXPECT_EQ(test::message_text(), text);
            test::answer_message(kNo);
            EXPECT_TRUE(test::wait_until([] { return thread_count() == 0; }));
        }
        EXPECT_TRUE(screen.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
                                          << " on " << screen.width() << "x" << screen.height();
        EXPECT_EQ(cut, std::vector<std::string>{});
    }
}

TEST(FileDialog, AnsweredThroughTheTestInterface) {
    QTemporaryDir dir;
    QString file = QDir(dir.path()).filePath("links.htm");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<a href=\"http://a.example/\">a</a>\n");
    f.close();
    QString before = QDir::currentPath();
    for (bool cancel : {false, true}) {
        std::optional<std::string> got;
        bool returned = false;
        EndThreads ending;
        start([&] {
            got = open_file("Select File", "All Files|*.*|HTML Files (*.htm)|*.htm|Text Files (*.txt)|*.txt", dir.path().toStdString());
            returned = true;
        });
        ASSERT_TRUE(test::wait_until([] { return test::file_dialog_open(); }));
        test::settle();
        ASSERT_TRUE(test::answer_file_dialog(cancel ? "" : file.toStdString()));
        ASSERT_TRUE(test::wait_until([&] { return returned; }));
        if (cancel) EXPECT_FALSE(got.has_value());
        else EXPECT_EQ(got.value_or(""), file.toStdString());
    }
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST(PrintSetup, ChoiceIsKeptAndCancelKeepsIt) {
    set_chosen_printer("");
    bool answered = true;
    EndThreads ending;
    start([&] { answered = print_setup(); });
    ASSERT_TRUE(test::wait_window("PRINTSETUP$WINDOW"));
    test::settle();
    test::press("PRINTSETUP$WINDOW", 3); // Cancel
    ASSERT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(chosen_printer(), "");
}

TEST(ScreenHooks, StopWithAMessageCanGoOn) {
    bool went_on = false;
    EndThreads ending;
    start([&] {
        nx::stop("Error: (Disk full (5)) adding location");
        went_on = true;
    });
    ASSERT_TRUE(test::wait_window("MESSAGE$BOX"));
    EXPECT_EQ(test::message_text(), "Error: (Disk full (5)) adding location");
    EXPECT_TRUE(test::answer_message(kIgnore));
    EXPECT_TRUE(test::wait_until([&] { return went_on; }));
}
