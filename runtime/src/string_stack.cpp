// The string stack: string arguments of file statements and the drivers' text results.
#include "nxrun/runtime.h"

namespace nx {
namespace {

std::vector<std::string> &stack()
{
    static std::vector<std::string> s;
    return s;
}

} // namespace

void push_string(std::string_view s) { stack().emplace_back(s); }

std::string pop_string()
{
    auto &s = stack();
    if (s.empty())
        return {};
    std::string top = std::move(s.back());
    s.pop_back();
    return top;
}

size_t string_stack_depth() { return stack().size(); }

} // namespace nx
