// Tag reading through TagLib on files ffmpeg makes at test time, one per
// container, and on the shared samples against exiftool as the oracle.

#include "src/music/music_tags.h"

#include "support/media_maker.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace tovalin {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MusicTags and outside the unnamed one below. Without it a failed comparison would print the raw
// bytes of the struct.
void PrintTo(const MusicTags& t, std::ostream* os) {
    *os << '{' << t.title.toStdString() << " | " << t.artist.toStdString() << " | " << t.album.toStdString()
        << " | " << t.albumArtist.toStdString() << " | " << t.genre.toStdString() << " | " << t.track << '/'
        << t.disc << '/' << t.year << '}';
}

namespace {

// Gives each "key=value" text an option of its own: {"a=1", "b=2"} becomes -metadata a=1 -metadata
// b=2.
QStringList metadataArgs(const QStringList& pairs) {
    QStringList args;
    for (const QString& p : pairs) args << QStringLiteral("-metadata") << p;
    return args;
}

// Everything a container can carry, with texts beyond Latin-1 where the
// container takes Unicode.
const QStringList kFullTags = {"title=Ångström Song", "artist=Zoë Keating", "album=Into the Trees",
                               "album_artist=Various Artists", "track=3/12", "disc=2/2", "date=2005-04-01",
                               "genre=Ambient"};
// What kFullTags should read back as. Only the leading number of a text counts: "3/12" gives track
// 3, "2/2" disc 2 and "2005-04-01" the year 2005.
const MusicTags kFull{"Ångström Song", "Zoë Keating", "Into the Trees", "Various Artists", "Ambient", 3, 2, 2005};

struct ContainerCase {
    const char* name;   // the trap: container and tag format
    // ffmpeg picks the container by this extension.
    const char* file;
    QStringList codecArgs;
    QStringList tagArgs;
    MusicTags expect;
    QByteArray appended = {};  // bytes put after what ffmpeg wrote
};

// An ID3v1.1 block (ffmpeg writes none without ID3v2): fixed Latin-1 fields,
// the track in the comment's last byte, the genre by number (17: Rock).
QByteArray id3v1Block() {
    // Pads a text with zero bytes to its fixed width. A text longer than the field would be cut,
    // so the block keeps its length either way.
    const auto field = [](const char* text, int size) {
        QByteArray b(text);
        b.resize(size, '\0');
        return b;
    };
    // The parts so far make 3 + 3 * 30 + 4 + 28 = 125 bytes. The three single bytes that follow
    // bring the block to the 128 that ID3v1 requires.
    QByteArray b = "TAG" + field("Plain Song", 30) + field("Plain Artist", 30) + field("Plain Album", 30) + "1999" +
                   field("", 28);
    // A zero here marks the next byte as the track number. Otherwise both would belong to the
    // comment text, as in plain ID3v1.
    b += '\0';
    b += char(7);
    b += char(17);
    return b;
}

class MusicTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
        ASSERT_TRUE(_tmp.isValid());
    }
    // The input comes first because ffmpeg applies the options after it to the output. The
    // optional is passed on so that the caller can name the file that could not be made.
    std::optional<QString> make(const QString& name, const QStringList& args) {
        QStringList all{"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"};
        all << args;
        return test::ffmpeg(_tmp.path(), name, all);
    }
    QTemporaryDir _tmp;
};

TEST_F(MusicTagsTest, ReadsEveryContainerFfmpegWrites) {
    // ID3v1 has no album artist nor disc and knows genres by number; RIFF
    // INFO has neither album artist nor disc; ffmpeg writes no year to ASF.
    const MusicTags id3v1{"Plain Song", "Plain Artist", "Plain Album", "", "Rock", 7, 0, 1999};
    // Starts from the full set and clears just what the container cannot hold, so a field added to
    // kFull is expected here too.
    MusicTags wav = kFull;
    wav.albumArtist.clear();
    wav.disc = 0;
    MusicTags wma = kFull;
    wma.year = 0;
    const std::vector<ContainerCase> cases = {
        {"mp3 with ID3v2.3", "a.mp3", {"-id3v2_version", "3"}, metadataArgs(kFullTags), kFull},
        {"mp3 with ID3v2.4", "b.mp3", {"-id3v2_version", "4"}, metadataArgs(kFullTags), kFull},
        {"mp3 with ID3v1 only", "c.mp3", {"-id3v2_version", "0"}, {}, id3v1, id3v1Block()},
        {"flac vorbis comments", "d.flac", {}, metadataArgs(kFullTags), kFull},
        {"ogg vorbis comments", "e.ogg", {"-c:a", "libvorbis"}, metadataArgs(kFullTags), kFull},
        {"opus comments", "f.opus", {"-c:a", "libopus"}, metadataArgs(kFullTags), kFull},
        {"m4a ilst atoms", "g.m4a", {"-c:a", "aac"}, metadataArgs(kFullTags), kFull},
        {"wma asf attributes", "h.wma", {"-c:a", "wmav2"}, metadataArgs(kFullTags), wma},
        // ffmpeg names the album artist "album_artist" in APE tags.
        {"wavpack ape tag", "i.wv", {"-c:a", "wavpack"}, metadataArgs(kFullTags), kFull},
        {"aiff id3 chunk", "j.aiff", {"-write_id3v2", "1"}, metadataArgs(kFullTags), kFull},
        {"wav info chunk", "k.wav", {}, metadataArgs(kFullTags), wav},
    };
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = make(QString::fromLatin1(c.file), c.codecArgs + c.tagArgs);
        ASSERT_TRUE(path) << "ffmpeg could not make " << c.file;
        // ID3v1 is looked for in the last 128 bytes of a file, so the block has to go at the very
        // end. The file object closes with this scope, which puts the bytes on disk before the
        // tags are read.
        if (!c.appended.isEmpty()) {
            QFile f(*path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(c.appended);
        }
        const std::optional<MusicTags> tags = readMusicTags(*path);
        // Stops at a file that could not be read at all, which is a different failure from wrong
        // tags and would leave nothing to dereference.
        ASSERT_TRUE(tags);
        EXPECT_EQ(*tags, c.expect);
    }
}

TEST_F(MusicTagsTest, UntaggedAndUnreadableFiles) {
    // Keeps ffmpeg from adding its own encoder tag, which would otherwise be written even when no
    // metadata is given.
    const auto bare = make(QStringLiteral("bare.flac"), {"-fflags", "+bitexact"});
    ASSERT_TRUE(bare);
    const auto tags = readMusicTags(*bare);
    ASSERT_TRUE(tags) << "an untagged file still reads, as empty tags";
    EXPECT_TRUE(tags->empty());

    struct Broken {
        const char* name;
        QByteArray bytes;
    };
    // Each has a familiar extension but content that cannot be followed: plain filler, or a
    // signature with too little behind it. The ID3 header, for one, announces far more bytes than
    // the 20 that are there.
    const Broken broken[] = {
        {"garbage.mp3", QByteArray(4096, '\x5a')},
        {"truncated-id3.mp3", QByteArrayLiteral("ID3\x04\x00\x00\x7f\x7f\x7f\x7f") + QByteArray(20, '\0')},
        {"empty-ogg.ogg", QByteArrayLiteral("OggS")},
        {"fake.flac", QByteArrayLiteral("fLaC\x80\x00\x00\x22") + QByteArray(10, '\0')},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        const QString path = QDir(_tmp.path()).filePath(QString::fromLatin1(b.name));
        test::writeFile(path, b.bytes);
        const auto read = readMusicTags(path);  // must neither crash nor hang
        // Either answer is accepted, no value or empty tags, as long as no text is made up from
        // the broken bytes.
        if (read) {
            EXPECT_TRUE(read->empty());
        }
    }
    // A missing file gives no value, unlike the untagged one above, so a caller can tell the two
    // apart.
    EXPECT_FALSE(readMusicTags(QDir(_tmp.path()).filePath(QStringLiteral("missing.mp3"))));
}

// A FLAC PICTURE block, as Ogg comments carry it in base64.
QByteArray pictureBlock(quint32 type, const QByteArray& mime, const QByteArray& data) {
    QByteArray b;
    // The block stores its numbers with the highest byte first, so 4 is written as 00 00 00 04.
    const auto be32 = [&b](quint32 v) {
        for (int s = 24; s >= 0; s -= 8) b.append(char((v >> s) & 0xff));
    };
    be32(type);
    // Texts and data are each preceded by their length in bytes. A wrong length would shift every
    // field after it.
    be32(quint32(mime.size()));
    b += mime;
    be32(0);  // description
    // Left at zero, because the tests here look only at the picture type and the data.
    for (int i = 0; i < 4; ++i) be32(0);  // width, height, depth, colours
    be32(quint32(data.size()));
    b += data;
    return b;
}

TEST_F(MusicTagsTest, OggCoverPrefersTheFrontCover) {
    // The pictures are just a signature and filler, with a different letter in each so that a
    // mismatch shows which one was returned. QByteArrayLiteral takes its length from the literal,
    // so the zero bytes inside do not end it early.
    const QByteArray back = QByteArrayLiteral("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00") + QByteArray(40, 'b');
    const QByteArray front = QByteArrayLiteral("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR") + QByteArray(30, 'f');
    const QByteArray gif = QByteArrayLiteral("GIF89a\x01\x00\x01\x00\x00\x00\x00;") + QByteArray(30, 'g');
    const auto comment = [](const QByteArray& block) {
        return QStringLiteral("METADATA_BLOCK_PICTURE=") + QString::fromLatin1(block.toBase64());
    };
    struct CoverCase {
        const char* name;
        const char* file;
        QStringList codec;
        QStringList pictures;
        std::optional<QByteArray> expect;
    };
    // In the first case the back cover (type 4) is written before the front cover (type 3), so a
    // reader that simply took the first picture would fail.
    const std::vector<CoverCase> cases = {
        {"vorbis: the front cover after a back cover", "v.ogg", {"-c:a", "libvorbis"},
         {comment(pictureBlock(4, "image/jpeg", back)), comment(pictureBlock(3, "image/png", front))}, front},
        {"opus: only a back cover", "o.opus", {"-c:a", "libopus"}, {comment(pictureBlock(4, "image/jpeg", back))},
         back},
        {"a GIF is no cover", "g.ogg", {"-c:a", "libvorbis"}, {comment(pictureBlock(3, "image/gif", gif))},
         std::nullopt},
        {"no picture", "n.opus", {"-c:a", "libopus"}, {}, std::nullopt},
    };
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = make(QString::fromLatin1(c.file), c.codec + metadataArgs(c.pictures));
        ASSERT_TRUE(path);
        // Compares optionals: either both are without a picture or the bytes are identical.
        EXPECT_EQ(oggCoverPicture(*path), c.expect);
    }
    const auto flac = make(QStringLiteral("x.flac"), {});
    ASSERT_TRUE(flac);
    EXPECT_FALSE(oggCoverPicture(*flac)) << "only Ogg comments are read here";
}

TEST(MusicTagNumbers, LeadingNumberOfTagTexts) {
    const std::pair<const char*, int> cases[] = {
        {"3", 3}, {"03/12", 3}, {" 7 ", 7}, {"2001-05-02", 2001}, {"", 0}, {"/12", 0}, {"x3", 0},
        {"99999999999", 0},  // beyond an int: not a number we trust
    };
    // The number may have blanks before it and anything after it, but another character in front
    // gives 0, as with "/12" and "x3". 99999999999 exceeds 2147483647, the largest 32-bit int, and
    // gives 0 instead of a wrapped value.
    for (const auto& [text, expect] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(detail::leadingNumber(QString::fromUtf8(text)), expect);
    }
}

// Samples whose tags exiftool does not read, and why.
const std::map<QString, const char*> kKnownDifferences = {
    {"taglib__compressed_id3_frame.mp3", "zlib-compressed ID3v2 frames, which exiftool reports as truncated"},
};

// exiftool's view of the shared samples: title, artist and album, which
// every tag format has under these names.
TEST(MusicTagsOracle, SharedSamplesAgreeWithExiftool) {
    TVL_SKIP_WITHOUT_SAMPLES();
    if (!test::haveProgram(QStringLiteral("exiftool"))) GTEST_SKIP() << "exiftool is not installed";
    const QDir audio(QDir(*test::samplesDir()).filePath(QStringLiteral("audio")));
    QStringList files;
    for (const QString& name : audio.entryList(QDir::Files, QDir::Name)) {
        const QString ext = QFileInfo(name).suffix().toLower();
        // The suffix was put in lower case above, so "MP3" is taken as well. Other files in the
        // folder are left out, since the row count is checked against this list.
        if (QStringList{"mp3", "flac", "m4a", "m4b", "ogg", "opus", "wma", "wv", "ape", "aiff", "wav"}.contains(ext))
            files << audio.filePath(name);
    }
    if (files.isEmpty()) GTEST_SKIP() << "no audio samples";
    QProcess p;
    // One run covers all the files, and -j makes it answer with a JSON array of one object per
    // file.
    p.start(QStringLiteral("exiftool"), QStringList{"-j", "-charset", "utf8", "-Title", "-Artist", "-Album"} + files);
    ASSERT_TRUE(p.waitForFinished(120000));
    const QJsonArray rows = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    ASSERT_EQ(rows.size(), files.size());
    int compared = 0;
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        // Rows are matched to files by the path exiftool reports, so their order does not matter.
        const QString file = o.value(QStringLiteral("SourceFile")).toString();
        SCOPED_TRACE(file.toStdString());
        // A file TagLib refuses (one sample has a PICTURE block shorter than
        // its fields) reads as untagged, as exiftool reads it.
        const std::optional<MusicTags> tags = readMusicTags(file).value_or(MusicTags{});
        // For a known difference there is no text to compare with, so it is enough that some tag
        // was read. The file then stays out of the compared count.
        if (const auto known = kKnownDifferences.find(QFileInfo(file).fileName()); known != kKnownDifferences.end()) {
            EXPECT_FALSE(tags->empty()) << "we read what exiftool does not: " << known->second;
            continue;
        }
        // Several values (two artists) come as a list, which we join.
        const auto oracle = [&o](const char* key) {
            // A tag exiftool did not find is an undefined value and ends up as an empty text,
            // equal to an empty field. Going through a variant matters because exiftool writes a
            // title that looks like a number as a JSON number, for which toString() on the value
            // itself would give nothing.
            const QJsonValue v = o.value(QLatin1String(key));
            QStringList parts;
            if (v.isArray()) {
                for (const QJsonValue& e : v.toArray()) parts << e.toVariant().toString().trimmed();
            } else {
                parts << v.toVariant().toString().trimmed();
            }
            return parts.join(QStringLiteral(", ")).toStdString();
        };
        EXPECT_EQ(tags->title.toStdString(), oracle("Title"));
        EXPECT_EQ(tags->artist.toStdString(), oracle("Artist"));
        EXPECT_EQ(tags->album.toStdString(), oracle("Album"));
        if (!tags->empty()) ++compared;
    }
    // Without this the test would pass even if both sides came back empty for every sample.
    EXPECT_GT(compared, 0) << "no sample carried tags to compare";
}

}  // namespace
}  // namespace tovalin
