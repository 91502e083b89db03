#include "nxui/picture.h"
#include "nxui/field_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nx::ui {

namespace {

int read_int(std::string_view s, size_t &i) {
    int v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
    return v;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

} // namespace

Picture Picture::parse(std::string_view p) {
    if (!p.empty() && p.front() == '@') p.remove_prefix(1);
    if (!p.empty() && p.back() == '@') p.remove_suffix(1);
    Picture pic;
    if (p.empty()) return pic;
    size_t i = 1;
    char k = p[0];
    if (k == 'S' || k == 's') {
        pic.kind = Kind::Text;
        pic.width = read_int(p, i);
    } else if (k == 'N' || k == 'n') {
        pic.kind = Kind::Number;
        while (i < p.size() && (p[i] == '-' || p[i] == '_')) ++i;
        pic.width = read_int(p, i);
        if (i < p.size() && p[i] == '.') {
            ++i;
            pic.places = read_int(p, i);
        }
        if (pic.width == 0) pic.kind = Kind::Raw;
    }
    return pic;
}

std::string Picture::format(std::string_view value) const {
    switch (kind) {
    case Kind::Raw: return std::string(value);
    case Kind::Text: return std::string(width > 0 ? first_chars(value, static_cast<size_t>(width)) : value);
    case Kind::Number: {
        std::string v(trim(value));
        double d = v.empty() ? 0.0 : std::strtod(v.c_str(), nullptr);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%*.*f", width, places, d);
        std::string out(buf);
        if (static_cast<int>(out.size()) > width) out.assign(static_cast<size_t>(width), '#');
        return out;
    }
    }
    return std::string(value);
}

std::string Picture::deformat(std::string_view typed) const {
    if (kind != Kind::Number) return std::string(typed);
    std::string v(trim(typed));
    double d = v.empty() ? 0.0 : std::strtod(v.c_str(), nullptr);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, d);
    return buf;
}

} // namespace nx::ui
