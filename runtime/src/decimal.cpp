#include "nxrun/decimal.h"

#include <cmath>
#include <limits>

namespace nx {
namespace {

using Int = __int128;

constexpr Int pow10(unsigned n)
{
    Int v = 1;
    while (n--)
        v *= 10;
    return v;
}

const Int kLimit = pow10(Decimal::kMaxDigits); // values stay below 10^31 units

Int magnitude(Int v) { return v < 0 ? -v : v; }

// units at scale `from` to scale `to`, rounding half away from zero when places are dropped.
// Returns false when the result would not fit.
bool rescale(Int units, unsigned from, unsigned to, Int &out)
{
    if (to >= from) {
        Int factor = pow10(to - from);
        if (to - from > Decimal::kMaxDigits || magnitude(units) >= kLimit / factor)
            return false;
        out = units * factor;
        return true;
    }
    Int divisor = pow10(from - to);
    Int q = magnitude(units) / divisor, r = magnitude(units) % divisor;
    if (r * 2 >= divisor)
        ++q;
    out = units < 0 ? -q : q;
    return true;
}

} // namespace

Decimal Decimal::from_integer(int64_t value) { return Decimal(value, 0); }

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    Int units = 0;
    unsigned digits = 0, scale = 0;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (digits == 0 && c == '0' && !point) // leading zeros do not count
                continue;
            if (++digits > kMaxDigits)
                return std::nullopt;
            units = units * 10 + (c - '0');
            scale += point;
        } else {
            return std::nullopt;
        }
    }
    if (text.empty() || text == ".")
        return std::nullopt;
    return Decimal(negative ? -units : units, scale);
}

std::optional<Decimal> Decimal::from_double(double value, unsigned places)
{
    if (!std::isfinite(value) || places > kMaxDigits)
        return std::nullopt;
    double scaled = std::round(value * std::pow(10.0, places));
    if (std::fabs(scaled) >= 1e30)
        return std::nullopt;
    return Decimal(static_cast<Int>(scaled), places);
}

std::optional<Decimal> Decimal::unpack(std::span<const uint8_t> bytes, unsigned places)
{
    if (bytes.empty())
        return Decimal();
    Int units = 0;
    unsigned nibbles = static_cast<unsigned>(bytes.size() * 2 - 1);
    if (nibbles > kMaxDigits)
        return std::nullopt;
    for (unsigned i = 1; i <= nibbles; ++i) {
        uint8_t byte = bytes[i / 2];
        uint8_t digit = i % 2 ? byte & 0x0F : byte >> 4;
        if (digit > 9)
            return std::nullopt;
        units = units * 10 + digit;
    }
    bool negative = (bytes[0] >> 4) != 0;
    return Decimal(negative ? -units : units, places);
}

bool Decimal::pack(std::span<uint8_t> bytes, unsigned places, unsigned digits) const
{
    if (bytes.empty())
        return false;
    unsigned capacity = static_cast<unsigned>(bytes.size() * 2 - 1);
    if (digits == 0 || digits > capacity)
        digits = capacity;
    Int units;
    if (digits > kMaxDigits || !rescale(units_, scale_, places, units) || magnitude(units) >= pow10(digits))
        return false;
    Int m = magnitude(units);
    for (unsigned i = capacity; i >= 1; --i) {
        uint8_t digit = static_cast<uint8_t>(m % 10);
        m /= 10;
        uint8_t &byte = bytes[i / 2];
        byte = i % 2 ? static_cast<uint8_t>((byte & 0xF0) | digit) : static_cast<uint8_t>((byte & 0x0F) | digit << 4);
    }
    bytes[0] = static_cast<uint8_t>((bytes[0] & 0x0F) | (units < 0 ? 0xF0 : 0x00));
    return true;
}

int64_t Decimal::to_integer() const
{
    Int whole = units_ / pow10(scale_); // truncates toward zero
    if (whole > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (whole < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(whole);
}

double Decimal::to_double() const { return static_cast<double>(units_) / std::pow(10.0, scale_); }

Decimal Decimal::rounded(unsigned places) const
{
    Int units;
    if (!rescale(units_, scale_, places, units))
        return *this; // more places than fit: already exact
    return Decimal(units, places);
}

std::string Decimal::to_string(unsigned places) const
{
    Int units;
    if (!rescale(units_, scale_, places, units)) {
        // Too many places to scale into 31 digits: print what there is and pad with zeros.
        std::string text = to_string(scale_);
        if (scale_ == 0)
            text += '.';
        return text + std::string(places - scale_, '0');
    }
    std::string digits;
    for (Int m = magnitude(units); m > 0; m /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    if (digits.size() < places + 1)
        digits.insert(0, places + 1 - digits.size(), '0');
    if (places > 0)
        digits.insert(digits.size() - places, 1, '.');
    return units < 0 ? "-" + digits : digits;
}

std::optional<Decimal> add(const Decimal &a, const Decimal &b)
{
    unsigned scale = std::max(a.scale_, b.scale_);
    Int x, y;
    if (!rescale(a.units_, a.scale_, scale, x) || !rescale(b.units_, b.scale_, scale, y))
        return std::nullopt;
    Int sum = x + y;
    if (magnitude(sum) >= kLimit)
        return std::nullopt;
    return Decimal(sum, scale);
}

std::optional<Decimal> subtract(const Decimal &a, const Decimal &b) { return add(a, Decimal(-b.units_, b.scale_)); }

std::optional<Decimal> multiply(const Decimal &a, const Decimal &b)
{
    unsigned scale = a.scale_ + b.scale_;
    if (scale > Decimal::kMaxDigits)
        return std::nullopt;
    if (a.units_ == 0 || b.units_ == 0)
        return Decimal(0, scale);
    if (magnitude(a.units_) >= kLimit / magnitude(b.units_))
        return std::nullopt;
    return Decimal(a.units_ * b.units_, scale);
}

std::strong_ordering operator<=>(const Decimal &a, const Decimal &b)
{
    // Compare at the larger scale; a value that cannot be scaled up is the larger in magnitude.
    unsigned scale = std::max(a.scale_, b.scale_);
    Int x, y;
    bool fx = rescale(a.units_, a.scale_, scale, x), fy = rescale(b.units_, b.scale_, scale, y);
    if (fx && fy)
        return x < y ? std::strong_ordering::less : x > y ? std::strong_ordering::greater : std::strong_ordering::equal;
    // Only one side overflowed (both values are below 10^31 units at their own scale).
    const Decimal &big = fx ? b : a;
    std::strong_ordering big_side = big.units_ < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    if (fx)
        return big_side == std::strong_ordering::less ? std::strong_ordering::greater : std::strong_ordering::less;
    return big_side;
}

} // namespace nx
