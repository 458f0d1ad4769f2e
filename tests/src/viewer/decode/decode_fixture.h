#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

namespace tovalin::test {

// A TIFF written with libtiff in memory, for the decoder's tests.
struct TiffSpec {
    int width = 8;
    int height = 4;
    int bitsPerSample = 8;        // 8 or 16
    int samplesPerPixel = 3;      // 1 grey, 3 RGB, 4 RGBA (unassociated alpha)
    int photometric = 2;          // PHOTOMETRIC_RGB; 0 white-is-zero, 1 black-is-zero, 6 YCbCr (JPEG)
    int orientation = 0;          // 0: no tag
    int compression = 1;          // COMPRESSION_NONE, 5 LZW, 7 JPEG
    int tileSize = 0;             // 0: strips
    int rowsPerStrip = 1;
    std::function<QRgb(int x, int y)> pixel = [](int, int) { return qRgb(10, 20, 30); };
};
QByteArray makeTiff(const TiffSpec& spec);

// A JPEG of `size` whose left half is red and right half blue.
QByteArray makeJpeg(QSize size);

// A TIFF-structured RAW-like file: IFD0 with the orientation (when given)
// and JPEGInterchangeFormat pointing at `jpeg`, padded with zeros to at
// least `totalSize` bytes (camera data stand-in).
QByteArray makeRawLike(const QByteArray& jpeg, std::optional<int> orientation, qint64 totalSize = 0);

// The same with orientation `orientation` in IFD0 and a second, smaller
// JPEG in IFD1, as cameras store a thumbnail beside the large preview.
QByteArray makeRawWithThumbnail(const QByteArray& jpeg, const QByteArray& thumbnail, int orientation);

// Encodes a PNG of `image` with heif-enc into `path` (AVIF with `av1`, with a
// thumbnail item of at most `thumbnail` pixels when it is above 0); false
// when heif-enc is missing or fails.
bool makeHeif(const QImage& image, const QString& path, bool av1 = false, int thumbnail = 0);

// A picture whose four quadrants have their own colours (red, green / blue,
// white), so that turns and mirrors show.
QImage quadrants(QSize size);

}  // namespace tovalin::test
