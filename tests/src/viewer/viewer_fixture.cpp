/*
 * Makes small images and encoded image bytes in memory, so tests need no sample files. Plain and
 * two-coloured images give known pixels, and an encoder turns an image into file bytes through Qt.
 * The JPEG with an orientation and the animated GIF are put together byte by byte, using the
 * little-endian writers for their multi-byte fields.
 */
#include "src/viewer/viewer_fixture.h"

#include <QBuffer>
#include <QPainter>
#include <QtEndian>

namespace tovalin::test {
namespace {

// Low byte first whatever the host's byte order.
void le16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
void le32(QByteArray& b, quint32 v) {
    le16(b, quint16(v & 0xffff));
    le16(b, quint16(v >> 16));
}

}  // namespace

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QByteArray jpegWithOrientation(const QImage& image, int orientation) {
    const QByteArray jpeg = encoded(image, "JPEG");
    // The length is explicit because the NUL belongs to the header.
    QByteArray tiff("II*\0", 4);
    le32(tiff, 8);        // first IFD right after the header
    le16(tiff, 1);        // one entry
    le16(tiff, 0x0112);   // Orientation
    le16(tiff, 3);        // SHORT
    le32(tiff, 1);
    le16(tiff, quint16(orientation));
    // Pads the two-byte value to the entry's four-byte value field.
    le16(tiff, 0);
    le32(tiff, 0);        // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    // JPEG lengths are big-endian and count their own two bytes but not the marker: 6 + 26 + 2 =
    // 34 here.
    app1.append(char((payload.size() + 2) >> 8));
    app1.append(char((payload.size() + 2) & 0xff));
    app1 += payload;
    // The segment goes right after the two-byte start marker.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray twoFrameGif() {
    QByteArray g("GIF89a", 6);
    le16(g, 1);
    le16(g, 1);
    g += QByteArray("\x80\x00\x00", 3);               // a 2-colour global table
    g += QByteArray("\xff\x00\x00\x00\x00\xff", 6);   // red, blue
    g += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    // Each frame: 1x1, LZW minimum code size 2; codes clear(4), pixel, end(5).
    for (const char* data : {"\x44\x01", "\x4c\x01"}) {
        g += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);  // 100 ms
        g += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        g += QByteArray("\x02\x02", 2);
        // Three-bit codes, packed from the low bit: 4 + (0 << 3) + (5 << 6) = 0x144, stored as 44
        // 01; pixel 1 adds 8, giving 4c 01.
        g += QByteArray(data, 2);
        g += QByteArray("\x00", 1);
    }
    g += QByteArray("\x3b", 1);
    return g;
}

QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QImage halves(QSize size, QColor left, QColor right) {
    QImage image = solid(size, left);
    QPainter p(&image);
    // With an odd width the right part gets the extra column: 5 splits into 2 and 3.
    p.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right);
    return image;
}

}  // namespace tovalin::test
