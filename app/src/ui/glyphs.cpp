/*
 * Draws the icons as vector strokes and fills on a 24-unit grid with y growing downwards. The
 * three public functions differ only in where the drawing goes: each wraps drawGlyph() in a lambda
 * and hands it to a helper that supplies the painter and colour. drawGlyph() first sets a stroking
 * pen and an empty brush, and its cases change these as they need. The shared shapes that fill,
 * note() and speakerBody(), save and restore the painter, so a case can go on stroking after
 * calling them.
 */
#include "src/ui/glyphs.h"

#include "src/ui/painted_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace tovalin {
namespace {

// Strokes are drawn with this width (grid units) unless a glyph fills.
constexpr double kStroke = 2.0;

// Strokes an open V with the pen in force. The brush must be empty, since Qt would fill the open
// path as a triangle.
void arrowHead(QPainter& p, QPointF tip, QPointF back1, QPointF back2) {
    QPainterPath path;
    path.moveTo(back1);
    path.lineTo(tip);
    path.lineTo(back2);
    p.drawPath(path);
}

// The step from y 6.5 down to 8.5 on the top edge forms the tab at the left. The inside stays
// empty for the marks other glyphs add.
void folderOutline(QPainter& p) {
    QPainterPath path;
    path.moveTo(3, 6.5);
    path.lineTo(9.5, 6.5);
    path.lineTo(11.5, 8.5);
    path.lineTo(21, 8.5);
    path.lineTo(21, 19);
    path.lineTo(3, 19);
    path.closeSubpath();
    p.drawPath(path);
}

// A note whose head sits at (x, y), scaled by `s`.
void note(QPainter& p, const QColor& color, double x, double y, double s) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(x, y), 3.3 * s, 2.8 * s);
    QPainterPath stem;
    // The stem starts inside the head so that no gap shows: with x = 9 and s = 1 the head reaches
    // 12.3 and the stem covers 11.4 to 13.3.
    const double sx = x + 2.4 * s;
    stem.addRect(QRectF(sx, y - 13 * s, 1.9 * s, 13 * s));
    QPainterPath flag;
    flag.moveTo(sx, y - 13 * s);
    flag.lineTo(sx + 6 * s, y - 11 * s);
    flag.lineTo(sx + 6 * s, y - 8 * s);
    flag.lineTo(sx, y - 10 * s);
    flag.closeSubpath();
    // Stem and flag overlap, and a path fills by the odd-even rule by default, so merely adding
    // one to the other would leave a hole there. Uniting them gives one solid outline.
    p.drawPath(stem.united(flag));
    p.restore();
}

// The lower half is the upper one turned by 180 degrees about the centre (12, 12): the tip at (19,
// 8) becomes (5, 16). Move a point in one half and its partner must follow.
void repeatArrows(QPainter& p) {
    QPainterPath top;
    top.moveTo(5, 12.5);
    top.lineTo(5, 8);
    top.lineTo(18.5, 8);
    p.drawPath(top);
    arrowHead(p, QPointF(19, 8), QPointF(16, 5), QPointF(16, 11));
    QPainterPath bottom;
    bottom.moveTo(19, 11.5);
    bottom.lineTo(19, 16);
    bottom.lineTo(5.5, 16);
    p.drawPath(bottom);
    arrowHead(p, QPointF(5, 16), QPointF(8, 13), QPointF(8, 19));
}

void speakerBody(QPainter& p, const QColor& color) {
    QPainterPath body;
    body.moveTo(3.5, 9);
    body.lineTo(7.5, 9);
    body.lineTo(12, 4.5);
    body.lineTo(12, 19.5);
    body.lineTo(7.5, 15);
    body.lineTo(3.5, 15);
    body.closeSubpath();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body);
    p.restore();
}

void drawGlyph(QPainter& p, Glyph glyph, const QColor& color) {
    // Each glyph starts from this state, so a case that swaps the pen or brush need not put it
    // back for the next one.
    p.setPen(QPen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::none: break;
    case Glyph::musicNote: note(p, color, 9, 17.5, 1.0); break;
    case Glyph::speaker:
        speakerBody(p, color);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // -50 and sweeping 100 centres the wave on the right-hand side.
        p.drawArc(QRectF(9, 8, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(6.5, 4.5, 15, 15), -55 * 16, 110 * 16);
        break;
    case Glyph::speakerOff:
        speakerBody(p, color);
        p.drawLine(QPointF(15, 9), QPointF(21, 15));
        p.drawLine(QPointF(21, 9), QPointF(15, 15));
        break;
    case Glyph::playlistAdd:
        p.drawLine(QPointF(3, 6), QPointF(15, 6));
        p.drawLine(QPointF(3, 11), QPointF(15, 11));
        p.drawLine(QPointF(3, 16), QPointF(10, 16));
        // The plus is centred on (17.5, 16) with arms of 3.5. The third row stops at 10 to leave
        // room for it.
        p.drawLine(QPointF(14, 16), QPointF(21, 16));
        p.drawLine(QPointF(17.5, 12.5), QPointF(17.5, 19.5));
        break;
    case Glyph::folder: folderOutline(p); break;
    case Glyph::createFolder:
        folderOutline(p);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.drawLine(QPointF(9.25, 13.75), QPointF(14.75, 13.75));
        break;
    case Glyph::musicFolder:
        folderOutline(p);
        // At 0.45 the note spans about y 9.9 to 17.1, which fits between the folder's edges at 8.5
        // and 19.
        note(p, color, 11, 15.8, 0.45);
        break;
    case Glyph::moreVert:
        // Without a pen the dots keep their radius of 2; the stroke would add another unit all
        // round.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(12, y), 2, 2);
        break;
    case Glyph::arrowBack:
        p.drawLine(QPointF(19.5, 12), QPointF(5, 12));
        arrowHead(p, QPointF(4.5, 12), QPointF(11, 5.5), QPointF(11, 18.5));
        break;
    case Glyph::dragHandle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {9.0, 15.0})
            for (double y : {6.0, 12.0, 18.0}) p.drawEllipse(QPointF(x, y), 1.7, 1.7);
        break;
    case Glyph::removeCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    case Glyph::play: {
        QPainterPath path;
        path.moveTo(8, 5);
        path.lineTo(19, 12);
        path.lineTo(8, 19);
        path.closeSubpath();
        // The pen stays on here, so its round joins soften the triangle's corners and enlarge it
        // by one unit.
        p.setBrush(color);
        p.drawPath(path);
        break;
    }
    case Glyph::pause:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(6, 5, 4.2, 14), 1, 1);
        p.drawRoundedRect(QRectF(13.8, 5, 4.2, 14), 1, 1);
        break;
    case Glyph::skipNext:
    case Glyph::skipPrevious: {
        p.save();
        // Mirrors the "next" drawing, mapping x to 24 - x: the bar at 16 to 18.6 lands at 5.4 to
        // 8. The translation has to come before the scale, or the mark would land outside the
        // grid.
        if (glyph == Glyph::skipPrevious) {
            p.translate(24, 0);
            p.scale(-1, 1);
        }
        QPainterPath path;
        path.moveTo(5.5, 6);
        path.lineTo(14.5, 12);
        path.lineTo(5.5, 18);
        path.closeSubpath();
        p.setBrush(color);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(16, 5.5, 2.6, 13), 0.8, 0.8);
        p.restore();
        break;
    }
    case Glyph::shuffle: {
        QPainterPath a;
        a.moveTo(3.5, 7);
        a.lineTo(7, 7);
        // Both control points sit at x 12, level with the ends they belong to, so the curve leaves
        // and meets the straight pieces without a kink.
        a.cubicTo(12, 7, 12, 17, 17, 17);
        a.lineTo(20, 17);
        QPainterPath b;
        b.moveTo(3.5, 17);
        b.lineTo(7, 17);
        b.cubicTo(12, 17, 12, 7, 17, 7);
        b.lineTo(20, 7);
        p.drawPath(a);
        p.drawPath(b);
        arrowHead(p, QPointF(20.5, 7), QPointF(17.5, 4), QPointF(17.5, 10));
        arrowHead(p, QPointF(20.5, 17), QPointF(17.5, 14), QPointF(17.5, 20));
        break;
    }
    case Glyph::repeat: repeatArrows(p); break;
    case Glyph::repeatOne: {
        repeatArrows(p);
        // The arrows' strokes cover y 7 to 9 and 15 to 17. With a width of 1.6 the digit takes 9.2
        // to 14.8 and stays clear of both; the normal pen would touch them.
        QPen thin(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(thin);
        QPainterPath one;
        one.moveTo(11, 11);
        one.lineTo(12.5, 10);
        one.lineTo(12.5, 14);
        p.drawPath(one);
        break;
    }
    case Glyph::queueMusic:
        p.drawLine(QPointF(3, 6), QPointF(14, 6));
        p.drawLine(QPointF(3, 11), QPointF(14, 11));
        p.drawLine(QPointF(3, 16), QPointF(10, 16));
        // The note's head begins near x 13, which is why the third row ends at 10.
        note(p, color, 15.5, 17.5, 0.75);
        break;
    case Glyph::playCircle: {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath tri;
        tri.moveTo(10, 8);
        tri.lineTo(16, 12);
        tri.lineTo(10, 16);
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(tri);
        break;
    }
    case Glyph::brokenImage: {
        // A picture frame torn along a zigzag.
        QPainterPath top;
        // The torn edges are the same zigzag four units apart, for example (13, 10) here and (13,
        // 14) below, so the gap stays even across the picture.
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
        // Set only after both halves are stroked, since they would otherwise be filled in too.
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 7.5), 1.2, 1.2);
        break;
    }
    case Glyph::blocked:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The ends lie on the ring: 9 times 0.707 is about 6.4, and 12 minus or plus that gives
        // 5.6 and 18.4.
        p.drawLine(QPointF(5.6, 5.6), QPointF(18.4, 18.4));
        break;
    case Glyph::padlock: {
        QPainterPath shackle;
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 7.5);
        // The arc starts at 180 degrees, which is (8, 7.5), exactly where the line before it
        // ended, and the negative sweep goes clockwise over the top to (16, 7.5).
        shackle.arcTo(QRectF(8, 3, 8, 9), 180, -180);
        shackle.lineTo(16, 11);
        p.drawPath(shackle);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.setPen(Qt::NoPen);
        // The keyhole is a translucent black, whatever colour was asked for, so it darkens the
        // body beneath it.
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
        // A second moveTo starts the right wall, the left one mirrored about x 12, without a line
        // joining the two.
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
    case Glyph::movie:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(10, 8.5), QPointF(15.5, 12), QPointF(10, 15.5)}));
        break;
    }
}

}  // namespace

void paintGlyph(QPainter& painter, const QRectF& rect, Glyph glyph, const QColor& color) {
    paintOnGrid(painter, rect, color, [glyph](QPainter& p, const QColor& c) { drawGlyph(p, glyph, c); });
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal dpr) {
    return paintedPixmap(size, dpr, color, [glyph](QPainter& p, const QColor& c) { drawGlyph(p, glyph, c); });
}

QIcon glyphIcon(Glyph glyph, const QColor& color) {
    // The glyph is captured by value because the icon is drawn later, when this call has returned.
    // The drawing uses the colour passed to it, not one captured here.
    return paintedIcon(color, [glyph](QPainter& p, const QColor& c) { drawGlyph(p, glyph, c); });
}

}  // namespace tovalin
