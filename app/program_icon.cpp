#include "program_icon.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace linkary {
namespace {

// Paints the 64×64 design at `size` pixels.
QPixmap paint(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0x99));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(30, 34), 20, 20);
    p.drawEllipse(QPointF(30, 34), 9, 20);
    p.drawLine(QPointF(10, 34), QPointF(50, 34));
    QPainterPath upper(QPointF(13, 24)), lower(QPointF(13, 44));
    upper.quadTo(QPointF(30, 28), QPointF(47, 24));
    lower.quadTo(QPointF(30, 40), QPointF(47, 44));
    p.drawPath(upper);
    p.drawPath(lower);
    QPainterPath ribbon(QPointF(42, 2));
    for (QPointF corner : {QPointF(56, 2), QPointF(56, 24), QPointF(49, 18), QPointF(42, 24)})
        ribbon.lineTo(corner);
    ribbon.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0x9d, 0x38));
    p.drawPath(ribbon);
    return pixmap;
}

} // namespace

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(paint(size));
    return icon;
}

} // namespace linkary
