// What every list of locations offers for its highlighted row: the location browses, the Find
// window and any later list of LINKARY records share these, so that Change, Delete, Open and Copy
// behave the same wherever a location is shown.
//
//   Change ─► the record read again by its file-order position (memo included) ─► UPDATE_URL
//             with Req:Change (its checks and messages apply) ─► the form's response
//   Delete ─► UPDATE_URL with Req:Delete: at once, no question (kind 18 offers to try again);
//             the deleted record and memo are kept for "&Undo Delete"
//   Open   ─► a location of a scheme a browser opens without running anything, with no blank or
//             control character inside ─► the desktop (xdg-open: the user's browser or mail
//             program); anything else ─► a message box saying why not
//   Copy   ─► the location on the clipboard
//
// The frame's "&Open Location in Web Browser" and Edit > "&Copy" act on the row window the user
// works in: they are passed to it as an Accepted event with the command's id (pass_row_command),
// and the window runs the action on its own thread. A row's context menu (row_menu()) gives the
// same ids.
#pragma once

#include "location_form.h"

#include "nxui/window.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace linkary {

enum RowCommand { kRowOpen = 901, kRowCopy, kRowChange, kRowDelete };

// "&Open", "Copy &Location", "&Change", "&Delete": the context menu of a row.
std::span<const nx::ui::MenuItem> row_menu();

// The browses' Change of the record at `position` (file order). Answers the form's response;
// Resp:Cancelled without a form when the record cannot be read any more.
int32_t change_location_at(const std::string &position);
// The browses' Delete of the record at `position` (file order); answers the form's response.
int32_t delete_location_at(const std::string &position);

// Why a location is not handed to the desktop.
enum class OpenRefusal { None, Blank, Scheme, Characters };
OpenRefusal open_refusal(std::string_view location);  // trailing blanks do not count
// Hands the location to the desktop, or tells the user why not (or that the desktop failed).
void open_location(std::string_view location);
void copy_location(std::string_view location);

// Passes a command to the list window the user works in (a location browse or the Find window);
// false when there is none. Copy is not passed while an entry of that window has the focus.
bool pass_row_command(RowCommand command);
// The frame's procedures: OPENLOCATION and COPYITEM (Edit > Copy: the standard copy of the
// focused field when no location list takes it).
void open_location_command();
void copy_item_command();

// ---- Undo Delete ------------------------------------------------------------------------------
// The last location deleted since the program started (one level), kept by DELETELOCATION.
void remember_deleted(const LinkaryCopy &record);
bool can_undo_delete();
// Adds the kept record back (its fields, memo and so its key values) unless a record has taken
// its location since, which a message box then says; the frame's "&Undo Delete".
void undo_delete();

} // namespace linkary
