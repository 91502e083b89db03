// Dialog units: a quarter of the window font's average character width across, an eighth of its
// height down. Every position and size in a window description goes through here.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

#include <cmath>

namespace nx::ui::detail {

struct DialogUnits {
    double x = 1.0, y = 1.0; // pixels per unit
    static DialogUnits of(const QFont &font) {
        QFontMetrics fm(font);
        return {fm.averageCharWidth() / 4.0, fm.height() / 8.0};
    }
    int px_x(int du) const { return static_cast<int>(std::lround(du * x)); }
    int px_y(int du) const { return static_cast<int>(std::lround(du * y)); }
    int du_x(int px) const { return static_cast<int>(std::lround(px / x)); }
    int du_y(int px) const { return static_cast<int>(std::lround(px / y)); }
};

} // namespace nx::ui::detail
