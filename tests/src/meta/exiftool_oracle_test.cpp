// The readers against exiftool, used here as a test oracle only: on fixtures
// that ffmpeg, heif-enc and exiftool make, and on the shared camera samples.

#include "src/formats.h"
#include "src/meta/date_taken.h"
#include "src/meta/raw_preview.h"

#include "exiftool_oracle.h"
#include "local_zone.h"
#include "meta_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using test::TiffBuilder;

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body; inside a helper it would end only the helper.
#define TVL_SKIP_WITHOUT(program) \
    if (!test::haveProgram(program)) GTEST_SKIP() << program << " is not installed"

// True only when the program ended by itself within two minutes with exit code 0; a program that
// cannot be started gives false too.
bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Gives an empty string both when nothing is detected and when the detected kind has no format
// entry.
QString formatIdOf(const QString& path) {
    const auto d = detect(path);
    return d && d->info ? d->info->id : QString();
}

// Picks the side of the oracle by the format our own detection reports: the movie header's date
// for movie formats, the EXIF date for everything else, including files with no known format.
std::optional<qint64> oracleFor(const QString& file, const test::OracleDate& d) {
    return movieFormatIds().contains(formatIdOf(file)) ? d.movieMs : d.exifMs;
}

// QFile::copy does not overwrite, so an existing target is removed first. Returns the new path, or
// an empty string when the copy fails.
QString copyOf(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to) ? to : QString();
}

// Files whose date exiftool and we read differently, and why.
const std::map<QString, const char*>& knownDateDifferences() {
    // Keys are bare file names without a directory. The sample test expects each listed file to
    // differ, so an entry must go once both readers agree on it.
    static const std::map<QString, const char*> m{
        {"nom-exif__exif-legacy.png", "EXIF only in a legacy \"Raw profile type exif\" text chunk"},
        {"nom-exif__exif-legacy-app1.png", "EXIF only in a legacy \"Raw profile type APP1\" text chunk"},
        {"exiv2__ReaganSmallPng.png", "EXIF only in a compressed \"Raw profile type exif\" text chunk"},
        {"kim__photo_51_header.png", "EXIF only in a compressed \"Raw profile type exif\" text chunk"},
        {"pillow__tiff_16bit_RGB.tiff", "DateTime with 70 seconds: carried into the next minute, exiftool refuses it"},
        {"pillow__tiff_16bit_RGBa.tiff", "DateTime with 70 seconds, as above"},
        {"pillow__tiff_strip_planar_16bit_RGB.tiff", "DateTime with 70 seconds, as above"},
        {"pillow__tiff_tiled_planar_16bit_RGB.tiff", "DateTime with 70 seconds, as above"},
        {"file-type__fixture-moov.mov",
         "moov runs past the end of the file: exiftool gives up on it, its complete movie header still counts here"},
    };
    return m;
}

// Gives each test a temporary directory and a process zone of UTC, and holds the comparison that
// the fixture tests share. A fatal failure in SetUp keeps the test body from running, so tests can
// rely on the directory.
class ExiftoolOracle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_dir.isValid()); }
    QString path(const QString& name) const { return _dir.filePath(name); }

    // Compares readDateTaken on every file with exiftool's reading of it.
    void expectSameDates(const QStringList& files, bool requireDate) {
        // The paths serve as map keys, so they must be unique and spelled exactly as exiftool
        // echoes them.
        const auto oracle = test::exiftoolDates(files);
        // A failed exiftool run gives an empty map, which stops here; without this check the at()
        // below would throw for a file that was not reported.
        ASSERT_EQ(oracle.size(), std::size_t(files.size())) << "exiftool did not report every file";
        for (const QString& file : files) {
            SCOPED_TRACE(file.toStdString());
            const auto& found = oracle.at(file);
            const auto expected = oracleFor(file, found);
            // Two missing dates compare equal, so without this a fixture whose tags were never
            // written would pass unnoticed.
            if (requireDate) {
                EXPECT_TRUE(expected.has_value()) << "the fixture was not made as intended";
            }
            EXPECT_EQ(readDateTaken(file, formatIdOf(file)), expected) << found.rawTexts.join("; ").toStdString();
        }
    }

    // The oracle reads zoneless EXIF dates as UTC, so our reader has to run in the same zone or
    // the two would differ by the local offset. As a member it lasts for the whole test body.
    test::LocalZone _utc{"UTC"};
    QTemporaryDir _dir;
};

TEST_F(ExiftoolOracle, DatesOfFixturesMadeByTheTools) {
    TVL_SKIP_WITHOUT("exiftool");
    TVL_SKIP_WITHOUT("ffmpeg");
    // The output path is appended by each call; one generated frame is enough for a still image.
    const QStringList frame{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"};
    for (const char* ext : {"jpg", "png", "tif", "webp"}) {
        ASSERT_TRUE(runTool("ffmpeg", frame + QStringList{path(QStringLiteral("base.%1").arg(ext))})) << ext;
    }
    // The creation time goes into the movie header; it is 1517155200 in Unix seconds, so both
    // readers should give 1517155200000.
    const QStringList video{"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=64x48:rate=5",
                            "-t",
                            "0.4",
                            "-c:v",
                            "mpeg4",
                            "-metadata",
                            "creation_time=2018-01-28T16:00:00Z"};
    ASSERT_TRUE(runTool("ffmpeg", video + QStringList{path("movie.mp4")}));
    ASSERT_TRUE(runTool("ffmpeg", video + QStringList{path("movie.mov")}));

    const QStringList original{"-DateTimeOriginal=2001:02:03 04:05:06"};
    const QStringList digitized{"-CreateDate=2002:03:04 05:06:07"};
    const QStringList modified{"-ModifyDate=2003:04:05 06:07:08"};
    // Each tag has its own year, so the result shows which tag was used: with digitized and
    // modified both present the date must be in 2002, not 2003.
    const struct {
        const char* name;
        QStringList tags;
    } combos[] = {
        {"all", original + digitized + modified},
        {"digitized-and-datetime", digitized + modified},
        {"datetime-only", modified},
        {"original-only", original},
    };
    std::vector<test::ExiftoolJob> jobs;
    // Every combination is written in both byte orders, little-endian (II) and big-endian (MM),
    // which makes eight JPEGs.
    for (const char* order : {"II", "MM"}) {
        for (const auto& combo : combos) {
            // Tags go onto copies, so base.jpg stays undated for the last check of this test.
            const QString file = copyOf(path("base.jpg"), path(QStringLiteral("%1-%2.jpg").arg(combo.name, order)));
            jobs.push_back({file, combo.tags + QStringList{QStringLiteral("-ExifByteOrder=%1").arg(order)}});
        }
    }
    for (const char* ext : {"png", "tif", "webp"}) {
        jobs.push_back({copyOf(path(QStringLiteral("base.%1").arg(ext)), path(QStringLiteral("dated.%1").arg(ext))),
                        original + modified});
    }
    // This has to come before heif-enc, since all-MM.jpg gets its EXIF only here.
    ASSERT_TRUE(test::exiftoolWrite(jobs));
    QStringList dated;
    for (const auto& job : jobs) dated << job.file;
    // Without heif-enc only the HEIC fixture is left out; the rest of the test still runs.
    if (test::haveProgram("heif-enc")) {
        // heif-enc carries the JPEG's EXIF over into an Exif item.
        ASSERT_TRUE(runTool("heif-enc", {"-q", "50", path("all-MM.jpg"), "-o", path("dated.heic")}));
        dated << path("dated.heic");
    }
    dated << path("movie.mp4") << path("movie.mov");
    // What the tools cannot make here: a big-endian TIFF, a version-1 movie
    // header (ffmpeg writes version 0 even past 2040), RAF and ORF headers.
    dated << test::writeTemp(_dir.path(), "big-endian.tif",
                             test::exifTiff("2004:05:06 07:08:09", {}, "2005:01:01 00:00:00", true));
    // 6000000000 is above the 32-bit limit of 4294967295, so it needs the 64-bit time field of a
    // version-1 header.
    dated << test::writeTemp(_dir.path(), "v1.mp4", test::mp4WithCreationTime(6000000000ull, 1));
    dated << test::writeTemp(_dir.path(), "header.raf",
                             test::rafWith(test::jpegWithExif(test::exifTiff("2006:01:01 00:00:00", {}, {}))));
    // The second argument takes the place of TIFF's usual 42; stored little-endian, 0x4F52 gives
    // the bytes "RO" after "II".
    TiffBuilder orf(false, 0x4F52);
    orf.ifd({orf.ascii(0x0132, "2007:01:01 00:00:00")});
    dated << test::writeTemp(_dir.path(), "magic.orf", orf.bytes());
    expectSameDates(dated, true);

    // And where neither finds a date.
    expectSameDates({path("base.jpg"), path("base.png"), path("base.webp")}, false);
}

// The images exiftool can extract from each RAW file, as bytes; one run.
std::map<QString, std::vector<QByteArray>> exiftoolImages(const QStringList& files) {
    QProcess p;
    p.start("exiftool", QStringList{"-j", "-b", "-a", "-q", "-q", "-PreviewImage", "-JpgFromRaw", "-OtherImage",
                                    "-ThumbnailImage", "-PreviewTIFF", "--"} +
                            files);
    p.waitForFinished(300000);
    std::map<QString, std::vector<QByteArray>> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        const QJsonObject o = v.toObject();
        auto& images = out[o.value("SourceFile").toString()];
        for (const QString& key : o.keys()) {
            const QString text = o.value(key).toString();
            // Only binary values carry the seven-character "base64:" prefix, so the SourceFile
            // entry and other plain text are passed over.
            if (text.startsWith("base64:")) images.push_back(QByteArray::fromBase64(text.mid(7).toLatin1()));
        }
    }
    return out;
}

// Decides by the first frame marker among the first 65,536 bytes: FF C0 to FF C2 means lossy, FF
// C3 lossless. Data without the FF D8 start, such as a TIFF preview, is refused at once.
bool isLossyJpeg(const QByteArray& b) {
    if (!b.startsWith("\xFF\xD8")) return false;
    for (qsizetype i = 2; i + 1 < std::min<qsizetype>(b.size(), 65536); ++i) {
        if (uchar(b[i]) != 0xFF) continue;
        const uchar m = uchar(b[i + 1]);
        if (m == 0xC3) return false;
        if (m >= 0xC0 && m <= 0xC2) return true;
    }
    // With no frame marker in that range the data still counts as lossy.
    return true;
}

// The largest lossy JPEG among them, which is what the viewer should show.
std::optional<QByteArray> largestJpeg(const std::vector<QByteArray>& images) {
    std::optional<QByteArray> best;
    for (const QByteArray& b : images) {
        // Size here means bytes, not pixels, and on a tie the earlier image stays. The result is
        // empty when no image qualifies.
        if (isLossyJpeg(b) && (!best || b.size() > best->size())) best = b;
    }
    return best;
}

TEST_F(ExiftoolOracle, PreviewOfARawLikeFileWithSeveralImages) {
    TVL_SKIP_WITHOUT("exiftool");
    TVL_SKIP_WITHOUT("ffmpeg");
    QByteArray jpegs[3];
    // The sizes rise so that the last JPEG is also the largest in bytes, which the final checks
    // depend on.
    const char* sizes[] = {"64x48", "320x240", "640x480"};
    for (int i = 0; i < 3; ++i) {
        const QString out = path(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                       QStringLiteral("testsrc=size=%1").arg(sizes[i]), "-frames:v", "1", out}));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        jpegs[i] = f.readAll();
    }
    // DNG-like: IFD0 with a small JPEG and orientation 6, a sub-IFD with the
    // large JPEG strip, another with a lossless "raw" strip larger than all,
    // IFD1 with the middle one.
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBuilder t(big);
        // At 200,000 bytes this strip would win on size alone, so picking the right preview
        // requires turning it down for being lossless.
        const QByteArray lossless = test::fakeJpeg(200000, true);
        // Image data goes in before any directory, because the directory entries need its offsets.
        const auto smallAt = t.blob(jpegs[0]), midAt = t.blob(jpegs[1]), bigAt = t.blob(jpegs[2]);
        const auto rawAt = t.blob(lossless);
        // Adds a directory describing one JPEG-compressed strip of n bytes at offset at; kind goes
        // into tag 254, where 0 is a full-size image and 1 a reduced one.
        auto strip = [&](std::uint32_t kind, std::uint32_t at, std::uint32_t n) {
            return t.ifd({TiffBuilder::longValue(254, kind), TiffBuilder::shortValue(259, 7),
                          TiffBuilder::longValue(273, at), TiffBuilder::longValue(279, n)});
        };
        const auto sub1 = strip(1, bigAt, std::uint32_t(jpegs[2].size()));
        const auto sub2 = strip(0, rawAt, std::uint32_t(lossless.size()));
        // Two 4-byte offsets do not fit in the 4-byte value field of a directory entry, so they
        // are stored apart, in the file's byte order, and the entry for tag 330 points to them.
        const auto subs = t.blob(big ? test::be32(sub1) + test::be32(sub2) : test::le32(sub1) + test::le32(sub2));
        const auto ifd1 = t.ifd({TiffBuilder::shortValue(259, 6), TiffBuilder::longValue(513, midAt),
                                 TiffBuilder::longValue(514, std::uint32_t(jpegs[1].size()))});
        // IFD0 is built last because it refers to the sub-directories and, through its final
        // argument, to IFD1 as the next directory.
        t.setFirstIfd(t.ifd({TiffBuilder::longValue(254, 1),
                             TiffBuilder::shortValue(274, 6),
                             {330, 4, 2, subs},
                             TiffBuilder::longValue(513, smallAt),
                             TiffBuilder::longValue(514, std::uint32_t(jpegs[0].size())),
                             {0xC612, 1, 4, 0x00000401}},
                            ifd1));
        const QString file = test::writeTemp(_dir.path(), big ? "mm.dng" : "ii.dng", t.bytes());
        // Indexing the returned map gives an empty list when exiftool reported nothing, so the
        // size check below fails cleanly instead of a lookup throwing.
        const auto images = exiftoolImages({file})[file];
        EXPECT_EQ(images.size(), 3u) << "exiftool sees the three JPEGs";
        const auto ours = extractRawPreview(file);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->bytes, largestJpeg(images));
        // Checked against the known input as well, so that the test does not rest on exiftool's
        // choice of images alone.
        EXPECT_EQ(ours->bytes, jpegs[2]);
        // The orientation stands in IFD0 while the chosen JPEG hangs off a sub-IFD, so it has to
        // be carried over to the preview.
        EXPECT_EQ(ours->orientation, 6);
    }
}

// Dereferences the samples directory without a check, so call it only after
// TVL_SKIP_WITHOUT_SAMPLES. Sorting makes the order of the run repeatable, as the iterator
// promises none.
QStringList sampleFiles() {
    QStringList files;
    QDirIterator it(*test::samplesDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

TEST_F(ExiftoolOracle, DatesOfTheCameraSamples) {
    TVL_SKIP_WITHOUT_SAMPLES();
    TVL_SKIP_WITHOUT("exiftool");
    QStringList files;
    for (const QString& f : sampleFiles()) {
        const QString fmt = formatIdOf(f);
        // Files of other formats are left out, as neither an EXIF nor a movie date is looked for
        // in them.
        if (exifFormatIds().contains(fmt) || movieFormatIds().contains(fmt)) files << f;
    }
    const auto oracle = test::exiftoolDates(files);
    int agreed = 0, dated = 0;
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const auto it = oracle.find(file);
        // Stops before the iterator is dereferenced; after a failed exiftool run the map is empty
        // and the first file ends the test here.
        ASSERT_NE(it, oracle.end());
        const auto ours = readDateTaken(file, formatIdOf(file));
        const auto expected = oracleFor(file, it->second);
        const auto known = knownDateDifferences().find(QFileInfo(file).fileName());
        if (known != knownDateDifferences().end()) {
            // An agreement is a failure here, which keeps the list of known differences from going
            // stale. These files then skip the counters below, though the printed file total
            // includes them.
            EXPECT_NE(ours, expected) << "no longer differs: " << known->second;
            continue;
        }
        EXPECT_EQ(ours, expected) << it->second.rawTexts.join("; ").toStdString();
        // Two missing dates count as agreement, so the agreed count can be higher than the dated
        // one.
        agreed += ours == expected;
        dated += ours.has_value();
    }
    std::printf("samples: %d files, %d agree with exiftool, %d dated\n", int(files.size()), agreed, dated);
}

// RAW samples whose preview we pick differently from the largest JPEG that
// exiftool extracts, and why.
const std::map<QString, const char*>& knownPreviewDifferences() {
    // Looked up by bare file name, like the date differences, and each entry must likewise still
    // differ.
    static const std::map<QString, const char*> m{
        {"kim__photo_58_header.raf",
         "the RAF header points at offset 50,331,904 of a 78 KB file: no preview; exiftool shows the EXIF thumbnail"},
        {"mei__Issue_247-1.nef", "a JPEG named .nef: no RAW container at all"},
        {"file-type__fixture-Leica-M10.dng",
         "truncated DNG: a small valid JPEG strip in a sub-IFD, which exiftool lists as strip data, not as a preview"},
    };
    return m;
}

TEST_F(ExiftoolOracle, PreviewsOfTheCameraSamples) {
    TVL_SKIP_WITHOUT_SAMPLES();
    TVL_SKIP_WITHOUT("exiftool");
    QStringList raws;
    for (const QString& file : sampleFiles()) {
        const auto d = detect(file);
        // The decoder that detection assigns decides what counts as RAW here, so a file whose
        // content does not match its name can still be in the list.
        if (d && d->decoder == Decoder::rawPreview) raws << file;
    }
    // Not const, because indexing below adds an empty list for a file exiftool did not report;
    // that file then simply has no preview on exiftool's side.
    auto images = exiftoolImages(raws);
    int same = 0, found = 0, files = 0;
    for (const QString& file : raws) {
        SCOPED_TRACE(file.toStdString());
        ++files;
        const auto ours = extractRawPreview(file);
        const auto theirs = largestJpeg(images[file]);
        const auto known = knownPreviewDifferences().find(QFileInfo(file).fileName());
        // Drops the orientation so that both sides have the same type; two empty values then
        // compare equal.
        const std::optional<QByteArray> ourBytes = ours ? std::optional(ours->bytes) : std::nullopt;
        if (known != knownPreviewDifferences().end()) {
            EXPECT_NE(ourBytes, theirs) << "no longer differs: " << known->second;
            // A known difference may mean no preview at all, but if we return one, Qt must be able
            // to decode it.
            if (ourBytes) {
                EXPECT_FALSE(QImage::fromData(*ourBytes).isNull()) << "ours must at least be a picture";
            }
            continue;
        }
        EXPECT_EQ(ourBytes.has_value(), theirs.has_value());
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes, with -1 for no
        // preview, and not the whole image data.
        EXPECT_TRUE(ourBytes == theirs) << "ours " << (ourBytes ? ourBytes->size() : -1) << " bytes, exiftool's "
                                        << (theirs ? theirs->size() : -1);
        // Agreement on having no preview counts as the same, while found counts only real
        // previews.
        same += ourBytes == theirs;
        found += ourBytes.has_value();
    }
    std::printf("raw samples: %d files, %d previews, %d the same as exiftool's largest JPEG\n", files, found, same);
}

}  // namespace
}  // namespace tovalin
