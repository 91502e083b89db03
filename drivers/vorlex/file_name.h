// How a table name becomes a physical file and a table inside it.
//
// "DIR/NAME.EXT\!TABLE" names table TABLE in file DIR/NAME.EXT; without "\!" the table is
// "UNNAMED". The file part is made absolute against the current directory and, when it has no
// extension, receives ".VRX". The full path is the file's identity in the open-file registry.
#pragma once

#include <string>
#include <string_view>

namespace vrx {

inline constexpr std::string_view kTableSeparator = "\\!";
inline constexpr std::string_view kDefaultTable = "UNNAMED";
inline constexpr std::string_view kDefaultExtension = ".VRX";

struct ResolvedName {
    std::string full_path;
    std::string table;
};

// 0, or 45 (name too long) or 3 (current directory unavailable, directory too long).
int resolve_name(std::string_view name, ResolvedName &out);

} // namespace vrx
