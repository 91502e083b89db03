// The operations the kit answers itself, for every driver.
#pragma once

#include "nxkit/driver_definition.h"

namespace nx::kit {

// The 1-based place of `key_info` in the table's key array, 0 when it is not one of its entries.
uint16_t key_index(const DriverDefinition &driver, const DriverTable &table, const void *key_info);

int open_operation(Call &call);        // OPEN, SHARE
int lock_operation(Call &call);        // LOCK, LOCK_TIMED: repeat the driver's one attempt
int name_operation(Call &call);        // NAME
int bytes_operation(Call &call);       // BYTES
int key_number_operation(Call &call);  // KEY_NUMBER
int send_operation(Call &call);        // SEND: REGISTER, IMPORTFILE, FREEFILE, VALIDATEFILE, options

} // namespace nx::kit
