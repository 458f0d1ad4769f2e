// The movie facts for the information overlay: duration, frame size and
// codec of the first video track.
#include "meta_fixture.h"
#include "src/meta/mp4_track_info.h"
#include "src/meta/random_read.h"
#include "src/meta/memory_read.h"
#include "support/test_support.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using namespace tovalin::test;

// mvhd version 0: times, timescale, duration, then the rest zeroed.
QByteArray mvhd(std::uint32_t timescale, std::uint32_t duration) {
    // The duration counts timescale units: 1500 at 600 units per second is 2.5 seconds, or 2500
    // ms.
    return fullBox("mvhd", 0, be32(0) + be32(0) + be32(timescale) + be32(duration) + QByteArray(80, '\0'));
}

// The matrix's a, b, c, d in units of 1.0 (16.16 fixed point in the file).
struct Matrix {
    // The defaults form the identity matrix, which shows the frame unturned.
    int a = 1, b = 0, c = 0, d = 1;
};

// The 36 zero bytes stand for the version 0 fields between the flags and the matrix. They must
// keep that length, or the matrix and the size after it would be read from the wrong place.
QByteArray tkhd(int width, int height, Matrix m = {}) {
    // Negative values wrap to two's complement, so -1 is stored as 0xFFFF0000.
    const auto fixed = [](int v) { return be32(std::uint32_t(v * 0x10000)); };
    // The file stores the matrix row by row as a, b, 0, then c, d, 0, then the offsets and a last
    // value. That last one has 30 fraction bits instead of 16, so 0x40000000 is its 1.0.
    const QByteArray matrix =
        fixed(m.a) + fixed(m.b) + be32(0) + fixed(m.c) + fixed(m.d) + be32(0) + be32(0) + be32(0) + be32(0x40000000);
    return fullBox("tkhd", 0, QByteArray(36, '\0') + matrix + be32(std::uint32_t(width) << 16) +
                                   be32(std::uint32_t(height) << 16));
}

// Nests the boxes a reader must descend through: trak, mdia, minf, stbl, stsd and the sample
// entry, whose box type is the codec. The entry's body is all zero, so the frame size can come
// only from tkhd.
QByteArray track(const char* handler, const char* codec, int width, int height, Matrix m = {}) {
    const QByteArray hdlr = fullBox("hdlr", 0, be32(0) + QByteArray(handler, 4) + QByteArray(12, '\0'));
    const QByteArray stsd = fullBox("stsd", 0, be32(1) + box(codec, QByteArray(78, '\0')));
    const QByteArray minf = box("minf", box("stbl", stsd));
    return box("trak", tkhd(width, height, m) + box("mdia", hdlr + minf));
}

Mp4TrackInfo infoOf(const QByteArray& bytes) {
    MemoryRead reader(bytes);
    return readMp4TrackInfo(reader);
}

// Each case expects the facts that can still be found. All ones in the duration means unknown, yet
// size and codec are still given; a codec of control bytes gives empty text but keeps the size; a
// trak running past the file leaves the duration from mvhd, with no size.
TEST(Mp4TrackInfo, TheFirstVideoTrackGivesSizeAndCodec) {
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\0\0", 8));
    const struct {
        const char* trap;
        QByteArray file;
        std::optional<qint64> durationMs;
        int width, height;
        const char* codec;
    } cases[] = {
        {"sound first, video second",
         ftyp + box("moov", mvhd(600, 1500) + track("soun", "mp4a", 0, 0) + track("vide", "avc1", 1920, 1080)), 2500,
         1920, 1080, "H.264"},
        {"HEVC", ftyp + box("moov", mvhd(1000, 61) + track("vide", "hvc1", 216, 384)), 61, 216, 384, "HEVC"},
        {"an unknown duration", ftyp + box("moov", mvhd(1000, 0xFFFFFFFFu) + track("vide", "av01", 8, 8)),
         std::nullopt, 8, 8, "AV1"},
        {"a zero timescale", ftyp + box("moov", mvhd(0, 100)), std::nullopt, 0, 0, ""},
        {"a sample entry of control bytes",
         ftyp + box("moov", mvhd(1, 1) + track("vide", "\x01\x02\x03\x04", 2, 2)), 1000, 2, 2, ""},
        {"no moov", ftyp + box("mdat", QByteArray(40, '\0')), std::nullopt, 0, 0, ""},
        {"a trak whose size runs past the file",
         ftyp + box("moov", mvhd(1, 1) + be32(5000) + QByteArray("trak") + QByteArray(3, '\0')), 1000, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        const Mp4TrackInfo info = infoOf(c.file);
        EXPECT_EQ(info.durationMs, c.durationMs);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.codec, QString::fromLatin1(c.codec));
    }
}

// Real files, with what ffprobe says of them.
TEST(Mp4TrackInfo, TheTrackMatrixGivesTheTurnThatShowsItUpright) {
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\0\0", 8));
    // Only the four pure rotations count as turns, clockwise: a = 0, b = 1, c = -1, d = 0 is one
    // quarter turn. Both the mirror and the doubled scale must give 0.
    const struct {
        Matrix m;
        int turns;
    } cases[] = {
        {{1, 0, 0, 1}, 0},  {{0, 1, -1, 0}, 1}, {{-1, 0, 0, -1}, 2}, {{0, -1, 1, 0}, 3},
        {{-1, 0, 0, 1}, 0},  // a mirror is not a turn
        {{2, 0, 0, 2}, 0},   // nor a scale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m.a << ' ' << c.m.b << ' ' << c.m.c << ' ' << c.m.d);
        const Mp4TrackInfo info = infoOf(ftyp + box("moov", mvhd(1, 1) + track("vide", "avc1", 64, 32, c.m)));
        EXPECT_EQ(info.quarterTurns, c.turns);
        // The width stays as stored, even for a quarter turn; swapping the sides is left to the
        // caller.
        EXPECT_EQ(info.width, 64);
    }
}

TEST(Mp4TrackInfo, RealFilesAgreeWithFfprobe) {
    TVL_SKIP_WITHOUT_SAMPLES();
    const struct {
        const char* file;
        qint64 durationMs;
        int width, height;
        const char* codec;
        int turns;  // ffprobe's display matrix rotation -90 is a quarter turn clockwise
    } cases[] = {
        {"video/exiv2__sample_640x360.mov", 13347, 640, 360, "H.264", 0},
        {"video/exiv2__small_video.mp4", 672, 216, 384, "HEVC", 0},
        {"video/nom-exif__meta.mp4", 1063, 1920, 1080, "H.264", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto reader = RandomRead::open(QDir(*samplesDir()).filePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(reader);
        const Mp4TrackInfo info = readMp4TrackInfo(*reader);
        ASSERT_TRUE(info.durationMs);
        // The duration may differ by up to 100 ms, while size, codec and turns must match exactly.
        // The assertion above has to come first, because the optional is dereferenced here.
        EXPECT_NEAR(double(*info.durationMs), double(c.durationMs), 100.0);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.codec, QString::fromLatin1(c.codec));
        EXPECT_EQ(info.quarterTurns, c.turns);
    }
}

}  // namespace
}  // namespace tovalin
