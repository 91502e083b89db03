// Record text in memory is in the ANSI set (Windows code page 1252); vrx shows it as UTF-8.
//
// The mapping is one to one: the five bytes that code page 1252 leaves undefined (81 8D 8F 90 9D)
// map to the control characters U+0081 ... U+009D of the same value, so every byte string
// survives a dump and a load unchanged. Raw-byte memos use the plain byte = code point mapping
// (Latin-1) instead, for the same reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vrxtool {

std::string ansi_to_utf8(std::string_view ansi);
// nullopt when the text is not valid UTF-8 or holds a character the set does not have.
std::optional<std::string> utf8_to_ansi(std::string_view utf8);

std::string latin1_to_utf8(std::string_view bytes);
std::optional<std::string> utf8_to_latin1(std::string_view utf8);

} // namespace vrxtool
