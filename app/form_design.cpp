// The update forms' loop (the states are pictured in the header).
#include "form_design.h"

#include "dictionary.h"
#include "messages.h"
#include "show_warning.h"

namespace linkary {
namespace {

using nx::ui::Event;

enum Kind { kInsertError = 14, kChangeAgain = 16, kDeleteAgain = 18, kDuplicateKey = 24, kSaveChanges = 33 };
constexpr int kDuplicate = 40;

bool edits(int32_t request) { return request == req::Insert || request == req::Change; }

} // namespace

int32_t take_request() {
    const int32_t request = PendingRequest;
    PendingRequest = 0;
    LastResponse = 0;
    return request;
}

void give_response(int32_t response) { LastResponse = response ? response : resp::Cancelled; }

void put_action_line(std::span<char> line, int32_t request) {
    put_text(line, request == req::Insert   ? "Record will be Added"
                   : request == req::Change ? "Record will be Changed"
                                            : "");
}

int32_t delete_with_retry(const std::function<void()> &to_shared, const std::function<int()> &erase) {
    for (;;) {
        nx::ui::busy(true);
        to_shared();
        const int failed = erase();
        nx::ui::busy(false);
        if (!failed)
            return resp::Completed;
        if (show_warning(kDeleteAgain) != button::Yes)
            return resp::Cancelled;
    }
}

int32_t run_form(const FormDesign &form, int32_t request) {
    int32_t response = resp::Cancelled;
    nx::ui::Window win(form.window);

    auto save_insert = [&] {
        form.to_shared();
        form.table.add();
        const int code = nx::Table::error();
        if (code == 0) {
            response = resp::Completed;
            return win.post(Event::CloseWindow);
        }
        if (code == kDuplicate) {
            if (form.table.duplicate(form.unique_key) == 1)
                show_warning(kDuplicateKey, form.unique_key_name);
        } else {
            show_warning(kInsertError);
        }
        win.select(form.first_field);
    };
    auto save_change = [&] {
        for (;;) {
            response = resp::Cancelled;
            nx::ui::busy(true);
            form.to_shared();
            const int failed = form.save();
            form.from_shared();  // after a conflict: the other station's version
            nx::ui::busy(false);
            if (!failed) {
                response = resp::Completed;
                return win.post(Event::CloseWindow);
            }
            win.display();  // the buffer may hold the other station's version now
            const int answer = show_warning(kChangeAgain);
            if (answer == button::Yes)
                continue;
            if (answer == button::No)
                return win.post(Event::CloseWindow);
            return win.select(form.first_field);
        }
    };

    while (win.accept()) {
        switch (win.event()) {
        case Event::OpenWindow:
            win.display();
            win.select(form.first_field);
            break;
        case Event::GainFocus:
            win.display();
            break;
        case Event::Accepted:
            if (win.in_accept_all())
                break;
            if (win.control() == form.ok) {
                if (edits(request))
                    win.accept_all();
                else
                    win.post(Event::Completed);
            } else if (win.control() == form.cancel) {
                response = resp::Cancelled;
                win.post(Event::CloseWindow);
            } else {
                form.other_button(win, win.control());
            }
            break;
        case Event::Completed:
            if (request == req::Change)
                save_change();
            else if (request == req::Insert)
                save_insert();
            break;
        case Event::CloseWindow:
            if (response == resp::Completed)
                break;
            if (edits(request) && form.unsaved()) {
                const int answer = show_warning(kSaveChanges);
                if (answer == button::Yes) {
                    win.post(Event::Accepted, form.ok);
                    win.keep_open();
                } else if (answer == button::Cancel) {
                    win.select(form.first_field);
                    win.keep_open();
                } else {
                    response = resp::Cancelled;
                }
            }
            break;
        default:
            break;
        }
    }
    return response;
}

} // namespace linkary
