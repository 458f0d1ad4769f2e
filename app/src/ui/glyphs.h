#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tovalin {

// The viewer's icons, drawn from paths on a 24-unit grid, so that they look
// the same on every desktop whatever icon theme (if any) is installed.
enum class Glyph { brokenImage, blocked, padlock, hourglass, chevronLeft, chevronRight, sort, moreVert, shuffle,
                   arrowBack, movie };

// A pixmap of `size` logical pixels at the device pixel ratio `dpr`.
QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal dpr);

// An icon for buttons, drawn at the sizes Qt asks for.
QIcon glyphIcon(Glyph glyph, const QColor& color);

}  // namespace tovalin
