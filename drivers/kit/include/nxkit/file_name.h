// Full file names on POSIX.
//
// A relative name is made absolute against the current directory; letter case is kept; a name
// under /dev/ is a device name and is used unchanged. "." components and repeated slashes are
// dropped, so one file has one full name (".." is kept: through a symbolic link it is not the
// parent of the name before it).
#pragma once

#include <string>
#include <string_view>

namespace nx::kit {

// Errors: 45 empty name, a zero byte in the name, or a name (or result) of PATH_MAX characters or
// more; 3 the current directory cannot be read or the directory part reaches PATH_MAX.
// `default_extension` (".VRX") is used when the name has none; with `replace_extension` it
// replaces any extension. The default "." means "no extension". Answers 0 and sets `out`.
int full_file_name(std::string_view name, std::string_view default_extension, bool replace_extension,
                   std::string &out);

// The extension of a full name's last component (".VRX"), or "" when it has none. A leading dot
// names a hidden file, not an extension.
std::string_view extension_of(std::string_view path);
// The last component of a path.
std::string_view file_part(std::string_view path);

} // namespace nx::kit
