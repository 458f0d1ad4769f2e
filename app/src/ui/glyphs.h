#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace tovalin {

// The program's icons, drawn from paths on a 24-unit grid, so that they look
// the same on every desktop whatever icon theme (if any) is installed. One
// catalogue for every screen, so that the same mark is the same drawing
// everywhere. Owner thread: UI.
enum class Glyph {
    none,
    // Pages and cards
    brokenImage, blocked, padlock, hourglass, movie,
    // Navigation and menus
    chevronLeft, chevronRight, arrowBack, moreVert, sort, dragHandle,
    // Playback
    play, pause, playCircle, skipNext, skipPrevious, shuffle, repeat, repeatOne, speaker, speakerOff,
    // Music library and queue
    musicNote, playlistAdd, queueMusic, folder, createFolder, musicFolder, removeCircle
};

// Draws `glyph` scaled into `rect`; the painter is left as it was.
void paintGlyph(QPainter& painter, const QRectF& rect, Glyph glyph, const QColor& color);

// A pixmap of `size` logical pixels at the device pixel ratio `dpr`.
QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal dpr);

// An icon for buttons, drawn at whatever size Qt asks for; dimmed when
// disabled.
QIcon glyphIcon(Glyph glyph, const QColor& color);

}  // namespace tovalin
