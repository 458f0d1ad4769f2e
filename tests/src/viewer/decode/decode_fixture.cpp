/*
 * Builds small image files with known pixels for the decoder tests. TIFFs are written by libtiff
 * to a temporary file and come back as bytes; RAW-like files are assembled field by field around a
 * finished JPEG, with their offsets computed before the fields are appended; HEIF files come from
 * an external encoder process. A TIFF or HEIF that could not be made shows as an empty array or
 * false, not as a test assertion, so checking for it is up to the caller.
 */
#include "src/viewer/decode/decode_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>
#include <tiffio.h>
#include <vector>

namespace tovalin::test {

QByteArray makeTiff(const TiffSpec& s) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.tif"));
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, quint32(s.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, quint32(s.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, quint16(s.bitsPerSample));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, quint16(s.samplesPerPixel));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, quint16(s.compression));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, quint16(s.photometric));
    // Both JPEG tags belong to libtiff's JPEG codec, so the compression has to be set before them.
    // The RGB colour mode lets fillRow hand over plain RGB samples, which the codec converts to
    // YCbCr itself.
    if (s.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    }
    // With 2 or 4 samples the last one is alpha and has to be declared, since the photometric
    // value only accounts for the grey or RGB samples.
    if (s.samplesPerPixel == 4 || s.samplesPerPixel == 2) {
        const quint16 extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (s.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, quint16(s.orientation));
    const int bytes = s.bitsPerSample / 8;
    const int rowSize = s.width * s.samplesPerPixel * bytes;
    // Writes `count` pixels of picture row y, from column x0 on, to the start of `row`. Positions
    // past the right or bottom edge take colour 0, so a 7 x 5 picture in a 16 x 16 tile gets the
    // rest of the tile padded.
    const auto fillRow = [&](int y, uchar* row, int x0, int count) {
        for (int x = x0; x < x0 + count; ++x) {
            const QRgb c = x < s.width && y < s.height ? s.pixel(x, y) : 0;
            int v[4] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
            if (s.samplesPerPixel <= 2) {
                v[0] = qGray(c);
                if (s.photometric == PHOTOMETRIC_MINISWHITE) v[0] = 255 - v[0];
                v[1] = qAlpha(c);
            }
            for (int i = 0; i < s.samplesPerPixel; ++i) {
                uchar* at = row + ((x - x0) * s.samplesPerPixel + i) * bytes;
                if (bytes == 1) *at = uchar(v[i]);
                else {
                    // Multiplying by 257 repeats the byte in both halves and so spreads 0..255
                    // over the whole 16-bit range: 255 becomes 65535 and 128 becomes 32896
                    // (0x8080).
                    const quint16 w = quint16(v[i] * 257);
                    std::memcpy(at, &w, 2);
                }
            }
        }
    };
    // After a failed write the && skips the later ones, but control still reaches TIFFClose, which
    // releases the handle.
    bool ok = true;
    if (s.tileSize > 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, quint32(s.tileSize));
        TIFFSetField(t, TIFFTAG_TILELENGTH, quint32(s.tileSize));
        const int tileRow = s.tileSize * s.samplesPerPixel * bytes;
        std::vector<uchar> tile(std::size_t(tileRow) * s.tileSize);
        for (int ty = 0; ty < s.height; ty += s.tileSize)
            for (int tx = 0; tx < s.width; tx += s.tileSize) {
                for (int y = 0; y < s.tileSize; ++y) fillRow(ty + y, tile.data() + y * tileRow, tx, s.tileSize);
                ok = ok && TIFFWriteTile(t, tile.data(), quint32(tx), quint32(ty), 0, 0) >= 0;
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, quint32(s.rowsPerStrip));
        std::vector<uchar> row(static_cast<std::size_t>(rowSize));
        for (int y = 0; y < s.height; ++y) {
            fillRow(y, row.data(), 0, s.width);
            ok = ok && TIFFWriteScanline(t, row.data(), quint32(y), 0) >= 0;
        }
    }
    // Closing writes the TIFF directory, so the file can be read back only after this.
    TIFFClose(t);
    if (!ok) return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage quadrants(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Integer halves give the odd row or column to the bottom or right: of 5 columns, 0
            // and 1 are left and 2 to 4 are right.
            const bool right = x >= size.width() / 2, bottom = y >= size.height() / 2;
            img.setPixel(x, y, !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0))
                                       : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255)));
        }
    return img;
}

QByteArray makeJpeg(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() / 2; x < size.width(); ++x) img.setPixel(x, y, qRgb(0, 0, 255));
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 90);
    return out;
}

namespace {

// Appends the little-endian fields of a TIFF structure: one-value IFD
// entries of type SHORT (3) or LONG (4).
struct LittleEndianTiff {
    QByteArray& f;
    void u16(quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        f.append(b, 2);
    }
    void u32(quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        f.append(b, 4);
    }
    void entry(quint16 tag, quint16 type, quint32 value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            // A SHORT fills the first two bytes of the four-byte value field; the zero after it
            // keeps the entry at 12 bytes, on which the offset sums below depend.
            u16(quint16(value));
            u16(0);
        } else {
            u32(value);
        }
    }
};

}  // namespace

QByteArray makeRawLike(const QByteArray& jpeg, std::optional<int> orientation, qint64 totalSize) {
    QByteArray f("II*\0\x08\0\0\0", 8);
    const int entries = orientation ? 3 : 2;
    // Header 8, entry count 2, 12 for each entry and 4 for the next-IFD offset: the JPEG starts at
    // byte 50 with an orientation entry and at 38 without one.
    const quint32 jpegAt = quint32(8 + 2 + 12 * entries + 4);
    LittleEndianTiff w{f};
    const auto u16 = [&](quint16 v) { w.u16(v); };
    const auto u32 = [&](quint32 v) { w.u32(v); };
    const auto entry = [&](quint16 tag, quint16 type, quint32 value) { w.entry(tag, type, value); };
    u16(quint16(entries));
    if (orientation) entry(274, 3, quint32(*orientation));
    entry(513, 4, jpegAt);
    entry(514, 4, quint32(jpeg.size()));
    u32(0);
    f.append(jpeg);
    if (f.size() < totalSize) f.append(QByteArray(totalSize - f.size(), '\0'));
    return f;
}

QByteArray makeRawWithThumbnail(const QByteArray& jpeg, const QByteArray& thumbnail, int orientation) {
    QByteArray f("II*\0\x08\0\0\0", 8);
    // IFD0 ends at byte 50, where IFD1 starts; IFD1 ends at 80, where the large JPEG starts, with
    // the thumbnail right behind it. The appends below have to keep this order or the offsets
    // point at the wrong data.
    const quint32 ifd1At = 8 + 2 + 12 * 3 + 4;
    const quint32 jpegAt = ifd1At + 2 + 12 * 2 + 4;
    const quint32 thumbAt = jpegAt + quint32(jpeg.size());
    LittleEndianTiff w{f};
    const auto u16 = [&](quint16 v) { w.u16(v); };
    const auto u32 = [&](quint32 v) { w.u32(v); };
    const auto entry = [&](quint16 tag, quint16 type, quint32 value) { w.entry(tag, type, value); };
    u16(3);
    entry(274, 3, quint32(orientation));
    entry(513, 4, jpegAt);
    entry(514, 4, quint32(jpeg.size()));
    u32(ifd1At);
    u16(2);
    entry(513, 4, thumbAt);
    entry(514, 4, quint32(thumbnail.size()));
    u32(0);
    f.append(jpeg);
    f.append(thumbnail);
    return f;
}

bool makeHeif(const QImage& image, const QString& path, bool av1, int thumbnail) {
    const QString png = path + QStringLiteral(".png");
    if (!image.save(png)) return false;
    QStringList args{QStringLiteral("-q"), QStringLiteral("90"), png, QStringLiteral("-o"), path};
    if (av1) args.prepend(QStringLiteral("-A"));
    if (thumbnail > 0) args << QStringLiteral("-t") << QString::number(thumbnail);
    QProcess p;
    p.start(QStringLiteral("heif-enc"), args);
    // waitForFinished() is false when the program could not start as well as after 60 seconds, so
    // both count as failure. The PNG is removed afterwards whatever the outcome.
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    QFile::remove(png);
    return ok && QFile::exists(path);
}

}  // namespace tovalin::test
