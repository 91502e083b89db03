#include "column_format.h"

#include <cctype>

namespace nx::ui::detail {

std::vector<Column> parse_columns(std::string_view f) {
    std::vector<Column> out;
    size_t i = 0;
    while (i < f.size()) {
        Column c;
        if (!std::isdigit(static_cast<unsigned char>(f[i]))) break;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) c.width = c.width * 10 + (f[i++] - '0');
        if (i < f.size() && std::isalpha(static_cast<unsigned char>(f[i]))) c.align = static_cast<char>(std::toupper(f[i++]));
        // Modifiers this runtime does not use (such as "|" for a right border) are skipped.
        while (i < f.size() && f[i] != '~' && f[i] != '@' && !std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
        if (i < f.size() && f[i] == '~') {
            size_t end = f.find('~', i + 1);
            if (end == std::string_view::npos) end = f.size();
            c.title.assign(f.substr(i + 1, end - i - 1));
            i = end < f.size() ? end + 1 : end;
        }
        if (i < f.size() && f[i] == '@') {
            size_t end = f.find('@', i + 1);
            if (end == std::string_view::npos) end = f.size();
            c.picture.assign(f.substr(i, end - i + 1 <= f.size() - i ? end - i + 1 : f.size() - i));
            i = end < f.size() ? end + 1 : end;
        }
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace nx::ui::detail
