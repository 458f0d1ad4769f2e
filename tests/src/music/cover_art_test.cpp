/*
 * Builds tiny audio files in a temporary folder and checks both what findCoverArt returns and what
 * it leaves in the cache folder. The byte builders supply pictures to mp3With, audio() writes the
 * result with a chosen modification time, and expectedBase() works out the cache name the lookup
 * should use. That name depends on path, size and time, so tests that rewrite a file keep or
 * change these on purpose to decide whether the old cache entry still applies. Separate tests pin
 * the hash, the sidecar search order and the cache location.
 */
#include "src/music/cover_art.h"

#include "support/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Most significant byte first: 62 becomes 00 00 00 3E.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
    return b;
}

// QByteArrayLiteral keeps the embedded zero bytes, which a plain C string conversion would stop
// at. The fill byte makes pictures of equal size distinguishable, so a test can tell which one
// came back.
QByteArray jpeg(char fill) { return QByteArrayLiteral("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00") + QByteArray(40, fill); }
QByteArray png() { return QByteArrayLiteral("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR") + QByteArray(30, 'p'); }
QByteArray gif() { return QByteArrayLiteral("GIF89a\x01\x00\x01\x00\x00\x00\x00;") + QByteArray(30, 'g'); }

// An MP3 start: an ID3v2.3 tag holding one front-cover APIC with `image`
// (none when empty), then a few bytes of "audio".
QByteArray mp3With(const QByteArray& image) {
    QByteArray body;
    if (!image.isEmpty()) {
        // Text encoding 0, the MIME type, picture type 3 (front cover) and an empty description:
        // 11 bytes before the image. The MIME type is the same for JPEG, PNG and GIF, so it cannot
        // tell a reader which format follows.
        const QByteArray content = QByteArrayLiteral("\0image/x\0\x03\0") + image;
        // An ID3v2.3 frame size is a plain 32-bit number that leaves out the frame's own 10-byte
        // header. A 51-byte jpeg() gives 62 here.
        body = "APIC" + be32(quint32(content.size())) + QByteArray(2, '\0') + content;
    }
    body += QByteArray(32, '\0');  // padding
    // Unlike the frame size, the tag size carries seven bits per byte and leaves out the 10-byte
    // tag header. With jpeg() the body is 72 + 32 = 104 bytes, stored as 0, 0, 0, 104; a body of
    // 200 would be stored as 0, 0, 1, 72.
    const quint32 n = quint32(body.size());
    const char size[4] = {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
    return QByteArrayLiteral("ID3\x03\0\0") + QByteArray(size, 4) + body + QByteArray(64, '\xFB');
}

// The odd 123 ms matters: the cache key holds milliseconds, so a time cut to whole seconds would
// give another name.
const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);

// ReadWrite opens the file without emptying it. A failed ASSERT leaves only this helper, not the
// calling test.
void setModified(const QString& path, const QDateTime& time) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives an empty list for a missing folder as well as for an empty one.
QStringList cacheFiles(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

class CoverArtTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_tmp.isValid());
        music = _tmp.filePath(QStringLiteral("music/Album"));
        // Neither this folder nor its parents are created here, so a lookup that stores something
        // has to make the whole path.
        covers = _tmp.filePath(QStringLiteral("cache/deeper/covers"));
        ASSERT_TRUE(QDir().mkpath(music));
    }

    // Writes an audio file with a fixed modification time.
    QString audio(const QString& name, const QByteArray& bytes, const QDateTime& time = kTime) {
        // The time is set after the write, since writing would move it to the present. Reusing a
        // name replaces the file under the same path.
        const QString path = music + QLatin1Char('/') + name;
        test::writeFile(path, bytes);
        setModified(path, time);
        return path;
    }

    // Reads the size from disk, so call it once the file is written. The time is spelled out as
    // that of kTime; a file given another time needs another name.
    QString expectedBase(const QString& path) const {
        const qint64 size = QFileInfo(path).size();
        return covers + QStringLiteral("/cover-") +
               detail::fnv(path + QLatin1Char('|') + QString::number(size) + QStringLiteral("|1700000000123"));
    }

    QTemporaryDir _tmp;
    QString music;
    QString covers;
};

TEST(CoverArtHash, SignedHexadecimalFnv) {
    // The 64-bit hash is printed as a signed number. The empty text hashes to cbf29ce484222325,
    // whose top bit is set, so it appears as minus its two's complement, -340d631b7bdddcdb.
    EXPECT_EQ(detail::fnv(QStringLiteral("abc")), QStringLiteral("-18e05de6fabea8b5"));
    EXPECT_EQ(detail::fnv(QString()), QStringLiteral("-340d631b7bdddcdb"));
    EXPECT_EQ(detail::fnv(QStringLiteral("/music/x.mp3|1234|1700000000123")), QStringLiteral("3873bc162acdc53e"));
    // UTF-8 bytes, and no leading zero on a positive value.
    EXPECT_EQ(detail::fnv(QStringLiteral("\u00fc")), QStringLiteral("ac20a07b71807ea"));
    EXPECT_EQ(detail::coverCacheKey(QStringLiteral("/m/a.mp3"), 1234, 1700000000123),
              QStringLiteral("/m/a.mp3|1234|1700000000123"));
}

TEST_F(CoverArtTest, EmbeddedPictureIsCachedUnderTheFilesHash) {
    const QByteArray picture = jpeg('a');
    const QString path = audio(QStringLiteral("song.mp3"), mp3With(picture));
    const QByteArray before = readAll(path);

    const std::optional<QString> found = findCoverArt(path, covers);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, expectedBase(path) + QStringLiteral(".jpg"));
    EXPECT_EQ(readAll(*found), picture);
    EXPECT_EQ(cacheFiles(covers).size(), 1);
    // The audio file and its folder are left as they were.
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(QDir(music).entryList(QDir::Files), QStringList{QStringLiteral("song.mp3")});
}

TEST_F(CoverArtTest, PngGoesToAPngFile) {
    const QString path = audio(QStringLiteral("song.mp3"), mp3With(png()));
    const std::optional<QString> found = findCoverArt(path, covers);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, expectedBase(path) + QStringLiteral(".png"));
    EXPECT_EQ(readAll(*found), png());
}

TEST_F(CoverArtTest, UnchangedFileIsAnsweredFromTheCache) {
    const QString path = audio(QStringLiteral("song.mp3"), mp3With(jpeg('a')));
    const std::optional<QString> first = findCoverArt(path, covers);
    ASSERT_TRUE(first.has_value());

    // Same path, size and time, but no picture any more: only the cache can
    // answer with the old one.
    const QByteArray noPicture = mp3With({}).leftJustified(QFileInfo(path).size(), '\0');
    audio(QStringLiteral("song.mp3"), noPicture);
    EXPECT_EQ(findCoverArt(path, covers), first);
    EXPECT_EQ(cacheFiles(covers).size(), 1);
}

TEST_F(CoverArtTest, MissLeavesOneMarkerAndLaterLookupsOnlySearchSidecars) {
    const QByteArray withPicture = mp3With(jpeg('z'));
    // Padded to the size of the version with a picture, so that swapping the contents later leaves
    // the key as it is.
    const QString path = audio(QStringLiteral("song.mp3"), mp3With({}).leftJustified(withPicture.size(), '\0'));
    EXPECT_EQ(findCoverArt(path, covers), std::nullopt);
    const QString marker = expectedBase(path) + QStringLiteral(".none");
    EXPECT_EQ(cacheFiles(covers), QStringList{QFileInfo(marker).fileName()});
    EXPECT_EQ(QFileInfo(marker).size(), 0);

    // Now the file holds a picture, with the same size and time: the marker
    // stands, so only the sidecar is found.
    audio(QStringLiteral("song.mp3"), withPicture);
    test::writeFile(music + QStringLiteral("/Folder.jpg"), jpeg('s'));
    EXPECT_EQ(findCoverArt(path, covers), music + QStringLiteral("/Folder.jpg"));
    EXPECT_EQ(cacheFiles(covers).size(), 1);
}

TEST_F(CoverArtTest, TouchedFileIsSearchedAfresh) {
    const QString path = audio(QStringLiteral("song.mp3"), mp3With({}));
    EXPECT_EQ(findCoverArt(path, covers), std::nullopt);
    // Both the time and the size differ from the first version, so the marker no longer matches
    // and the tag is read again.
    audio(QStringLiteral("song.mp3"), mp3With(jpeg('b')), kTime.addSecs(60));
    const std::optional<QString> found = findCoverArt(path, covers);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(readAll(*found), jpeg('b'));
    EXPECT_EQ(cacheFiles(covers).size(), 2);  // the old marker stays
}

// A picture in an unaccepted format counts as a miss and leaves a marker. The sidecar is returned
// by its own path with the spelling on disk, not copied into the cache.
TEST_F(CoverArtTest, GifInTheTagFallsBackToTheSidecar) {
    const QString path = audio(QStringLiteral("song.mp3"), mp3With(gif()));
    test::writeFile(music + QStringLiteral("/Cover.JPG"), jpeg('c'));
    EXPECT_EQ(findCoverArt(path, covers), music + QStringLiteral("/Cover.JPG"));
    EXPECT_TRUE(QFileInfo::exists(expectedBase(path) + QStringLiteral(".none")));
}

TEST_F(CoverArtTest, FailedReadWritesNothingAndGivesNone) {
    // A FLAC PICTURE block too short for its own length fields.
    const QByteArray flac = QByteArrayLiteral("fLaC\x06\x00\x00\x02\x00\x00") + QByteArray(40, '\0');
    const QString path = audio(QStringLiteral("song.flac"), flac);
    test::writeFile(music + QStringLiteral("/cover.jpg"), jpeg('c'));
    // A failed read is not a miss: the sidecar is passed over too, and no marker is left that
    // would stand for this file in later lookups.
    EXPECT_EQ(findCoverArt(path, covers), std::nullopt);
    EXPECT_TRUE(cacheFiles(covers).isEmpty());
}

TEST_F(CoverArtTest, MissingFileGivesNone) {
    test::writeFile(music + QStringLiteral("/cover.jpg"), jpeg('c'));
    EXPECT_EQ(findCoverArt(music + QStringLiteral("/gone.mp3"), covers), std::nullopt);
    EXPECT_EQ(findCoverArt(music, covers), std::nullopt);  // a folder is not an audio file
    // Checks the folder itself, because cacheFiles() could not tell a missing folder from an empty
    // one.
    EXPECT_FALSE(QFileInfo::exists(covers));
}

TEST_F(CoverArtTest, SidecarNamesAndExtensionsInOrder) {
    struct Row {
        const char* name;
        QStringList files;
        const char* expected;  // empty: none
    };
    // The name outranks the extension: Album.PNG wins over albumart.jpg although .jpg comes before
    // .png. Matching ignores case, and the result keeps the case on disk.
    const Row rows[] = {
        {"cover before folder", {"folder.png", "cover.jpg"}, "cover.jpg"},
        {"folder before front, .jpeg before .png", {"front.png", "folder.jpeg"}, "folder.jpeg"},
        {".jpg before .jpeg within a name", {"cover.jpeg", "COVER.JPG"}, "COVER.JPG"},
        {"album before albumart", {"albumart.jpg", "Album.PNG"}, "Album.PNG"},
        {"other formats and names are no sidecars", {"cover.gif", "cover.jpg.txt", "scan.jpg"}, ""},
        {"nothing at all", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder per row, so files from an earlier row cannot win.
        QTemporaryDir dir;
        for (const QString& f : row.files) test::writeFile(dir.filePath(f), jpeg('x'));
        const std::optional<QString> got = sidecarCover(dir.path());
        if (*row.expected == '\0')
            EXPECT_EQ(got, std::nullopt);
        else
            EXPECT_EQ(got, dir.path() + QLatin1Char('/') + QLatin1String(row.expected));
    }
    QTemporaryDir dir;
    // The name ranks first, yet a folder must be skipped and the search go on to front.jpg.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("cover.jpg")));  // a folder, not a picture
    test::writeFile(dir.filePath(QStringLiteral("front.jpg")), jpeg('x'));
    EXPECT_EQ(sidecarCover(dir.path()), dir.filePath(QStringLiteral("front.jpg")));
    EXPECT_EQ(sidecarCover(dir.filePath(QStringLiteral("missing"))), std::nullopt);
}

TEST_F(CoverArtTest, AsyncLookupRunsOnAWorker) {
    const QString path = audio(QStringLiteral("song.mp3"), mp3With(jpeg('a')));
    QFuture<std::optional<QString>> future = findCoverArtAsync(path, covers);
    // Waits with a time limit first; result() on an unfinished future would block without one.
    ASSERT_TRUE(test::waitUntil([&] { return future.isFinished(); }));
    ASSERT_TRUE(future.result().has_value());
    EXPECT_EQ(readAll(*future.result()), jpeg('a'));
}

TEST(CoverArtSamples, RealFilesAreOnlyRead) {
    TVL_SKIP_WITHOUT_SAMPLES();
    const QString flac = *test::samplesDir() + QStringLiteral("/audio/beets__image.flac");
    if (!QFileInfo::exists(flac)) GTEST_SKIP() << "sample missing";
    // The cache goes to a temporary folder, away from the samples.
    QTemporaryDir covers;
    const std::optional<QString> found = findCoverArt(flac, covers.path());
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->endsWith(QStringLiteral(".png")));
    EXPECT_EQ(QFileInfo(*found).size(), 155);
}

TEST(CoverArtPaths, CacheFolderIsCoversInTheAppCache) {
    const std::optional<QString> dir = coverCacheDirectory();
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->endsWith(QStringLiteral("/covers")));
    EXPECT_TRUE(dir->startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
}

}  // namespace
}  // namespace tovalin
