/*
 * Draws the video control icons as vector shapes and turns them into pixmaps and icons. draw()
 * picks the shape in 24-unit grid coordinates, paintedPixmap() supplies the painter and colour,
 * and videoGlyphIcon() collects the results at two pixel densities.
 */
#include "src/viewer/video_glyphs.h"

#include "src/ui/painted_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace tovalin {
namespace {

// The speaker body ends at x = 12, which leaves the right half of the grid for the waves or the
// cross.
QPainterPath speaker() {
    QPainterPath body;
    body.moveTo(3, 9);
    body.lineTo(7, 9);
    body.lineTo(12, 4.5);
    body.lineTo(12, 19.5);
    body.lineTo(7, 15);
    body.lineTo(3, 15);
    body.closeSubpath();
    return body;
}

void draw(QPainter& p, VideoGlyph glyph, const QColor& color) {
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case VideoGlyph::play: {
        QPainterPath tri;
        tri.moveTo(8, 5);
        tri.lineTo(19, 12);
        tri.lineTo(8, 19);
        tri.closeSubpath();
        p.fillPath(tri, color);
        break;
    }
    case VideoGlyph::pause:
        p.fillRect(QRectF(6, 5, 4, 14), color);
        p.fillRect(QRectF(14, 5, 4, 14), color);
        break;
    case VideoGlyph::playCircleOutline: {
        p.setPen(pen);
        // Radius 10 plus half the 2-unit pen reaches from 1 to 23, just inside the grid.
        p.drawEllipse(QPointF(12, 12), 10, 10);
        QPainterPath tri;
        tri.moveTo(10, 8);
        tri.lineTo(16, 12);
        tri.lineTo(10, 16);
        tri.closeSubpath();
        p.fillPath(tri, color);
        break;
    }
    case VideoGlyph::volumeUp:
        p.fillPath(speaker(), color);
        p.setPen(pen);
        // Qt counts arcs in sixteenths of a degree: from -60 over 120 degrees gives a wave centred
        // on the right.
        p.drawArc(QRectF(9, 8, 8, 8), -60 * 16, 120 * 16);
        p.drawArc(QRectF(7, 4, 14, 16), -60 * 16, 120 * 16);
        break;
    case VideoGlyph::volumeOff:
        p.fillPath(speaker(), color);
        p.setPen(pen);
        p.drawLine(QPointF(15, 9), QPointF(21, 15));
        p.drawLine(QPointF(21, 9), QPointF(15, 15));
        break;
    }
}

}  // namespace

QPixmap videoGlyphPixmap(VideoGlyph glyph, int size, const QColor& color, qreal dpr) {
    return paintedPixmap(size, dpr, color, [glyph](QPainter& p, const QColor& c) { draw(p, glyph, c); });
}

QIcon videoGlyphIcon(VideoGlyph glyph, int size, const QColor& color) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) icon.addPixmap(videoGlyphPixmap(glyph, size, color, dpr));
    return icon;
}

}  // namespace tovalin
