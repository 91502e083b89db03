// IMPORTFILE for text files: the definition of any text file is one text field, "Line".
#pragma once

#include "nxkit/driver_definition.h"

namespace nx::text {

// SEND "IMPORTFILE" on a closed table: asks for a file when the table has no name ("Open ASCII
// File"), checks that a full name can be built, marks the table creatable and gives it the one
// field. 0, the dialog's error (37 cancelled, 8, 45, 81) or the name's error (45, 3). A cancelled
// or empty choice imports nothing.
int import_file(kit::Call &call);

} // namespace nx::text
