#pragma once

namespace nx::os::detail {
// Remembers `code` as the last operating-system error when it is not 0, and returns it.
int note(int code);
} // namespace nx::os::detail
