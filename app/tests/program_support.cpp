/*
 * Sets up the one Program object that the UI tests of a run share, and gives each test a clean
 * state around it. main prepares the environment first, then builds the program, publishes it
 * through g_program and binds the tables; only then do the tests run, as run_program relies on
 * that pointer.
 */
#include "program_support.h"

#include "driver_binding.h"
#include "table_use.h"

#include "nxrun/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace linkary::testing {
namespace {
nx::ui::Program *g_program = nullptr;
}

nx::ui::Program &program() { return *g_program; }

int run_program(const std::function<void()> &body, const std::function<void()> &driver) {
    // The driver is started from inside the running program, ahead of the body, so it is already
    // there when the body shows its first box. An empty driver is allowed and starts nothing.
    return g_program->run([&] {
        if (driver)
            nx::ui::start(driver);
        body();
    });
}

void reset_program_state() {
    close_tables_in_use();
    for (TableDescriptor *t : {&LINKARY, &CATEGORIES, &TEXTFILE})  // also those a test opened itself
        nx::Table(*t).close();
    PendingRequest = LastResponse = 0;
    put_text(TextFileName, "");
    put_text(StartupDirectory, "");
}

FreshFolder::FreshFolder() : previous_(QDir::currentPath()) {
    reset_program_state();
    QDir::setCurrent(dir_.path());
}

FreshFolder::~FreshFolder() {
    // Tables are closed and the current directory is left before the member dir_ is destroyed,
    // which deletes the folder.
    reset_program_state();
    QDir::setCurrent(previous_);
}

std::string FreshFolder::path(const std::string &name) const {
    return name.empty() ? dir_.path().toStdString() : QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
}

bool FreshFolder::exists(const std::string &name) const { return QFileInfo::exists(QString::fromStdString(path(name))); }

} // namespace linkary::testing

int main(int argc, char **argv) {
    // A platform chosen by the caller wins, for instance to watch the windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, the transaction control file and report files of the tests stay in a folder of
    // their own; so does the single-instance name.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
    qputenv("XDG_STATE_HOME", QDir(home.path()).filePath("state").toUtf8());
    qputenv("LINKARY_INSTANCE", ("linkary-test-" + QString::number(QCoreApplication::applicationPid())).toUtf8());
    QDir::setCurrent(home.path());
    ::testing::InitGoogleTest(&argc, argv);
    nx::ui::Program program(argc, argv);
    if (!program.ok())
        return 1;
    linkary::testing::g_program = &program;
    std::string why;
    if (!linkary::bind_tables(why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
