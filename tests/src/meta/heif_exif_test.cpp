/*
 * Checks how the TIFF block of an Exif item is found in a HEIF file built in memory. The helpers
 * assemble ftyp, meta, iinf and iloc boxes byte by byte, and tiffOf runs the reader on the result.
 * Well-formed variants must give back exactly the TIFF bytes that went in, and damaged ones must
 * give nothing. The last test adds the date on top, limits how many bytes may be read, and repeats
 * the lookup through a real file.
 */
#include "src/meta/counting_read.h"
#include "src/meta/date_taken.h"
#include "src/meta/heif_exif.h"
#include "src/meta/memory_read.h"

#include "local_zone.h"
#include "meta_fixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using test::be16;
using test::be32;
using test::be64;
using test::box;
using test::fullBox;

// Its only date, one second past midnight, is what the last test expects back as 946684801000
// milliseconds.
const QByteArray kTiff = test::exifTiff("2000:01:01 00:00:01", {}, {});

std::optional<QByteArray> tiffOf(const QByteArray& file) {
    MemoryRead reader(file);
    return heifExifTiffFrom(reader);
}

// The length is given because the text holds zero bytes, which would end it early. With its 8-byte
// header the box takes 24 bytes.
const QByteArray kFtyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));

// Lists one item of type Exif with the given id; the single zero byte at the end is an empty item
// name.
QByteArray exifIinf(std::uint32_t id) {
    return fullBox("iinf", 0,
                   be16(1) + fullBox("infe", 2, be16(std::uint16_t(id)) + be16(0) + "Exif" + QByteArray(1, 0)));
}

// ftyp, then a meta box of `metaBody` (after version and flags).
QByteArray withMeta(const QByteArray& metaBody) { return kFtyp + fullBox("meta", 0, metaBody); }

TEST(HeifExif, FindsTheExifItemWhateverTheBoxVersions) {
    const struct {
        const char* trap;
        test::HeifOptions options;
    } cases[] = {
        {"iloc v1 with a base offset", {}},
        {"iloc v0", {.ilocVersion = 0}},
        {"iloc v2, infe v3", {.infeVersion = 3, .ilocVersion = 2}},
        {"iloc before iinf", {.ilocFirst = true}},
        {"no bytes before the TIFF header", {.prefix = QByteArray()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(tiffOf(test::heifWithExif(kTiff, c.options)), kTiff);
    }
}

TEST(HeifExif, EveryIlocBoxCountsAndTheLaterEntryWins) {
    // The mdat box follows ftyp directly, so its payload starts at 24 + 8 = 32.
    const auto itemAt = std::uint32_t(kFtyp.size() + 8);
    auto iloc = [](std::uint16_t id, std::uint32_t offset, std::uint32_t length) {
        // The byte 0x44 makes offsets and lengths four bytes wide, and the zero after it means
        // there is no base offset field.
        return fullBox(
            "iloc", 0,
            QByteArray("\x44\x00", 2) + be16(1) + be16(id) + be16(0) + be16(1) + be32(offset) + be32(length));
    };
    // An Exif item starts with a 32-bit count of the bytes between that field and the TIFF header.
    // It is zero here, so the item is 4 bytes longer than the TIFF data.
    const QByteArray mdat = box("mdat", be32(0) + kTiff);
    const auto length = std::uint32_t(4 + kTiff.size());
    auto file = [&](const QByteArray& boxes) { return kFtyp + mdat + fullBox("meta", 0, boxes); };
    EXPECT_EQ(tiffOf(file(exifIinf(7) + iloc(7, itemAt, length) + iloc(8, 0, 100))), kTiff)
        << "listed only by the first iloc";
    // The first entry for item 7 points at the start of the file, so keeping it would not give the
    // TIFF block.
    EXPECT_EQ(tiffOf(file(iloc(7, 0, 100) + exifIinf(7) + iloc(7, itemAt, length))), kTiff)
        << "a later entry replaces an earlier one";
}

TEST(HeifExif, AnInfeOfVersion1HasNoTypeAndSoNoExifItem) {
    EXPECT_EQ(tiffOf(test::heifWithExif(kTiff, {.infeVersion = 1})), std::nullopt);
}

TEST(HeifExif, RefusesItemsAndBoxesThatDoNotFit) {
    const QByteArray good = test::heifWithExif(kTiff);
    const auto itemAt = std::uint32_t(kFtyp.size() + 8);
    auto ilocV0 = [](std::uint32_t offset, std::uint32_t length) {
        return fullBox("iloc", 0,
                       QByteArray("\x44\x00", 2) + be16(1) + be16(7) + be16(0) + be16(1) + be32(offset) + be32(length));
    };
    // iloc v1, every field 8 bytes wide, values that overflow when added.
    const QByteArray iloc8 =
        fullBox("iloc", 1,
                QByteArray("\x88\x88", 2) + be16(1) + be16(7) + be16(0) + be16(0) + be64(0xFFFFFFFFFFFFFF00ull) +
                    be16(2) + be64(0) + be64(0x200) + be64(0xFFFFFFFFFFFFFFFFull) + be64(0) +
                    be64(0xFFFFFFFFFFFFFFFFull) + be64(0xFFFFFFFFFFFFFFFFull));
    // The size includes the 8-byte header, which leaves a payload one byte over 4 MiB. Only 64
    // bytes follow, so the refusal costs the test no memory.
    QByteArray metaOver4MiB = kFtyp + be32(4 * 1024 * 1024 + 9) + "meta";
    metaOver4MiB += QByteArray(64, '\0');
    // A size of 1 means that the real size follows the type as a 64-bit number.
    const QByteArray meta4GiB =
        kFtyp + be32(1) + "meta" + be64(4ull << 30) + QByteArray(4, '\0') + exifIinf(7) + ilocV0(0, 16);
    const QByteArray mdat = box("mdat", be32(0) + kTiff);
    // Each file should fail for the one reason named. For the TIFF start at the end, the 4-byte
    // count plus 12 skipped bytes use up all 16 bytes of the item. For the count near 2^32, adding
    // 4 to 0xFFFFFFFF in 32 bits would wrap to 3 and look valid.
    const struct {
        const char* trap;
        QByteArray file;
    } cases[] = {
        {"Exif item points past the end", withMeta(exifIinf(7) + ilocV0(itemAt, 0x7FFFFFFF))},
        {"Exif item shorter than 8 bytes", kFtyp + mdat + fullBox("meta", 0, exifIinf(7) + ilocV0(itemAt, 7))},
        {"TIFF start at the end of the item",
         kFtyp + box("mdat", be32(12) + QByteArray(12, 'x')) + fullBox("meta", 0, exifIinf(7) + ilocV0(itemAt, 16))},
        {"TIFF start count near 2^32",
         kFtyp + box("mdat", be32(0xFFFFFFFF) + kTiff) + fullBox("meta", 0, exifIinf(7) + ilocV0(itemAt, 40))},
        {"iloc fields of size 8 with huge values", withMeta(exifIinf(7) + iloc8)},
        {"meta box above 4 MiB", metaOver4MiB},
        {"meta box of 4 GiB (64-bit size)", meta4GiB},
        {"iloc does not list the Exif item", withMeta(exifIinf(9) + ilocV0(itemAt, 40))},
        {"no iloc", withMeta(exifIinf(7))},
        {"iloc cut short", withMeta(exifIinf(7) + fullBox("iloc", 1, QByteArray("\x44\x40", 2) + be16(3)))},
        {"an inner box of size 4", withMeta(be32(4) + "iinf" + exifIinf(7) + ilocV0(itemAt, 40))},
        {"an inner box beyond the meta box", withMeta(be32(0x1000) + "iinf" + QByteArray(20, '\0'))},
        {"an infe shorter than 20 bytes",
         withMeta(fullBox("iinf", 0, be16(1) + box("infe", QByteArray("\2\0\0\0\0\7", 6))) + ilocV0(itemAt, 40))},
        {"no meta box", kFtyp + mdat},
        {"good file cut inside meta", good.left(good.size() - 20)},
        {"not an ISO file at all", QByteArray("\xFF\xD8\xFF\xE1", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(tiffOf(c.file), std::nullopt);
    }
}

TEST(HeifExif, ExtentsOfZeroWidthDoNotTurnATinyBoxIntoALongLoop) {
    // Sizes all 0: every extent takes no bytes, so 65,535 of them per item
    // over thousands of items would be billions of steps.
    QByteArray items;
    // Each entry takes six bytes: id, data reference and extent count. Ids run from 0 to 7999, so
    // the Exif item 7 is among them.
    for (int i = 0; i < 8000; ++i) items += be16(std::uint16_t(i)) + be16(0) + be16(0xFFFF);
    const QByteArray iloc = fullBox("iloc", 0, QByteArray(2, '\0') + be16(8000) + items);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(tiffOf(withMeta(exifIinf(7) + iloc)), std::nullopt);
    // Not a timing target: a hang here would take hours, not seconds.
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST(HeifExif, ReadsOnlyBoxHeadersMetaAndTheItemAndGivesTheDate) {
    test::LocalZone utc("UTC");
    QByteArray file = test::heifWithExif(kTiff);
    // Two MiB of unrelated data at the end make the byte limit below meaningful, since reading the
    // whole file would far exceed 12 KiB.
    file += box("mdat", QByteArray(2 << 20, '\x7f'));
    MemoryRead inner(file);
    CountingRead counting(inner);
    // 2000-01-01 00:00:01 is 946684801 in Unix seconds; this holds only because the zone is set to
    // UTC above.
    EXPECT_EQ(readDateTakenFrom(counting, "heic"), 946684801000);
    EXPECT_LE(counting.bytesRead(), 12 * 1024);

    QTemporaryDir dir;
    const QString path = test::writeTemp(dir.path(), "a.HIF", file);
    EXPECT_EQ(heifExifTiff(path), kTiff);
    EXPECT_EQ(readDateTaken(path, "heif"), 946684801000);
    // A file that does not exist gives no value, just like one without EXIF.
    EXPECT_EQ(heifExifTiff(dir.filePath("none.heic")), std::nullopt);
}

}  // namespace
}  // namespace tovalin
