#include "text_codec.h"

#include <cstdint>

namespace vrxtool {
namespace {

// Code points of the bytes 80..9F of code page 1252 (undefined bytes map to themselves).
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void put_utf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point; nullopt on malformed UTF-8.
std::optional<uint32_t> next_code_point(std::string_view s, size_t &at)
{
    const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t c = b(at);
    int extra;
    uint32_t cp;
    if (c < 0x80) {
        ++at;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07;
    } else {
        return std::nullopt;
    }
    if (at + extra >= s.size())
        return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        if ((b(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (b(at + i) & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt; // overlong forms and surrogates are not UTF-8
    at += size_t(extra) + 1;
    return cp;
}

} // namespace

void append_shown(std::string &out, std::string_view field)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(field[i]); };
    for (size_t at = 0; at < field.size();) {
        // A run of ASCII passes in one copy.
        size_t end = at;
        while (end < field.size() && byte(end) < 0x80)
            ++end;
        out.append(field.substr(at, end - at));
        at = end;
        if (at == field.size())
            break;
        const size_t start = at;
        if (next_code_point(field, at)) {
            out.append(field.substr(start, at - start));
            continue;
        }
        const uint8_t c = byte(at++);
        put_utf8(out, c < 0xA0 ? kHigh[c - 0x80] : c);
    }
}

std::string shown_text(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    append_shown(out, field);
    return out;
}

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string out;
    for (unsigned char c : bytes)
        put_utf8(out, c);
    return out;
}

std::optional<std::string> utf8_to_latin1(std::string_view utf8)
{
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        auto cp = next_code_point(utf8, at);
        if (!cp || *cp > 0xFF)
            return std::nullopt;
        out += char(*cp);
    }
    return out;
}

} // namespace vrxtool
