// The start of the program: one running copy per user, the runtime prepared for this copy, the
// drivers bound, then the main procedure (main_frame.h) on the program's first thread.
#pragma once

namespace linkary {

// A runtime that cannot start (no display, a driver library missing) ends with this code and the
// reason on standard error, never silently with 0.
inline constexpr int kStartFailureExitCode = 2;

// Returns the program's exit code: 0 after a normal close, after handing over to a running copy
// and after answering --version or --help (on standard output, with no display needed);
// kFatalExitCode after a fatal message, kStartFailureExitCode when the runtime cannot start.
int start_linkary(int argc, char **argv);

} // namespace linkary
