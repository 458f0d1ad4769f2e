/*
 * Reads one picture file into an image ready to paint, scaled down while decoding where it is
 * wider than the request allows. readPicture() returns either the picture or an error text, and an
 * empty text means that the caller's stop flag ended the work. The flag is looked at on each file
 * read and again between the later steps.
 */
#include "src/viewer/picture_reader.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <cmath>

namespace tovalin {
namespace {

// A file that ends early once its decode is no longer wanted. The JPEG
// reader pulls a few kilobytes at a time, so it stops soon after.
class StoppableFile final : public QFile {
public:
    StoppableFile(const QString& path, const std::atomic<bool>* stop) : QFile(path), _stop(stop) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Zero bytes looks like the end of the file to the decoder, which then gives up or returns
        // a partial image; readPicture() discards either.
        if (_stop && _stop->load(std::memory_order_relaxed)) return 0;
        return QFile::readData(data, maxSize);
    }

private:
    const std::atomic<bool>* _stop;
};

}  // namespace

QString PictureRequest::key() const {
    // The path comes last because it may itself contain the separator; the two numbers before it
    // cannot.
    return QString::number(maxDim) + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + path;
}

QSize decodeSizeFor(QSize stored, bool swapsAxes, int maxDim) {
    if (stored.isEmpty() || maxDim <= 0) return stored;
    const int shownWidth = swapsAxes ? stored.height() : stored.width();
    if (shownWidth <= maxDim) return stored;
    // Scales by the width as shown. 4000x3000 with maxDim 1000 gives 1000x750; with swapped axes
    // the shown width is 3000, so the result is 1333x1000, shown as 1000x1333. The lower bound of
    // 1 keeps a very thin picture from rounding to nothing.
    const double k = double(maxDim) / shownWidth;
    return QSize(std::max(1, int(std::lround(stored.width() * k))), std::max(1, int(std::lround(stored.height() * k))));
}

std::variant<ScreenPicture, QString> readPicture(const PictureRequest& request, const std::atomic<bool>* stop) {
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    StoppableFile file(request.path, stop);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const bool ownSize = request.ext == QLatin1String("gif") || request.ext == QLatin1String("webp");
    ScreenPicture out;
    out.animated = ownSize && reader.supportsAnimation() && reader.imageCount() > 1;
    if (!ownSize) {
        // The Rotate90 bit is also part of the 270 degree and the mirrored quarter turns, so this
        // one test covers each case that swaps width and height.
        const bool swaps = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize stored = reader.size();
        const QSize want = decodeSizeFor(stored, swaps, request.maxDim);
        if (want.isValid() && want != stored) reader.setScaledSize(want);
    }
    QImage image = reader.read();
    // Tested before isNull(), since a stopped read often leaves a null image that must not be
    // reported as an error.
    if (stopped()) return QString();
    if (image.isNull()) {
        const QString why = reader.errorString();
        return why.isEmpty() ? QStringLiteral("Unable to read the picture") : why;
    }
    image = toPaintFormat(std::move(image));
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) image.convertToColorSpace(QColorSpace::SRgb);
    out.image = std::move(image);
    if (stopped()) return QString();
    if (!out.animated && !request.box.isEmpty()) out.fitted = fitToBox(out.image, request.box);
    return out;
}

}  // namespace tovalin
