// The program as a process: one copy per user (a second start hands over to the running copy and
// ends with 0 without touching a file), a first start in an empty folder, a runtime that cannot
// start, and the settings the start-up reads.
#include "dictionary.h"
#include "main_frame.h"
#include "message_driver.h"
#include "program_support.h"
#include "settings.h"
#include "start_up.h"

#include "nxrun/runtime.h"
#include "nxui/automation.h"
#include "nxui/dialogs.h"
#include "nxui/single_instance.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::FreshFolder;

QString linkary_program() { return QCoreApplication::applicationDirPath() + "/linkary"; }

QProcessEnvironment environment(const QString &instance) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LINKARY_INSTANCE", instance);
    return env;
}

// Runs events while the process runs (a copy in this process may have to answer it).
int finish(QProcess &p, int timeout_ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (p.state() != QProcess::NotRunning && timer.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(10);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString unique_instance(const char *what) {
    return QString("linkary-test-%1-%2").arg(what).arg(QCoreApplication::applicationPid());
}

bool empty_folder(const std::string &path) {
    return QDir(QString::fromStdString(path)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
}

TEST(StartUp, ASecondStartAsksTheRunningCopyToComeToTheFrontAndEndsWithZero) {
    FreshFolder folder;
    const QString instance = unique_instance("second");
    int activated = 0;
    qputenv("LINKARY_INSTANCE", instance.toUtf8());
    nx::ui::SingleInstance running;
    ASSERT_TRUE(running.listen([&] { ++activated; }));

    QProcess second;
    second.setProcessEnvironment(environment(instance));
    second.setWorkingDirectory(QString::fromStdString(folder.path()));
    second.start(linkary_program(), {});
    EXPECT_EQ(finish(second), 0);
    EXPECT_EQ(activated, 1);
    EXPECT_TRUE(empty_folder(folder.path()));  // the second copy opens no table
}

TEST(StartUp, AFirstStartInAnEmptyFolderCreatesBothTablesAndALaterStartHandsOver) {
    FreshFolder first_folder, second_folder;
    const QString instance = unique_instance("two");
    QProcess first;
    first.setProcessEnvironment(environment(instance));
    first.setWorkingDirectory(QString::fromStdString(first_folder.path()));
    first.start(linkary_program(), {});
    ASSERT_TRUE(first.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    while (!(first_folder.exists("LINKARY.VRX") && first_folder.exists("CATEGORIES.VRX")) && timer.elapsed() < 20000 &&
           first.state() == QProcess::Running)
        first.waitForFinished(20);
    EXPECT_TRUE(first_folder.exists("CATEGORIES.VRX"));
    EXPECT_TRUE(first_folder.exists("LINKARY.VRX"));

    QProcess second;
    second.setProcessEnvironment(environment(instance));
    second.setWorkingDirectory(QString::fromStdString(second_folder.path()));
    second.start(linkary_program(), {});
    EXPECT_EQ(finish(second), 0);
    EXPECT_TRUE(empty_folder(second_folder.path()));
    EXPECT_EQ(first.state(), QProcess::Running);  // the first copy goes on
    first.kill();
    first.waitForFinished();
}

TEST(StartUp, ARuntimeThatCannotStartSaysWhyAndEndsWithANonZeroCode) {
    FreshFolder folder;
    QProcess p;
    QProcessEnvironment env = environment(unique_instance("nodisplay"));
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(folder.path()));
    p.start(linkary_program(), {});
    EXPECT_EQ(finish(p), kStartFailureExitCode);
    EXPECT_NE(p.readAllStandardError().indexOf("linkary:"), -1);
    EXPECT_TRUE(empty_folder(folder.path()));
}

TEST(StartUp, AMissingDriverLibraryIsABrokenInstallation) {
    FreshFolder folder;
    // The program and its runtime, without the drivers beside them.
    const QString bin = QString::fromStdString(folder.path("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const char *file : {"linkary", "libnxrun.so", "libnxrunui.so"})
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/" + file, bin + "/" + file)) << file;
    QProcess p;
    QProcessEnvironment env = environment(unique_instance("nodriver"));
    env.remove("NXRUN_DRIVER_PATH");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(folder.path()));
    p.start(bin + "/linkary", {});
    EXPECT_EQ(finish(p, 10000), kStartFailureExitCode);
    EXPECT_NE(p.readAllStandardError().indexOf("VORLEX"), -1);
    EXPECT_FALSE(folder.exists("LINKARY.VRX"));
}

// ---- the single-instance socket ----------------------------------------------------------------
// An environment variable set (or removed, for a null value) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

mode_t mode_of(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The socket lives in the user's private runtime folder, where no other local user can take its
// name, and only the user can open it: $XDG_RUNTIME_DIR when it is private, else a folder of the
// user's own, made with mode 0700.
TEST(StartUp, TheInstanceSocketIsInTheUsersPrivateFolderAndOnlyTheUserCanOpenIt) {
    struct Case {
        const char *what;
        mode_t runtime_dir_mode;  // 0: no XDG_RUNTIME_DIR
        bool socket_in_runtime_dir;
    };
    const Case cases[] = {{"private runtime folder", 0700, true},
                          {"no runtime folder", 0, false},
                          {"runtime folder others can enter", 0755, false}};
    const std::string own = "linkary-" + std::to_string(getuid());
    for (const Case &c : cases) {
        FreshFolder tmp;
        const std::string runtime = tmp.path("run");
        ASSERT_EQ(mkdir(runtime.c_str(), c.runtime_dir_mode ? c.runtime_dir_mode : 0700), 0);
        chmod(runtime.c_str(), c.runtime_dir_mode ? c.runtime_dir_mode : 0700);
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime_dir_mode ? runtime.c_str() : nullptr);
        ScopedEnv temp("TMPDIR", tmp.path().c_str());
        ScopedEnv name("LINKARY_INSTANCE", unique_instance("private").toUtf8().constData());
        nx::ui::SingleInstance running;
        ASSERT_TRUE(running.listen()) << c.what << ": " << running.failure();
        const std::string folder = c.socket_in_runtime_dir ? runtime : tmp.path(own);
        const std::string socket = folder + "/" + nx::ui::SingleInstance::name();
        EXPECT_EQ(nx::ui::SingleInstance::socket_path(), socket) << c.what;
        EXPECT_TRUE(S_ISSOCK(mode_of(socket))) << c.what;
        EXPECT_EQ(mode_of(socket) & 077, 0u) << c.what << ": the socket is the user's alone";
        EXPECT_EQ(mode_of(folder) & 0777, 0700u) << c.what;
        QLocalSocket later;  // a later start of the same user reaches it there
        later.connectToServer(QString::fromStdString(socket));
        EXPECT_TRUE(later.waitForConnected(2000)) << c.what;
    }
}

// When the socket cannot be made, the program says so in a message box and goes on.
TEST(StartUp, WhenItCannotServeLaterStartsItSaysSoInTheProgram) {
    FreshFolder tmp;
    const std::string own = tmp.path("linkary-" + std::to_string(getuid()));
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    chmod(own.c_str(), 0777);  // others could put their own socket there
    ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv temp("TMPDIR", tmp.path().c_str());
    ScopedEnv name("LINKARY_INSTANCE", unique_instance("refused").toUtf8().constData());
    bool served = true;
    std::string title, text;
    testing::run_program(
        [&] {
            nx::ui::SingleInstance instance;
            served = serve_later_starts(instance);
        },
        [&] {
            if (!t::wait_window("MESSAGE$BOX", 3000))
                return;
            title = t::find("MESSAGE$BOX")->caption();
            text = t::message_text();
            t::answer_message(nx::ui::kOk);
        });
    EXPECT_FALSE(served);
    EXPECT_EQ(title, "Linkary");
    EXPECT_NE(text.find(own + " can be entered by other users"), std::string::npos) << text;
    EXPECT_NE(text.find("second copy"), std::string::npos) << text;
    EXPECT_FALSE(S_ISSOCK(mode_of(own + "/" + nx::ui::SingleInstance::name())));
}

// ---- settings ---------------------------------------------------------------------------------
TEST(Settings, AreKeptInAnIniFileUnderTheUsersConfigFolder) {
    const std::string config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    EXPECT_EQ(settings_file(), config + "/linkary/linkary.ini");
    const Settings before = load_settings();
    save_settings({"someone@example.org", "/tmp/station.tcf", "Office printer"});
    const Settings after = load_settings();
    EXPECT_EQ(after.feedback_address, "someone@example.org");
    EXPECT_EQ(after.transaction_control_file, "/tmp/station.tcf");
    EXPECT_EQ(after.report_printer, "Office printer");
    save_settings(before);
}

// SEND commands the keyed tables receive.
DriverDispatch g_linkary_real = nullptr, g_categories_real = nullptr;
std::vector<std::string> g_sent;
int32_t record_send(DriverDispatch real, uint16_t code, TableDescriptor *t, const uint8_t *args) {
    if (code == NX_OP_SEND) {
        std::string command = nx::pop_string();
        g_sent.push_back(std::string(t == &LINKARY ? "LINKARY " : "CATEGORIES ") + command);
        nx::push_string(command);
    }
    return real(code, t, args);
}
int32_t linkary_send(uint16_t c, TableDescriptor *t, const uint8_t *a) { return record_send(g_linkary_real, c, t, a); }
int32_t categories_send(uint16_t c, TableDescriptor *t, const uint8_t *a) {
    return record_send(g_categories_real, c, t, a);
}

std::vector<std::string> sent_while_the_frame_runs() {
    g_sent.clear();
    g_linkary_real = LINKARY.dispatch;
    g_categories_real = CATEGORIES.dispatch;
    LINKARY.dispatch = linkary_send;
    CATEGORIES.dispatch = categories_send;
    testing::run_program(main_procedure, [] {
        t::wait_window(kFrameLabel);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    LINKARY.dispatch = g_linkary_real;
    CATEGORIES.dispatch = g_categories_real;
    return g_sent;
}

TEST(Settings, ATransactionControlFileGoesToBothKeyedTablesOnlyWhenGiven) {
    FreshFolder folder;
    const Settings before = load_settings();
    save_settings({"", "", ""});
    EXPECT_TRUE(sent_while_the_frame_runs().empty());
    save_settings({"", folder.path("station.tcf"), ""});
    EXPECT_EQ(sent_while_the_frame_runs(),
              (std::vector<std::string>{"CATEGORIES TCF=" + folder.path("station.tcf"),
                                        "LINKARY TCF=" + folder.path("station.tcf")}));
    save_settings(before);
}

// A catalogue folder on a file system that keeps byte-range locks on each computer: the frame
// warns with a box naming the folder and the reason (a mountinfo file stands in for the
// system's, saying the test folder is on sshfs), unless the environment or the setting silences it.
struct FolderCase {
    const char *name;
    const char *environment;  // LINKARY_NO_FOLDER_WARNING, or null
    const char *setting;      // [sharing] folder_warning, or null
    bool warns;
};
void PrintTo(const FolderCase &c, std::ostream *os) { *os << c.name; }

class FolderWarning : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderWarning, OnlyWhereLocksStayOnEachComputer) {
    FreshFolder folder;
    struct stat st{};
    ASSERT_EQ(::stat(folder.path().c_str(), &st), 0);
    const std::string table = folder.path("mountinfo");
    std::ofstream(table) << "29 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         << "61 29 " << ::major(st.st_dev) << ":" << ::minor(st.st_dev) << " / " << folder.path()
                         << " rw,relatime - fuse.sshfs me@host:/srv/links rw,user_id=0,group_id=0\n";
    setenv("NXRUN_MOUNTINFO", table.c_str(), 1);
    if (GetParam().environment)
        setenv("LINKARY_NO_FOLDER_WARNING", GetParam().environment, 1);
    if (GetParam().setting)
        QSettings(QString::fromStdString(settings_file()), QSettings::IniFormat).setValue("sharing/folder_warning", GetParam().setting);

    std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    testing::run_program(main_procedure, [&] {
        t::wait_window(kFrameLabel);
        while (testing::next_box(GetParam().warns && boxes.empty() ? 10000 : 500)) {
            boxes.emplace_back(t::find("MESSAGE$BOX")->caption(), t::message_text());
            t::answer_message(nx::ui::kOk);
        }
        t::choose_menu(kFrameLabel, "E&xit");
    });

    unsetenv("NXRUN_MOUNTINFO");
    unsetenv("LINKARY_NO_FOLDER_WARNING");
    QSettings(QString::fromStdString(settings_file()), QSettings::IniFormat).remove("sharing/folder_warning");
    if (!GetParam().warns) {
        EXPECT_TRUE(boxes.empty()) << boxes.front().second;
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);  // once, though two tables opened
    EXPECT_EQ(boxes[0].first, "Shared Folder");
    EXPECT_NE(boxes[0].second.find("The folder " + folder.path() + " "), std::string::npos) << boxes[0].second;
    EXPECT_NE(boxes[0].second.find("sshfs grants byte-range locks on each computer alone"), std::string::npos)
        << boxes[0].second;
}

INSTANTIATE_TEST_SUITE_P(StartUp, FolderWarning,
                         ::testing::Values(FolderCase{"Warns", nullptr, nullptr, true},
                                           FolderCase{"EnvironmentZeroStillWarns", "0", nullptr, true},
                                           FolderCase{"SilencedByTheEnvironment", "1", nullptr, false},
                                           FolderCase{"SilencedByTheSetting", nullptr, "false", false}),
                         [](const auto &i) { return std::string(i.param.name); });

} // namespace
} // namespace linkary
