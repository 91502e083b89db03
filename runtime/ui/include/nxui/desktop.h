// What the program hands to the desktop: a location to open in the user's own program for it
// (the web browser, the mail program; xdg-open chooses), and a text for the clipboard.
#pragma once

#include <string_view>

namespace nx::ui {

// Asks the desktop to open `location`; false when it could not be handed over.
bool open_location(std::string_view location);

// Puts `text` on the clipboard (and the selection, where the desktop has one).
void copy_to_clipboard(std::string_view text);

} // namespace nx::ui
