/*
 * Turns a drawing function on a 24-unit grid into pixmaps and icons. The engine behind an icon and
 * the one-off pixmap both go through paintOnGrid, which maps the grid onto the target rectangle.
 * The engine keeps the colour and the drawing, so it can paint again for each size and mode it is
 * asked for.
 */
#include "src/ui/painted_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <utility>

namespace tovalin {
namespace {

class PaintedIconEngine final : public QIconEngine {
public:
    PaintedIconEngine(QColor color, GridPainter draw) : _color(color), _draw(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor c = _color;
        // Scales the colour's own alpha rather than replacing it: a colour at 0.5 goes to 0.19.
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.38f);
        paintOnGrid(*painter, rect, c, _draw);
    }
    QIconEngine* clone() const override { return new PaintedIconEngine(_color, _draw); }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

private:
    QColor _color;
    GridPainter _draw;
};

}  // namespace

void paintOnGrid(QPainter& painter, const QRectF& rect, const QColor& color, const GridPainter& draw) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    draw(painter, color);
    painter.restore();
}

QPixmap paintedPixmap(int size, qreal dpr, const QColor& color, const GridPainter& draw) {
    QPixmap pm(QSize(size, size) * dpr);
    // With the ratio set, painting stays in logical units: size 24 at dpr 1.5 makes 36 pixels,
    // still painted as 24.
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintOnGrid(p, QRectF(0, 0, size, size), color, draw);
    return pm;
}

QIcon paintedIcon(const QColor& color, GridPainter draw) {
    // The QIcon takes ownership of the engine.
    return QIcon(new PaintedIconEngine(color, std::move(draw)));
}

}  // namespace tovalin
