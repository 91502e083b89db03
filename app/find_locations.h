// FINDLOCATIONS, "&Find Locations..." of the Browse menu (Ctrl+F), on a thread of its own like the
// browses: an entry "Find:" and a list in the location browse's columns. A short pause after
// typing, the list shows every record that contains the text (find_index.h), best matches first.
// Enter or a double click changes the highlighted record through the location form, Delete
// deletes it as the browses do, "&Open" hands its location to the web browser (row_actions.h).
// The list follows changes made anywhere: it is searched again when the file's change counter
// has moved, when the window comes back to the front, and after a procedure that changed records.
#pragma once

namespace linkary {

inline constexpr const char *kFindLabel = "FINDLOCATIONS$WINDOW";

enum FindControl { kFindPrompt = 1, kFindText, kFindList, kFindChange, kFindDelete, kFindOpen, kFindClose,
                   kFindCount };

void find_locations();

} // namespace linkary
