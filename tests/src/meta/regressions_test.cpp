// Replays every input that once made a reader crash, hang or misbehave (the
// named files under tests/data/regressions), the fuzz seeds, and the shared
// samples, through every reader that could meet them. Under ASan this is
// where a read past a buffer shows; in every build the results must keep
// their contracts.

#include "src/meta/date_taken.h"
#include "src/meta/exif_tags.h"
#include "src/meta/heif_exif.h"
#include "src/meta/mp4_track_info.h"
#include "src/meta/paged_src.h"
#include "src/meta/memory_read.h"
#include "src/meta/raw_preview.h"

#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

QStringList filesUnder(const QString& dir, const QStringList& patterns = {}) {
    QStringList files;
    QDirIterator it(dir, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

// Every reader on the bytes, checking what each promises about its result.
void replay(const QByteArray& bytes) {
    MemoryRead reader(bytes);
    for (const QString& fmt : exifFormatIds() + movieFormatIds()) {
        const auto ms = readDateTakenFrom(reader, fmt);
        if (ms && movieFormatIds().contains(fmt)) {
            EXPECT_GE(*ms, 0) << "movie times before 1970 are refused";
        }
    }
    if (const auto range = heifExifTiffRange(reader)) {
        EXPECT_GE(range->offset, 0);
        EXPECT_LE(range->offset + range->length, bytes.size());
        EXPECT_EQ(heifExifTiffFrom(reader)->size(), range->length);
    }
    {
        detail::Src src(reader);
        const detail::ExifTags camera = detail::readExifTags(src, detail::ExifScope::camera);
        for (const auto* text : {&camera.make, &camera.model, &camera.lensModel, &camera.dateTimeOriginal})
            if (*text) {
                EXPECT_LE((*text)->size(), 64u) << "texts are cut at 64 bytes";
            }
    }
    const Mp4TrackInfo track = readMp4TrackInfo(reader);
    EXPECT_GE(track.width, 0);
    EXPECT_GE(track.height, 0);
    if (track.durationMs) {
        EXPECT_GE(*track.durationMs, 0);
    }
    if (const auto preview = extractRawPreviewFrom(reader)) {
        EXPECT_TRUE(preview->bytes.startsWith("\xFF\xD8"));
        EXPECT_TRUE(bytes.contains(preview->bytes)) << "a preview is a piece of the file";
    }
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(MetaRegressions, ReplaysRecordedFaultsAndFuzzSeeds) {
    const QString root = QStringLiteral(TVL_SOURCE_DIR);
    QStringList files = filesUnder(root + "/tests/data/regressions", {"exif-*", "heif-*", "mp4-*", "raw-*"});
    const int recorded = int(files.size());
    for (const char* target : {"exif_fuzz", "heif_exif_fuzz", "mp4_fuzz", "raw_preview_fuzz"})
        files += filesUnder(root + "/fuzz/corpus/" + target);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QElapsedTimer timer;
        timer.start();
        replay(contentOf(path));
        // Recorded hangs ran for minutes; a replay takes milliseconds.
        EXPECT_LT(timer.elapsed(), 10000);
    }
    std::printf("replayed %d recorded faults and %d seeds\n", recorded, int(files.size()) - recorded);
}

TEST(MetaRegressions, EveryReaderSurvivesEverySample) {
    TVL_SKIP_WITHOUT_SAMPLES();
    for (const QString& path : filesUnder(*test::samplesDir())) {
        SCOPED_TRACE(path.toStdString());
        replay(contentOf(path));
    }
}

}  // namespace
}  // namespace tovalin
