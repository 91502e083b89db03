// List column formats: one item per column, "80L~Title~@picture@": width in dialog units, the
// alignment letter (L left, R right, C centre), an optional heading between "~" and an optional
// picture between "@". Items follow each other without separators.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nx::ui::detail {

struct Column {
    int width = 0;
    char align = 'L';
    std::string title;
    std::string picture;
};

std::vector<Column> parse_columns(std::string_view format);

} // namespace nx::ui::detail
