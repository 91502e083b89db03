// The VORLEX driver as the kit sees it: its definition (rules, limits, hooks, handlers).
#pragma once

#include "nxkit/driver_definition.h"

namespace vrx {

const nx::kit::DriverDefinition &vorlex_definition();

} // namespace vrx
