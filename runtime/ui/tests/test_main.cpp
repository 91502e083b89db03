#include "nxui/program.h"
#include "support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and report files of the tests stay in a directory of their own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
    QDir::setCurrent(home.path());
    ::testing::InitGoogleTest(&argc, argv);
    nx::ui::Program program(argc, argv);
    if (!program.ok()) return 1;
    return RUN_ALL_TESTS();
}
