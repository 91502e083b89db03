#include "internal_error.h"

#include "nxrun/runtime.h"

namespace vrx {

std::string internal_error_text(int line) { return "Internal error : vrxbt line " + std::to_string(line); }

namespace {
bool g_stopping = false;
}

bool stopping() { return g_stopping; }

void internal_error(int line)
{
    g_stopping = true;
    nx::halt(internal_error_text(line));
}

} // namespace vrx
