// IMPORTBROWSER: the bookmarks of a browser profile, straight from the browser's own files, with
// their folders as categories.
//
//   IMPORTBROWSER$WINDOW: the profiles found (browser, profile, bookmarks) ─ Cancel ─► Resp:Cancelled
//        │ Import (or a double click) on a profile, or "Other file..." and a file picked by hand
//   working directory back ─ the file read whole (bookmark_stores.h) ─ it cannot be ─► "Import
//        Error", Resp:Cancelled ─ SELECTCATEGORY: the category of the bookmarks outside every folder
//   CATEGORIES, LINKARY by use count ─ IMPORTBROWSER$PROGRESSWINDOW: 100 bookmarks a tick, each
//        made into a record as IMPORTHTML makes one (the title its description, its innermost
//        folder's name its category, added to CATEGORIES when new; import_work.h)
//   the summary: added, duplicates, too long, scripts (bookmarklets), separators, place queries,
//        categories added, bookmarks read
#pragma once

#include "nxui/window.h"

#include <string_view>

namespace linkary {

inline constexpr std::string_view kProfileWindowLabel = "IMPORTBROWSER$WINDOW";
inline constexpr std::string_view kBrowserProgressLabel = "IMPORTBROWSER$PROGRESSWINDOW";
inline constexpr std::string_view kBookmarkFileFilter = "Bookmark Files|places.sqlite;Bookmarks|All Files|*.*";
inline constexpr std::string_view kSelectBookmarkFileTitle = "Select Bookmark File";
inline constexpr uint32_t kBookmarksPerTick = 100;

enum ProfileControl { kProfileText = 1, kProfileList, kProfileImport, kProfileOther, kProfileCancel, kProfileNone };

const nx::ui::WindowDesc &profile_window();

void import_browser();

} // namespace linkary
