// The runtime's dialogs. The calling thread waits for the answer; every other thread keeps running.
#pragma once

#include "nxui/window.h"

#include <optional>
#include <string>
#include <string_view>

namespace nx::ui {

// Button codes; a box shows the buttons whose codes are added together.
inline constexpr int kOk = 1, kYes = 2, kNo = 4, kAbort = 8, kRetry = 16, kIgnore = 32, kCancel = 64;

enum class Icon { None, Information, Question, Exclamation, Hand };

// Returns the code of the button pressed. Closing the box is Cancel when it has one, else No, else
// the only button there is.
int message(std::string_view text, std::string_view title = {}, Icon icon = Icon::None,
            int buttons = kOk, int default_button = 0);

// Open-file dialog. `filter` is "description|patterns|description|patterns", as in
// "All Files|*.*|HTML Files (*.htm)|*.htm". Returns the chosen file's full path, or nothing when
// cancelled. The current directory is left as it is.
std::optional<std::string> open_file(std::string_view title, std::string_view filter,
                                     std::string_view initial = {});

// Save-file dialog: the same dialog for naming a file to write. `proposed` is the path it starts
// with (its folder shown, its name in the name box). It does not ask about replacing a file that
// exists: the caller asks with its own words. Returns the full path, or nothing when cancelled.
std::optional<std::string> save_file(std::string_view title, std::string_view filter, std::string_view proposed);

// Printer set-up: lets the user choose where reports go. Returns false when cancelled.
bool print_setup();
// The printer chosen, empty for "a PDF file in the start-up directory". The runtime keeps it for
// the session; the program stores it in its settings and hands it back at start-up.
std::string chosen_printer();
void set_chosen_printer(std::string_view name);

// The standard actions of menu items (the frame runs them by itself; a program may call them too).
void standard_action(StdAction action);
// The program's own short help text, shown by the help actions.
void set_help_text(std::string_view title, std::string_view text);

} // namespace nx::ui
