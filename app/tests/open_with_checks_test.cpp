// OPENWITHCHECKS on real Vorlex files in a fresh folder. Error codes the engine has no reason to
// give here (damaged keys, a failing create) are put in by a dispatch entry that stands in front
// of the real one and answers the scripted operations with an error instead.
#include "dictionary.h"
#include "message_driver.h"
#include "messages.h"
#include "open_with_checks.h"
#include "program_support.h"

#include "nxrun/faulty_fs.h"
#include "nxrun/files.h"
#include "nxrun/os.h"
#include "nxrun/runtime.h"
#include "nxui/dialogs.h"

#include <QFile>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace linkary {
namespace {

using testing::FreshFolder;
using testing::MessageUser;
using testing::run_program;

// ---- the scripted dispatch -------------------------------------------------------------------
DriverDispatch g_real = nullptr;
using Script = std::map<uint16_t, std::deque<int>>;
Script g_script;  // operation -> errors to answer (0: let it through)
// Calls per operation, counted from the moment a Scripted object is made; its destructor leaves
// the counts alone.
std::map<uint16_t, int> g_calls;

// Takes the errors of an operation in turn. With {46, 5} for open, the first open fails with 46,
// the second with 5, and a third finds the queue empty and goes to the real driver.
int32_t scripted(uint16_t code, TableDescriptor *table, const uint8_t *args) {
    // Counted before the script is consulted, so operations answered with a scripted error are
    // included.
    ++g_calls[code];
    if (auto it = g_script.find(code); it != g_script.end() && !it->second.empty()) {
        const int error = it->second.front();
        it->second.pop_front();
        if (error) {
            // The error is set and the real driver is never called, so a scripted failure leaves
            // the file on disk untouched.
            nx::set_error(error, table);
            return 0;
        }
    }
    return g_real(code, table, args);
}

// Puts the scripted dispatch in front of LINKARY's for the life of the object.
struct Scripted {
    // Use one object at a time: a second one made while the first lives would save scripted itself
    // as the real dispatch, and the first call let through would then call itself without end.
    explicit Scripted(Script script) {
        g_real = LINKARY.dispatch;
        g_script = std::move(script);
        g_calls.clear();
        // Other tables, CATEGORIES for one, keep their own dispatch entry.
        LINKARY.dispatch = scripted;
    }
    ~Scripted() {
        LINKARY.dispatch = g_real;
        g_script.clear();
    }
};

// Asks for the record count merely for its side effect on the error code: the request fails on a
// closed table, so error 0 means the table is open.
bool is_open(TableDescriptor &t) {
    nx::Table(t).records();
    return nx::Table::error() == 0;
}

// Gives an empty string when the file cannot be opened, so a missing file and an empty one look
// the same to the caller.
std::string read_file(const std::string &path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

std::vector<std::string> titles(const MessageUser &user) {
    std::vector<std::string> out;
    for (const auto &b : user.seen)
        out.push_back(b.title);
    return out;
}

// ---- the silent paths ------------------------------------------------------------------------
TEST(OpenWithChecks, AMissingFileIsCreatedWithoutAMessage) {
    FreshFolder folder;
    MessageUser user;
    int code = run_program([] { open_with_checks(CATEGORIES); }, std::ref(user));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(user.seen.empty());
    EXPECT_TRUE(folder.exists("CATEGORIES.VRX"));
    // Creating one missing table must not create the others along with it.
    EXPECT_FALSE(folder.exists("LINKARY.VRX"));
    EXPECT_TRUE(is_open(CATEGORIES));
}

TEST(OpenWithChecks, AFileOpenAlreadyIsLeftOpenWithoutAMessage) {
    FreshFolder folder;
    MessageUser user;
    int code = run_program([] {
        open_with_checks(CATEGORIES);
        // Proves the starting point of the test: the table really is open when open_with_checks is
        // called for the second time.
        nx::Table(CATEGORIES).open(kOpenShared);  // 52: open already
        EXPECT_EQ(nx::Table::error(), 52);
        open_with_checks(CATEGORIES);
    }, std::ref(user));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(user.seen.empty());
    EXPECT_TRUE(is_open(CATEGORIES));
}

// ---- the paths of a message ------------------------------------------------------------------
// A file whose stored definition is not LINKARY's: a CATEGORIES table written under LINKARY's name.
void write_foreign_definition() {
    static char name[] = "LINKARY";
    // Works on a copy, so the CATEGORIES descriptor that other tests use keeps its name and state.
    TableDescriptor other = CATEGORIES;
    other.name = name;
    // The array has 8 bytes with its terminator; the length counts the 7 letters.
    other.name_length = sizeof name - 1;
    // The copied pointer would otherwise make this descriptor share the driver's object with
    // CATEGORIES.
    other.driver_object = nullptr;
    nx::Table t(other);
    t.create();
    ASSERT_EQ(nx::Table::error(), 0);
    t.close();
}

TEST(OpenWithChecks, AFileWithAnotherDefinitionEndsTheProgramWithInvalidFile) {
    FreshFolder folder;
    write_foreign_definition();
    const std::string before = read_file(folder.path("LINKARY.VRX"));
    MessageUser user;
    int code = run_program([] { open_with_checks(LINKARY); }, std::ref(user));
    EXPECT_EQ(code, kFatalExitCode);
    // Two boxes are expected: the message about the file, then the closing one with the end text.
    ASSERT_EQ(user.seen.size(), 2u);
    EXPECT_EQ(user.seen[0].title, "Invalid File");
    EXPECT_TRUE(user.seen[0].text.starts_with("Error: (")) << user.seen[0].text;
    // The driver names a table it could not open by its declared name.
    EXPECT_TRUE(user.seen[0].text.ends_with("(47)) accessing LINKARY.  Press OK to end this application."))
        << user.seen[0].text;
    EXPECT_EQ(user.seen[1].text, "Invalid File!");
    EXPECT_EQ(read_file(folder.path("LINKARY.VRX")), before);  // never overwritten
}

TEST(OpenWithChecks, AFileThatIsNoVorlexFileEndsTheProgramAndStaysAsItWas) {
    FreshFolder folder;
    const std::string garbage(3000, 'x');
    {
        // The inner block closes the file and so writes out its buffer before the program opens
        // it.
        QFile f(QString::fromStdString(folder.path("LINKARY.VRX")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage.data(), static_cast<qint64>(garbage.size()));
    }
    MessageUser user;
    int code = run_program([] { open_with_checks(LINKARY); }, std::ref(user));
    EXPECT_EQ(code, kFatalExitCode);
    ASSERT_FALSE(user.seen.empty());
    EXPECT_EQ(read_file(folder.path("LINKARY.VRX")), garbage);
    EXPECT_EQ(folder.path(), nx::current_directory());
}

TEST(OpenWithChecks, AFullDiskAtCreationGivesTheCreationErrorAndEndsTheProgram) {
    FreshFolder folder;
    nx::os::FaultyFileSystem full(nx::os::posix());
    full.disk_full_from_write(1);
    // Declared after the file system it installs, so it is destroyed first and the replacement is
    // gone before the object behind it. It also stays in force for the open at the end of the
    // test.
    nx::os::ScopedFileSystem installed(full);
    MessageUser user;
    int code = run_program([] { open_with_checks(LINKARY); }, std::ref(user));
    EXPECT_EQ(code, kFatalExitCode);
    EXPECT_EQ(titles(user), (std::vector<std::string>{"File Creation Error", "Halt"}));
    ASSERT_FALSE(user.seen.empty());
    EXPECT_NE(user.seen[0].text.find(" creating LINKARY."), std::string::npos) << user.seen[0].text;
    EXPECT_EQ(user.seen.back().text, "File Creation Error!");
    // What the failed create left behind is taken for a missing file by the next start.
    nx::Table(LINKARY).open(kOpenShared);
    EXPECT_EQ(nx::Table::error(), 2);
}

struct Case {
    const char *name;
    Script script;
    std::vector<int> answers;
    std::vector<std::string> titles;  // of the boxes, the halt box last
    std::string end_text;             // empty: the table is open and the program goes on
};

// Each Case becomes a test of its own, named after its first field.
class OpenWithChecksPaths : public ::testing::TestWithParam<Case> {};

TEST_P(OpenWithChecksPaths, ShowTheirMessagesAndEndOrGoOnAsTabled) {
    const Case &c = GetParam();
    FreshFolder folder;
    nx::Table(LINKARY).create();  // a sound file, so that what fails is only what the script says
    ASSERT_EQ(nx::Table::error(), 0);
    // Comes after the table is created: otherwise a row that scripts a create error would use it
    // up on the preparation, and the create would be counted as well.
    Scripted script(c.script);
    MessageUser user{c.answers, {}};
    // Tells whether open_with_checks came back to its caller. A fatal path must end the program
    // from inside the call, which the exit code alone would not show.
    bool returned = false;
    int code = run_program([&] {
        open_with_checks(LINKARY);
        returned = true;
    }, std::ref(user));
    std::vector<std::string> expected = c.titles;
    // Rows list only the boxes before the end; the "Halt" box follows whenever there is an end
    // text.
    if (!c.end_text.empty())
        expected.push_back("Halt");
    EXPECT_EQ(titles(user), expected);
    if (c.end_text.empty()) {
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(returned);
        EXPECT_TRUE(is_open(LINKARY));
    } else {
        EXPECT_EQ(code, kFatalExitCode);
        EXPECT_FALSE(returned);
        ASSERT_FALSE(user.seen.empty());
        EXPECT_EQ(user.seen.back().text, c.end_text);
    }
}

using nx::ui::kNo;
using nx::ui::kYes;
constexpr uint16_t kOpen = NX_OP_OPEN, kCreate = NX_OP_CREATE, kBuild = NX_OP_BUILD_FILE;

// In OpenAfterRebuildFails the first open gives 46, the user answers Yes, the build has no script
// and runs for real, and the second open gives 5, which shows "File Access Error" and ends with
// "Disk Error". CreatedFileDoesNotOpen has the same shape: open fails with 2, the create is real,
// and the open after it fails with 5.
INSTANTIATE_TEST_SUITE_P(Paths, OpenWithChecksPaths, ::testing::Values(
    Case{"KeysToRebuildYes", {{kOpen, {46}}}, {kYes}, {"Invalid Key"}, ""},
    Case{"KeysToRebuildNo", {{kOpen, {46}}}, {kNo}, {"Invalid Key"}, "Invalid Key!"},
    Case{"RebuildFails", {{kOpen, {46}}, {kBuild, {90}}}, {kYes}, {"Invalid Key", "Key Rebuild Error"},
         "Error Rebuilding Key!"},
    Case{"OpenAfterRebuildFails", {{kOpen, {46, 5}}}, {kYes}, {"Invalid Key", "File Access Error"}, "Disk Error"},
    Case{"CreateFails", {{kOpen, {2}}, {kCreate, {5}}}, {}, {"File Creation Error"}, "File Creation Error!"},
    Case{"CreatedFileDoesNotOpen", {{kOpen, {2, 5}}}, {}, {"File Creation Error"}, "File Creation Error!"},
    Case{"AnyOtherError", {{kOpen, {5}}}, {}, {"File Access Error"}, "Disk Error"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OpenWithChecks, YesRebuildsTheKeysBeforeOpeningAgain) {
    FreshFolder folder;
    nx::Table(LINKARY).create();
    Scripted script(Script{{kOpen, {46}}});
    MessageUser user{{kYes}, {}};
    EXPECT_EQ(run_program([] { open_with_checks(LINKARY); }, std::ref(user)), 0);
    EXPECT_EQ(g_calls[kBuild], 1);
    // The first open is the scripted 46, the second is the real one after the rebuild.
    EXPECT_EQ(g_calls[kOpen], 2);
}

TEST(OpenWithChecks, TheMessagesNameTheFileAndDescribeTheError) {
    FreshFolder folder;
    nx::Table(LINKARY).create();
    Scripted script(Script{{kOpen, {2}}, {kCreate, {5}}});
    MessageUser user;
    run_program([] { open_with_checks(LINKARY); }, std::ref(user));
    ASSERT_FALSE(user.seen.empty());
    // Takes the wording from the runtime, so the test fixes the message around it and not the
    // error text. The code has to be 5 from the create, not the 2 from the open that led to it.
    const std::string expected =
        "Error: (" + nx::error_text(5) + " (5)) creating LINKARY.  Press OK to end this application.";
    EXPECT_EQ(user.seen[0].text, expected);
}

} // namespace
} // namespace linkary
