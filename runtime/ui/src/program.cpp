// The program: its Qt application, its first thread, its end.
#include "nxui/program.h"

#include "nxui/dialogs.h"
#include "nxrun/runtime.h"
#include "scheduler.h"
#include "window_impl.h"

#include <QApplication>
#include <QDir>
#include <QStyle>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace nx::ui {

using detail::Scheduler;

namespace {

std::string g_startup;
bool g_running = false;

std::vector<std::function<void()>> &terminations() {
    static std::vector<std::function<void()>> list;
    return list;
}

void run_terminations() {
    auto list = std::move(terminations());
    terminations().clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
}

bool has_screen() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace

Program::Program(int &argc, char **argv) {
    g_startup = QDir::currentPath().toStdString();
    if (!QApplication::instance()) {
        if (!has_screen()) {
            std::fprintf(stderr, "linkary: no display to show windows on (set DISPLAY or QT_QPA_PLATFORM)\n");
            return;
        }
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    if (QApplication::windowIcon().isNull()) // the program's icon until the program sets its own
        QApplication::setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
    // The core ends the process itself after these hooks; the termination routines run first.
    nx::screen().stop = [](std::string_view text) {
        bool go_on = stop_message(text);
        if (!go_on) run_terminations();
        return go_on;
    };
    nx::screen().halt = [](std::string_view text) {
        halt_message(text);
        run_terminations();
    };
    ok_ = true;
}

Program::~Program() {
    Scheduler::get().cancel_all();
    nx::screen().stop = nullptr;
    nx::screen().halt = nullptr;
    app_.reset();
}

int Program::run(std::function<void()> body) {
    if (!ok_) return 0;
    Scheduler &s = Scheduler::get();
    s.quit_requested = false;
    s.exit_code = 0;
    g_running = true;
    start([body = std::move(body)] {
        // However the body ends (returns, is wound up, throws), the dispatch round that ends here
        // quits the loop.
        struct Quit {
            ~Quit() { Scheduler::get().quit_requested = true; }
        } quit;
        body();
    });
    int code = QApplication::exec();
    s.cancel_all();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    run_terminations();
    g_running = false;
    return s.quit_requested ? s.exit_code : code;
}

void on_termination(std::function<void()> routine) { terminations().push_back(std::move(routine)); }

void end_program(int code) {
    Scheduler &s = Scheduler::get();
    s.exit_code = code;
    s.quit_requested = true;
    if (g_running && s.current()) {
        s.cancel_all();             // every other thread is wound up at the next rounds
        throw detail::ThreadCancel{}; // and so is this one, closing its windows on the way
    }
    run_terminations();
    std::fflush(nullptr);
    std::exit(code);
}

const std::string &startup_directory() { return g_startup; }

void start(std::function<void()> procedure, size_t stack_bytes) {
    Scheduler::get().start(std::move(procedure), stack_bytes);
}

bool on_thread() { return Scheduler::get().current() != nullptr; }
size_t thread_count() { return Scheduler::get().live(); }

// Screen hooks run inside whatever called the core (a driver, too): their waits never unwind.
bool stop_message(std::string_view text) {
    detail::Thread *t = Scheduler::get().current();
    if (t) ++t->no_cancel;
    int answer = message(text, "Stop", Icon::Hand, kAbort + kIgnore, kAbort);
    if (t) --t->no_cancel;
    return answer == kIgnore;
}

void halt_message(std::string_view text) {
    detail::Thread *t = Scheduler::get().current();
    if (t) ++t->no_cancel;
    message(text, "Halt", Icon::Hand, kOk, kOk);
    if (t) --t->no_cancel;
}

} // namespace nx::ui
