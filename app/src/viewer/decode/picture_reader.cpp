/*
 * Turns a picture file, or picture bytes in memory, into an image ready to paint, shrunk while
 * decoding where possible. Both readers take the stored size from the header, let decodeSizeFor
 * choose the target and ask jpegDecodeSizeFor whether a JPEG can be decoded slightly larger by
 * libjpeg and then scaled smoothly here. The file reader also applies the orientation tag, makes
 * the copy fitted to the page's box and may hand out an early result through its preview callback.
 * Its stop flag is polled between the costly steps and inside file reads, so it can end with
 * ReadStopped as well as a picture or a failure.
 */
#include "src/viewer/decode/picture_reader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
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
        // Zero bytes looks like the end of the data to the decoder, so it finishes or fails by
        // itself. A null flag means the read cannot be stopped.
        if (_stop && _stop->load(std::memory_order_relaxed)) return 0;
        return QFile::readData(data, maxSize);
    }

private:
    const std::atomic<bool>* _stop;
};

}  // namespace

QString PictureRequest::key() const {
    // The path comes last because it may itself contain the separator; the numbers before it
    // cannot. Requests that differ only in `box` or `ext` share a key.
    return QString::number(maxDim) + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') + path;
}

// Limits the width as shown, not the longer side, and answers in stored orientation. For 4000x3000
// with swapped axes and maxDim 1500, the shown width is 3000, so k is 0.5 and the result
// 2000x1500.
QSize decodeSizeFor(QSize stored, bool swapsAxes, int maxDim) {
    if (stored.isEmpty() || maxDim <= 0) return stored;
    const int shownWidth = swapsAxes ? stored.height() : stored.width();
    if (shownWidth <= maxDim) return stored;
    const double k = double(maxDim) / shownWidth;
    return QSize(std::max(1, int(std::lround(stored.width() * k))), std::max(1, int(std::lround(stored.height() * k))));
}

PictureOutcome readPicture(const PictureRequest& request, const std::atomic<bool>* stop,
                           const std::function<void(const ScreenPicture&)>& preview) {
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    StoppableFile file(request.path, stop);
    if (!file.open(QIODevice::ReadOnly)) return ReadFailed{file.errorString()};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const bool ownSize = request.ext == QLatin1String("gif") || request.ext == QLatin1String("webp");
    ScreenPicture out;
    // Animations keep their stored size and get no fitted copy below.
    out.animated = ownSize && reader.supportsAnimation() && reader.imageCount() > 1;
    QSize wantShown;  // set when the JPEG is read larger and scaled here
    if (!ownSize) {
        // The 270-degree and mirrored quarter turns contain this flag too, so it covers every
        // orientation that swaps width and height.
        const bool swaps = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize stored = reader.size();
        const QSize want = decodeSizeFor(stored, swaps, request.maxDim);
        const std::optional<QSize> dct =
            want.isValid() && want != stored && reader.format() == "jpeg" ? jpegDecodeSizeFor(stored, want) : std::nullopt;
        if (dct) {
            reader.setScaledSize(*dct);
            // The reader has already turned the image upright when this size is compared, while
            // `want` is in stored orientation.
            wantShown = swaps ? want.transposed() : want;
        } else if (want.isValid() && want != stored) {
            reader.setScaledSize(want);
        }
    }
    QImage image = reader.read();
    // Must come before the null check: a stopped file ends early, which could otherwise pass for a
    // broken or a complete picture.
    if (stopped()) return ReadStopped{};
    if (image.isNull()) {
        const QString why = reader.errorString();
        return ReadFailed{why.isEmpty() ? QStringLiteral("Unable to read the picture") : why};
    }
    image = toPaintFormat(std::move(image));
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) image.convertToColorSpace(QColorSpace::SRgb);
    if (wantShown.isValid() && image.size() != wantShown) {
        // The copy the page shows unzoomed goes out first; scaling the whole
        // picture to its decode width costs as much again for a large photo.
        if (preview && !request.box.isEmpty()) {
            ScreenPicture early;
            early.image = image;
            early.fitted = fitToBox(image, request.box);
            if (stopped()) return ReadStopped{};
            preview(early);
            out.fitted = early.fitted;
        }
        if (stopped()) return ReadStopped{};
        image = image.scaled(wantShown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    out.image = std::move(image);
    if (stopped()) return ReadStopped{};
    // The early copy was fitted from the larger image; rounding can give the final one another
    // fitted size, and then it is made again.
    if (out.fitted.size() != fittedSize(out.image.size(), request.box)) out.fitted = QImage();
    if (!out.animated && !request.box.isEmpty() && out.fitted.isNull()) out.fitted = fitToBox(out.image, request.box);
    return out;
}

std::variant<QImage, QString> readImageBytes(const QByteArray& bytes, int quarterTurns, int maxDim) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return QStringLiteral("Unable to read the picture");
    QImageReader reader(&buffer);
    // Brings negative turns into 0..3: -1 becomes 3, a turn of 270 degrees.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    QSize target;  // stored orientation; set when the JPEG is read larger and scaled here
    if (maxDim > 0) {
        const QSize stored = reader.size();
        const QSize want = decodeSizeFor(stored, turns % 2 == 1, maxDim);
        if (want.isValid() && want != stored) {
            const std::optional<QSize> dct = reader.format() == "jpeg" ? jpegDecodeSizeFor(stored, want) : std::nullopt;
            reader.setScaledSize(dct ? *dct : want);
            if (dct) target = want;
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        const QString why = reader.errorString();
        return why.isEmpty() ? QStringLiteral("Unable to read the picture") : why;
    }
    image = toPaintFormat(std::move(image));
    if (target.isValid() && image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Turning comes after scaling because `target` is in stored orientation.
    if (turns != 0) image = image.transformed(QTransform().rotate(90.0 * turns));
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) image.convertToColorSpace(QColorSpace::SRgb);
    return image;
}

std::optional<QSize> jpegDecodeSizeFor(QSize stored, QSize want) {
    if (stored.isEmpty() || want.isEmpty()) return std::nullopt;
    for (const int m : {1, 2, 4}) {
        const QSize r((stored.width() * m + 7) / 8, (stored.height() * m + 7) / 8);
        // Takes the smallest scale that still covers `want`, so the later scaling only shrinks.
        // For 4000x3000 and a wanted 900x675, 500x375 is too small and 1000x750 fits.
        if (r.width() < want.width() || r.height() < want.height()) continue;
        // Qt's JPEG reader asks libjpeg for ceil(8 / f) eighths, f being the
        // smaller of the two shrink ratios; it must land on m exactly, or the
        // reader would scale a second time itself.
        const double f = std::min(double(stored.width()) / r.width(), double(stored.height()) / r.height());
        // For 1001x1000 at one eighth, r is 126x125 and f about 7.94, so the ceiling gives 2, not
        // 1, and the caller falls back to the reader's own scaling.
        if (std::clamp(int(std::ceil(8 / f)), 1, 8) != m) return std::nullopt;
        return r;
    }
    return std::nullopt;
}

}  // namespace tovalin
