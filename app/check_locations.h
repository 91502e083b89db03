// CHECKLOCATIONS, the Browse menu's "C&heck Locations...": asks the server of every http and https
// location whether it still answers (only the highlighted category's locations when the frame's
// current window is the browse by category), in the progress window of the imports, then lists
// the locations that failed with what their server said. Runs on a thread of its own.
//
//   scope ── the locations of the scope, read in key order ── none ─► "Check Locations" box
//   CHECKLOCATIONS$PROGRESSWINDOW ── answers arrive ── all answered or Cancel
//     ── none failed ─► "Check Completed" box
//     └─ CHECKLOCATIONS$BROWSEWINDOW: location, status, description of each failed location;
//          Change (Enter, double click) and Delete (Delete key) as the browses do, through
//          UPDATE_URL; Open hands the location to the desktop; Save List writes the list as text
//
// The check itself writes nothing to the catalogue; only Change and Delete do, as in a browse.
#pragma once

#include "location_check.h"

#include <string>
#include <string_view>

namespace linkary {

inline constexpr const char *kCheckProgressLabel = "CHECKLOCATIONS$PROGRESSWINDOW";
inline constexpr const char *kCheckResultsLabel = "CHECKLOCATIONS$BROWSEWINDOW";

enum CheckResultsControl { kCheckSummary = 1, kCheckList, kCheckChange, kCheckDelete, kCheckOpen, kCheckSave,
                           kCheckClose };

// The limits of a check, with the timeout of the settings.
CheckLimits check_limits();

void check_locations();

// One line of a saved list: location, status and description, separated by tabs.
std::string saved_line(std::string_view location, std::string_view status, std::string_view description);

} // namespace linkary
