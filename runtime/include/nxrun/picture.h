// Display pictures and the runtime's dates.
//
// A picture may start with '@'; its kind is its first letter:
//   S or s, width           text of that many characters: "@S60", "@s10", "s40"
//   N or n, width[.places]  number right-aligned in width characters, rounded half away from
//                           zero, '-' in front when negative: "@N2", "N5.1" (3.25 -> "  3.3")
//   D or d, style           a date: d1 "12/22/26", d2 "12/22/2026", d4 "December 22, 2026"
// A number too wide for its picture shows as width '#' characters; date 0 shows as blanks.
//
// Dates are day numbers: day 0 is 28 December 1800, so day 4 is 1 January 1801.
#pragma once

#include "nxrun/decimal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nx {

struct Picture {
    enum class Kind { String, Number, Date };
    Kind kind = Kind::String;
    unsigned width = 0;   // characters (String, Number)
    unsigned places = 0;  // decimal places (Number)
    unsigned style = 0;   // date style (Date)

    // nullopt for a picture this runtime does not know.
    static std::optional<Picture> parse(std::string_view text);
};

// Formatted text, or an empty string when the picture is unknown or of another kind.
std::string format_number(std::string_view picture, const Decimal &value);
std::string format_number(std::string_view picture, double value);
std::string format_date(std::string_view picture, int32_t day);
// The text blank-padded or cut to the width in characters (UTF-8: never half a character).
std::string format_text(std::string_view picture, std::string_view text);

// The value of an entered number ("  3.5", "-2"); nullopt when it is not one.
std::optional<Decimal> number_from_text(std::string_view text);

struct CivilDate {
    int year;
    unsigned month; // 1..12
    unsigned day;   // 1..31
};
int32_t day_number(CivilDate date);
CivilDate civil_date(int32_t day);

} // namespace nx
