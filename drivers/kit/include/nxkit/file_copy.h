// COPY and RENAME of a closed table's file, and the file copy routine under them.
#pragma once

#include "nxkit/driver_definition.h"

#include <string>
#include <string_view>

namespace nx::kit {

// Copies `source` to `target` (both full names) through nx::os::fs(): same name does nothing;
// a 16384-byte buffer (1024 when that cannot be had); the target is created or truncated; a
// failure after the target was opened deletes it. The data and the directory are synced.
// Answers 0 or the operating system's code.
int copy_file(const std::string &source, const std::string &target);

enum class Transfer { Copy, Rename };

// The target text (trailing blanks removed) is tried as a directory first: the source's file
// name is put under it. Otherwise it is a file name, with the source's extension as default.
// Answers 0, 2 source not found, 5 any other failure, 45 empty or invalid target, 3 path.
int transfer_file(Transfer how, const std::string &source, std::string_view target_text);

// Handlers for COPY and RENAME of a driver whose tables are whole files: the table's name is
// built with the driver's default extension and given to transfer_file with the string argument.
int copy_handler(Call &call);
int rename_handler(Call &call);

} // namespace nx::kit
