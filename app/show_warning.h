// SHOWWARNING: shows one box of the message catalogue (messages.h) through the runtime's message
// box, on the calling thread, and does what the catalogue says afterwards: return the button, or
// end the program with the kind's end text.
#pragma once

#include "messages.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace linkary {

// The box of `kind` for the texts T1..T3 and the last file statement's error state. Returns the
// code of the button pressed (kind 2 returns Yes once it goes on); a kind outside 1..33 shows
// nothing and returns 0. The fatal kinds do not return.
int32_t show_warning(int32_t kind, std::string_view t1 = {}, std::string_view t2 = {}, std::string_view t3 = {});

// One of the program's own boxes (messages.h), with the given texts and the last file statement's
// error state; returns the button the user pressed (OK, or Yes or No for a question).
int show_notice(Notice notice, std::initializer_list<std::string_view> texts);
int show_notice(Notice notice, std::span<const std::string_view> texts);

// Ends the program after a fatal message: the runtime's halt box shows `text`, the text goes to
// standard error too, and the program ends with kFatalExitCode, never with the 0 of a normal close.
[[noreturn]] void end_with(std::string_view text);

} // namespace linkary
