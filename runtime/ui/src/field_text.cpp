// Field bytes to screen text and back.
//
// A field is n bytes, blank-padded on the right. Shown, it loses its trailing blanks and is read as
// UTF-8; a byte that does not start a valid UTF-8 sequence is taken as a Windows-1252 character, so
// old data still shows. Stored, a text keeps as many whole UTF-8 characters as the field holds.
#include "nxui/field_text.h"

#include <array>
#include <cstdint>

namespace nx::ui {

namespace {

// Windows-1252 0x80..0x9F (0 where the code page has no character).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

void append_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
size_t sequence_length(std::string_view text, size_t i) {
    auto b = static_cast<uint8_t>(text[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return 0;
    if (n == 2 && b < 0xC2) return 0; // overlong
    return n;
}

} // namespace

std::string field_to_text(std::span<const char> field) {
    size_t end = field.size();
    while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0')) --end;
    std::string_view raw(field.data(), end);
    std::string out;
    out.reserve(end);
    for (size_t i = 0; i < raw.size();) {
        size_t n = sequence_length(raw, i);
        if (n > 0) {
            out.append(raw.substr(i, n));
            i += n;
            continue;
        }
        auto b = static_cast<uint8_t>(raw[i++]);
        char32_t c = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
        append_utf8(out, c == 0 ? U'?' : c);
    }
    return out;
}

void text_to_field(std::string_view text, std::span<char> field) {
    size_t used = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = sequence_length(text, i);
        if (n == 0) n = 1; // not UTF-8: the byte as it is
        if (used + n > field.size()) break;
        for (size_t k = 0; k < n; ++k) field[used++] = text[i + k];
        i += n;
    }
    for (size_t k = used; k < field.size(); ++k) field[k] = ' ';
}

std::string_view first_chars(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t c = 0; c < count && i < text.size(); ++c) {
        size_t n = sequence_length(text, i);
        i += n == 0 ? 1 : n;
    }
    return text.substr(0, i);
}

size_t char_count(std::string_view text) {
    size_t c = 0;
    for (size_t i = 0; i < text.size(); ++c) {
        size_t n = sequence_length(text, i);
        i += n == 0 ? 1 : n;
    }
    return c;
}

} // namespace nx::ui
