// Hooks the rest of the runtime fills in: file notifications (the runtime UI and the application
// may watch opens and closes), the screen services and the drivers' dialogs (cancelled without a
// UI). Without a UI, stop prints its text on stderr and goes on; halt prints it and ends the
// program with exit code 1 (0 for an empty text).
// A halt comes from a broken invariant, anywhere down a call stack: it ends the process without
// running static destructors or atexit routines, which would tear down (and, for the drivers'
// open files, commit) state that the broken code may have left half changed. Output written so
// far is flushed first.
// A stop the user answers with "end" ends the program with exit code 1.
#include "nxrun/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace nx {

FileNotifications &notifications()
{
    static FileNotifications n;
    return n;
}

ScreenHooks &screen()
{
    static ScreenHooks s;
    return s;
}

DialogHooks &dialogs()
{
    static DialogHooks d{
        [](OpenFileDialog &) { return OpenFileAnswer{}; },
        [](const DialogWindow &, const DialogProcedure &) { return false; },
    };
    return d;
}

void stop(std::string_view text)
{
    if (screen().stop) {
        if (!screen().stop(text))
            std::exit(1);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void halt(std::string_view text)
{
    if (screen().halt)
        screen().halt(text);
    if (!text.empty())
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(text.empty() ? 0 : 1);
}

} // namespace nx
