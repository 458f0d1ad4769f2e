/*
 * Tests an on-disk thumbnail cache whose file names derive from the source's path and whose
 * entries count only while the source's modification time matches. Most tests store a thumbnail,
 * or put a file where one would lie, and then look it up again with a matching or changed time,
 * another size or damaged bytes. Failures are recorded in a folder of their own, so a lookup never
 * takes one for a picture. The cached files are PNGs with the source's URI and time in text
 * chunks, which lets thumbnails from other programs be used too.
 */
#include "src/thumbnails/thumbnail_cache.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Gives each test a fresh cache in its own temporary folder. The order of members matters: cache
// is built from root(), which reads tmp, so tmp has to come first. The photo need not exist, as
// the tests pass its time and size themselves; its space and accents make the URI escaping count
// in each test that uses it.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString root() const { return tmp.filePath(QStringLiteral("cache/thumbnails")); }
    ThumbnailCache cache{root()};
    const QString photo = QStringLiteral("/home/someone/Pictures/a b/été.jpg");

    static QImage solid(int w, int h, QColor c) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }
};

TEST_F(ThumbnailCacheTest, NamesFollowTheMd5OfTheEscapedFileUri) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const Case cases[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/tmp/a b/été#1.jpg", "file:///tmp/a%20b/%C3%A9t%C3%A9%231.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A space becomes %20, # becomes %23 and é its two UTF-8 bytes, %C3%A9, while the slashes
        // stay. Any difference in escaping would change the MD5 and so the file name.
        EXPECT_EQ(ThumbnailCache::uriFor(QString::fromUtf8(c.path)), QByteArray(c.uri));
    }
    // The worked example every implementation of the layout agrees on.
    EXPECT_EQ(ThumbnailCache::fileNameFor(QStringLiteral("/home/jens/photos/me.png")),
              QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));
    // The size picks only the folder; the file name is the same in each, and for a failure record
    // too.
    EXPECT_EQ(cache.thumbnailPath(QStringLiteral("/home/jens/photos/me.png"), ThumbSize::large),
              root() + QStringLiteral("/large/c6ee772d9e49320e97ec29a7eb5b1697.png"));
    EXPECT_EQ(cache.failurePath(QStringLiteral("/home/jens/photos/me.png")),
              root() + QStringLiteral("/fail/tovalin/c6ee772d9e49320e97ec29a7eb5b1697.png"));
}

TEST_F(ThumbnailCacheTest, StoredThumbnailCarriesTheTextChunksAndIsPrivate) {
    ASSERT_TRUE(cache.store(photo, 1700000000, 4242, ThumbSize::normal, solid(128, 96, Qt::red), 12.5));
    const QString file = cache.thumbnailPath(photo, ThumbSize::normal);

    const QImage onDisk(file, "png");
    EXPECT_EQ(onDisk.text(QStringLiteral("Thumb::URI")), QString::fromUtf8(ThumbnailCache::uriFor(photo)));
    EXPECT_EQ(onDisk.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1700000000"));
    EXPECT_EQ(onDisk.text(QStringLiteral("Thumb::Size")), QStringLiteral("4242"));
    EXPECT_EQ(onDisk.size(), QSize(128, 96));

    // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
    // user, which would otherwise spoil the comparison.
    EXPECT_EQ(QFile::permissions(file) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
    // The root did not exist before, so these are the rights store() gave it.
    EXPECT_EQ(QFile::permissions(root()) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The temporary name was renamed away: only the thumbnail is left.
    EXPECT_EQ(QDir(root() + QStringLiteral("/normal")).entryList(QDir::Files | QDir::Hidden),
              QStringList{ThumbnailCache::fileNameFor(photo)});

    const std::optional<CachedThumb> back = cache.lookup(photo, 1700000000, ThumbSize::normal);
    // Has to be an ASSERT, since the lines below dereference the optional.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->image.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(back->durationSecs, 12.5);
}

TEST_F(ThumbnailCacheTest, ChangedModificationTimeOrDamageMakesItMissing) {
    ASSERT_TRUE(cache.store(photo, 1000, 10, ThumbSize::normal, solid(64, 64, Qt::blue)));
    EXPECT_TRUE(cache.lookup(photo, 1000, ThumbSize::normal));
    // The time must match to the second; 1001 against a stored 1000 is already a miss.
    EXPECT_FALSE(cache.lookup(photo, 1001, ThumbSize::normal)) << "the source changed since";
    // The file name alone is the same here; the folder is part of the hashed URI.
    EXPECT_FALSE(cache.lookup(QStringLiteral("/elsewhere/été.jpg"), 1000, ThumbSize::normal));

    // A cut-off PNG with intact text chunks: as good as none, and replaced.
    const QString file = cache.thumbnailPath(photo, ThumbSize::normal);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A PNG ends in a 12-byte IEND chunk, so cutting 40 bytes also takes 28 from what stands
    // before it.
    ASSERT_TRUE(f.resize(f.size() - 40));
    f.close();
    EXPECT_FALSE(cache.lookup(photo, 1000, ThumbSize::normal));
    ASSERT_TRUE(cache.store(photo, 1000, 10, ThumbSize::normal, solid(64, 64, Qt::green)));
    const std::optional<CachedThumb> again = cache.lookup(photo, 1000, ThumbSize::normal);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->image.pixelColor(1, 1), QColor(Qt::green));
}

TEST_F(ThumbnailCacheTest, LargerThumbnailServesASmallerCellButNotTheOtherWay) {
    ASSERT_TRUE(cache.store(photo, 5, 1, ThumbSize::large, solid(256, 200, Qt::red)));
    const std::optional<CachedThumb> forSmall = cache.lookup(photo, 5, ThumbSize::normal);
    ASSERT_TRUE(forSmall);
    // The large thumbnail comes back at its full width; the lookup does not scale it down to the
    // size asked for.
    EXPECT_EQ(forSmall->image.width(), 256);
    EXPECT_FALSE(cache.lookup(photo, 5, ThumbSize::xlarge));
}

TEST_F(ThumbnailCacheTest, ThumbnailMadeByAnotherToolIsReused) {
    if (!test::haveProgram(QStringLiteral("convert"))) GTEST_SKIP() << "needs ImageMagick's convert";
    const QString file = cache.thumbnailPath(photo, ThumbSize::normal);
    // No store() has run in this test, so the size folder does not exist yet and convert would not
    // create it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    // Written as a file manager does: its own PNG encoder, the two keys only.
    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {QStringLiteral("-size"), QStringLiteral("120x90"), QStringLiteral("xc:#00ff00"),
                   QStringLiteral("-set"), QStringLiteral("Thumb::URI"),
                   // convert expands "%" escapes in what -set is given.
                   QString::fromUtf8(ThumbnailCache::uriFor(photo)).replace(QLatin1Char('%'), QStringLiteral("%%")),
                   QStringLiteral("-set"), QStringLiteral("Thumb::MTime"), QStringLiteral("1234567890"),
                   QStringLiteral("png:") + file});
    ASSERT_TRUE(convert.waitForFinished(30000));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();

    const std::optional<CachedThumb> found = cache.lookup(photo, 1234567890, ThumbSize::normal);
    ASSERT_TRUE(found);
    // The file has no Thumb::Size, so a lookup must not insist on one; the URI and the time are
    // enough.
    EXPECT_EQ(found->image.size(), QSize(120, 90));
    EXPECT_EQ(found->image.pixelColor(3, 3), QColor(0, 255, 0));
    EXPECT_FALSE(cache.lookup(photo, 1234567891, ThumbSize::normal));
}

TEST_F(ThumbnailCacheTest, FailureRecordHoldsUntilTheFileChanges) {
    EXPECT_FALSE(cache.failedBefore(photo, 77));
    ASSERT_TRUE(cache.recordFailure(photo, 77));
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/fail/tovalin/") + ThumbnailCache::fileNameFor(photo)));
    EXPECT_TRUE(cache.failedBefore(photo, 77));
    // The record is tied to the modification time like a thumbnail, so a changed file gets a new
    // attempt.
    EXPECT_FALSE(cache.failedBefore(photo, 78));
    // A failure is no thumbnail.
    EXPECT_FALSE(cache.lookup(photo, 77, ThumbSize::normal));
}

// A damaged file whose chunk claims more bytes than the file holds never
// reaches the PNG reader, which would first zero a buffer of the claimed size.
TEST_F(ThumbnailCacheTest, ChunksMustLieWithinTheFile) {
    ASSERT_TRUE(cache.store(photo, 9, 1, ThumbSize::normal, solid(16, 16, Qt::red)));
    QFile f(cache.thumbnailPath(photo, ThumbSize::normal));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    const qsizetype text = good.indexOf("tEXt");
    // A missing chunk would give -1 and make the offset below negative. The chunk's type can't
    // stand earlier either, as 8 bytes of signature and 4 of length precede it.
    ASSERT_GT(text, 8);
    QByteArray huge = good;
    // The four bytes before a chunk's type are its length, highest byte first, so this one now
    // claims 1416131949 bytes.
    huge.replace(text - 4, 4, QByteArray("\x54\x68\x75\x6d", 4));  // 1.4 GB, as found by fuzzing

    const struct {
        const char* name;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        {"as written", good, true},
        {"a text chunk claiming 1.4 GB", huge, false},
        {"cut before IEND", good.left(good.size() - 12), false},
        {"cut inside IEND's checksum", good.left(good.size() - 2), false},
        {"no PNG signature", good.mid(1), false},
        {"empty", QByteArray(), false},
    };
    // Without its last 12 bytes the file still consists of whole chunks, yet it fails: the walk
    // has to end at a complete IEND, checksum included.
    for (const auto& c : cases) EXPECT_EQ(detail::pngChunksFit(c.bytes), c.fits) << c.name;

    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(huge);
    // Closing flushes the bytes to disk, so the lookup below reads the damaged file. Path and time
    // still match, which leaves the chunk length as the reason for the miss.
    f.close();
    EXPECT_FALSE(cache.lookup(photo, 9, ThumbSize::normal));
}

TEST_F(ThumbnailCacheTest, UnwritableRootLeavesNothingBehind) {
    // Done before the first store, so there is no earlier entry a lookup could find. Both writes
    // must report the failure through their return value.
    test::makeFolderUnwritable(root());
    EXPECT_FALSE(cache.store(photo, 1, 1, ThumbSize::normal, solid(8, 8, Qt::red)));
    EXPECT_FALSE(cache.recordFailure(photo, 1));
    EXPECT_FALSE(cache.lookup(photo, 1, ThumbSize::normal));
}

}  // namespace
}  // namespace tovalin
