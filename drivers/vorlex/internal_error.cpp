#include "internal_error.h"

#include "nxrun/runtime.h"

namespace vrx {

std::string internal_error_text(int line) { return "Internal error : vrxbt line " + std::to_string(line); }

void internal_error(int line) { nx::halt(internal_error_text(line)); }

} // namespace vrx
