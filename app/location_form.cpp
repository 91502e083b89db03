// UPDATE_URL, SAVELOCATION and DELETELOCATION (the states are pictured in the header).
#include "location_form.h"

#include "form_design.h"
#include "form_writes.h"
#include "messages.h"
#include "row_actions.h"
#include "select_category.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/window.h"

#include <algorithm>
#include <charconv>

namespace linkary {
namespace {

using nx::ui::Binding;
using nx::ui::Control;
using nx::ui::ControlKind;

constexpr int kLongEntryWidth = 160;  // dialog units: from x 83 to 243 of the 250-wide window

std::span<char> field_chars(std::span<uint8_t> record, const Field &f) {
    return {reinterpret_cast<char *>(record.data()) + f.offset, f.width};
}

// The rating entry shows and takes the packed decimal as a whole number of at most two digits.
Binding rating_binding(std::span<uint8_t> record) {
    return Binding::custom([record] { return std::to_string(get_decimal(record, url::RATING)); },
                           [record](std::string_view text) {
                               while (!text.empty() && text.front() == ' ')
                                   text.remove_prefix(1);
                               int v = 0;
                               std::from_chars(text.data(), text.data() + text.size(), v);
                               put_decimal(record, url::RATING, std::clamp(v, -99, 99));
                           });
}

} // namespace

void LinkaryCopy::take() {
    record = LinkaryRecord;
    const std::span<char> m = siteinfo_buffer();
    std::copy_n(m.begin(), std::min(m.size(), memo.size()), memo.begin());
}

void LinkaryCopy::give() const {
    LinkaryRecord = record;
    const std::span<char> m = siteinfo_buffer();
    std::copy_n(memo.begin(), std::min(m.size(), memo.size()), m.begin());
}

int delete_location(const std::string &position) {
    nx::Table links(LINKARY);
    nx::Table *const tables[] = {&links};
    const int failed = delete_record(links, tables, "LINKARY", position);
    if (!failed) {
        // The buffers still hold the record as it was read again just before its delete.
        LinkaryCopy deleted;
        deleted.take();
        remember_deleted(deleted);
    }
    return failed;
}

int save_location(const LinkaryCopy &saved, const std::string &position) {
    nx::Table links(LINKARY);
    nx::Table *const tables[] = {&links};
    LinkaryCopy edited;
    edited.take();
    return save_record({.table = links, .tables = tables, .file = "LINKARY", .position = position,
                        .restore_edited = [&] { edited.give(); },
                        .changed = [&] {
                            LinkaryCopy now;
                            now.take();
                            return now != saved;
                        }});
}

void update_url() {
    const int32_t request = take_request();
    use_table(LINKARY, LinkaryUseCount);
    nx::Table links(LINKARY);
    // What the form shows and edits. Other browses stay live while the form is open and read into
    // the shared LINKARY buffers, so the form keeps its record here and hands it to the shared
    // buffers only around its own file statements (which run without a wait in between).
    LinkaryCopy working;
    working.take();
    const LinkaryCopy saved = working;
    // The record the form works on, taken now: the category list may read other locations later.
    const std::string position = request == req::Insert ? std::string() : links.position();
    auto to_shared = [&] { working.give(); };

    int32_t response = resp::Cancelled;
    if (request == req::Delete) {
        response = delete_with_retry(to_shared, [&] { return delete_location(position); });
    } else {
        std::array<char, 40> action{};
        put_action_line(action, request);
        const std::array<Control, 16> controls{{
            {.kind = ControlKind::Prompt, .text = "&Location:", .x = 24, .y = 6},
            // The two long entries end inside the window; their text scrolls within them.
            {.id = kFormLocation, .kind = ControlKind::Entry, .x = 83, .y = 6, .w = kLongEntryWidth,
             .picture = "@S60", .bind = Binding::to(field_chars(working.record, url::LOCATION))},
            {.kind = ControlKind::Prompt, .text = "&Description:", .x = 24, .y = 22},
            {.id = kFormDescription, .kind = ControlKind::Entry, .x = 83, .y = 22, .w = kLongEntryWidth,
             .picture = "@S60", .bind = Binding::to(field_chars(working.record, url::DESCRIPTION))},
            {.kind = ControlKind::Prompt, .text = "&Category:", .x = 24, .y = 38},
            {.id = kFormCategory, .kind = ControlKind::Entry, .x = 83, .y = 38, .picture = "@S15",
             .bind = Binding::to(field_chars(working.record, url::CATEGORY))},
            {.id = kFormPickCategory, .kind = ControlKind::Button, .text = "&Select...", .x = 155, .y = 40, .w = 40,
             .h = 10},
            {.kind = ControlKind::Prompt, .text = "&Rating:", .x = 24, .y = 54},
            {.id = kFormRating, .kind = ControlKind::Entry, .x = 83, .y = 54, .picture = "@N2",
             .bind = rating_binding(working.record)},
            {.kind = ControlKind::Prompt, .text = "&Keyword:", .x = 24, .y = 70},
            {.id = kFormKeyword, .kind = ControlKind::Entry, .x = 83, .y = 70, .picture = "@s10",
             .bind = Binding::to(field_chars(working.record, url::KEYWORD))},
            {.kind = ControlKind::Prompt, .text = "Site &Info:", .x = 24, .y = 90},
            {.id = kFormSiteInfo, .kind = ControlKind::TextBox, .x = 84, .y = 90, .w = 140, .h = 30,
             .bind = Binding::to(std::span<char>(working.memo)), .message = "Information about site"},
            {.id = kFormOk, .kind = ControlKind::Button, .text = "&OK", .x = 160, .y = 125, .w = 40, .h = 12,
             .flags = nx::ui::kDefault},
            {.id = kFormCancel, .kind = ControlKind::Button, .text = "Cancel", .x = 205, .y = 125, .w = 40, .h = 12},
            {.id = kFormActionLine, .kind = ControlKind::Text, .x = 5, .y = 130, .picture = "@s40",
             .bind = Binding::to(action)},
        }};
        const nx::ui::WindowDesc window{.label = kLocationFormLabel, .caption = "Edit URL Location",
                                        .kind = nx::ui::WindowKind::Child, .w = 250, .h = 144, .centred = true,
                                        .controls = controls};
        response = run_form(
            FormDesign{.window = window, .ok = kFormOk, .cancel = kFormCancel, .first_field = kFormLocation,
                       .table = links, .unique_key = url::K_LOCATION, .unique_key_name = "URL:K_Location",
                       .to_shared = to_shared,
                       .from_shared = [&] { working.take(); },
                       .save = [&] { return save_location(saved, position); },
                       .unsaved = [&] { return working != saved; },
                       .other_button = [&](nx::ui::Window &win, int control) {
                           if (control != kFormPickCategory)
                               return;
                           put_string(CategoriesRecord, cat::CATEGORY, get_string(working.record, url::CATEGORY));
                           PendingRequest = req::Select;
                           select_category();
                           const int32_t answer = LastResponse;
                           LastResponse = resp::Cancelled;
                           if (answer == resp::Completed)
                               put_string(working.record, url::CATEGORY, get_string(CategoriesRecord, cat::CATEGORY));
                           win.display();
                       }},
            request);
    }
    working.give();
    release_table(LINKARY, LinkaryUseCount);
    give_response(response);
}

} // namespace linkary
