/*
 * Checks how the creation time is read from an MP4's mvhd box as milliseconds since 1970, or
 * nothing when there is no usable time. The first test varies the stored value and header version,
 * the second breaks the box structure around a good moov, and the third measures how much is read
 * and goes through real paths. Most inputs come from mp4WithCreationTime and are read from memory.
 */
#include "src/meta/counting_read.h"
#include "src/meta/date_taken.h"
#include "src/meta/memory_read.h"

#include "meta_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using test::be32;
using test::be64;
using test::box;

std::optional<qint64> creationOf(const QByteArray& bytes) {
    MemoryRead reader(bytes);
    return mp4CreationTimeFrom(reader);
}

// Stored times count seconds from 1904, 2082844800 seconds before 1970. So 3600000000 gives
// 1517155200 seconds, or 1517155200000 ms, while 2082844800 gives 0, which is a real answer and
// differs from nothing.
TEST(Mp4CreationTime, ReadsBothHeaderVersions) {
    const struct {
        const char* trap;
        QByteArray file;
        std::optional<qint64> ms;
    } cases[] = {
        {"version 0", test::mp4WithCreationTime(3600000000u, 0), 1517155200000},
        {"version 1", test::mp4WithCreationTime(3600000000u, 1), 1517155200000},
        {"version 1 beyond 2106", test::mp4WithCreationTime(6000000000ull, 1), 3917155200000},
        {"moov with a 64-bit size", test::mp4WithCreationTime(3600000000u, 0, true), 1517155200000},
        {"zero means unknown", test::mp4WithCreationTime(0, 0), std::nullopt},
        {"before 1970", test::mp4WithCreationTime(2082844799u, 0), std::nullopt},
        {"exactly 1970", test::mp4WithCreationTime(2082844800u, 0), 0},
        {"2^63 and above count as negative", test::mp4WithCreationTime(0x8000000000000000ull, 1), std::nullopt},
        {"too large for milliseconds", test::mp4WithCreationTime(0x7FFFFFFFFFFFFFFFull, 1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(creationOf(c.file), c.ms);
    }
}

TEST(Mp4CreationTime, WalksBoxHeadersAndStopsOnBadSizes) {
    // This box is 16 bytes long, so the box under test starts at offset 16.
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\0\0", 8));
    const QByteArray moov = test::mp4WithCreationTime(3600000000u, 0).mid(24 + 40);  // moov + mdat
    const QByteArray sizeZeroFree = be32(0) + QByteArray("free") + QByteArray(16, '\0');
    const QByteArray tinyBox = be32(4) + QByteArray("free");
    // Added to its own offset of 16, this size wraps a 64-bit sum to 0, which would send the walk
    // back to the start of the file again and again.
    const QByteArray hugeMdat64 = be32(1) + QByteArray("mdat") + be64(0xFFFFFFFFFFFFFFF0ull);
    const QByteArray mdat64Short = be32(1) + QByteArray("mdat") + be64(8);  // smaller than its 16-byte header
    const struct {
        const char* trap;
        QByteArray file;
        std::optional<qint64> ms;
    } cases[] = {
        {"plain", ftyp + moov, 1517155200000},
        {"a size-0 box before moov ends the walk", ftyp + sizeZeroFree + moov, std::nullopt},
        {"a size below its header", ftyp + tinyBox + moov, std::nullopt},
        {"a 64-bit size that overflows when added", ftyp + hugeMdat64 + moov, std::nullopt},
        {"a 64-bit size below 16", ftyp + mdat64Short + moov, std::nullopt},
        {"no moov", ftyp + box("mdat", QByteArray(100, '\0')), std::nullopt},
        {"moov without mvhd", ftyp + box("moov", box("trak", QByteArray(20, '\0'))), std::nullopt},
        {"mvhd cut short", ftyp + box("moov", box("mvhd", QByteArray("\0\0\0\0\xd6", 5))), std::nullopt},
        {"a truncated moov still gives its header", ftyp + be32(0x7FFFFFF0) + QByteArray("moov") + moov.mid(8, 40),
         1517155200000},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(creationOf(c.file), c.ms);
    }
}

TEST(Mp4CreationTime, SkipsLargeBoxesByTheirHeaders) {
    QByteArray file = box("ftyp", QByteArray(8, 'i')) + box("mdat", QByteArray(3 << 20, '\x7f'));
    file += test::mp4WithCreationTime(3600000000u, 0).mid(24 + 40);
    MemoryRead inner(file);
    CountingRead counting(inner);
    EXPECT_EQ(mp4CreationTimeFrom(counting), 1517155200000);
    // The mdat holds 3 MB, so the limit of 100 bytes holds only if the walk reads box headers and
    // jumps over the contents.
    EXPECT_LE(counting.bytesRead(), 100);

    QTemporaryDir dir;
    EXPECT_EQ(mp4CreationTime(test::writeTemp(dir.path(), "a.mp4", file)), 1517155200000);
    // The file type comes from the second argument here, not from the name, and "m4v" must lead to
    // the same time.
    EXPECT_EQ(readDateTaken(dir.filePath("a.mp4"), "m4v"), 1517155200000);
    EXPECT_EQ(mp4CreationTime(dir.filePath("missing.mp4")), std::nullopt);
}

}  // namespace
}  // namespace tovalin
