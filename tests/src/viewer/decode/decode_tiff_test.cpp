/*
 * Checks the conversion from TIFF to BMP against pixels known in advance or read by Qt's own TIFF
 * plugin. makeTiff() produces the input, tiffToBmp() converts it, bmpImage() loads the output and
 * expectSame() compares pixel by pixel. Strips and tiles are both covered because they take
 * different routes through the decoder. The later tests feed in truncated or lying files, which
 * have to end in no result or a DecodeError instead of a long, memory-hungry decode.
 */
#include "src/viewer/decode/decode_tiff.h"

#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_fixture.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace tovalin {
namespace {

// No BMP gives a null image, which then fails the size comparison. The common ARGB32 format lets
// pixels be compared with their alpha whatever depth the BMP had.
QImage bmpImage(const std::optional<QByteArray>& bmp) {
    QImage img;
    if (bmp) img.loadFromData(*bmp, "BMP");
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Qt's own TIFF reader with its orientation handling: an independent oracle.
QImage qtReads(const QByteArray& tiff) {
    QBuffer b;
    b.setData(tiff);
    b.open(QIODevice::ReadOnly);
    QImageReader r(&b, "tiff");
    // Qt ignores the orientation tag unless asked, and the comparison would then be with the
    // stored rather than the upright picture.
    r.setAutoTransform(true);
    return r.read().convertToFormat(QImage::Format_ARGB32);
}

// Compared premultiplied: that is what shows, and colour under alpha 0 is moot.
bool near(QRgb a, QRgb b, int tolerance) {
    // For example, qRgba(200, 100, 50, 0) and transparent black both become 0 here and count as
    // equal.
    a = qPremultiply(a);
    b = qPremultiply(b);
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

void expectSame(const QImage& got, const QImage& want, int tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (!near(got.pixel(x, y), want.pixel(x, y), tolerance)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got.pixel(x, y) << " not "
                              << want.pixel(x, y);
                // Stops at the first wrong pixel, since one wrong mapping would otherwise report
                // nearly the whole picture.
                return;
            }
}

// Every pixel its own colour, so that any wrong mapping shows.
QRgb distinct(int x, int y) { return qRgb(x * 30 + 5, y * 40 + 5, (x * 7 + y * 13) % 256); }

TEST(TiffDecode, EveryOrientationIsBakedInAsQtReadsIt) {
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        test::TiffSpec s;
        // Unequal sides make a missing swap of width and height visible.
        s.width = 7;
        s.height = 5;
        s.orientation = o;
        s.pixel = distinct;
        const QByteArray strips = test::makeTiff(s);
        // TIFF tile sides have to be multiples of 16, so the 7 x 5 picture sits in one padded
        // tile. Padding that leaked into the output would show as a difference.
        s.tileSize = 16;  // tiles take libtiff's RGBA path
        const QByteArray tiles = test::makeTiff(s);
        ASSERT_FALSE(strips.isEmpty());
        ASSERT_FALSE(tiles.isEmpty());
        const QImage want = qtReads(strips);
        // Checks the oracle itself first: if Qt had no TIFF plugin or skipped the turn, the
        // comparisons below would mean nothing.
        ASSERT_EQ(want.size(), o >= 5 ? QSize(5, 7) : QSize(7, 5));
        {
            SCOPED_TRACE("scanlines");
            expectSame(bmpImage(tiffToBmp(strips, 4096)), want, 0);
        }
        {
            SCOPED_TRACE("libtiff RGBA reader");
            expectSame(bmpImage(tiffToBmp(tiles, 4096)), want, 0);
        }
    }
}

TEST(TiffDecode, SampleLayouts) {
    const auto gradient = [](int x, int y) { return qRgba(x * 16, y * 16, 255 - x * 8, 255); };
    // Over 16 x 16 pixels x * 16 + y takes each alpha value from 0 to 255 exactly once.
    const auto alpha = [](int x, int y) { return qRgba(200, 100, 50, x * 16 + y); };
    struct Case {
        const char* name;
        int bps, spp, photometric, compression, tile;
        std::function<QRgb(int, int)> pixel;
        // Largest difference allowed in a channel: 0 for the lossless rows, 1 where 16-bit RGBA
        // goes through the tiled route, 24 for lossy JPEG.
        int tolerance;
    };
    const Case cases[] = {
        {"8-bit RGB", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 0, gradient, 0},
        {"16-bit RGB", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 0, gradient, 0},
        {"16-bit RGB LZW", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 0, gradient, 0},
        {"8-bit RGBA unassociated", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, 0, alpha, 0},
        {"16-bit RGBA tiled", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, 16, alpha, 1},
        {"8-bit grey", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 0, gradient, 0},
        {"16-bit grey", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, gradient, 0},
        {"white is zero", 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 0, gradient, 0},
        {"JPEG YCbCr", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 0, gradient, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TiffSpec s;
        s.width = 16;
        s.height = 16;
        s.bitsPerSample = c.bps;
        s.samplesPerPixel = c.spp;
        s.photometric = c.photometric;
        s.compression = c.compression;
        s.tileSize = c.tile;
        // JPEG compresses in blocks, with subsampled colour in units of 16 rows, so a strip of one
        // row is not possible; here the whole picture is one strip.
        s.rowsPerStrip = c.compression == COMPRESSION_JPEG ? 16 : 1;
        s.pixel = c.pixel;
        const QByteArray tiff = test::makeTiff(s);
        ASSERT_FALSE(tiff.isEmpty());
        QImage want(16, 16, QImage::Format_ARGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                QRgb p = c.pixel(x, y);
                // Grey files hold what qGray() makes of the colour, so the expectation goes
                // through it too. At 0,0 the gradient is (0, 0, 255), which gives grey 39; the
                // white-is-zero file stores 216 for it and must still decode to 39.
                if (c.spp <= 2) p = qRgba(qGray(p), qGray(p), qGray(p), qAlpha(p));
                want.setPixel(x, y, p);
            }
        expectSame(bmpImage(tiffToBmp(tiff, 4096)), want, c.tolerance);
    }
}

TEST(TiffDecode, NearestNeighbourDownToMaxDim) {
    struct Case {
        QSize upright;
        int maxDim;
        QSize out;
    };
    // The longer side shrinks to maxDim and the other is rounded, but not below 1: 10000 x 3 at
    // 1000 would give 0.3 rows and gets one. Pictures within the limit keep their size, as 1000 x
    // 800 does.
    const Case sizes[] = {
        {{3000, 4000}, 2000, {1500, 2000}}, {{4000, 4000}, 2000, {2000, 2000}}, {{1000, 800}, 2000, {1000, 800}},
        {{6000, 4000}, 1920, {1920, 1280}}, {{10000, 3}, 1000, {1000, 1}},      {{3, 2}, 2, {2, 1}},
    };
    for (const Case& c : sizes) EXPECT_EQ(tiffTargetSize(c.upright, c.maxDim), c.out) << c.upright.width();

    // A real decode: quadrants stay where they are, orientation 6 turns the box.
    const QImage q = test::quadrants({300, 200});
    for (int o : {1, 6}) {
        test::TiffSpec s;
        s.width = 300;
        s.height = 200;
        s.orientation = o;
        s.compression = COMPRESSION_LZW;
        s.rowsPerStrip = 8;
        s.pixel = [&](int x, int y) { return q.pixel(x, y); };
        const QByteArray tiff = test::makeTiff(s);
        const QImage got = bmpImage(tiffToBmp(tiff, 100));
        // scaled() picks the nearest pixel by default, as the decoder does. 200 * 100 / 300 is
        // 66.7, hence 67, and orientation 6 swaps the sides.
        const QImage want = qtReads(tiff).scaled(o == 6 ? QSize(67, 100) : QSize(100, 67));
        ASSERT_EQ(got.size(), want.size()) << o;
        // Compares points a little inside the corners, well away from the seams, where two
        // nearest-pixel roundings may rightly differ by one.
        for (QPoint p : {QPoint(5, 5), QPoint(got.width() - 5, 5), QPoint(5, got.height() - 5),
                         QPoint(got.width() - 5, got.height() - 5)})
            EXPECT_EQ(got.pixel(p), want.pixel(p)) << "orientation " << o << " at " << p.x() << "," << p.y();
    }
}

TEST(TiffDecode, BadInput) {
    // Not a TIFF at all, or cut off in its header: nothing.
    EXPECT_FALSE(tiffToBmp(QByteArray(), 1024).has_value());
    EXPECT_FALSE(tiffToBmp(QByteArray("hello, not a tiff"), 1024).has_value());
    // Only the magic number, without the offset of the first directory.
    EXPECT_FALSE(tiffToBmp(QByteArray("II*\0", 4), 1024).has_value());

    // The image data cut short: libtiff's own error.
    test::TiffSpec s;
    s.width = 64;
    s.height = 64;
    // As many rows as the picture has, so the data forms a single strip.
    s.rowsPerStrip = 64;
    s.compression = COMPRESSION_LZW;
    s.pixel = distinct;
    const QByteArray whole = test::makeTiff(s);
    const QByteArray cut = whole.left(whole.size() / 3);
    // Both no result and a DecodeError with a text are accepted; only a decoded picture is wrong.
    try {
        const std::optional<QByteArray> r = tiffToBmp(cut, 1024);
        EXPECT_FALSE(r.has_value()) << "a third of a TIFF decoded";
    } catch (const DecodeError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
}

TEST(TiffDecode, DecompressionBombFailsAtOnce) {
    // A real 1x1 TIFF whose header is patched to claim 60000 x 60000.
    test::TiffSpec s;
    s.width = 1;
    s.height = 1;
    QByteArray tiff = test::makeTiff(s);
    ASSERT_FALSE(tiff.isEmpty());
    // Bytes 4 to 7 hold the offset of the first directory, which starts with its entry count.
    // libtiff writes in the byte order of the host, so these reads presume a little-endian
    // machine.
    const quint32 ifd = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const quint16 n = qFromLittleEndian<quint16>(tiff.constData() + ifd);
    for (int i = 0; i < n; ++i) {
        // Entries are 12 bytes long and follow the two-byte count; within one, the tag is at 0,
        // the type at 2 and the value at 8.
        char* e = tiff.data() + ifd + 2 + 12 * i;
        const quint16 tag = qFromLittleEndian<quint16>(e);
        const quint16 type = qFromLittleEndian<quint16>(e + 2);
        if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) {
            // The value is written in the width its type declares; 60000 still fits a SHORT, whose
            // limit is 65535.
            if (type == 3) qToLittleEndian<quint16>(60000, e + 8);
            else qToLittleEndian<quint32>(60000, e + 8);
        }
    }
    try {
        (void)tiffToBmp(tiff, 1024);
        // Reached only when nothing was thrown. At four bytes a pixel the claimed picture would
        // need 14.4 GB.
        ADD_FAILURE() << "decoded a bomb";
    } catch (const DecodeError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Image too large"))) << e.message().toStdString();
    }
}

// A few hundred bytes claiming a 4096 x 12044 16-bit LZW picture in one
// strip (found by fuzzing): libtiff took 14 s and 350 MB to make zeros of it.
// A large picture whose data is all there still decodes.
TEST(TiffDecode, DataFarTooShortForTheClaimedPictureFailsAtOnce) {
    // 8-bit samples through the scanline reader; 1-bit fax rows through
    // libtiff's RGBA reader, which makes four bytes of each pixel.
    for (const char* name : {"lzw-strip-claims-296MB-in-340-bytes", "g3-fax-2816x65269-in-240-bytes"}) {
        SCOPED_TRACE(name);
        QFile f(QStringLiteral(TVL_SOURCE_DIR "/tests/data/regressions/tiff_decode_fuzz/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        try {
            (void)tiffToBmp(f.readAll(), 64);
            ADD_FAILURE() << "decoded a picture from a few hundred bytes";
        } catch (const DecodeError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Image data too short"))) << e.message().toStdString();
        }
    }

    // The counterpart to the files above: highly compressible data is also much shorter than its
    // picture, and the check must not refuse it.
    test::TiffSpec big;  // 72 MB of grey, LZW-compressed to far less
    big.width = 9000;
    big.height = 8000;
    big.samplesPerPixel = 1;
    big.photometric = PHOTOMETRIC_MINISBLACK;
    big.compression = COMPRESSION_LZW;
    big.rowsPerStrip = 64;
    big.pixel = [](int x, int) { return qRgb(x % 256, x % 256, x % 256); };
    const QImage img = bmpImage(tiffToBmp(test::makeTiff(big), 90));
    ASSERT_EQ(img.size(), QSize(90, 80));
    // The scale is 100, and a column is sampled at its centre: 45.5 * 100 = 4550, whose grey is
    // 4550 - 17 * 256 = 198.
    EXPECT_EQ(qGray(img.pixel(45, 40)), 4550 % 256);  // output column 45 samples column 4550
}

TEST(TiffDecode, FromAFileAsFromBytes) {
    QTemporaryDir dir;
    test::TiffSpec s;
    s.pixel = distinct;
    s.orientation = 8;
    const QByteArray tiff = test::makeTiff(s);
    const QString path = dir.filePath(QStringLiteral("a.tif"));
    test::writeFile(path, tiff);
    // Compares the BMP bytes themselves, so both entry points have to agree in header and pixels.
    EXPECT_EQ(tiffFileToBmp(path, 4096), tiffToBmp(tiff, 4096));
    // A file that cannot be opened throws, unlike bytes that are no TIFF, for which tiffToBmp()
    // returns nothing.
    EXPECT_THROW((void)tiffFileToBmp(dir.filePath(QStringLiteral("missing.tif")), 4096), DecodeError);
}

}  // namespace
}  // namespace tovalin
