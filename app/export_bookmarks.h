// EXPORTBOOKMARKS: the catalogue as a bookmark file that browsers import (bookmark_page.h).
//
//   "Export Bookmarks File" (save dialog, proposing linkary-bookmarks.html in the start-up folder)
//        ├─ cancelled or blank ─► Resp:Cancelled
//        ├─ the file exists ─ "Replace File" ─ No ─► the dialog again
//        └─ TextFileName ─► the export's progress window, EXPORTBOOKMARKS$PROGRESSWINDOW
#pragma once

#include <string_view>

namespace linkary {

inline constexpr std::string_view kBookmarksDialogTitle = "Export Bookmarks File";
inline constexpr std::string_view kBookmarksFilter = "HTML Files|*.html;*.htm|All Files|*.*";
inline constexpr std::string_view kBookmarksProposed = "linkary-bookmarks.html";
inline constexpr std::string_view kBookmarksProgressLabel = "EXPORTBOOKMARKS$PROGRESSWINDOW";

void export_bookmarks();

} // namespace linkary
