// The line handlers of the three imports: each turns one line of the text file (ASC:LINE) into the
// LINKARY records it yields. They only read the line: duplicates, adding, the progress window and
// the text file belong to the import procedure around them.
//
// The lines are whole, however long (the import reads an overlong line in pieces and joins them).
// Every record is cut to its fields at character boundaries (URL:DESCRIPTION 60, URL:CATEGORY 15,
// URL:KEYWORD 10, URL:SITEINFO 500) and has rating 0; the keyword is the text of the location
// before "://", else "?". Locations that begin with "#" yield nothing. A location longer than
// URL:LOCATION (128) yields no record: cut, it would be a broken link, and two long locations that
// share their first 128 bytes would fold into one. Nor does a script location (javascript:,
// vbscript:, data:), which would run its code when opened from the exported page. Both are counted.
#pragma once

#include "dictionary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkary {

// What lines yield: the records to add, and the locations left out.
struct LineYield {
    std::vector<LinkRecord> links;
    uint32_t too_long = 0;  // locations longer than URL:LOCATION holds
    uint32_t scripts = 0;   // locations whose scheme runs a script
    void take(LineYield &&more);
};

// The folders of a bookmark file around the line being read: each <H3> heading names the <DL> list
// that follows it, and </DL> closes the innermost list. The toolbar and "other bookmarks" folders
// of a browser's export (their heading marked PERSONAL_TOOLBAR_FOLDER or UNFILED_BOOKMARKS_FOLDER)
// and a list without a heading are roots, as the browser's own top-level folders are: a bookmark
// directly in one is at the top.
struct FolderTrail {
    bool use = false;                 // the innermost folder's name is the category
    std::vector<std::string> open;    // the lists open, outermost first; "" for a root
    std::optional<std::string> heading;  // the last heading whose list has not opened yet
    // Follows the folder markup of line[from, to) (`lower` is its lower-case copy).
    void read(std::string_view line, std::string_view lower, size_t from, size_t to);
    // The category of a bookmark here: the innermost folder's name, or `top` at the top.
    std::string_view category(std::string_view top) const;
};

// An anchor of a bookmark file without site information, held back until the lines after it show
// whether a <DD> description follows (only blanks may stand between). The <DD>'s text, up to the
// next <DT>, <DD>, </DL> or anchor, becomes its site information.
struct AnchorWait {
    std::optional<LinkRecord> link;
    bool in_description = false;  // after its <DD>
    std::string description;      // the text so far, its lines joined by a blank
    FolderTrail folders;          // where the file's folders stand
};

// The category the imports give a record when none was picked.
inline constexpr std::string_view kNewCategory = "NEW";

// The record every import makes from the texts it found, or none (counted in `out` when the
// location is too long or runs a script; none either for a "#" location). The location and the
// description are left-justified, `siteinfo` is taken as it stands; each is cut to its field at a
// whole character; the category is `category` ("NEW" when blank), the keyword the scheme.
std::optional<LinkRecord> make_link(LineYield &out, std::string_view location, std::string_view description,
                                    std::string_view siteinfo, std::string_view category);
// The text an HTML document means: "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "&#...;"
// replaced by their characters.
std::string decode_html(std::string_view text);

// IMPORTASCII: quoted, comma-separated fields: "location","description","site information".
// `category` is the import category (blank: "NEW").
LineYield import_ascii_line(std::string_view line, std::string_view category);

// IMPORTHTML: every anchor `a href="..."` of the line whose link holds ":/"; the anchor text is the
// description, the text after "</a>" the site information. Markup is found whatever its letter case;
// the character references "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "&#...;" in the texts
// taken are replaced by their characters. The line's last anchor may wait in `wait` for a <DD> on
// the lines after it; end_of_lines() gives it up at the end of the file.
LineYield import_html_line(std::string_view line, std::string_view category, AnchorWait &wait);
// A line on its own: an anchor waiting at its end is given up with it.
LineYield import_html_line(std::string_view line, std::string_view category);
LineYield end_of_lines(AnchorWait &wait);

// IMPORTOTHER: every location that starts with "a href" (any letter case) or with one of the schemes
// "http://", "ftp://", "telnet://", "news://", "gopher://" (as written), earliest first; the rest of
// the line is the description and the site information. Category "NEW".
LineYield import_other_line(std::string_view line);

// Characters that end a location found by IMPORTOTHER.
bool ends_location(char c);

// How the lines of a text file end, judged by the first line end in its first bytes.
enum class LineEnd { CrLf, Lf, Cr };
LineEnd detect_line_end(std::string_view head);
// The SEND text that makes the text driver read such lines; empty for CR LF, its default.
std::string end_of_record_command(LineEnd end);

} // namespace linkary
