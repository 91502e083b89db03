// Stand-in for the runtime core's screen hooks, used only while the core library is not part of
// the build: what the UI needs of it is nx::screen(), nx::stop() and nx::halt().
#include "nxrun/runtime.h"

#include <cstdio>
#include <cstdlib>

namespace nx {

ScreenHooks &screen() {
    static ScreenHooks hooks;
    return hooks;
}

void stop(std::string_view text) {
    if (screen().stop) {
        if (!screen().stop(text)) std::exit(0);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::exit(0);
}

void halt(std::string_view text) {
    if (screen().halt) screen().halt(text);
    else std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::exit(0);
}

} // namespace nx
