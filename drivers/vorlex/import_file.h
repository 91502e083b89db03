// IMPORTFILE for Vorlex tables: reads a stored table's definition into the per-table object.
#pragma once

#include "nxkit/driver_definition.h"

namespace vrx {

// SEND "IMPORTFILE" on a closed table. Without a name the user picks a file ("Open Vorlex
// File"); a file name without a table part lists the file's tables and, when there are several,
// lets the user pick one ("Select Vorlex Table"). The table is then opened (read/write, deny
// none, a differing declaration tolerated), its stored fields, keys and memos replace the
// declared ones in the object, and it is closed again. The object keeps the definition until
// FREEFILE. 0 or the first error met (a tolerated 47 included); a cancelled table choice is 0
// with nothing imported.
int import_file(nx::kit::Call &call);

} // namespace vrx
