// EXPORTBOOKMARKS (the steps are pictured in the header).
#include "export_bookmarks.h"

#include "bookmark_page.h"
#include "dictionary.h"
#include "export.h"
#include "imports.h"
#include "procedures.h"
#include "show_warning.h"

#include "nxui/dialogs.h"

#include <filesystem>
#include <optional>

namespace linkary {

void export_bookmarks() {
    const std::string proposed =
        (std::filesystem::path(std::string(get_text(StartupDirectory))) / kBookmarksProposed).string();
    for (;;) {
        const std::optional<std::string> chosen = nx::ui::save_file(kBookmarksDialogTitle, kBookmarksFilter, proposed);
        restore_working_directory();
        const std::string name = chosen.value_or(std::string());
        if (trim_right(name).empty()) {
            LastResponse = resp::Cancelled;
            return;
        }
        std::error_code ec;
        if (std::filesystem::exists(name, ec) &&
            show_notice(Notice::ReplaceBookmarkFile, {name}) != button::Yes)
            continue;  // another name, or Cancel in the dialog
        // A name longer than TextFileName holds would write another file.
        if (name.size() > kTextFileNameLength) {
            show_notice(Notice::ImportNameTooLong, {name});
            continue;
        }
        put_text(TextFileName, name);
        BookmarkPage page;
        run_export(kBookmarksProgressLabel, page);
        return;
    }
}

namespace {
// The procedure table is constant-initialised data, so it is there before this runs.
const bool g_registered = [] {
    if (Procedure *p = find_procedure("EXPORTBOOKMARKS"))
        p->run = export_bookmarks;
    return true;
}();
} // namespace

} // namespace linkary
