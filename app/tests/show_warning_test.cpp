// SHOWWARNING as the user sees it: every kind's box on the screen (caption, icon, text, buttons,
// default) against the catalogue's composed box, the answer it returns, and the fatal kinds that
// end the program with a non-zero code after their end text.
#include "message_driver.h"
#include "messages.h"
#include "program_support.h"
#include "show_warning.h"

#include "nxrun/runtime.h"
#include "nxui/automation.h"
#include "nxui/dialogs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::run_program;

struct Shown {
    std::string title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0, default_button = 0;
    std::string end_text;  // the halt box's text, when one came
};

// Reads the box on the screen and presses its default button; then reads the halt box, if any.
void read_and_press_default(Shown &shown) {
    QMessageBox *box = testing::next_box(3000);
    if (!box)
        return;
    shown.title = t::find("MESSAGE$BOX")->caption();
    shown.text = t::message_text();  // as given, without the breaks a long word gets
    shown.icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        shown.buttons |= b->property("nxui_code").toInt();
    if (box->defaultButton())
        shown.default_button = box->defaultButton()->property("nxui_code").toInt();
    t::answer_message(shown.default_button ? shown.default_button : nx::ui::kOk);
    if (testing::next_box(500)) {
        shown.end_text = t::message_text();
        t::answer_message(nx::ui::kOk);
    }
}

class EveryKind : public ::testing::TestWithParam<int> {};

TEST_P(EveryKind, ShowsItsBoxAndActsOnTheDefaultAnswer) {
    const int kind = GetParam();
    const std::string long_text(200, 'd');
    nx::set_error(kDriverDescribedError, nullptr);
    nx::set_driver_error(1234, long_text);
    const ErrorState error{kDriverDescribedError, "", 1234, long_text};
    const MessageBox expected = *compose_message(kind, "T1", "T2", "T3", error);

    Shown shown;
    int32_t result = -1;
    int code = run_program([&] {
        nx::set_error(kDriverDescribedError, nullptr);  // the state of the statement just tested
        result = show_warning(kind, "T1  ", "T2", "T3");
    }, [&] { read_and_press_default(shown); });

    EXPECT_EQ(shown.title, expected.title);
    EXPECT_EQ(shown.text, expected.text);
    EXPECT_EQ(shown.icon, expected.icon == Icon::Question ? QMessageBox::Question : QMessageBox::Warning);
    EXPECT_EQ(shown.buttons, expected.buttons);
    EXPECT_EQ(shown.default_button, expected.default_button);
    if (expected.afterwards == Afterwards::EndProgram) {
        EXPECT_EQ(code, kFatalExitCode);
        EXPECT_EQ(shown.end_text, expected.end_text);
    } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(result, expected.default_button);
        EXPECT_EQ(shown.end_text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryKind, ::testing::Range(1, kMessageKinds + 1));

// The catalogue's text is built from the runtime's error state as the box opens.
TEST(ShowWarning, TheErrorDescriptionIsTheRuntimesLastError) {
    Shown shown;
    run_program([] {
        nx::set_error(33, nullptr);
        show_warning(14);
    }, [&] { read_and_press_default(shown); });
    EXPECT_EQ(shown.text, "An error was experienced during the update of record.  Error: " + nx::error_text(33) +
                              " (33).");
}

TEST(ShowWarning, KindFifteenTellsAChangeByAnotherStationWhenNoErrorIsLeft) {
    Shown shown;
    run_program([] {
        nx::clear_error();
        show_warning(15, "Locked");
    }, [&] { read_and_press_default(shown); });
    EXPECT_EQ(shown.text, "This record was changed by another station.");
}

TEST(ShowWarning, NoOnTheKeyQuestionEndsTheProgram) {
    testing::MessageUser user{{nx::ui::kNo}, {}};
    int code = run_program([] { show_warning(2, "LINKARY"); }, std::ref(user));
    EXPECT_EQ(code, kFatalExitCode);
    ASSERT_EQ(user.seen.size(), 2u);
    EXPECT_EQ(user.seen[1].text, "Invalid Key!");
}

TEST(ShowWarning, KindsOutsideTheCatalogueShowNothing) {
    testing::MessageUser user;
    int32_t zero = -1, beyond = -1;
    run_program([&] {
        zero = show_warning(0);
        beyond = show_warning(kMessageKinds + 1);
    }, std::ref(user));
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(beyond, 0);
    EXPECT_TRUE(user.seen.empty());
}

} // namespace
} // namespace linkary
