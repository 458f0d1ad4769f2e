/*
 * Fits pictures to a page while keeping their aspect ratio, and counts the memory they take.
 * containRect works out the exact rectangle, fittedSize rounds it to whole pixels and fitToBox
 * scales to that size.
 */
#include "src/viewer/decode/screen_picture.h"

#include <cmath>

namespace tovalin {

qint64 ScreenPicture::bytes() const {
    // Widening the width first makes the whole product 64-bit.
    auto count = [](const QImage& i) { return qint64(i.width()) * i.height() * 4; };
    // The fitted copy may share the image's data when no scaling was needed.
    const bool shared = !fitted.isNull() && fitted.constBits() == image.constBits();
    return count(image) + (shared ? 0 : count(fitted));
}

QRectF containRect(QSizeF content, const QRectF& box) {
    if (content.isEmpty() || box.isEmpty()) return QRectF(box.center(), QSizeF(0, 0));
    const QSizeF fit = content.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.x() + (box.width() - fit.width()) / 2, box.y() + (box.height() - fit.height()) / 2,
                  fit.width(), fit.height());
}

QSize fittedSize(QSize image, QSize box) {
    if (image.isEmpty() || box.isEmpty()) return QSize();
    const QRectF r = containRect(image, QRectF(QPointF(0, 0), box));
    // A very thin picture keeps at least one pixel: 4000 x 1 in a 1000 x 1000 box gives a height
    // of 0.25, which rounds to 0 and is raised to 1.
    return QSize(std::max(1, int(std::lround(r.width()))), std::max(1, int(std::lround(r.height()))));
}

QImage fitToBox(const QImage& image, QSize box) {
    if (image.isNull() || box.isEmpty()) return QImage();
    const QSize target = fittedSize(image.size(), box);
    // Shares the pixels instead of copying them; bytes() recognises this by the equal data
    // pointers.
    if (target == image.size()) return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage toPaintFormat(QImage image) {
    if (image.isNull()) return image;
    const QImage::Format want = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != want) image.convertTo(want);
    return image;
}

}  // namespace tovalin
