// The row actions shared by every list of locations (the steps are pictured in the header).
#include "row_actions.h"

#include "link_schemes.h"
#include "main_frame.h"
#include "procedures.h"
#include "show_warning.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/desktop.h"
#include "nxui/dialogs.h"

#include <array>
#include <optional>

namespace linkary {
namespace {

using nx::ui::MenuItem;

constexpr std::array<MenuItem, 5> kRowMenu{{
    {.id = kRowOpen, .text = "&Open", .message = "Open this location in the web browser"},
    {.id = kRowCopy, .text = "Copy &Location", .message = "Copy this location to the clipboard"},
    {.kind = nx::ui::MenuKind::Separator},
    {.id = kRowChange, .text = "&Change", .message = "Change this record"},
    {.id = kRowDelete, .text = "&Delete", .message = "Delete this record"},
}};

constexpr int kErrorDuplicateKey = 40;
constexpr std::string_view kUndoProcedure = "UNDODELETE";

std::optional<LinkaryCopy> &last_deleted() {
    static std::optional<LinkaryCopy> kept;
    return kept;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

int32_t call_update_url(int32_t request) {
    PendingRequest = request;
    update_url();
    return LastResponse;
}

} // namespace

std::span<const nx::ui::MenuItem> row_menu() { return kRowMenu; }

int32_t change_location_at(const std::string &position) {
    nx::Table links(LINKARY);
    links.reget(position);  // memo included: the form shows and compares it
    if (nx::Table::error() != 0)
        return resp::Cancelled;
    return call_update_url(req::Change);
}

int32_t delete_location_at(const std::string &position) {
    nx::Table links(LINKARY);
    links.reget(position);
    if (nx::Table::error() != 0)
        return resp::Cancelled;
    return call_update_url(req::Delete);
}

OpenRefusal open_refusal(std::string_view location) {
    location = trimmed(location);
    if (location.empty())
        return OpenRefusal::Blank;
    for (const char c : location)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return OpenRefusal::Characters;
    return opens_safely(location) ? OpenRefusal::None : OpenRefusal::Scheme;
}

void open_location(std::string_view location) {
    location = trimmed(location);
    switch (open_refusal(location)) {
    case OpenRefusal::Blank: show_notice(Notice::OpenBlank, {}); return;
    case OpenRefusal::Scheme: show_notice(Notice::OpenScheme, {location}); return;
    case OpenRefusal::Characters: show_notice(Notice::OpenCharacters, {location}); return;
    case OpenRefusal::None: break;
    }
    if (!nx::ui::open_location(location))
        show_notice(Notice::OpenFailed, {location});
}

void copy_location(std::string_view location) { nx::ui::copy_to_clipboard(trimmed(location)); }

bool pass_row_command(RowCommand command) {
    const OpenBrowse *b = current_location_list();
    if (!b)
        return false;
    // Copy belongs to a focused entry of that window (the locate entry, the Find text) when there
    // is one; otherwise to the list.
    if (const int focus = b->window().focus(); command == kRowCopy && focus != 0 && focus != b->location_list())
        return false;
    b->window().post(nx::ui::Event::Accepted, command);
    return true;
}

void open_location_command() { pass_row_command(kRowOpen); }

void copy_item_command() {
    if (!pass_row_command(kRowCopy))
        nx::ui::standard_action(nx::ui::StdAction::Copy);
}

void remember_deleted(const LinkaryCopy &record) {
    last_deleted() = record;
    enable_menu_item(kUndoProcedure, true);
}

bool can_undo_delete() { return last_deleted().has_value(); }

void undo_delete() {
    if (!last_deleted())
        return;
    use_table(LINKARY, LinkaryUseCount);
    nx::Table links(LINKARY);
    last_deleted()->give();
    links.add();
    const int error = nx::Table::error();
    const std::string location(trimmed(get_string(last_deleted()->record, url::LOCATION)));
    if (error == 0) {
        last_deleted().reset();
        enable_menu_item(kUndoProcedure, false);
    } else if (error == kErrorDuplicateKey) {
        show_notice(Notice::UndoTaken, {location});
    } else {
        show_notice(Notice::UndoFailed, {location});
    }
    release_table(LINKARY, LinkaryUseCount);
}

} // namespace linkary
