/*
 * Checks the bitmap that rgbaToBmp builds from RGBA pixels, first field by field against the
 * expected layout, then by letting Qt's BMP reader decode it. The last test covers a buffer too
 * short for its size and a picture without pixels.
 */
#include "src/native/rgba_to_bmp.h"

#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Reads at any offset, aligned or not, and does no bounds check, so the size has to be asserted
// first.
quint32 u32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 u16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

TEST(RgbaToBmp, TwoByOneHasTheVersion4LayoutByteForByte) {
    HeifPixels px{2, 1, QByteArray("\x10\x20\x30\x40\xA0\xB0\xC0\xD0", 8)};
    const QByteArray bmp = rgbaToBmp(px);
    // 14 bytes of file header, 108 of info header and 2 * 1 * 4 of pixels.
    ASSERT_EQ(bmp.size(), 130);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(u32(bmp, 2), 130u);
    EXPECT_EQ(u32(bmp, 6), 0u);
    EXPECT_EQ(u32(bmp, 10), 122u);
    EXPECT_EQ(u32(bmp, 14), 108u);
    EXPECT_EQ(u32(bmp, 18), 2u);
    // A negative height marks rows stored from the top down.
    EXPECT_EQ(qint32(u32(bmp, 22)), -1);
    EXPECT_EQ(u16(bmp, 26), 1);
    EXPECT_EQ(u16(bmp, 28), 32);
    EXPECT_EQ(u32(bmp, 30), 3u);
    EXPECT_EQ(u32(bmp, 34), 8u);
    EXPECT_EQ(u32(bmp, 38), 2835u);
    EXPECT_EQ(u32(bmp, 42), 2835u);
    EXPECT_EQ(u32(bmp, 46), 0u);
    EXPECT_EQ(u32(bmp, 50), 0u);
    // Read as little-endian numbers, these masks put blue in the first byte of a pixel, then
    // green, red and alpha.
    EXPECT_EQ(u32(bmp, 54), 0x00FF0000u);
    EXPECT_EQ(u32(bmp, 58), 0x0000FF00u);
    EXPECT_EQ(u32(bmp, 62), 0x000000FFu);
    EXPECT_EQ(u32(bmp, 66), 0xFF000000u);
    EXPECT_EQ(bmp.mid(70, 4), QByteArray("\x20\x6E\x69\x57", 4));
    EXPECT_EQ(bmp.mid(74, 48), QByteArray(48, '\0'));
    // 10 20 30 40 becomes 30 20 10 40: red and blue trade places, and alpha stays without being
    // multiplied in.
    EXPECT_EQ(bmp.mid(122), QByteArray("\x30\x20\x10\x40\xC0\xB0\xA0\xD0", 8));
}

TEST(RgbaToBmp, ToolkitReadsItTopDownWithAlpha) {
    // 2 x 3: each row its own colour, so a bottom-up reading shows at once.
    const QRgb rows[3] = {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 128), qRgba(0, 0, 255, 0)};
    HeifPixels px{2, 3, {}};
    for (QRgb c : rows)
        for (int x = 0; x < 2; ++x) {
            const char bytes[4] = {char(qRed(c)), char(qGreen(c)), char(qBlue(c)), char(qAlpha(c))};
            px.rgba.append(bytes, 4);
        }
    QImage img;
    ASSERT_TRUE(img.loadFromData(rgbaToBmp(px), "BMP"));
    ASSERT_EQ(img.size(), QSize(2, 3));
    // This format is not premultiplied, so the blue of the fully transparent row survives to be
    // compared.
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(img.pixel(1, y), rows[y]) << "row " << y;
}

TEST(RgbaToBmp, RefusesABufferShorterThanItsSize) {
    EXPECT_TRUE(rgbaToBmp(HeifPixels{4, 4, QByteArray(10, 'x')}).isEmpty());
    // No pixels is valid input and gives the bare headers, 14 + 108 bytes; an empty result is kept
    // for refusals.
    EXPECT_EQ(rgbaToBmp(HeifPixels{0, 0, {}}).size(), 122);
}

}  // namespace
}  // namespace tovalin
