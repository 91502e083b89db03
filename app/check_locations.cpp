// CHECKLOCATIONS (the flow is pictured in the header).
#include "check_locations.h"

#include "browse.h"
#include "dictionary.h"
#include "location_form.h"
#include "procedures.h"
#include "progress.h"
#include "row_actions.h"
#include "settings.h"
#include "show_warning.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/dialogs.h"
#include "nxui/keys.h"
#include "nxui/window.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace linkary {
namespace {

using nx::ui::Control;
using nx::ui::ControlKind;
using nx::ui::Event;

constexpr std::string_view kCheckingCaption = "Checking Locations";
constexpr int kWaitTick = 25;  // hundredths of a second; every answer wakes the window at once anyway
constexpr std::string_view kChangedSinceCheck = "changed since the check";
constexpr std::string_view kSaveFilter = "Text Files (*.txt)|*.txt|All Files|*.*";
constexpr std::string_view kSaveProposal = "locations-that-failed.txt";

// A location of the scope, and what it answered once it failed.
struct Target {
    std::string location, description, position;  // position: in file order, so a changed key keeps it
    std::string status;
};

// The category of the highlighted row when the frame's current window is the browse by category.
std::optional<std::string> browsed_category() {
    const OpenBrowse *b = current_location_list();
    if (!b || b->window().label() != browse_member("BROWSEURLBYCATEGORY").label)
        return std::nullopt;
    const std::span<const uint8_t> row = b->highlighted();
    if (row.size() < url::kRecordLength)
        return std::nullopt;
    return std::string(get_string(row, url::CATEGORY));
}

// Every http and https location of the scope, in the order of its key; the memo is not read.
std::vector<Target> targets(const std::optional<std::string> &category) {
    nx::Table table(LINKARY);
    std::vector<Target> out;
    table.send("QUICKSCAN=on");
    if (category) {
        clear_linkary(LinkaryRecord, siteinfo_buffer());
        put_string(LinkaryRecord, url::CATEGORY, *category);
        table.set(url::K_CATEGORY, url::K_CATEGORY);
    } else {
        table.set(url::K_LOCATION);
    }
    const std::string wanted = category ? upper_ascii(*category) : std::string();
    for (;;) {
        table.nomemo();
        table.next();
        if (nx::Table::error() != 0)
            break;
        if (category && upper_ascii(get_string(LinkaryRecord, url::CATEGORY)) != wanted)
            break;  // the key ignores letter case, and so does the scope
        const std::string_view location = get_string(LinkaryRecord, url::LOCATION);
        if (is_checked_location(location))
            out.push_back(Target{std::string(location), std::string(get_string(LinkaryRecord, url::DESCRIPTION)),
                                 table.position(), {}});
    }
    table.send("QUICKSCAN=off");
    return out;
}

// The progress window's work: the check runs on Qt's event loop, a slice only shows how far it is.
class CheckWork : public ProgressWork {
public:
    CheckWork(nx::ui::Window &window, LocationCheck &check) : window_(window), check_(check), meter_(window, check.total()) {
        meter_.reset(kCheckingCaption, failed_text(0));
    }
    bool begin() override {
        check_.start();
        return true;
    }
    Slice slice() override {
        window_.set_timer(kWaitTick);
        meter_.count(check_.answered() - meter_.done());
        if (const size_t failed = check_.failed(); failed != failed_) {
            failed_ = failed;
            window_.set_text(kProgressStatus, failed_text(failed_));
        }
        return check_.answered() == check_.total() ? Slice::Done : Slice::Wait;
    }

private:
    static std::string failed_text(size_t n) { return "Failed so far: " + std::to_string(n); }
    nx::ui::Window &window_;
    LocationCheck &check_;
    ProgressMeter meter_;
    size_t failed_ = 0;
};

// ---- the results ---------------------------------------------------------------------------------
std::array<Control, 7> result_controls(nx::ui::RowListBase &rows) {
    return {{
        {.id = kCheckSummary, .kind = ControlKind::Text, .x = 5, .y = 3, .w = 235, .h = 10},
        {.id = kCheckList, .kind = ControlKind::List,
         .text = "80L~Location~@S60@80L~Status~@s60@80L~Description~@S60@", .x = 5, .y = 14, .w = 235, .h = 96,
         .message = "The locations whose servers did not answer as they should", .rows = &rows,
         .row_menu = row_menu()},
        {.id = kCheckChange, .kind = ControlKind::Button, .text = "&Change", .x = 5, .y = 115, .w = 45, .h = 12,
         .flags = nx::ui::kDefault},
        {.id = kCheckDelete, .kind = ControlKind::Button, .text = "&Delete", .x = 50, .y = 115, .w = 45, .h = 12},
        {.id = kCheckOpen, .kind = ControlKind::Button, .text = "&Open", .x = 95, .y = 115, .w = 45, .h = 12},
        {.id = kCheckSave, .kind = ControlKind::Button, .text = "Sa&ve List...", .x = 145, .y = 115, .w = 50,
         .h = 12},
        {.id = kCheckClose, .kind = ControlKind::Button, .text = "Close", .x = 200, .y = 115, .w = 40, .h = 12},
    }};
}

class Results {
public:
    Results(std::vector<Target> failed, size_t checked, size_t total)
        : rows_([](const Target &t, size_t column) {
              return column == 0 ? t.location : column == 1 ? t.status : column == 2 ? t.description : std::string();
          }),
          controls_(result_controls(rows_)), checked_(checked), total_(total) {
        for (const Target &t : failed)
            rows_.append(t);
    }
    void run();

private:
    Target *highlighted() { return rows_.at(static_cast<size_t>(std::max(0, win_->current_row(kCheckList)))); }
    void show_summary() {
        std::string text = "Locations checked: " + std::to_string(checked_);
        if (checked_ < total_)
            text += " of " + std::to_string(total_) + " (cancelled)";
        text += "   Failed: " + std::to_string(rows_.count());
        win_->set_text(kCheckSummary, text);
        for (int id : {int(kCheckList), int(kCheckChange), int(kCheckDelete), int(kCheckOpen), int(kCheckSave)})
            win_->set_enabled(id, rows_.count() > 0);
    }
    // Change, Delete, Open and Copy of the highlighted row, as every list of locations has them.
    void act(int command);
    void save();

    nx::ui::RowList<Target> rows_;
    std::array<Control, 7> controls_;  // the window's description holds them as views
    size_t checked_, total_;
    std::optional<nx::ui::Window> win_;
};

void Results::act(int command) {
    Target *t = highlighted();
    if (!t)
        return;
    const size_t row = static_cast<size_t>(win_->current_row(kCheckList));
    switch (command) {
    case kRowChange:
        if (change_location_at(t->position) != resp::Completed)
            break;
        if (const std::string location(get_string(LinkaryRecord, url::LOCATION)); location != t->location) {
            t->status = kChangedSinceCheck;  // what was asked was the old location
            t->location = location;
        }
        t->description = get_string(LinkaryRecord, url::DESCRIPTION);
        rows_.put(row, Target(*t));
        reread_open_browses();
        break;
    case kRowDelete:
        if (delete_location_at(t->position) != resp::Completed)
            break;
        rows_.remove(row);
        win_->set_current_row(kCheckList, static_cast<int>(std::min(row, rows_.count())));
        show_summary();
        reread_open_browses();
        break;
    case kRowOpen: open_location(t->location); break;
    case kRowCopy: copy_location(t->location); break;
    default: return;
    }
    win_->select(kCheckList);
}

void Results::save() {
    const std::string folder(trim_right(get_text(StartupDirectory)));
    const std::optional<std::string> path =
        nx::ui::save_file("Save List", kSaveFilter, folder.empty() ? std::string(kSaveProposal) : folder + "/" + std::string(kSaveProposal));
    if (!path)
        return;
    if (QFileInfo::exists(QString::fromStdString(*path)) &&
        show_notice(Notice::CheckReplaceFile, {*path}) != nx::ui::kYes)
        return;
    // Written whole or not at all: a failed save leaves an earlier file of that name as it was.
    QSaveFile file(QString::fromStdString(*path));
    bool ok = file.open(QIODevice::WriteOnly);
    for (size_t i = 1; ok && i <= rows_.count(); ++i) {
        const Target &t = *rows_.at(i);
        const std::string line = saved_line(t.location, t.status, t.description);
        ok = file.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
    }
    if (!ok || !file.commit())
        show_notice(Notice::CheckSaveError, {*path, file.errorString().toStdString()});
}

void Results::run() {
    const nx::ui::WindowDesc desc{.label = kCheckResultsLabel, .caption = "Locations That Failed",
                                  .kind = nx::ui::WindowKind::Child, .w = 247, .h = 129, .centred = true,
                                  .controls = controls_, .remember = true};
    win_.emplace(desc);
    use_table(LINKARY, LinkaryUseCount);
    OpenBrowse known(*win_, kCheckList);  // the frame's Open and Copy act on the highlighted row
    for (int key : {nx::ui::keys::MouseLeft2, nx::ui::keys::Delete})
        win_->register_key(kCheckList, key);
    while (win_->accept()) {
        switch (win_->event()) {
        case Event::OpenWindow:
            win_->set_current_row(kCheckList, 1);
            show_summary();
            win_->select(kCheckList);
            break;
        case Event::Key:
            act(win_->key_code() == nx::ui::keys::Delete ? kRowDelete : kRowChange);
            break;
        case Event::Accepted:
            switch (win_->control()) {
            case kCheckChange: act(kRowChange); break;
            case kCheckDelete: act(kRowDelete); break;
            case kCheckOpen: act(kRowOpen); break;
            case kCheckSave: save(); break;
            case kCheckClose: win_->close(); break;
            default: act(win_->control()); break;  // the row menu and the frame's row commands
            }
            break;
        default:
            break;
        }
    }
    release_table(LINKARY, LinkaryUseCount);
}

} // namespace

CheckLimits check_limits() {
    CheckLimits limits;
    limits.timeout_ms = static_cast<int>(std::lround(load_settings().check_timeout_seconds * 1000));
    return limits;
}

std::string saved_line(std::string_view location, std::string_view status, std::string_view description) {
    return std::string(location) + "\t" + std::string(status) + "\t" + std::string(description) + "\n";
}

void check_locations() {
    const std::optional<std::string> category = browsed_category();
    use_table(LINKARY, LinkaryUseCount);
    std::vector<Target> scope = targets(category);
    release_table(LINKARY, LinkaryUseCount);
    if (scope.empty()) {
        if (category)
            show_notice(Notice::CheckNothingInCategory, {*category});
        else
            show_notice(Notice::CheckNothing, {});
        LastResponse = resp::Cancelled;
        return;
    }

    std::vector<std::string> locations;
    for (const Target &t : scope)
        locations.push_back(t.location);
    size_t checked = 0;
    std::vector<Target> failed;
    {
        nx::ui::Window win(progress_window(kCheckProgressLabel));
        // Made after the window and gone before it: an answer only ever wakes a window that is there.
        LocationCheck check(std::move(locations), check_limits(), [&win] { win.post(Event::Timer); });
        CheckWork work(win, check);
        run_progress(win, work);
        check.cancel();
        for (size_t i = 0; i < scope.size(); ++i)
            if (const auto &a = check.answer(i)) {
                ++checked;
                if (a->failed) {
                    scope[i].status = a->status;
                    failed.push_back(std::move(scope[i]));
                }
            }
    }
    if (failed.empty()) {
        if (checked == scope.size())  // after Cancel, nothing to tell
            show_notice(Notice::CheckAllAnswered, {std::to_string(checked)});
        LastResponse = resp::Completed;
        return;
    }
    Results(std::move(failed), checked, scope.size()).run();
    LastResponse = resp::Completed;
}

namespace {
// The program links this file whole: the entry is filled in before main() runs.
const bool g_registered = [] {
    if (Procedure *p = find_procedure("CHECKLOCATIONS"))
        p->run = check_locations;
    return true;
}();
} // namespace

} // namespace linkary
