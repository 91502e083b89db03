// Packed decimals: DECIMAL(d,p) fields and their arithmetic.
//
// A DECIMAL(d,p) field takes d / 2 + 1 bytes. The high four bits of the first byte are the sign
// (0 positive; any other value negative, 0xF when written), then the digits follow in binary-coded
// decimal, one per four bits, most significant first; the last p digits are the fraction:
//
//   DECIMAL(5,2) -123.45   bytes F1 23 45      DECIMAL(2,0) 7   bytes 00 07
//          sign ^ ^ digits 1 2 3 4 5
//
// In memory a value is exact: an integer count of units of 10^-scale, up to 31 digits.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nx {

class Decimal {
public:
    static constexpr unsigned kMaxDigits = 31;

    constexpr Decimal() = default;
    static Decimal from_integer(int64_t value);
    // "-12.50", "+3", " 7 ", ".5"; nothing else. Empty or malformed text, or more than 31
    // digits, gives nullopt.
    static std::optional<Decimal> parse(std::string_view text);
    // A double rounded to `places` decimal places (half away from zero); nullopt when out of range.
    static std::optional<Decimal> from_double(double value, unsigned places);
    // Reads a packed field of bytes.size() bytes whose last `places` digits are the fraction.
    // nullopt when a digit is not 0..9.
    static std::optional<Decimal> unpack(std::span<const uint8_t> bytes, unsigned places);

    // Writes the value into a packed field of bytes.size() bytes with `places` decimal places,
    // rounding half away from zero. `digits` is the declared digit count (0: all the field
    // holds, 2 * size - 1). Returns false, writing nothing, when the value does not fit.
    bool pack(std::span<uint8_t> bytes, unsigned places, unsigned digits = 0) const;

    // Integer part, truncated toward zero; saturates at the int64 limits.
    int64_t to_integer() const;
    double to_double() const;
    // Text with exactly `places` decimal places, rounded half away from zero: "-12.50".
    std::string to_string(unsigned places) const;
    // Text with as many places as the value carries.
    std::string to_string() const { return to_string(scale_); }

    // Rounded to `places` decimal places, half away from zero.
    Decimal rounded(unsigned places) const;
    bool is_zero() const { return units_ == 0; }
    bool is_negative() const { return units_ < 0; }
    unsigned scale() const { return scale_; }

    // Sums and differences are exact; nullopt when the result needs more than 31 digits.
    friend std::optional<Decimal> add(const Decimal &a, const Decimal &b);
    friend std::optional<Decimal> subtract(const Decimal &a, const Decimal &b);
    friend std::optional<Decimal> multiply(const Decimal &a, const Decimal &b);

    friend std::strong_ordering operator<=>(const Decimal &a, const Decimal &b);
    friend bool operator==(const Decimal &a, const Decimal &b) { return (a <=> b) == 0; }

private:
    constexpr Decimal(__int128 units, unsigned scale) : units_(units), scale_(scale) {}
    __int128 units_ = 0;
    unsigned scale_ = 0;
};

// Bytes of a DECIMAL(digits, p) field.
constexpr size_t decimal_bytes(unsigned digits) { return digits / 2 + 1; }

} // namespace nx
