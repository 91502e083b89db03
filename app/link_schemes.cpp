#include "link_schemes.h"

#include <algorithm>
#include <array>
#include <span>

namespace linkary {
namespace {

constexpr std::array<std::string_view, 3> kScriptSchemes{"javascript", "vbscript", "data"};
constexpr std::array<std::string_view, 7> kSafeSchemes{"http", "https", "ftp", "gopher", "mailto", "news", "file"};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool listed(std::string_view location, std::span<const std::string_view> schemes) {
    const std::string scheme = location_scheme(location);
    return !scheme.empty() && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

} // namespace

std::string location_scheme(std::string_view location) {
    size_t at = 0;
    while (at < location.size() && uint8_t(location[at]) <= 0x20)
        ++at;
    std::string scheme;
    for (; at < location.size(); ++at) {
        const char c = location[at];
        if (c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == ':')
            return scheme;
        const bool fits = is_letter(c) || (!scheme.empty() && (is_digit(c) || c == '+' || c == '-' || c == '.'));
        if (!fits)
            return {};
        scheme += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return {};
}

bool runs_script(std::string_view location) { return listed(location, kScriptSchemes); }

bool opens_safely(std::string_view location) { return listed(location, kSafeSchemes); }

} // namespace linkary
