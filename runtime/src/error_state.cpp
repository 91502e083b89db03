// The error state of file statements: the last code, the table in error and, for error 90, the
// driver's own code and text. One thread of the runtime runs at a time (cooperative fibers on one
// OS thread), so this is plain process state, as the file statements expect.
#include "nxrun/runtime.h"

namespace nx {
namespace {

struct ErrorState {
    int code = 0;
    TableDescriptor *file = nullptr;
    int driver_code = 0;
    std::string driver_text;
};

ErrorState &state()
{
    static ErrorState s;
    return s;
}

} // namespace

void set_error(int code, TableDescriptor *table)
{
    state().code = code;
    state().file = table;
}

void clear_error()
{
    ErrorState &s = state();
    s.code = 0;
    s.file = nullptr;
}

int error_code() { return state().code; }

TableDescriptor *error_file() { return state().file; }

void set_driver_error(int code, std::string_view text)
{
    state().driver_code = code;
    state().driver_text.assign(text);
}

int driver_error_code() { return state().driver_code; }

const std::string &driver_error_text() { return state().driver_text; }

} // namespace nx
