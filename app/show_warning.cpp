// SHOWWARNING on the runtime UI. The catalogue and the error description are pure data and live in
// messages.cpp; this file only reads the error state, shows the box and acts on the answer.
#include "show_warning.h"

#include "messages.h"

#include "nxrun/runtime.h"
#include "nxui/dialogs.h"
#include "nxui/program.h"

#include <cstdio>
#include <string>

namespace linkary {
namespace {

nx::ui::Icon ui_icon(Icon icon) {
    switch (icon) {
    case Icon::Question: return nx::ui::Icon::Question;
    case Icon::Information: return nx::ui::Icon::Information;
    case Icon::Exclamation: break;
    }
    return nx::ui::Icon::Exclamation;
}

// Read before a box opens: nothing the box does may change it, but the texts must be those of the
// statement the caller just tested.
struct ErrorNow {
    int code = nx::error_code();
    std::string text = nx::error_text(code);
    std::string driver_text = nx::driver_error_text();
    int driver_code = nx::driver_error_code();
    ErrorState state() const { return {code, text, driver_code, driver_text}; }
};

} // namespace

void end_with(std::string_view text) {
    nx::ui::halt_message(text);
    std::fprintf(stderr, "linkary: %.*s\n", static_cast<int>(text.size()), text.data());
    nx::ui::end_program(kFatalExitCode);
}

int32_t show_warning(int32_t kind, std::string_view t1, std::string_view t2, std::string_view t3) {
    const ErrorNow error;
    const std::optional<MessageBox> box = compose_message(kind, t1, t2, t3, error.state());
    if (!box)
        return 0;
    const int answer = nx::ui::message(box->text, box->title, ui_icon(box->icon), box->buttons, box->default_button);
    switch (box->afterwards) {
    case Afterwards::ReturnButton:
        return answer;
    case Afterwards::EndProgram:
        end_with(box->end_text);
    case Afterwards::EndProgramOnNo:
        if (answer == button::No)
            end_with(box->end_text);
        return button::Yes;
    }
    return answer;
}

int show_notice(Notice notice, std::initializer_list<std::string_view> texts) {
    return show_notice(notice, std::span<const std::string_view>(texts.begin(), texts.size()));
}

int show_notice(Notice notice, std::span<const std::string_view> texts) {
    const ErrorNow error;
    const MessageBox box = compose_notice(notice, texts, error.state());
    return nx::ui::message(box.text, box.title, ui_icon(box.icon), box.buttons, box.default_button);
}

} // namespace linkary
