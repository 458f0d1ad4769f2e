/*
 * Builds small picture files in memory, damaged ones among them, and checks what makeThumbnail,
 * loadThumbnail and exifThumbnail return for them. The encoding helpers feed jpegWithExifThumbnail
 * and pngClaiming, and the fixture's put writes the bytes into a temporary photo folder.
 * makeThumbnail gets just a path and a size, while loadThumbnail also goes through a cache in a
 * sibling folder and depends on the file's modification time, so the tests of it set that time by
 * hand. Solid colours tell which picture a thumbnail was made from.
 */
#include "src/thumbnails/exif_thumbnail.h"
#include "src/thumbnails/thumbnail_maker.h"
#include "support/media_maker.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

QByteArray encode(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // Quality 95 keeps JPEG colours close to the source, well inside the margin near() allows.
    image.save(&buffer, format, 95);
    return out;
}

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Both helpers overwrite bytes in place without a bounds check, so `b` must already reach past the
// field. That is why the TIFF block below gets its full size before its fields are set.
void put16(QByteArray& b, int at, quint16 v) { qToBigEndian(v, b.data() + at); }
void put32(QByteArray& b, int at, quint32 v) { qToBigEndian(v, b.data() + at); }

// A JPEG of `main` whose EXIF block (big-endian) carries `orientation` in
// IFD0 and `thumb` as the IFD1 thumbnail.
QByteArray jpegWithExifThumbnail(const QImage& main, const QImage& thumb, int orientation) {
    const QByteArray small = encode(thumb, "jpg");
    // 56 bytes: the header is 8, IFD0 is 18 (count 2, one entry 12, next offset 4) and IFD1 is 30
    // (count 2, two entries 24, next offset 4). The last four stay zero, which ends the chain of
    // IFDs.
    QByteArray tiff(8 + 2 + 12 + 4 + 2 + 2 * 12 + 4, '\0');
    tiff[0] = 'M', tiff[1] = 'M';
    put16(tiff, 2, 42);
    put32(tiff, 4, 8);
    put16(tiff, 8, 1);  // IFD0: orientation
    // An entry is tag, type, count and value in 2 + 2 + 4 + 4 bytes. In a big-endian file a 16-bit
    // value fills the first half of its value field, hence put16 at 18, with 20 and 21 left zero.
    put16(tiff, 10, 0x0112), put16(tiff, 12, 3), put32(tiff, 14, 1), put16(tiff, 18, quint16(orientation));
    const int ifd1 = 8 + 2 + 12 + 4;
    put32(tiff, 22, ifd1);
    put16(tiff, ifd1, 2);  // IFD1: where the small JPEG is, and its length
    put16(tiff, ifd1 + 2, 0x0201), put16(tiff, ifd1 + 4, 4), put32(tiff, ifd1 + 6, 1);
    // Must run before `small` is appended: the size is still 56, which is the offset from the TIFF
    // header where the small JPEG will start.
    put32(tiff, ifd1 + 10, quint32(tiff.size()));
    put16(tiff, ifd1 + 14, 0x0202), put16(tiff, ifd1 + 16, 4), put32(tiff, ifd1 + 18, 1);
    put32(tiff, ifd1 + 22, quint32(small.size()));
    tiff += small;
    QByteArray app1 = QByteArray("\xFF\xE1\0\0Exif\0\0", 10) + tiff;
    // A segment's length counts its own two bytes but not the two of the marker. The field is 16
    // bits wide, so `thumb` must stay small enough for the whole segment to fit.
    put16(app1, 2, quint16(app1.size() - 2));
    const QByteArray body = encode(main, "jpg");
    // The segment goes right after the two-byte start marker, ahead of everything else in the
    // encoded photo.
    return body.left(2) + app1 + body.mid(2);
}

// A PNG that claims `w` x `h` pixels: its header only, then an end.
QByteArray pngClaiming(quint32 w, quint32 h) {
    QByteArray png = encode(solid(1, 1, Qt::red), "png");
    // Signature, chunk length and chunk type take 8 + 4 + 4 bytes, so the width sits at 16 and the
    // height at 20.
    put32(png, 16, w);
    put32(png, 20, h);
    return png;
}

// Allows for JPEG loss and scaling: against a red of 255, 216 still passes and 215 does not. Alpha
// is not compared.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

class ThumbnailMakerTest : public ::testing::Test {
protected:
    // Declared before `cache`, whose initialiser asks it for a path; the reverse order of
    // destruction also keeps the folder until the cache is gone.
    QTemporaryDir tmp;
    QString userDir() const { return tmp.filePath(QStringLiteral("photos")); }
    ThumbnailCache cache{tmp.filePath(QStringLiteral("thumbnails"))};
    QString put(const QString& name, const QByteArray& data) {
        const QString path = userDir() + QLatin1Char('/') + name;
        test::writeFile(path, data);
        return path;
    }
};

TEST_F(ThumbnailMakerTest, EachSourceGivesAnUprightThumbnailWithinTheSize) {
    const QImage wide = solid(400, 200, Qt::red);
    const QImage wideThumb = solid(160, 80, Qt::green);
    struct Case {
        const char* name;
        QByteArray data;
        ThumbSize size;
        QSize expected;
        QColor colour;
    };
    // Green in the result means the embedded copy was used, red that the photo was decoded. 160 x
    // 80 shrinks to 128 x 64, and orientation 6 swaps that to 64 x 128. 3000 x 1000 gives 128 x
    // 42, the 42.67 rounded down, and 40 x 30 is not enlarged.
    const Case cases[] = {
        // The camera's small copy is enough for the small cells, turned as the photo is.
        {"exif-thumb.jpg", jpegWithExifThumbnail(wide, wideThumb, 1), ThumbSize::normal, {128, 64}, Qt::green},
        {"exif-thumb-turned.jpg", jpegWithExifThumbnail(wide, wideThumb, 6), ThumbSize::normal, {64, 128}, Qt::green},
        // A larger cell decodes the photo itself, turned too.
        {"turned-large.jpg", jpegWithExifThumbnail(wide, wideThumb, 6), ThumbSize::large, {128, 256}, Qt::red},
        {"no-exif.jpg", encode(solid(3000, 1000, Qt::blue), "jpg"), ThumbSize::normal, {128, 42}, Qt::blue},
        {"small.png", encode(solid(40, 30, Qt::yellow), "png"), ThumbSize::large, {40, 30}, Qt::yellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = put(QString::fromLatin1(c.name), c.data);
        const ThumbOutcome out = makeThumbnail(path, c.size);
        ASSERT_FALSE(out.failed);
        EXPECT_EQ(out.image.size(), c.expected);
        EXPECT_TRUE(near(out.image.pixelColor(out.image.width() / 2, out.image.height() / 2), c.colour));
    }
}

TEST_F(ThumbnailMakerTest, BadFilesFailWithoutCrashing) {
    struct Case {
        const char* name;
        QByteArray data;
    };
    // The last case keeps 60 bytes, 12 of them ahead of the TIFF header. The 48 that remain stop
    // just before the thumbnail's length field, while its offset still points to 56.
    const Case cases[] = {
        {"empty.jpg", {}},
        {"text.jpg", QByteArray("not a picture at all")},
        {"cut.jpg", encode(solid(300, 300, Qt::red), "jpg").left(200)},
        {"bomb.png", pngClaiming(20000, 20000)},
        {"no-preview.nef", QByteArray("II*\0\x08\0\0\0\0\0", 10)},
        {"garbage.heic", QByteArray(64, '\x7f')},
        {"garbage.tif", QByteArray("MM\0*\0\0\0\x08\xff\xff", 10)},
        {"exif-points-out.jpg", jpegWithExifThumbnail(solid(4, 4, Qt::red), solid(2, 2, Qt::red), 1).left(60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThumbOutcome out = makeThumbnail(put(QString::fromLatin1(c.name), c.data), ThumbSize::normal);
        EXPECT_TRUE(out.failed);
        EXPECT_TRUE(out.image.isNull());
    }
}

TEST_F(ThumbnailMakerTest, FailureIsNotTriedAgainUntilTheFileChanges) {
    const QString path = put(QStringLiteral("later.jpg"), QByteArray("still being copied"));
    EXPECT_TRUE(loadThumbnail(cache, path, ThumbSize::normal).failed);
    // Taken after the failed load, so it is the time that failure was recorded under.
    const QDateTime stamp = QFileInfo(path).lastModified();

    // Same modification time: the record stands, even though it would decode now.
    test::writeFile(path, encode(solid(64, 64, Qt::red), "jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_TRUE(loadThumbnail(cache, path, ThumbSize::normal).failed);

    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Five whole seconds, so the change also shows where times are kept in seconds.
    ASSERT_TRUE(f.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    const ThumbOutcome out = loadThumbnail(cache, path, ThumbSize::normal);
    ASSERT_FALSE(out.failed);
    EXPECT_TRUE(near(out.image.pixelColor(10, 10), Qt::red));
}

TEST_F(ThumbnailMakerTest, ChangedSourceIsMadeAgainAndNothingIsWrittenBesideIt) {
    const QString path = put(QStringLiteral("p.png"), encode(solid(300, 300, Qt::red), "png"));
    ASSERT_TRUE(near(loadThumbnail(cache, path, ThumbSize::normal).image.pixelColor(5, 5), Qt::red));
    const qint64 first = *fileMTimeSecs(path);
    EXPECT_TRUE(cache.lookup(path, first, ThumbSize::normal));

    test::writeFile(path, encode(solid(300, 300, Qt::blue), "png"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Set by hand because both writes may fall within one second, and the cache is looked up by a
    // time in seconds.
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(first + 60), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_TRUE(near(loadThumbnail(cache, path, ThumbSize::normal).image.pixelColor(5, 5), Qt::blue));
    EXPECT_TRUE(cache.lookup(path, first + 60, ThumbSize::normal));

    // Hidden entries are listed too, so a dot file or folder left beside the photo would also fail
    // the test.
    EXPECT_EQ(QDir(userDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("p.png")});
}

TEST_F(ThumbnailMakerTest, RealSamplesGiveAThumbnailWithinTheSizeOrFailCleanly) {
    TVL_SKIP_WITHOUT_SAMPLES();
    for (const char* folder : {"jpeg", "heif", "raw", "tiff", "png-webp", "video"}) {
        SCOPED_TRACE(folder);
        const QDir dir(*test::samplesDir() + QLatin1Char('/') + QString::fromLatin1(folder));
        int made = 0;
        for (const QString& name : dir.entryList(QDir::Files)) {
            SCOPED_TRACE(name.toStdString());
            const ThumbOutcome out = makeThumbnail(dir.filePath(name), ThumbSize::normal);
            // Exactly one must hold: the load failed, or there is an image.
            EXPECT_NE(out.failed, !out.image.isNull());
            if (out.failed) continue;
            ++made;
            EXPECT_LE(std::max(out.image.width(), out.image.height()), 128);
        }
        // Single files may fail, but without this a folder where all of them do would pass.
        EXPECT_GT(made, 0) << "every kind has files that thumbnail";
    }
    // Filmed with the phone upright: stored 568 x 320 with a quarter turn.
    const ThumbOutcome turned =
        makeThumbnail(*test::samplesDir() + QStringLiteral("/video/mei__with-gps.mov"), ThumbSize::normal);
    ASSERT_FALSE(turned.failed);
    EXPECT_GT(turned.image.height(), turned.image.width());
}

TEST(ExifThumbnailTest, RefusesBlocksThatPointOutsideThemselves) {
    const QByteArray good = jpegWithExifThumbnail(solid(8, 8, Qt::red), solid(4, 4, Qt::red), 8);
    const std::optional<ExifThumbnail> t = exifThumbnail(good);
    ASSERT_TRUE(t);
    // The orientation is read from IFD0 although the thumbnail itself is described in IFD1.
    EXPECT_EQ(t->orientation, 8);
    // Every cut of the head, as a file read short would give: never a read
    // beyond what is there.
    for (int n = 0; n < good.size(); n += 7) (void)exifThumbnail(good.left(n));
    QByteArray loop = good;
    // IFD1 offset pointing back at IFD0.
    put32(loop, 12 + 22, 8);
    EXPECT_FALSE(exifThumbnail(loop));
}

TEST_F(ThumbnailMakerTest, VideoGivesAFrameAndItsLength) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the clip";
    ASSERT_TRUE(QDir().mkpath(userDir()));
    const std::optional<QString> clip = test::makeVideo(userDir(), QStringLiteral("clip.mp4"), 2.0, 320, 240);
    ASSERT_TRUE(clip);
    const ThumbOutcome out = loadThumbnail(cache, *clip, ThumbSize::normal);
    ASSERT_FALSE(out.failed);
    EXPECT_EQ(out.image.size(), QSize(128, 96));
    // Ten pixels from the top and ten from the bottom of 96 rows: a flipped frame would swap the
    // colours.
    EXPECT_TRUE(near(out.image.pixelColor(64, 10), Qt::red));
    EXPECT_TRUE(near(out.image.pixelColor(64, 86), Qt::blue));
    ASSERT_TRUE(out.durationSecs);
    EXPECT_NEAR(*out.durationSecs, 2.0, 0.2);
    // Read back from the cache, the length comes with it.
    const std::optional<CachedThumb> cached = cache.lookup(*clip, *fileMTimeSecs(*clip), ThumbSize::normal);
    ASSERT_TRUE(cached);
    ASSERT_TRUE(cached->durationSecs);
    EXPECT_NEAR(*cached->durationSecs, 2.0, 0.2);
}

}  // namespace
}  // namespace tovalin
