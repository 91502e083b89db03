// The text driver's operation handlers, by operation code (the kit's dispatch runs them after its
// state check). Each answers 0, -1 or an error code and leaves its result in the Call.
#pragma once

#include "nxkit/driver_definition.h"

namespace nx::text {

int open_file(kit::Call &call, uint16_t mode);
int bytes_of_line(kit::Call &call);
int send_option(kit::Call &call, std::string_view command);

extern const kit::HandlerTable kTextHandlers;

} // namespace nx::text
