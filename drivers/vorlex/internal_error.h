// The engine's two ways of failing.
//
// A broken invariant of the engine itself stops the program: internal_error(n) hands
// "Internal error : vrxbt line n" to the runtime's halt service. The numbers are fixed and
// listed in docs/storage-engine.md.
//
// Damaged bytes on disk are not the engine's fault: they end the operation with error 90 and a
// text naming the file and the page ("damaged page 123 in /path/LINKARY.VRX"). The engine throws
// DamagedFile from the place that noticed; the public engine calls let it through to the driver,
// which turns it into error 90 at its C entry point. It never crosses a C boundary.
#pragma once

#include <exception>
#include <string>

namespace vrx {

[[noreturn]] void internal_error(int line);

// True once an internal error has begun the stop. From then on the engine writes nothing and
// frees nothing: the runtime's stop may run the program's termination routines (which close
// tables) before the process ends, and the broken code may have left pages half changed.
bool stopping();

// The text of the stop, for tests and tools.
std::string internal_error_text(int line);

class DamagedFile : public std::exception {
public:
    explicit DamagedFile(std::string text) : text_(std::move(text)) {}
    const char *what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Error code reported for a damaged file.
inline constexpr int kDamagedError = 90;

} // namespace vrx
