/*
 * Polls for the window MESSAGE$BOX and hands each unseen message widget to a loop that records it
 * first and answers it second.
 */
#include "message_driver.h"

#include "nxui/automation.h"
#include "nxui/dialogs.h"

#include <QMessageBox>
#include <QVariant>

namespace linkary::testing {

namespace t = nx::ui::test;

QMessageBox *next_box(int timeout_ms) {
    QMessageBox *box = nullptr;
    t::wait_until([&] {
        nx::ui::Window *w = t::find("MESSAGE$BOX");
        box = w ? w->widget()->findChild<QMessageBox *>() : nullptr;
        return box && !box->property("linkary_seen").toBool();
    }, timeout_ms);
    // After a timeout the pointer may still hold the box answered last, which must not count as a
    // new one.
    if (box && box->property("linkary_seen").toBool())
        box = nullptr;
    if (box)
        box->setProperty("linkary_seen", true);
    return box;
}

void MessageUser::operator()() {
    size_t next = 0;
    while (next_box(1500)) {
        seen.push_back({t::find("MESSAGE$BOX")->caption(), t::message_text()});
        const int answer = next < answers.size() ? answers[next++] : nx::ui::kOk;
        t::answer_message(answer);
    }
}

} // namespace linkary::testing
