#include "nxrun/picture.h"

#include <chrono>

namespace nx {
namespace {

constexpr std::chrono::sys_days kOrigin = std::chrono::year{1800} / std::chrono::December / 28;

constexpr const char *kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

bool read_number(std::string_view &s, unsigned &out)
{
    size_t i = 0;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 6)
        out = out * 10 + static_cast<unsigned>(s[i++] - '0');
    s.remove_prefix(i);
    return i > 0;
}

std::string two_digits(unsigned v) { return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }

std::string right_aligned(std::string text, unsigned width)
{
    if (text.size() > width)
        return std::string(width, '#');
    return std::string(width - text.size(), ' ') + text;
}

} // namespace

std::optional<Picture> Picture::parse(std::string_view text)
{
    if (!text.empty() && text.front() == '@')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    Picture p;
    char kind = text.front();
    text.remove_prefix(1);
    switch (kind) {
    case 'S': case 's':
        p.kind = Kind::String;
        if (!read_number(text, p.width) || !text.empty())
            return std::nullopt;
        return p;
    case 'N': case 'n':
        p.kind = Kind::Number;
        if (!read_number(text, p.width))
            return std::nullopt;
        if (!text.empty() && text.front() == '.') {
            text.remove_prefix(1);
            if (!read_number(text, p.places) || p.places > Decimal::kMaxDigits)
                return std::nullopt;
        }
        if (!text.empty() || p.width == 0)
            return std::nullopt;
        return p;
    case 'D': case 'd':
        p.kind = Kind::Date;
        if (!read_number(text, p.style) || !text.empty() || !(p.style == 1 || p.style == 2 || p.style == 4))
            return std::nullopt;
        return p;
    default:
        return std::nullopt;
    }
}

std::string format_number(std::string_view picture, const Decimal &value)
{
    auto p = Picture::parse(picture);
    if (!p || p->kind != Picture::Kind::Number)
        return {};
    std::string text = value.to_string(p->places);
    if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos)
        text.erase(0, 1); // a value that rounds to zero shows no sign
    return right_aligned(std::move(text), p->width);
}

std::string format_number(std::string_view picture, double value)
{
    auto p = Picture::parse(picture);
    if (!p || p->kind != Picture::Kind::Number)
        return {};
    auto d = Decimal::from_double(value, p->places);
    if (!d)
        return std::string(p->width, '#');
    return format_number(picture, *d);
}

std::string format_date(std::string_view picture, int32_t day)
{
    auto p = Picture::parse(picture);
    if (!p || p->kind != Picture::Kind::Date)
        return {};
    if (day <= 0)
        return std::string(p->style == 1 ? 8 : p->style == 2 ? 10 : 0, ' ');
    CivilDate d = civil_date(day);
    switch (p->style) {
    case 1: return two_digits(d.month) + '/' + two_digits(d.day) + '/' + two_digits(static_cast<unsigned>(d.year % 100));
    case 2: return two_digits(d.month) + '/' + two_digits(d.day) + '/' + std::to_string(d.year);
    default: return std::string(kMonths[d.month - 1]) + ' ' + std::to_string(d.day) + ", " + std::to_string(d.year);
    }
}

std::string format_text(std::string_view picture, std::string_view text)
{
    auto p = Picture::parse(picture);
    if (!p || p->kind != Picture::Kind::String)
        return {};
    size_t bytes = 0;
    unsigned chars = 0;
    while (bytes < text.size() && chars < p->width) {
        // Step over one UTF-8 character: its lead byte and the continuation bytes after it.
        ++bytes;
        while (bytes < text.size() && (static_cast<uint8_t>(text[bytes]) & 0xC0) == 0x80)
            ++bytes;
        ++chars;
    }
    return std::string(text.substr(0, bytes)) + std::string(p->width - chars, ' ');
}

std::optional<Decimal> number_from_text(std::string_view text) { return Decimal::parse(text); }

int32_t day_number(CivilDate date)
{
    using namespace std::chrono;
    sys_days d{year{date.year} / month{date.month} / day{date.day}};
    return static_cast<int32_t>((d - kOrigin).count());
}

CivilDate civil_date(int32_t number)
{
    using namespace std::chrono;
    year_month_day ymd{kOrigin + days{number}};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

} // namespace nx
