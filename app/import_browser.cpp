// IMPORTBROWSER (the steps are pictured in the header).
#include "import_browser.h"

#include "bookmark_stores.h"
#include "browser_profiles.h"
#include "dictionary.h"
#include "import_work.h"
#include "imports.h"
#include "procedures.h"
#include "progress.h"
#include "show_warning.h"
#include "table_use.h"

#include "nxui/dialogs.h"

#include <array>
#include <optional>

namespace linkary {
namespace {

using nx::ui::Control;
using nx::ui::ControlKind;
using nx::ui::Event;

nx::ui::RowList<BrowserProfile> &profile_rows() {
    static nx::ui::RowList<BrowserProfile> rows([](const BrowserProfile &p, size_t column) {
        switch (column) {
        case 0: return p.browser;
        case 1: return p.name;
        default: return p.bookmarks < 0 ? std::string("cannot be read") : std::to_string(p.bookmarks);
        }
    });
    return rows;
}

// The window of the profiles found; the file to import, or nothing when the user cancelled.
std::optional<std::string> choose_profile() {
    nx::ui::RowList<BrowserProfile> &rows = profile_rows();
    rows.free();
    for (const BrowserProfile &p : find_browser_profiles())
        rows.append(p);
    nx::ui::Window window(profile_window());
    std::optional<std::string> chosen;
    while (window.accept()) {
        switch (window.event()) {
        case Event::OpenWindow:
            window.set_hidden(kProfileNone, rows.count() != 0);
            window.set_enabled(kProfileImport, rows.count() != 0);
            if (rows.count() != 0) {
                window.set_current_row(kProfileList, 1);
                window.select(kProfileList);
            } else {
                window.select(kProfileOther);
            }
            break;
        case Event::Accepted:
            if (window.control() == kProfileList || window.control() == kProfileImport) {
                if (const BrowserProfile *p = rows.at(size_t(std::max(0, window.current_row(kProfileList))))) {
                    chosen = p->path;
                    window.post(Event::CloseWindow);
                }
            } else if (window.control() == kProfileOther) {
                if (std::optional<std::string> file = nx::ui::open_file(kSelectBookmarkFileTitle, kBookmarkFileFilter)) {
                    chosen = std::move(file);
                    window.post(Event::CloseWindow);
                }
            } else if (window.control() == kProfileCancel) {
                window.post(Event::CloseWindow);
            }
            break;
        default:
            break;
        }
    }
    rows.free();
    return chosen;
}

// The bookmarks of the file as the units of the import.
class BookmarkSource : public ImportSource {
public:
    BookmarkSource(const BookmarkStore &store, std::string category, ProgressMeter &meter)
        : store_(store), category_(std::move(category)), meter_(meter) {}

    Read first() override { return read(); }
    Read next() override { return read(); }
    LineYield records(AnchorWait &wait) override {
        const Bookmark &b = store_.bookmarks[at_ - 1];
        LineYield out;
        const std::string_view category = wait.folders.use && !b.folder.empty() ? std::string_view(b.folder)
                                                                                 : std::string_view(category_);
        if (std::optional<LinkRecord> link = make_link(out, b.url, b.title, {}, category))
            out.links.push_back(std::move(*link));
        return out;
    }
    uint64_t weight() const override { return 1; }
    uint64_t budget() const override { return kBookmarksPerTick; }

private:
    Read read() {
        if (at_ >= store_.bookmarks.size())
            return Read::End;
        ++at_;
        meter_.count(1);
        return Read::Unit;
    }

    const BookmarkStore &store_;
    std::string category_;
    ProgressMeter &meter_;
    size_t at_ = 0;
};

constexpr ImportSummary kBrowserSummary{Notice::BrowserCompleted, Notice::BrowserCancelled, Notice::BrowserStopped,
                                        Notice::BrowserSaveError};

} // namespace

const nx::ui::WindowDesc &profile_window() {
    static const std::array<Control, 6> controls{{
        {.id = kProfileText, .kind = ControlKind::Text, .text = "Import the bookmarks of this browser profile:",
         .x = 6, .y = 5},
        {.id = kProfileList, .kind = ControlKind::List, .text = "70L~Browser~130L~Profile~50R~Bookmarks~", .x = 6,
         .y = 16, .w = 268, .h = 84, .rows = &profile_rows()},
        {.id = kProfileImport, .kind = ControlKind::Button, .text = "&Import", .x = 92, .y = 106, .w = 50, .h = 14,
         .flags = nx::ui::kDefault},
        {.id = kProfileOther, .kind = ControlKind::Button, .text = "&Other file...", .x = 148, .y = 106, .w = 60,
         .h = 14},
        {.id = kProfileCancel, .kind = ControlKind::Button, .text = "Cancel", .x = 214, .y = 106, .w = 60, .h = 14},
        {.id = kProfileNone, .kind = ControlKind::Text,
         .text = "No browser profile was found on this computer.", .x = 12, .y = 40, .flags = nx::ui::kHidden},
    }};
    static const nx::ui::WindowDesc desc{.label = kProfileWindowLabel, .caption = "Import from Browser Profile",
                                         .kind = nx::ui::WindowKind::Separate, .w = 280, .h = 126, .centred = true,
                                         .resizable = false, .controls = controls};
    return desc;
}

void import_browser() {
    const std::optional<std::string> chosen = choose_profile();
    restore_working_directory();
    if (!chosen) {
        LastResponse = resp::Cancelled;
        return;
    }
    const std::string &path = *chosen;
    const BookmarkStore store = read_bookmark_store(path);
    if (!store.error.empty()) {
        show_notice(Notice::BrowserReadError, {path, store.error});  // before a category is asked for
        LastResponse = resp::Cancelled;
        return;
    }
    const std::string category = pick_category();

    nx::ui::Window window(progress_window(kBrowserProgressLabel));
    use_table(CATEGORIES, CategoriesUseCount);
    use_table(LINKARY, LinkaryUseCount);
    ProgressMeter meter(window, store.bookmarks.size());
    meter.reset(kProcessingRecords, "Reading Bookmarks");
    BookmarkSource source(store, category, meter);
    ImportWork work(source, kBrowserSummary, true, path);
    const int32_t response = run_progress(window, work);
    work.finish();
    work.tell(path, {std::to_string(store.separators), std::to_string(store.queries)});
    release_table(CATEGORIES, CategoriesUseCount);
    release_table(LINKARY, LinkaryUseCount);
    LastResponse = response;
}

namespace {
// The procedure table is constant-initialised data, so it is there before this runs.
const bool g_registered = [] {
    if (Procedure *p = find_procedure("IMPORTBROWSER"))
        p->run = import_browser;
    return true;
}();
} // namespace

} // namespace linkary
