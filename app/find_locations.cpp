// FINDLOCATIONS (what it does is in the header).
#include "find_locations.h"

#include "find_index.h"
#include "procedures.h"
#include "row_actions.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/field_text.h"
#include "nxui/keys.h"
#include "nxui/window.h"

#include <array>

namespace linkary {
namespace {

using nx::ui::Binding;
using nx::ui::Control;
using nx::ui::ControlKind;
using nx::ui::Event;

constexpr const char *kColumns =
    "80L~Location~@S60@80L~Description~@S60@80L~Category~@S15@80L~Rating~@N2@80L~Keyword~@s10@";
constexpr int kPauseCentiseconds = 25;  // a search starts once the text has stood this long
constexpr int kButtonHeight = 12;

struct FoundRow {
    uint32_t entry;  // in the index the rows were found in
};

class Find {
public:
    void run();

private:
    std::string cell(const FoundRow &r, size_t column) const;
    std::string typed() const;
    void refresh(bool force);        // read the index again when the file changed, then search
    void search(std::string_view text);
    const LocationIndex::Entry *highlighted() const;
    void act(int command);

    LocationIndex index_;
    std::string file_;               // LINKARY's file
    int64_t counter_ = -2;           // the change counter the index was read at (-2: never read)
    std::array<char, 60> text_{};    // the entry
    std::string searched_;           // the text the list shows the records of
    std::string seen_;               // the text at the last tick
    nx::ui::RowList<FoundRow> rows_{[this](const FoundRow &r, size_t c) { return cell(r, c); }};
    nx::ui::Window *win_ = nullptr;
};

std::string Find::cell(const FoundRow &r, size_t column) const {
    static constexpr std::array<const Field *, 5> kShown{&url::LOCATION, &url::DESCRIPTION, &url::CATEGORY,
                                                         &url::RATING, &url::KEYWORD};
    if (r.entry >= index_.size() || column >= kShown.size())
        return {};
    const LinkaryImage &rec = index_.at(r.entry).record;
    const Field &f = *kShown[column];
    if (f.type == NX_FL_DECIMAL)
        return std::to_string(get_decimal(rec, f));
    return nx::ui::field_to_text(std::span<const char>(reinterpret_cast<const char *>(rec.data()) + f.offset, f.width));
}

std::string Find::typed() const {
    std::string t = nx::ui::field_to_text(std::span<const char>(text_));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

void Find::refresh(bool force) {
    const int64_t now = change_counter_of(file_);
    if (force || now != counter_ || now < 0) {
        nx::ui::busy(true);
        read_location_index(index_);
        nx::ui::busy(false);
        counter_ = now;
    }
    search(searched_);
}

void Find::search(std::string_view text) {
    // Keep the highlight on the same record when it is still found.
    std::string keep;
    if (const LocationIndex::Entry *e = highlighted())
        keep = e->position;
    searched_ = text;
    rows_.free();
    size_t row = 1;
    for (const uint32_t i : index_.search(text)) {
        rows_.append(FoundRow{i});
        if (!keep.empty() && index_.at(i).position == keep)
            row = rows_.count();
    }
    win_->set_current_row(kFindList, rows_.count() ? static_cast<int>(row) : 0);
    const std::string count = searched_.empty() ? std::string()
                            : rows_.count() == 1 ? "1 location found"
                                                 : std::to_string(rows_.count()) + " locations found";
    win_->set_text(kFindCount, count);
    const bool any = rows_.count() > 0;
    for (int id : {kFindChange, kFindDelete, kFindOpen})
        win_->set_enabled(id, any);
}

const LocationIndex::Entry *Find::highlighted() const {
    if (!win_)
        return nullptr;
    const FoundRow *r = rows_.at(static_cast<size_t>(std::max(0, win_->current_row(kFindList))));
    return r && r->entry < index_.size() ? &index_.at(r->entry) : nullptr;
}

void Find::act(int command) {
    const LocationIndex::Entry *e = highlighted();
    if (!e)
        return;
    const std::string position = e->position;
    switch (command) {
    case kRowChange:
    case kRowDelete: {
        const int32_t answer = command == kRowChange ? change_location_at(position) : delete_location_at(position);
        if (answer == resp::Completed)
            reread_open_browses();  // the browses, and this window, show the change
        refresh(false);
        break;
    }
    case kRowOpen:
    case kRowCopy: {
        // The location as it is now in the table.
        nx::Table links(LINKARY);
        links.reget(position);
        if (nx::Table::error() != 0)
            break;
        const std::string location(get_string(LinkaryRecord, url::LOCATION));
        command == kRowOpen ? open_location(location) : copy_location(location);
        break;
    }
    default: break;
    }
    win_->select(kFindList);
}

void Find::run() {
    const std::array<Control, 8> controls{{
        {.id = kFindPrompt, .kind = ControlKind::Prompt, .text = "&Find:", .x = 5, .y = 6},
        {.id = kFindText, .kind = ControlKind::Entry, .x = 30, .y = 5, .w = 210, .picture = "@s60",
         .bind = Binding::to(std::span<char>(text_)),
         .message = "Type a part of a location, description, category, keyword or site information"},
        {.id = kFindList, .kind = ControlKind::List, .text = kColumns, .x = 5, .y = 20, .w = 235, .h = 90,
         .message = "Locations found, best matches first", .rows = &rows_, .row_menu = row_menu()},
        {.id = kFindChange, .kind = ControlKind::Button, .text = "&Change", .x = 5, .y = 115, .w = 45,
         .h = kButtonHeight, .flags = nx::ui::kDefault},
        {.id = kFindDelete, .kind = ControlKind::Button, .text = "&Delete", .x = 50, .y = 115, .w = 45,
         .h = kButtonHeight},
        {.id = kFindOpen, .kind = ControlKind::Button, .text = "&Open", .x = 95, .y = 115, .w = 45,
         .h = kButtonHeight},
        {.id = kFindCount, .kind = ControlKind::Text, .x = 145, .y = 117, .w = 55},
        {.id = kFindClose, .kind = ControlKind::Button, .text = "Close", .x = 200, .y = 115, .w = 40,
         .h = kButtonHeight},
    }};
    text_.fill(' ');
    const nx::ui::WindowDesc desc{.label = kFindLabel, .caption = "Find Locations", .kind = nx::ui::WindowKind::Child,
                                  .w = 247, .h = 129, .centred = true, .controls = controls, .remember = true};
    nx::ui::Window win(desc);
    win_ = &win;
    OpenBrowse known(win, kFindList);
    use_table(LINKARY, LinkaryUseCount);
    file_ = linkary_file_name();
    for (int key : {nx::ui::keys::MouseLeft2, nx::ui::keys::Delete, nx::ui::keys::CtrlEnter})
        win.register_key(kFindList, key);
    win.set_timer(kPauseCentiseconds);

    while (win.accept()) {
        switch (win.event()) {
        case Event::OpenWindow:
            refresh(true);
            win.select(kFindText);
            break;
        case Event::GainFocus:
            refresh(false);
            break;
        case Event::Timer: {
            // Search once the text has stood still for a tick; follow the file's changes.
            const std::string now = typed();
            if (now != searched_ && now == seen_)
                search(now);
            else if (change_counter_of(file_) != counter_)
                refresh(false);
            seen_ = now;
            break;
        }
        case Event::Key:
            act(win.key_code() == nx::ui::keys::Delete ? kRowDelete : kRowChange);
            break;
        case Event::Accepted:
            switch (win.control()) {
            case kFindText: search(typed()); break;  // Enter: at once (the default button follows)
            case kFindChange: act(kRowChange); break;
            case kFindDelete: act(kRowDelete); break;
            case kFindOpen: act(kRowOpen); break;
            case kFindClose: win.close(); break;
            default: act(win.control()); break;  // the row menu and the frame's row commands
            }
            break;
        default: break;
        }
    }
    release_table(LINKARY, LinkaryUseCount);
    win_ = nullptr;
}

} // namespace

void find_locations() { Find().run(); }

} // namespace linkary
