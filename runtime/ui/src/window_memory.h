// What a window that asks for it keeps between runs: its normal geometry (the one it returns to
// from maximised), whether it was maximised, and the column widths of its lists.
#pragma once

#include <QRect>

#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace nx::ui::detail {

struct Remembered {
    QRect geometry;                          // as QWidget::geometry(): the client area's place
    bool maximized = false;
    std::map<int, std::vector<int>> columns; // by list control number, in pixels
};

std::optional<Remembered> recall(std::string_view label);
void keep(std::string_view label, const Remembered &r);

} // namespace nx::ui::detail
