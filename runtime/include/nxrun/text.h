// The string services of the file statements' callers: clip, left-justify, case, sub-strings
// and search, with the 1-based positions the application counts in. Upper- and lower-casing fold
// ASCII letters only, like the key services; every other byte is kept.
#pragma once

#include <string>
#include <string_view>

namespace nx::text {

std::string clip(std::string_view s);               // trailing blanks removed
std::string left(std::string_view s);               // leading blanks moved behind: same length
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// `length` characters from 1-based `start`; what lies outside the text is left out.
std::string sub(std::string_view s, long start, long length);
// 1-based position of the first `needle` in `s` at or after `start`, 0 when there is none.
size_t find(std::string_view s, std::string_view needle, size_t start = 1);
// Compares with trailing blanks ignored, as fixed-length texts are compared: <0, 0, >0.
int compare(std::string_view a, std::string_view b);

} // namespace nx::text
