// Field bytes and screen text. Record fields are fixed-length, blank-padded byte runs; the screen
// shows them as UTF-8, reading a byte that is not part of valid UTF-8 as Windows-1252, and never
// cuts a character in half when a value is longer than its field.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace nx::ui {

// The field's text without its trailing blanks, as UTF-8.
std::string field_to_text(std::span<const char> field);
// Stores `text` (UTF-8) into the field: as many whole characters as fit, then blanks.
void text_to_field(std::string_view text, std::span<char> field);
// The first `count` characters (code points) of a UTF-8 text.
std::string_view first_chars(std::string_view text, size_t count);
size_t char_count(std::string_view text);

} // namespace nx::ui
