/*
 * Checks the thumbnail PNG writer and parser against Qt's own PNG reader, which serves as the
 * reference. Pictures from photoLike go through writeThumbPng and are read back by both sides,
 * comparing pixels, text and chunk layout. Files as other programs write them come from
 * pngWithFilter, Qt's writer and ImageMagick. Damaged files are made by editing good bytes, with
 * fixCrc repairing the checksum where the fault should be found later than the chunk check.
 * ThumbPng works in two stages, parse and then decode, and the tests pin down which of them
 * refuses what.
 */
#include "src/thumbnails/thumbnail_png.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <libdeflate.h>

namespace tovalin {
namespace {

// Noise over gradients: rows where each of the five filters wins somewhere.
QImage photoLike(int w, int h, bool alpha, quint32 seed = 7) {
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A fixed seed gives the same picture on each run, so a failure can be repeated.
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(24));
            // Alpha climbs from 0 at the left edge to 255 at the right: with w = 100, x = 99 gives
            // 99 * 255 / 99. The max keeps a picture one pixel wide from dividing by zero.
            img.setPixel(x, y, qRgba((x * 3 + n) & 0xff, (y * 5 + n) & 0xff, ((x ^ y) + n) & 0xff,
                                     alpha ? (x * 255 / std::max(1, w - 1)) & 0xff : 255));
        }
    return img;
}

QImage toolkitRead(const QByteArray& bytes) {
    // QBuffer wants a pointer to a non-const array, hence the copy.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "png").read();
}

// Pixels compared as unpremultiplied RGBA, so that formats may differ.
void expectSamePixels(const QImage& got, const QImage& want) {
    // Sizes first, since the loop walks both images by the height and width of `a`. A failed
    // ASSERT leaves just this helper, so the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    const QImage a = got.convertToFormat(QImage::Format_RGBA8888);
    const QImage b = want.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < a.height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4)) << "row " << y;
}

// The chunks of a PNG, by type and data.
std::vector<std::pair<QByteArray, QByteArray>> chunksOf(const QByteArray& png) {
    std::vector<std::pair<QByteArray, QByteArray>> out;
    // Starts past the 8-byte signature. A chunk is length, type, data and checksum, 12 bytes
    // besides its data: a 13-byte IHDR at 8 puts the next chunk at 33.
    for (qsizetype pos = 8; pos + 12 <= png.size();) {
        const quint32 n = qFromBigEndian<quint32>(png.constData() + pos);
        out.emplace_back(png.mid(pos + 4, 4), png.mid(pos + 8, n));
        pos += 12 + n;
    }
    return out;
}

// Rewrites the checksum of the chunk of `type` so only its content is wrong.
void fixCrc(QByteArray& png, const char* type) {
    // Takes the first place where the type's letters occur, which must exist, and steps back to
    // the length field in front of it.
    const qsizetype at = png.indexOf(type) - 4;
    const quint32 n = qFromBigEndian<quint32>(png.constData() + at);
    // The checksum covers type and data but not the length, hence n + 4 bytes from the type on.
    // The length field must already be right, as it decides both what is summed and where the
    // result goes.
    const quint32 crc = libdeflate_crc32(0, png.constData() + at + 4, n + 4);
    qToBigEndian<quint32>(crc, png.data() + at + 8 + n);
}

TEST(ThumbPng, WhatWeWriteEveryPngReaderReadsBackWithItsText) {
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"photo-like RGB", photoLike(256, 192, false)},
        {"with alpha", photoLike(100, 37, true)},
        {"one pixel", photoLike(1, 1, false)},
        {"one wide row", photoLike(600, 1, true)},
        {"grey source", photoLike(33, 20, false).convertToFormat(QImage::Format_Grayscale8)},
    };
    const std::vector<std::pair<QByteArray, QString>> texts = {
        {"Thumb::URI", QStringLiteral("file:///tmp/a%20b/%C3%A9t%C3%A9.jpg")},
        {"Thumb::MTime", QStringLiteral("1700000000")},
        {"Comment", QStringLiteral("été, 東京")},  // beyond Latin-1: iTXt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = writeThumbPng(c.image, texts);
        const QImage theirs = toolkitRead(png);
        expectSamePixels(theirs, c.image);
        EXPECT_EQ(theirs.hasAlphaChannel(), c.image.hasAlphaChannel());
        const std::optional<ThumbPng> ours = ThumbPng::parse(png);
        ASSERT_TRUE(ours);
        // Holds for the grey source too, so the writer must widen it to RGB: a PNG stored as grey
        // is not simple, as the last test shows.
        ASSERT_TRUE(ours->simple());
        expectSamePixels(ours->decode(), c.image);
        for (const auto& [key, value] : texts) {
            EXPECT_EQ(theirs.text(QString::fromLatin1(key)), value) << key.constData();
            EXPECT_EQ(ours->text(key), value) << key.constData();
        }
        EXPECT_EQ(ours->text("Absent"), QString());

        // The text comes before the pixels, and every row uses a filter a
        // reader undoes in one pass (none, sub or up).
        const auto chunks = chunksOf(png);
        ASSERT_GE(chunks.size(), 4u);
        EXPECT_EQ(chunks.front().first, "IHDR");
        // Second from the end, so just IEND follows the pixels.
        EXPECT_EQ(chunks[chunks.size() - 2].first, "IDAT");
        const int bpp = c.image.hasAlphaChannel() ? 4 : 3;
        // One filter byte leads each row: 256 RGB pixels take 256 * 3 + 1 = 769 bytes.
        const size_t rowBytes = size_t(c.image.width()) * bpp + 1;
        std::vector<uchar> raw(rowBytes * size_t(c.image.height()));
        const QByteArray& z = chunks[chunks.size() - 2].second;
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        // With no place given for the output size, libdeflate succeeds only if the stream fills
        // `raw` exactly. Success therefore also proves the row size and count, and that this one
        // chunk holds all the pixels.
        const libdeflate_result inflated =
            libdeflate_zlib_decompress(inflater, z.constData(), size_t(z.size()), raw.data(), raw.size(), nullptr);
        // Freed before the ASSERT, which would return from the test and leak it.
        libdeflate_free_decompressor(inflater);
        ASSERT_EQ(inflated, LIBDEFLATE_SUCCESS);
        for (int y = 0; y < c.image.height(); ++y) EXPECT_LE(raw[size_t(y) * rowBytes], 2) << "row " << y;
    }
}

// The PNG Paeth predictor: whichever of left, above and above-left is nearest to a + b - c. For
// 10, 20 and 12 that sum is 18, the distances are 8, 2 and 6, and the result is 20. Ties must go
// to a, then b, as a reader undoes the filter with the same order.
int paethOf(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG of `image` whose every row uses `filter` (0-4), as other encoders
// may write it; the toolkit's reader is the judge of the result.
QByteArray pngWithFilter(const QImage& image, int filter) {
    const bool alpha = image.hasAlphaChannel();
    // These formats hold the channels in memory in the order PNG stores them, so scan lines can be
    // filtered byte by byte.
    const QImage src = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bpp = alpha ? 4 : 3, rowBytes = src.width() * bpp;
    QByteArray rows;
    for (int y = 0; y < src.height(); ++y) {
        const uchar* row = src.constScanLine(y);
        const uchar* prev = y > 0 ? src.constScanLine(y - 1) : nullptr;
        rows.append(char(filter));
        for (int i = 0; i < rowBytes; ++i) {
            // The same channel in the pixel to the left, above, and above-left. Neighbours outside
            // the picture count as 0.
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0, c = prev && i >= bpp ? prev[i - bpp] : 0;
            const int predicted[5] = {0, a, b, (a + b) / 2, paethOf(a, b, c)};
            // Only the low 8 bits are kept, and a reader adds them back modulo 256: 5 predicted as
            // 250 is stored as 11, and 250 + 11 wraps to 5.
            rows.append(char(row[i] - predicted[filter]));
        }
    }
    libdeflate_compressor* deflater = libdeflate_alloc_compressor(6);
    // Allocated for the worst case, then cut to the size the compressor reports.
    QByteArray z(qsizetype(libdeflate_zlib_compress_bound(deflater, size_t(rows.size()))), Qt::Uninitialized);
    z.truncate(qsizetype(libdeflate_zlib_compress(deflater, rows.constData(), size_t(rows.size()), z.data(), z.size())));
    libdeflate_free_compressor(deflater);
    // Our own file, its pixel chunk swapped for these rows.
    QByteArray png = writeThumbPng(image, {});
    // The header stays as writeThumbPng made it, so the rows above must match its colour type:
    // four bytes a pixel with alpha, three without.
    const qsizetype at = png.indexOf("IDAT") - 4;
    const quint32 old = qFromBigEndian<quint32>(png.constData() + at);
    QByteArray chunk(8, '\0');
    qToBigEndian<quint32>(quint32(z.size()), chunk.data());
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    // The four zero bytes hold the place of the checksum, which fixCrc fills in once the chunk is
    // in the file.
    chunk += z + QByteArray(4, '\0');
    png.replace(at, 12 + old, chunk);
    fixCrc(png, "IDAT");
    return png;
}

// Thumbnails other programs wrote: each of the five row filters, text
// compressed or not, read as the toolkit reads them.
TEST(ThumbPng, ReadsEveryFilterAndTextKindOtherWritersUse) {
    for (const bool alpha : {false, true}) {
        const QImage image = photoLike(97, 41, alpha);
        for (int filter = 0; filter <= 4; ++filter) {
            SCOPED_TRACE(QStringLiteral("filter %1, alpha %2").arg(filter).arg(alpha).toStdString());
            const QByteArray bytes = pngWithFilter(image, filter);
            const QImage theirs = toolkitRead(bytes);
            // Checks the test's own encoder first: if the toolkit can't read the source back, the
            // fault lies in pngWithFilter and not in ThumbPng.
            expectSamePixels(theirs, image);
            const std::optional<ThumbPng> png = ThumbPng::parse(bytes);
            ASSERT_TRUE(png);
            expectSamePixels(png->decode(), theirs);
        }
    }
    // The toolkit's writer compresses long text (zTXt) and picks filters
    // row by row.
    const QString uri = QStringLiteral("file:///home/someone/Pictures/a%20very/long/folder/name/IMG_0001.JPG");
    const QImage image = photoLike(64, 48, false);
    QImage stamped = image;
    stamped.setText(QStringLiteral("Thumb::URI"), uri);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(stamped.save(&buffer, "png"));
    // Makes sure the case is really covered: were the text stored uncompressed, the checks below
    // would pass without reading any zTXt.
    ASSERT_TRUE(bytes.contains("zTXt"));
    const std::optional<ThumbPng> png = ThumbPng::parse(bytes);
    ASSERT_TRUE(png);
    expectSamePixels(png->decode(), image);
    EXPECT_EQ(png->text("Thumb::URI"), uri);
    // ImageMagick's, with alpha or without.
    if (!test::haveProgram(QStringLiteral("convert"))) GTEST_SKIP() << "needs ImageMagick's convert";
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(photoLike(97, 41, false).save(source));
    for (const bool alpha : {false, true}) {
        const QString out = tmp.filePath(QStringLiteral("out%1.png").arg(alpha));
        QProcess convert;
        // The prefix on the output name picks the pixel layout: png32 writes RGBA, png24 RGB.
        convert.start(QStringLiteral("convert"),
                      {source, QStringLiteral("-alpha"), alpha ? QStringLiteral("set") : QStringLiteral("off"),
                       QStringLiteral("-set"), QStringLiteral("Thumb::MTime"), QStringLiteral("1234567890"),
                       (alpha ? QStringLiteral("png32:") : QStringLiteral("png24:")) + out});
        ASSERT_TRUE(convert.waitForFinished(30000));
        ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray made = f.readAll();
        const std::optional<ThumbPng> magick = ThumbPng::parse(made);
        ASSERT_TRUE(magick);
        ASSERT_TRUE(magick->simple());
        expectSamePixels(magick->decode(), toolkitRead(made));
        EXPECT_EQ(magick->text("Thumb::MTime"), QStringLiteral("1234567890"));
    }
}

TEST(ThumbPng, DamageIsRefusedAndOtherLayoutsAreLeftToTheToolkit) {
    const QByteArray good = writeThumbPng(photoLike(40, 30, false), {{"Thumb::MTime", QStringLiteral("5")}});
    ASSERT_TRUE(ThumbPng::parse(good));

    QByteArray flipped = good;
    // Four bytes of type come first, so this is byte 16 of the compressed data. One bit changes
    // and the checksum stays as it was.
    flipped[good.indexOf("IDAT") + 20] = char(flipped[good.indexOf("IDAT") + 20] ^ 0x40);
    QByteArray flippedFixed = flipped;  // the checksum made to fit: the inflate must notice
    fixCrc(flippedFixed, "IDAT");
    QByteArray badText = good;
    // Lands on the third letter of the keyword, turning "Thumb" into "ThXmb", with the checksum
    // left stale.
    badText[good.indexOf("tEXt") + 6] = 'X';
    const qsizetype idat = good.indexOf("IDAT") - 4;
    const quint32 idatBytes = qFromBigEndian<quint32>(good.constData() + idat);
    QByteArray shortStream = good;  // the stream ends early, checksum right
    // Drops the last ten bytes of the data. The length must be lowered before fixCrc runs, which
    // finds the checksum's place by it.
    shortStream.remove(idat + 8 + idatBytes - 10, 10);
    qToBigEndian<quint32>(idatBytes - 10, shortStream.data() + idat);
    fixCrc(shortStream, "IDAT");

    QByteArray huge = good;  // 4000 x 4000 claimed over 40 x 30 rows
    // 4000 rows of 12001 bytes would be about 48 MB, while the stream inflates to 30 rows of 121,
    // or 3630 bytes.
    qToBigEndian<quint32>(4000, huge.data() + 16);
    qToBigEndian<quint32>(4000, huge.data() + 20);
    fixCrc(huge, "IHDR");

    // parse refuses a missing signature, a missing IEND and a wrong checksum on the pixels, but
    // merely skips a text chunk whose checksum is wrong. Faults inside a stream with a fitting
    // checksum show up in decode, as a null image.
    const struct {
        const char* name;
        QByteArray bytes;
        bool parses;
        bool decodes;
    } cases[] = {
        {"as written", good, true, true},
        {"a pixel byte flipped", flipped, false, false},
        {"a pixel byte flipped, checksum fixed", flippedFixed, true, false},
        {"the stream cut short, checksum fixed", shortStream, true, false},
        {"the header claiming far more rows than the stream holds", huge, true, false},
        {"no IEND", good.left(good.size() - 12), false, false},
        {"a text chunk's checksum wrong", badText, true, true},
        {"no signature", good.mid(1), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ThumbPng> png = ThumbPng::parse(c.bytes);
        ASSERT_EQ(bool(png), c.parses);
        if (png) {
            EXPECT_EQ(!png->decode().isNull(), c.decodes);
        }
    }
    // The skipped text is as good as absent.
    EXPECT_EQ(ThumbPng::parse(badText)->text("Thumb::MTime"), QString());

    // Palettes, grey and 16 bits go to the toolkit's reader.
    const struct {
        const char* name;
        QImage image;
    } others[] = {
        {"palette", photoLike(20, 20, false).convertToFormat(QImage::Format_Indexed8)},
        {"grey", photoLike(20, 20, false).convertToFormat(QImage::Format_Grayscale8)},
        {"16 bits", photoLike(20, 20, false).convertToFormat(QImage::Format_RGBX64)},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(o.image.save(&buffer, "png"));
        const std::optional<ThumbPng> png = ThumbPng::parse(bytes);
        ASSERT_TRUE(png);
        // Such a file is still parsed; simple() being false is how a caller learns that decode
        // will give a null image.
        EXPECT_FALSE(png->simple());
        EXPECT_TRUE(png->decode().isNull());
    }
}

}  // namespace
}  // namespace tovalin
