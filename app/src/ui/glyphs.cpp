#include "src/ui/glyphs.h"

#include "src/ui/painted_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace tovalin {
namespace {

// Strokes are drawn with this width (grid units) unless a glyph fills.
constexpr double kStroke = 2.0;

void drawGlyph(QPainter& p, Glyph glyph, const QColor& color) {
    QPen pen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::brokenImage: {
        // A picture frame torn along a zigzag.
        QPainterPath top;
        top.moveTo(3, 11);
        top.lineTo(3, 4);
        top.lineTo(21, 4);
        top.lineTo(21, 10);
        top.lineTo(17, 13);
        top.lineTo(13, 10);
        top.lineTo(9, 13);
        top.lineTo(5, 10);
        top.closeSubpath();
        QPainterPath bottom;
        bottom.moveTo(3, 15);
        bottom.lineTo(5, 14);
        bottom.lineTo(9, 17);
        bottom.lineTo(13, 14);
        bottom.lineTo(17, 17);
        bottom.lineTo(21, 14);
        bottom.lineTo(21, 20);
        bottom.lineTo(3, 20);
        bottom.closeSubpath();
        p.drawPath(top);
        p.drawPath(bottom);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 7.5), 1.2, 1.2);
        break;
    }
    case Glyph::blocked:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(5.6, 5.6), QPointF(18.4, 18.4));
        break;
    case Glyph::padlock: {
        QPainterPath shackle;
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 7.5);
        shackle.arcTo(QRectF(8, 3, 8, 9), 180, -180);
        shackle.lineTo(16, 11);
        p.drawPath(shackle);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 160));
        p.drawEllipse(QPointF(12, 16), 1.6, 1.6);
        break;
    }
    case Glyph::hourglass: {
        p.drawLine(QPointF(6, 3), QPointF(18, 3));
        p.drawLine(QPointF(6, 21), QPointF(18, 21));
        QPainterPath glass;
        glass.moveTo(7, 3);
        glass.cubicTo(7, 9, 11, 10, 11, 12);
        glass.cubicTo(11, 14, 7, 15, 7, 21);
        glass.moveTo(17, 3);
        glass.cubicTo(17, 9, 13, 10, 13, 12);
        glass.cubicTo(13, 14, 17, 15, 17, 21);
        p.drawPath(glass);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath sand;
        sand.moveTo(8.5, 20);
        sand.cubicTo(9, 17, 11.5, 16.5, 12, 15);
        sand.cubicTo(12.5, 16.5, 15, 17, 15.5, 20);
        sand.closeSubpath();
        p.drawPath(sand);
        break;
    }
    case Glyph::chevronLeft:
        p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
        break;
    case Glyph::chevronRight:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case Glyph::sort:
        // Three bars of falling length: the usual "sort" mark.
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(4, 17), QPointF(10, 17));
        break;
    case Glyph::moreVert:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {5.5, 12.0, 18.5}) p.drawEllipse(QPointF(12, y), 2, 2);
        break;
    case Glyph::shuffle: {
        QPainterPath a;
        a.moveTo(3, 7);
        a.lineTo(7, 7);
        a.cubicTo(12, 7, 12, 17, 17, 17);
        a.lineTo(20, 17);
        QPainterPath b;
        b.moveTo(3, 17);
        b.lineTo(7, 17);
        b.cubicTo(12, 17, 12, 7, 17, 7);
        b.lineTo(20, 7);
        p.drawPath(a);
        p.drawPath(b);
        p.drawPolyline(QPolygonF({QPointF(17, 4), QPointF(20.5, 7), QPointF(17, 10)}));
        p.drawPolyline(QPolygonF({QPointF(17, 14), QPointF(20.5, 17), QPointF(17, 20)}));
        break;
    }
    case Glyph::arrowBack:
        p.drawLine(QPointF(5, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case Glyph::movie:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(10, 8.5), QPointF(15.5, 12), QPointF(10, 15.5)}));
        break;
    }
}

}  // namespace

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal dpr) {
    return paintedPixmap(size, dpr, color, [glyph](QPainter& p, const QColor& c) { drawGlyph(p, glyph, c); });
}

QIcon glyphIcon(Glyph glyph, const QColor& color) {
    return paintedIcon(color, [glyph](QPainter& p, const QColor& c) { drawGlyph(p, glyph, c); });
}

}  // namespace tovalin
