#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <functional>

class QPainter;

namespace tovalin {

// Draws one icon on a 24 x 24 unit grid with the given colour. Our icons are
// painted from paths rather than taken from the desktop's icon theme, so that
// they look the same everywhere (and exist where no theme is installed).
// Owner thread: UI.
using GridPainter = std::function<void(QPainter&, const QColor&)>;

// Paints `draw` scaled into `rect`, antialiased; the painter is left as it was.
void paintOnGrid(QPainter& painter, const QRectF& rect, const QColor& color, const GridPainter& draw);

// A transparent pixmap of `size` logical pixels at device pixel ratio `dpr`.
QPixmap paintedPixmap(int size, qreal dpr, const QColor& color, const GridPainter& draw);

// An icon painted at whatever size and scale Qt asks for; its disabled form
// is the same drawing at 38 % opacity.
QIcon paintedIcon(const QColor& color, GridPainter draw);

}  // namespace tovalin
