// The dispatch: every call of a driver's entry goes through these steps.
//
//   1. code 74: return 0, touching nothing
//   2. clear the result; OPEN/SHARE announce the open; string codes take their string
//   3. no per-table object: create it (failure: step 8)
//   4. state check (a non-zero answer: step 8)
//   5. the handler (unknown: 80); positioning codes set the current key first
//   6. after-operation update, when the object exists
//   7. push the text result (23, 60, 61, 62); actions: completed, last sequential, discard
//   8. post an error other than 0 and -1; BOF/EOF with any error answer 1
//   9. return the result
//
// No exception leaves dispatch: anything thrown is caught and posted (8 for memory, else 90).
#pragma once

#include "nxkit/driver_definition.h"

#include <cstdint>

namespace nx::kit {

int32_t dispatch(const DriverDefinition &driver, uint16_t code, TableDescriptor *table,
                 const uint8_t *args) noexcept;

// Creates the per-table object of `table` (it has none). On failure the descriptor is left
// without one and the error (8, 47, 75, 79 or a build hook's) is returned.
int create_table(const DriverDefinition &driver, TableDescriptor &table);

// Discards the per-table object; does nothing when the descriptor has none.
void discard_table(const DriverDefinition &driver, TableDescriptor &table);

} // namespace nx::kit
