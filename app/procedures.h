// The program's procedures by name, as a table: what the frame's menu and later callers start.
// An entry without a function stands for a procedure not built yet; calling it shows kind 6
// ("The Procedure ... has not been defined."). An entry marked own_thread is started on a thread
// of its own (browses and reports); the others run on the caller's thread, which waits for them.
// An entry marked changes_records (the imports, the category list with its renames) asks every
// open browse to read its page again when it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace nx::ui { class Window; }

namespace linkary {

using ProcedureFunction = void (*)();

struct Procedure {
    std::string_view name;   // "BROWSEURLBYLOCATION"
    ProcedureFunction run;   // null: not defined yet
    bool own_thread;
    bool changes_records = false;
};

// The stack a browse or report asks for when it starts (the runtime gives at least its minimum).
inline constexpr size_t kProcedureStack = 25000;

// Every procedure the frame can start. Mutable so that a test can stand in for one.
std::span<Procedure> procedures();
Procedure *find_procedure(std::string_view name);

// Starts `name` as its entry says: on a new thread (the caller goes on) or on the calling thread
// (returns when the procedure returns). An unknown or undefined one shows kind 6.
void call_procedure(std::string_view name);

// An open browse window, known for as long as the object lives, so that a procedure that changed
// records can ask it to re-read its page (it then acts as when it regains the focus). A window
// whose list shows locations names that list: the frame's row commands can then be passed to it
// (row_actions.h).
class OpenBrowse {
public:
    // `highlighted` gives the record image of the highlighted row (empty when the page is).
    explicit OpenBrowse(nx::ui::Window &window, int location_list = 0,
                        std::function<std::span<const uint8_t>()> highlighted = {});
    ~OpenBrowse();
    OpenBrowse(const OpenBrowse &) = delete;
    OpenBrowse &operator=(const OpenBrowse &) = delete;
    nx::ui::Window &window() const { return window_; }
    int location_list() const { return list_; }
    std::span<const uint8_t> highlighted() const { return highlighted_ ? highlighted_() : std::span<const uint8_t>{}; }

private:
    nx::ui::Window &window_;
    int list_;
    std::function<std::span<const uint8_t>()> highlighted_;
};
void reread_open_browses();
// The open window with a list of locations that the user works in, if any.
const OpenBrowse *current_location_list();

} // namespace linkary
