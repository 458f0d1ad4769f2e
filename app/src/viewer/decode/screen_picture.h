#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

namespace tovalin {

// A photo ready for the screen: decoded at the page's decode size, converted
// to sRGB and to a 32-bit format that paints without conversion, plus a copy
// already scaled to fit the page at device pixels, so that showing it
// unzoomed is a plain copy and stays sharp on HiDPI screens.
// Values and pure functions: any thread.
struct ScreenPicture {
    QImage image;
    QImage fitted;  // null when not made yet; its size is the box it was made for
    bool animated = false;  // the file has more frames; `image` is the first

    bool isNull() const { return image.isNull(); }
    // What the picture holds in memory, counted as width x height x 4 per image.
    qint64 bytes() const;
};

// The largest rectangle of `content`'s aspect ratio centred in `box` (contain).
QRectF containRect(QSizeF content, const QRectF& box);

// The size `fitToBox` gives for a picture of `image` in a box of `box`.
QSize fittedSize(QSize image, QSize box);

// `image` scaled to fill containRect of a box of `box` device pixels, with
// smooth filtering; gives `image` itself when it already has that size.
QImage fitToBox(const QImage& image, QSize box);

// A 32-bit format the raster engine draws without converting.
QImage toPaintFormat(QImage image);

}  // namespace tovalin
