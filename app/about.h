// ABOUT: the small window with the program's name and version; it has no buttons and is closed
// with the window's close command.
#pragma once

namespace linkary {

inline constexpr const char *kAboutLabel = "ABOUT$WINDOW";
void about();

} // namespace linkary
