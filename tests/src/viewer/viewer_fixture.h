#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace tovalin::test {

// A JPEG of `image` with an EXIF orientation tag (1..8) in an APP1 segment.
QByteArray jpegWithOrientation(const QImage& image, int orientation);

// Encoded bytes of `image` in `format` ("JPEG", "PNG", "WEBP"...).
QByteArray encoded(const QImage& image, const char* format, int quality = 90);

// A 1x1 GIF of two frames (red, then blue) that loops forever.
QByteArray twoFrameGif();

// An image of `size` filled with `color`, left half and right half in
// `left`/`right` when those are valid.
QImage solid(QSize size, QColor color);
QImage halves(QSize size, QColor left, QColor right);

}  // namespace tovalin::test
