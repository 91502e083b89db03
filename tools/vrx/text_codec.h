// Record text as vrx shows it and takes it back.
//
// Record text in memory is UTF-8, as the program keeps it. Shown, a valid UTF-8 sequence passes
// as it is and a byte that starts none is read as a Windows-1252 character (so older data still
// shows; the five bytes that code page leaves undefined become U+0081 ... U+009D). Taken back, a
// text is stored as its UTF-8 bytes. Raw-byte memos are shown byte by byte as the code points
// U+0000 ... U+00FF instead, so that any byte string survives a dump and a load unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vrxtool {

std::string shown_text(std::string_view field);
// The same appended to `out`.
void append_shown(std::string &out, std::string_view field);

std::string latin1_to_utf8(std::string_view bytes);
// nullopt when the text is not valid UTF-8 or holds a code point above U+00FF.
std::optional<std::string> utf8_to_latin1(std::string_view utf8);

} // namespace vrxtool
