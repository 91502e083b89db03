// The test and automation interface: drive the real widgets of open windows as a user would.
// Windows are found by their label; controls by their number in the window's description. The
// functions work from the driving code of a test (outside the runtime threads), where waiting
// means running the event loop until the condition holds or the time is up.
#pragma once

#include "nxui/window.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace nx::ui::test {

// Runs events until every runtime thread waits with nothing to do (or `timeout_ms` passes).
bool settle(int timeout_ms = 5000);
// Runs events until `condition` holds; false when the time ran out first.
bool wait_until(const std::function<bool()> &condition, int timeout_ms = 5000);

std::vector<std::string> windows();               // labels of the open windows, oldest first
bool is_open(std::string_view label);
bool wait_window(std::string_view label, int timeout_ms = 5000);
bool wait_closed(std::string_view label, int timeout_ms = 5000);
Window *find(std::string_view label);             // the newest open window with that label
bool is_usable(std::string_view label);           // open and not disabled by a newer window

// Controls (each waits for nothing: settle() afterwards to let the program react).
std::string text(std::string_view label, int id);
void set_text(std::string_view label, int id, std::string_view text); // as if typed over
void type(std::string_view label, int id, std::string_view text);     // key by key
void key(std::string_view label, int id, int key_code);               // a key of keys.h
void press(std::string_view label, int id);                          // click a button
bool choose_menu(std::string_view label, int item_id);
bool choose_menu(std::string_view label, std::string_view item_text); // "Browse by &Rating" or "Browse by Rating"
void close(std::string_view label);                                   // the window's close command

// Lists.
enum class Scroll { LineUp, LineDown, PageUp, PageDown, Top, Bottom };
void scroll(std::string_view label, int id, Scroll how);
void drag_thumb(std::string_view label, int id, int position);
void click_row(std::string_view label, int id, int row, bool double_click = false);
std::vector<std::string> rows(std::string_view label, int id);        // cells joined by "|"
// Right-clicks `row` and chooses the item of its menu with that text ("&" optional); false when
// the list has no menu or no such item. Without an item text the menu is left open (pictures).
bool choose_row_menu(std::string_view label, int id, int row, std::string_view item_text);

// Message boxes and the file dialog.
bool message_open();
std::string message_text();
bool answer_message(int button_code, int timeout_ms = 5000);
bool file_dialog_open();
bool answer_file_dialog(std::string_view path, int timeout_ms = 5000); // empty path: cancel
std::vector<std::string> file_dialog_filters();                     // as the filter box shows them
// Chooses the filter (its shown text) and gives the names the dialog then lists, once loaded.
std::vector<std::string> file_dialog_names(std::string_view filter, int timeout_ms = 5000);

// What of the window's texts does not show whole, measured with each widget's own font: labels
// (prompts, texts, a message box's lines), push buttons, list headers and the title. Empty when
// everything reads whole; otherwise one line per cut text.
std::vector<std::string> cut_texts(std::string_view label);

// Pictures of windows: a child window with its own frame, the application frame with all it holds.
bool screenshot(std::string_view label, const std::string &png_path);
bool screenshot_screen(const std::string &png_path);
// The window as the screen shows it, with the title bar and borders of the window manager: a
// window of its own, or the frame for a child window. Without a window system (the offscreen
// platform) the same as screenshot() of that window.
bool screenshot_framed(std::string_view label, const std::string &png_path);

// Ends every runtime thread (their windows close); for tests' tear-down.
void end_threads();

} // namespace nx::ui::test
