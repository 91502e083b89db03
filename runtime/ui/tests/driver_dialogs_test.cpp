// The drivers' dialogs on real widgets (offscreen), driven through the runtime's test interface:
// the common open-file dialog of both drivers' IMPORTFILE, the "Select" window over a file of
// three tables, the "Import File" window's rows, "..." and copy-back, and IMPORTFILE without any
// dialog. Set NX_DIALOG_SCREENSHOTS to a folder to have the windows pictured there.
#include "driver_dialogs_support.h"
#include "support.h"
#include "window_impl.h"

#include "nxkit/dialogs.h"
#include "nxrun/runtime.h"
#include "nxui/automation.h"
#include "nxui/program.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace nx::ui;
using driver_dialogs::Declaration;
namespace imp = nx::kit::import_window;
namespace sel = nx::kit::select_window;

namespace {

const std::string kImportLabel(imp::kLabel);
const std::string kSelectLabel(sel::kLabel);

// Every dialog the drivers show reads whole at the default font, and is pictured for the docs.
void picture(const std::string &label, const char *file) {
    test::settle();
    EXPECT_EQ(test::cut_texts(label), std::vector<std::string>{}) << file;
    if (const char *dir = std::getenv("NX_DIALOG_SCREENSHOTS")) {
        EXPECT_TRUE(test::screenshot(label, std::string(dir) + "/" + file)) << file;
    }
}

// A statement run on a runtime thread, so that its dialogs can wait for the user.
struct OnThread {
    int error = -1;
    bool done = false;
    explicit OnThread(std::function<int()> body) {
        start([this, body = std::move(body)] {
            error = body();
            done = true;
        });
    }
    bool wait() { return test::wait_until([this] { return done; }); }
};

// File statements answer their result; the error is read back right after.
int import(Declaration &d) {
    d.table().send("IMPORTFILE");
    return nx::Table::error();
}
int statement(int) { return nx::Table::error(); }

QFileDialog *file_dialog() {
    Window *w = test::find("FILE$DIALOG");
    return w ? w->widget()->findChild<QFileDialog *>() : nullptr;
}

detail::ControlState *control(const std::string &label, int id) {
    Window *w = test::find(label);
    return w ? w->impl()->find(id) : nullptr;
}

int top_of(const std::string &label, int id) {
    detail::ControlState *c = control(label, id);
    return c && c->widget ? c->widget->geometry().y() : -1;
}

const std::vector<driver_dialogs::FieldSpec> kT1 = {{"T1:CODE", NX_FL_STRING, 10}, {"T1:NAME", NX_FL_STRING, 20}};
const std::vector<driver_dialogs::FieldSpec> kT2 = {
    {"T2:KEY", NX_FL_STRING, 5}, {"T2:COUNT", NX_FL_LONG, 0}, {"T2:NOTE", NX_FL_STRING, 8}};
const std::vector<driver_dialogs::FieldSpec> kT3 = {{"T3:ONLY", NX_FL_STRING, 30}};

// A Vorlex file holding the tables T1, T2 and T3.
std::string three_tables() {
    const std::string path = QDir::current().absoluteFilePath("THREE.VRX").toStdString();
    QFile::remove(QString::fromStdString(path));
    for (auto [table, fields] : {std::pair{"T1", &kT1}, std::pair{"T2", &kT2}, std::pair{"T3", &kT3}}) {
        Declaration d("VORLEX", path + "\\!" + table, *fields);
        EXPECT_EQ(statement(d.table().create()), 0) << table;
    }
    return path;
}

std::vector<std::string> labels_of(const std::vector<driver_dialogs::FieldSpec> &fields) {
    std::vector<std::string> out;
    for (const auto &f : fields) out.push_back(f.label);
    return out;
}

} // namespace

// ---- The common open-file dialog ---------------------------------------------------------------

TEST(DriverDialogs, EachDriverAsksForItsFilesAndCancelPosts37) {
    struct Case {
        const char *driver, *caption, *box, *suffix;
        QStringList filters;
    } cases[] = {
        {"VORLEX", "Open Vorlex File", "*.VRX", "VRX",
         {"Vorlex Files (*.VRX)", "All Files (*)"}},
        {"ASCII", "Open ASCII File", "*.TXT;*.DOC", "TXT",
         {"Text Files (*.TXT *.DOC)", "All Files (*)"}},
    };
    for (const Case &c : cases) {
        Declaration d(c.driver, "", {{"X:LINE", NX_FL_STRING, 20}});
        EndThreads ending;
        OnThread run([&] { return import(d); });
        ASSERT_TRUE(test::wait_window("FILE$DIALOG")) << c.driver;
        test::settle();
        QFileDialog *dlg = file_dialog();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(test::find("FILE$DIALOG")->caption(), c.caption);
        auto *box = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), c.box) << c.driver;
        EXPECT_EQ(dlg->nameFilters(), c.filters) << c.driver;
        EXPECT_EQ(dlg->selectedNameFilter(), c.filters.front());
        EXPECT_EQ(dlg->defaultSuffix().toStdString(), c.suffix);
        EXPECT_EQ(dlg->fileMode(), QFileDialog::ExistingFile) << "the file must exist";
        EXPECT_EQ(QDir(dlg->directory()).absolutePath(), QDir::currentPath());
        if (std::string(c.driver) == "VORLEX") picture("FILE$DIALOG", "dialog-open-vorlex-file.png");
        EXPECT_TRUE(test::answer_file_dialog(""));
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.error, 37) << c.driver;
    }
}

TEST(DriverDialogs, TextFileImportGivesTheOneLineField) {
    const QString path = QDir::current().absoluteFilePath("notes.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("first line\r\nsecond\r\n");
    f.close();

    Declaration chosen("ASCII", "", {{"ASC:LINE", NX_FL_STRING, 512}});
    {
        EndThreads ending;
        OnThread run([&] { return import(chosen); });
        ASSERT_TRUE(test::answer_file_dialog(path.toStdString()));
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.error, 0);
    }
    // Named: no dialog at all, from outside any runtime thread too.
    Declaration named("ASCII", "notes.txt", {{"ASC:LINE", NX_FL_STRING, 512}});
    EXPECT_EQ(import(named), 0);

    for (Declaration *d : {&chosen, &named}) {
        const nx::kit::DriverTable *t = d->object();
        ASSERT_NE(t, nullptr) << "the object keeps the definition until FREEFILE";
        ASSERT_EQ(t->fields.size(), 1u);
        const nx::kit::FieldInfo &line = t->fields.front();
        EXPECT_EQ(line.type, NX_FL_STRING);
        EXPECT_EQ(line.label, "Line");
        EXPECT_EQ(line.second_text.view(), "Line");
        EXPECT_EQ(line.size, 255);
        EXPECT_TRUE(t->attributes & nx::kit::TABLE_ATTR_CREATE);
    }
    EXPECT_EQ(chosen.object()->name.view(), path.toStdString());
    chosen.table().send("FREEFILE");
    EXPECT_EQ(chosen.object(), nullptr);
}

// ---- The keyed-file driver's table choice ---------------------------------------------------------

TEST(DriverDialogs, FileOfThreeTablesChoosingTheSecond) {
    const std::string path = three_tables();
    Declaration d("VORLEX", "", {{"DUMMY", NX_FL_STRING, 4}});
    EndThreads ending;
    OnThread run([&] { return import(d); });
    ASSERT_TRUE(test::answer_file_dialog(path));
    ASSERT_TRUE(test::wait_window(kSelectLabel));
    test::settle();
    EXPECT_EQ(test::find(kSelectLabel)->caption(), "Select Vorlex Table");
    EXPECT_EQ(test::text(kSelectLabel, sel::Prompt), "Table &Name");
    EXPECT_EQ(test::rows(kSelectLabel, sel::List), (std::vector<std::string>{"T1", "T2", "T3"}));
    EXPECT_EQ(test::text(kSelectLabel, sel::Entry), "T1") << "the entry starts on the first item";
    test::click_row(kSelectLabel, sel::List, 2);
    test::settle();
    EXPECT_EQ(test::text(kSelectLabel, sel::Entry), "T2");
    const QFont font = test::find(kSelectLabel)->impl()->canvas()->font();
    EXPECT_EQ(font.family(), "MS Sans Serif");
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pointSize(), 8);
    picture(kSelectLabel, "dialog-select.png");
    test::press(kSelectLabel, sel::Ok);
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.error, 47) << "the declaration (DUMMY) differs from T2: reported, and read anyway";
    EXPECT_EQ(d.imported_labels(), labels_of(kT2));
    EXPECT_EQ(d.object()->name.view(), path + "\\!T2");
    EXPECT_EQ(d.object()->record_length, 5 + 4 + 8);
    EXPECT_EQ(d.object()->fields.at(1).type, NX_FL_LONG);
}

TEST(DriverDialogs, CancelInSelectImportsNothing) {
    const std::string path = three_tables();
    for (int how = 0; how < 2; ++how) {
        Declaration d("VORLEX", path, {{"DUMMY", NX_FL_STRING, 4}});
        EndThreads ending;
        OnThread run([&] { return import(d); });
        ASSERT_TRUE(test::wait_window(kSelectLabel));
        test::settle();
        if (how == 0) test::press(kSelectLabel, sel::Cancel);
        else test::key(kSelectLabel, 0, keys::Escape);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.error, 0) << "an empty choice ends the command with 0";
        EXPECT_EQ(d.imported_labels(), std::vector<std::string>{"DUMMY"}) << "nothing imported";
    }
}

TEST(DriverDialogs, NamedTableWithADifferingDeclarationIsReadAnyway) {
    const std::string path = three_tables();
    // A hard difference (another field layout): the open reports 47 and the definition is read.
    Declaration d("VORLEX", path + "\\!T1", {{"OTHER", NX_FL_STRING, 3}});
    EXPECT_EQ(import(d), 47);
    EXPECT_EQ(d.imported_labels(), labels_of(kT1));
    EXPECT_EQ(d.object()->fields.front().second_text.view(), "T1:CODE");
    EXPECT_EQ(d.object()->record_length, 30);
    // A table that is not in the file.
    Declaration missing("VORLEX", path + "\\!T9", {{"OTHER", NX_FL_STRING, 3}});
    EXPECT_EQ(import(missing), 2);
}

TEST(DriverDialogs, WithoutAThreadTheDialogsAnswerCancelled) {
    Declaration unnamed("VORLEX", "", {{"DUMMY", NX_FL_STRING, 4}});
    EXPECT_EQ(import(unnamed), 37);
    const std::string path = three_tables();
    Declaration several("VORLEX", path, {{"DUMMY", NX_FL_STRING, 4}});
    EXPECT_EQ(import(several), 0);
    EXPECT_EQ(several.imported_labels(), std::vector<std::string>{"DUMMY"});
    EXPECT_TRUE(test::windows().empty());
}

// ---- "Import File" --------------------------------------------------------------------------------

namespace {

struct ImportRequest {
    std::array<char, 144> name{};
    std::array<char, 81> owner{};
    std::array<char, 256> options{};
    nx::kit::FileRequest r;
    ImportRequest(uint8_t flags, uint16_t name_size = 144) {
        std::strcpy(name.data(), "untouched");
        std::strcpy(owner.data(), "untouched");
        std::strcpy(options.data(), "untouched");
        r.flags = flags;
        r.title = "Import a Table";
        r.filter = "Vorlex Files (*.vrx)|*.VRX|All Files (*.*)|*.*";
        r.name = name.data();
        r.name_size = name_size;
        r.owner = owner.data();
        r.owner_size = 81;
        r.options = options.data();
        r.options_size = 256;
    }
};

} // namespace

TEST(DriverDialogs, ImportFileWithTheOwnerOnly) {
    ImportRequest q(nx::kit::FILE_REQUEST_OWNER);
    EndThreads ending;
    OnThread run([&] { return nx::kit::SelectFile(q.r); });
    ASSERT_TRUE(test::wait_window(kImportLabel));
    test::settle();
    Window *w = test::find(kImportLabel);
    const detail::DialogUnits du = w->impl()->du;
    EXPECT_EQ(w->caption(), "Import a Table");
    EXPECT_EQ(w->impl()->canvas()->height(), du.px_y(63 - 19)) << "19 units lower";
    EXPECT_EQ(top_of(kImportLabel, imp::Ok), du.px_y(23 - 19));
    EXPECT_EQ(top_of(kImportLabel, imp::Cancel), du.px_y(43 - 19));
    EXPECT_TRUE(w->hidden(imp::Options));
    EXPECT_TRUE(w->hidden(imp::OptionsPrompt));
    EXPECT_FALSE(w->hidden(imp::Owner));
    EXPECT_EQ(w->focus(), imp::Name);
    auto *owner = qobject_cast<QLineEdit *>(control(kImportLabel, imp::Owner)->widget.data());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->echoMode(), QLineEdit::Password) << "the owner text is a password";
    test::set_text(kImportLabel, imp::Name, "/data/LINKARY.VRX");
    test::set_text(kImportLabel, imp::Owner, "open sesame");
    test::settle();
    test::press(kImportLabel, imp::Ok);
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.error, 0);
    EXPECT_STREQ(q.name.data(), "/data/LINKARY.VRX");
    EXPECT_STREQ(q.owner.data(), "open sesame");
    EXPECT_STREQ(q.options.data(), "") << "not asked for: comes back empty";
}

TEST(DriverDialogs, ImportFileWithTheOptionsOnly) {
    ImportRequest q(nx::kit::FILE_REQUEST_OPTIONS, 1);
    EndThreads ending;
    OnThread run([&] { return nx::kit::SelectFile(q.r); });
    ASSERT_TRUE(test::wait_window(kImportLabel));
    test::settle();
    Window *w = test::find(kImportLabel);
    const detail::DialogUnits du = w->impl()->du;
    EXPECT_EQ(w->impl()->canvas()->height(), du.px_y(63 - 19));
    EXPECT_TRUE(w->hidden(imp::Owner));
    EXPECT_TRUE(w->hidden(imp::OwnerPrompt));
    EXPECT_FALSE(w->hidden(imp::Options));
    EXPECT_EQ(top_of(kImportLabel, imp::Options), du.px_y(44 - 19)) << "the options row in the owner's place";
    EXPECT_EQ(top_of(kImportLabel, imp::OptionsPrompt), du.px_y(45 - 19));
    test::set_text(kImportLabel, imp::Name, "/data/LINKARY.VRX");
    test::set_text(kImportLabel, imp::Options, "     ");
    test::settle();
    test::key(kImportLabel, imp::Options, keys::Enter); // Enter presses OK
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.error, 0);
    EXPECT_STREQ(q.name.data(), "") << "a buffer of size 1 gets an empty text";
    EXPECT_STREQ(q.options.data(), "") << "an all-blank text comes back empty";
    EXPECT_STREQ(q.owner.data(), "");
}

TEST(DriverDialogs, ImportFileBrowseSetsThePendingResult) {
    const QString chosen = QDir::current().absoluteFilePath("CHOSEN.VRX");
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const uint8_t both = nx::kit::FILE_REQUEST_OWNER | nx::kit::FILE_REQUEST_OPTIONS;
    {
        // OK after a cancelled "..." ends with 37 and copies nothing.
        ImportRequest q(both);
        EndThreads ending;
        OnThread run([&] { return nx::kit::SelectFile(q.r); });
        ASSERT_TRUE(test::wait_window(kImportLabel));
        test::settle();
        Window *w = test::find(kImportLabel);
        EXPECT_EQ(w->impl()->canvas()->height(), w->impl()->du.px_y(63));
        EXPECT_FALSE(w->hidden(imp::Owner));
        EXPECT_FALSE(w->hidden(imp::Options));
        test::set_text(kImportLabel, imp::Name, "/data/typed.VRX");
        test::set_text(kImportLabel, imp::Options, "/TAB=4");
        test::settle();
        picture(kImportLabel, "dialog-import-file.png");
        test::press(kImportLabel, imp::Browse);
        ASSERT_TRUE(test::wait_window("FILE$DIALOG"));
        EXPECT_TRUE(test::answer_file_dialog(""));
        ASSERT_TRUE(test::wait_closed("FILE$DIALOG"));
        test::settle();
        EXPECT_TRUE(test::is_usable(kImportLabel)) << "the window stays open";
        test::press(kImportLabel, imp::Ok);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.error, 37);
        EXPECT_STREQ(q.name.data(), "untouched");
        EXPECT_STREQ(q.options.data(), "untouched");
    }
    {
        // A successful "..." after a cancelled one puts the file in the entry and resets it to 0.
        ImportRequest q(both);
        EndThreads ending;
        OnThread run([&] { return nx::kit::SelectFile(q.r); });
        ASSERT_TRUE(test::wait_window(kImportLabel));
        test::settle();
        for (const QString &answer : {QString(), chosen}) {
            test::press(kImportLabel, imp::Browse);
            ASSERT_TRUE(test::wait_window("FILE$DIALOG"));
            EXPECT_TRUE(test::answer_file_dialog(answer.toStdString()));
            ASSERT_TRUE(test::wait_closed("FILE$DIALOG"));
            test::settle();
        }
        EXPECT_EQ(test::text(kImportLabel, imp::Name), chosen.toStdString());
        test::press(kImportLabel, imp::Ok);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.error, 0);
        EXPECT_EQ(std::string(q.name.data()), chosen.toStdString());
    }
}

TEST(DriverDialogs, ImportFileCancelKeysGive37) {
    for (int code : {keys::Escape, keys::AltF4}) {
        ImportRequest q(nx::kit::FILE_REQUEST_OWNER);
        EndThreads ending;
        OnThread run([&] { return nx::kit::SelectFile(q.r); });
        ASSERT_TRUE(test::wait_window(kImportLabel));
        test::settle();
        test::set_text(kImportLabel, imp::Name, "/data/LINKARY.VRX");
        test::key(kImportLabel, imp::Name, code);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.error, 37) << code;
        EXPECT_STREQ(q.name.data(), "untouched");
    }
}

TEST(DriverDialogs, SelectWithTwoItems) {
    std::array<char, 144> name{};
    nx::kit::FileRequest r;
    r.name = name.data();
    r.name_size = 144;
    r.filter = "ALPHA|BETA";
    EndThreads ending;
    OnThread run([&] { return nx::kit::SelectTable(r); });
    ASSERT_TRUE(test::wait_window(kSelectLabel));
    test::settle();
    EXPECT_EQ(test::find(kSelectLabel)->caption(), "Select");
    EXPECT_EQ(test::text(kSelectLabel, sel::Prompt), "&Name");
    EXPECT_EQ(test::rows(kSelectLabel, sel::List), (std::vector<std::string>{"ALPHA", "BETA"}));
    EXPECT_EQ(test::text(kSelectLabel, sel::Entry), "ALPHA");
    test::click_row(kSelectLabel, sel::List, 2, true); // a double click chooses
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.error, 0);
    EXPECT_STREQ(name.data(), "BETA");
}

TEST(DriverDialogs, OtherOperationsAfterImportWorkFromTheDeclarationAgain) {
    const std::string path = three_tables();
    {
        Declaration writer("VORLEX", path + "\\!T3", kT3);
        ASSERT_EQ(statement(writer.table().open()), 0);
        std::memset(writer.descriptor().record, 'x', 30);
        ASSERT_EQ(statement(writer.table().add()), 0);
        writer.table().close();
    }
    // The stored record (30 bytes) is longer than this declaration's buffer (3 bytes): an OPEN
    // must not take the imported definition for the declared one.
    Declaration small("VORLEX", path + "\\!T3", {{"OTHER", NX_FL_STRING, 3}});
    EXPECT_EQ(import(small), 47);
    EXPECT_EQ(small.object()->record_length, 30);
    EXPECT_EQ(statement(small.table().open()), 47) << "the declaration is compared, as without the import";
    EXPECT_EQ(small.object(), nullptr);

    Declaration same("VORLEX", path + "\\!T3", kT3);
    EXPECT_EQ(import(same), 0);
    ASSERT_EQ(statement(same.table().open()), 0);
    EXPECT_TRUE(same.object()->fields.front().second_text.null()) << "built from the declaration";
    same.table().set();
    EXPECT_EQ(statement(same.table().next()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(same.descriptor().record), 30), std::string(30, 'x'));
    same.table().close();
}
