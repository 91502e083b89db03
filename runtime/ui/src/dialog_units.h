// Dialog units: a quarter of the window font's average character width across, an eighth of its
// height down, the average taken as the original platform takes it: over the 52 letters A-Z and
// a-z, rounded to whole pixels. (The font's own average character width is narrower than the
// text of the fonts this platform has, and cut the texts of windows laid out in it.) Every position
// and size in a window description goes through here.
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
        const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        const int average = (letters / 26 + 1) / 2;
        return {average / 4.0, fm.height() / 8.0};
    }
    int px_x(int du) const { return static_cast<int>(std::lround(du * x)); }
    int px_y(int du) const { return static_cast<int>(std::lround(du * y)); }
    int du_x(int px) const { return static_cast<int>(std::lround(px / x)); }
    int du_y(int px) const { return static_cast<int>(std::lround(px / y)); }
};

} // namespace nx::ui::detail
