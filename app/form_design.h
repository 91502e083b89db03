// One design for the update forms (UPDATE_URL, UPDATE_CAT): what a form is made of, as data, and
// the one loop every such form runs. A form keeps its record in a working copy and hands it to the
// shared buffers only around its own file statements; the loop drives the window:
//
//   OpenWindow ─► display, focus on the first field        GainFocus ─► display
//   OK ─► accept-all pass (Insert/Change) ─► Completed
//        Insert: ADD ─┬─ 0 ─► Completed, close
//                     ├─ 40 on the unique key ─► kind 24 naming the key, stays open
//                     └─ other ─► kind 14, stays open
//        Change: save ─┬─ 0 ─► Completed, close
//                      └─ 1 ─► kind 16: Yes again, No close, Cancel stay
//   Cancel / close command ─► unsaved changes? ─► kind 33: Yes save, No close, Cancel stay
#pragma once

#include "nxrun/files.h"
#include "nxui/window.h"

#include <cstdint>
#include <functional>
#include <span>

namespace linkary {

struct FormDesign {
    const nx::ui::WindowDesc &window;
    int ok = 0, cancel = 0, first_field = 0;
    nx::Table &table;                    // the table an insert adds to
    KeyDescriptor &unique_key;           // the key a duplicate insert is reported on
    const char *unique_key_name = "";    // its name in the kind 24 message
    std::function<void()> to_shared;     // working copy into the shared buffers
    std::function<void()> from_shared;   // and back (after a change's save)
    std::function<int()> save;           // the change's save procedure: 0 saved, 1 told the user
    std::function<bool()> unsaved;       // the working copy differs from what the form opened with
    // Any other button the form has, called when it is accepted outside an accept-all pass.
    std::function<void(nx::ui::Window &, int control)> other_button = [](nx::ui::Window &, int) {};
};

// Takes the browse's request from PendingRequest, clearing it and LastResponse.
int32_t take_request();
// Hands the form's answer back in LastResponse (never 0: Cancelled stands for no answer).
void give_response(int32_t response);
// "Record will be Added" / "Record will be Changed" for the form's action line.
void put_action_line(std::span<char> line, int32_t request);
// A delete that may be tried again: runs `erase` until it succeeds or the user gives up (kind 18).
int32_t delete_with_retry(const std::function<void()> &to_shared, const std::function<int()> &erase);
// Opens the form's window and runs it to its close; answers the form's response.
int32_t run_form(const FormDesign &form, int32_t request);

} // namespace linkary
