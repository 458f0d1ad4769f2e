#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tovalin {

// The video controls' icons, drawn on the same 24-unit grid as the viewer's
// other glyphs.
enum class VideoGlyph { play, pause, playCircleOutline, volumeUp, volumeOff };

QPixmap videoGlyphPixmap(VideoGlyph glyph, int size, const QColor& color, qreal dpr);
QIcon videoGlyphIcon(VideoGlyph glyph, int size, const QColor& color);

}  // namespace tovalin
