// The scheme of a location, as a browser reads it, and what it means for the imports and the
// export: script locations (which run code when opened) are never imported, and the page the
// export writes links only the locations a browser opens without running anything.
#pragma once

#include <string>
#include <string_view>

namespace linkary {

// The scheme in lower case, without its ":"; empty when the location has none. Blanks and control
// characters before it are skipped and tabs and line breaks inside it dropped, as browsers do, so
// " JaVa\tScript:" is "javascript".
std::string location_scheme(std::string_view location);

// javascript, vbscript and data: not imported.
bool runs_script(std::string_view location);

// http, https, ftp, gopher, mailto, news and file: written as links by the export.
bool opens_safely(std::string_view location);

} // namespace linkary
