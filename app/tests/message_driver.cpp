#include "message_driver.h"

#include "nxui/automation.h"
#include "nxui/dialogs.h"

namespace linkary::testing {

void MessageUser::operator()() {
    namespace t = nx::ui::test;
    size_t next = 0;
    while (t::wait_window("MESSAGE$BOX", 1500)) {
        nx::ui::Window *box = t::find("MESSAGE$BOX");
        seen.push_back({box->caption(), t::message_text()});
        const int answer = next < answers.size() ? answers[next++] : nx::ui::kOk;
        t::answer_message(answer);
        t::wait_until([&] { return t::find("MESSAGE$BOX") != box; }, 2000);
    }
}

} // namespace linkary::testing
