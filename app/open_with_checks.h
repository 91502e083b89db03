// OPENWITHCHECKS: opens one of the program's tables, creating it when its file is missing and
// offering to rebuild damaged keys. It returns only with the table open; every other outcome ends
// the program inside it, after the message of the catalogue (show_warning.h).
//
//   open (0x42) ─┬─ 0, 52 ───────────────────────────────────────────────► return
//                ├─ 2  ── create ─┬─ fails ─► kind 4, end "File Creation Error!"
//                │                └─ open ─┬─ 0 ──────────────────────────► return
//                │                         └─ fails ─► kind 5, end "File Creation Error!"
//                ├─ 47 ─► kind 1, end "Invalid File!"
//                ├─ 46 ─► kind 2 ─┬─ No ─► end "Invalid Key!"
//                │                └─ Yes ─ rebuild ─┬─ fails ─► kind 3, end "Error Rebuilding Key!"
//                │                                  └─ open ─► (below)
//                └─ any other code left ─► kind 30, end "Disk Error"
#pragma once

#include "nxrun/contract.h"

#include <string>

namespace linkary {

inline constexpr uint16_t kOpenShared = 0x42;  // read and write, deny none

void open_with_checks(TableDescriptor &file);

// The name the messages use: the driver's name for the table, TextFileName for the text file.
std::string file_name(TableDescriptor &file);

} // namespace linkary
