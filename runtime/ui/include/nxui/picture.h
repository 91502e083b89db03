// Display pictures of entries, list columns and report values.
//   S<n> or s<n>   text, at most n characters ("S60" shows the first 60)
//   N<w>[.<p>]     number right-aligned in w characters with p decimal places ("N5.1" shows "  7.5")
// A leading and a trailing "@" are allowed ("@s20", "@N2@"). Anything else shows the value as it is.
#pragma once

#include <string>
#include <string_view>

namespace nx::ui {

struct Picture {
    enum class Kind { Raw, Text, Number };
    Kind kind = Kind::Raw;
    int width = 0;    // characters
    int places = 0;   // Number only

    static Picture parse(std::string_view picture);
    // The value (raw text, UTF-8) as the picture shows it.
    std::string format(std::string_view value) const;
    // What an entry with this picture stores for a typed text.
    std::string deformat(std::string_view typed) const;
    // Characters an entry with this picture accepts (0: no limit).
    int max_length() const { return width; }
};

} // namespace nx::ui
