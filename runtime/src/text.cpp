#include "nxrun/text.h"

#include <algorithm>

namespace nx::text {

std::string clip(std::string_view s)
{
    size_t end = s.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

std::string left(std::string_view s)
{
    size_t start = std::min(s.find_first_not_of(' '), s.size());
    return std::string(s.substr(start)) + std::string(start, ' ');
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string sub(std::string_view s, long start, long length)
{
    if (length <= 0)
        return {};
    long first = std::max(start, 1L), last = start + length; // last is one beyond
    if (first > static_cast<long>(s.size()) || last <= first)
        return {};
    return std::string(s.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first)));
}

size_t find(std::string_view s, std::string_view needle, size_t start)
{
    if (start == 0 || needle.empty() || start > s.size())
        return 0;
    size_t at = s.find(needle, start - 1);
    return at == std::string_view::npos ? 0 : at + 1;
}

int compare(std::string_view a, std::string_view b)
{
    std::string x = clip(a), y = clip(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace nx::text
