// The browse windows: one design, six members. A browse shows one page of a table in the order of
// one key, reads further only as far as the user scrolls, and calls the table's update form to
// add, change or delete the highlighted record; called with Req:Select it lets the user pick one.
//
// The members differ only in data (BrowseMember, browse_members()): table and key, captions,
// column format and the fields of the columns, the locate entry, the thumb method, the update
// form and the window's kind and sizes. run_browse() is the one procedure they all run.
//
// The thumb (0..100) shows roughly where the highlighted record lies in the key range:
//   scanning members   StepTable: 100 ten-character prefixes taken from a pass over the table
//   AlphaSteps members a fixed table of two-letter steps "  " "AF" "AN" ... "ZN"
//   the rating browse  AlphaSteps again, compared with the rating's text (so it stays at 2)
#pragma once

#include "dictionary.h"
#include "select_category.h"

#include "nxrun/contract.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace linkary {

// Control numbers of every browse window (the locate prompt and entry exist only in two).
enum BrowseControl { kBrowseList = 1, kLocatePrompt, kLocateEntry, kBrowseInsert, kBrowseChange, kBrowseDelete,
                     kBrowseSelect, kBrowseClose };

enum class ThumbMethod { Scanning, Alpha, AlphaNumeric };
enum class ButtonSet { Browse, Picker };  // Insert/Change/Delete, or SELECTCATEGORY's Add/Edit/Del

inline constexpr size_t kSteps = 100;
inline constexpr size_t kStepWidth = 10;  // StepTable holds the first 10 characters of the key field
using StepTable = std::array<std::string, kSteps>;

struct BrowseMember {
    std::string_view procedure;    // "BROWSEURLBYLOCATION"
    std::string_view label;        // "BROWSEURLBYLOCATION$BROWSEWINDOW"
    std::string_view caption;
    std::string_view list_message;
    std::string_view columns;      // the list's column format
    TableDescriptor *table;
    KeyDescriptor *key;
    int32_t *use_count;
    Field key_field;               // used to locate and for the thumb
    std::array<const Field *, 5> shown;  // the fields of the columns, in column order (null: none)
    std::string_view locate_prompt;      // empty: no locate entry
    int locate_entry_x, locate_entry_y;
    ThumbMethod thumb;
    void (*update_form)();
    bool has_memo;                 // LINKARY: the list reads skip the memo, Insert clears it
    bool child;                    // a child window of the frame, else a separate window
    bool at_origin;                // at 0,0 instead of centred
    int w, h, list_w, list_h, button_y;
    ButtonSet buttons;
};

std::span<const BrowseMember> browse_members();
const BrowseMember &browse_member(std::string_view procedure);

// The procedure of every member: request in PendingRequest (0 or Req:Select), answer in
// LastResponse; in select mode the picked record is in the table's record buffer.
void run_browse(const BrowseMember &member);
void browse_url_by_location();
void browse_url_by_category();
void browse_url_by_rating();
void browse_url_by_keyword();
void browse_cat_by_category();
// select_category() is in select_category.h.

// ---- the thumb, as pure functions -------------------------------------------------------------
const std::array<std::string_view, kSteps> &alpha_steps();
// StepTable from the first 10 characters of every key value in key order: with n values,
// entry i-1 (i = 2..100) is value i when n <= 100 (blank when there is none), else value
// trunc(i * n / 100); the last entry stays blank.
StepTable build_step_table(std::span<const std::string> prefixes);
// The thumb of a key value: the first step i (1-based) that is at or above it in capitals
// gives i, except 0 for the first step and 100 for the last or for none.
int thumb_for(std::span<const std::string_view> steps, std::string_view key);
int thumb_for(const StepTable &steps, std::string_view key);

} // namespace linkary
