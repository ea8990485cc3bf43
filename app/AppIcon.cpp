#include "app/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

// One size of the icon, drawn on a 64-unit square scaled to the pixmap.
QPixmap IconPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient water(0, 0, 0, 64);
    water.setColorAt(0.0, QColor(0x12, 0x5e, 0x8c));
    water.setColorAt(1.0, QColor(0x06, 0x1c, 0x33));
    p.setPen(Qt::NoPen);
    p.setBrush(water);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);

    // The wall the beam sweeps: a rough surface on the right.
    QPainterPath wall;
    wall.moveTo(50, 6);
    wall.cubicTo(56, 20, 46, 34, 53, 58);
    p.setPen(QPen(QColor(0xb8, 0xc6, 0xd1), 3.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wall);

    // The fan of beams from the scanner head and the points they return.
    const QPointF head(12, 40);
    const double hits[][2] = {{51.0, 12.0}, {50.5, 24.0}, {50.0, 36.0}, {51.5, 48.0}};
    p.setPen(QPen(QColor(0x3c, 0xf0, 0x6e, 200), 2.0, Qt::SolidLine, Qt::RoundCap));
    for (const auto& h : hits)
        p.drawLine(head, QPointF(h[0] - 3, h[1]));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xb4, 0xff, 0x8c));
    for (const auto& h : hits)
        p.drawEllipse(QPointF(h[0] - 3, h[1]), 3.2, 3.2);

    // The scanner head.
    p.setBrush(QColor(0xff, 0xb3, 0x2e));
    p.setPen(QPen(QColor(0x3a, 0x22, 0x00), 1.5));
    p.drawEllipse(head, 6.5, 6.5);
    return pixmap;
}

} // namespace

QIcon ApplicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(IconPixmap(size));
    return icon;
}
