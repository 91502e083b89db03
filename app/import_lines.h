// The line handlers of the three imports: each turns one line of the text file (ASC:LINE) into the
// LINKARY records it yields. They only read the line: duplicates, adding, the progress window and
// the text file belong to the import procedure around them.
//
// Every record is cut to its fields at character boundaries (URL:LOCATION 128, URL:DESCRIPTION 60,
// URL:CATEGORY 15, URL:KEYWORD 10, URL:SITEINFO 500) and has rating 0; the keyword is the text of
// the location before "://", else "?". Locations that begin with "#" yield nothing.
#pragma once

#include "dictionary.h"

#include <string>
#include <string_view>
#include <vector>

namespace linkary {

// The category the imports give a record when none was picked.
inline constexpr std::string_view kNewCategory = "NEW";

// IMPORTASCII: quoted, comma-separated fields: "location","description","site information".
// `category` is the import category (blank: "NEW").
std::vector<LinkRecord> import_ascii_line(std::string_view line, std::string_view category);

// IMPORTHTML: every anchor `a href="..."` of the line whose link holds ":/"; the anchor text is the
// description, the text after "</a>" the site information. Markup is found whatever its letter case;
// the character references "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "&#...;" in the texts
// taken are replaced by their characters.
std::vector<LinkRecord> import_html_line(std::string_view line, std::string_view category);

// IMPORTOTHER: every location that starts with "a href" (any letter case) or with one of the schemes
// "http://", "ftp://", "telnet://", "news://", "gopher://" (as written), earliest first; the rest of
// the line is the description and the site information. Category "NEW".
std::vector<LinkRecord> import_other_line(std::string_view line);

// Characters that end a location found by IMPORTOTHER.
bool ends_location(char c);

// How the lines of a text file end, judged by the first line end in its first bytes.
enum class LineEnd { CrLf, Lf, Cr };
LineEnd detect_line_end(std::string_view head);
// The SEND text that makes the text driver read such lines; empty for CR LF, its default.
std::string end_of_record_command(LineEnd end);

} // namespace linkary
