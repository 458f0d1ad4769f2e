#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace tovalin {

// The music screen's icons, drawn from paths on a 24-unit grid so that they
// look the same whatever icon theme the desktop has (or none).
enum class MusicGlyph {
    none, musicNote, speaker, playlistAdd, folder, createFolder, musicFolder, moreVert, arrowBack, dragHandle,
    removeCircle, play, pause, skipNext, skipPrevious, shuffle, repeat, repeatOne, queueMusic, playCircle
};

// Draws `glyph` scaled into `rect`.
void paintMusicGlyph(QPainter& painter, const QRectF& rect, MusicGlyph glyph, const QColor& color);

// An icon drawn at whatever size Qt asks for; dimmed when disabled.
QIcon musicGlyphIcon(MusicGlyph glyph, const QColor& color);

}  // namespace tovalin
