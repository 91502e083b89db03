// Tables are opened and closed by use count: a procedure that uses a table raises its count on
// entry (the table is opened when the count leaves 0) and lowers it on return (closed at 0).
#pragma once

#include "nxrun/contract.h"

#include <cstdint>

namespace linkary {

// Opens the table through OPENWITHCHECKS when `count` is 0, then adds 1.
void use_table(TableDescriptor &table, int32_t &count);
// Subtracts 1 and closes the table when `count` reaches 0 (a count already at 0 stays there).
void release_table(TableDescriptor &table, int32_t &count);
// Closes every table still in use and sets its count to 0 (the program's termination routine).
void close_tables_in_use();

} // namespace linkary
