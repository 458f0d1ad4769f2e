/*
 * Checks how the date a picture was taken is found in raw file bytes: which tags count and in what
 * order, which containers are understood, and how much of the file is read. The tests build small
 * files in memory and hand them to readDateTakenFrom, mainly through dateOf; two tests also write
 * them to a temporary folder for the functions that take a path. The sample texts lie one second
 * apart, so the returned number shows which tag won. The DateTaken fixture holds the zone at UTC
 * throughout, because the texts are read as local time.
 */
#include "src/meta/counting_read.h"
#include "src/meta/date_taken.h"
#include "src/meta/memory_read.h"

#include "local_zone.h"
#include "meta_fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

using test::TiffBuilder;

constexpr qint64 kMs2000 = 946684800000;
constexpr qint64 kSecond = 1000;
const QByteArray kOriginal = "2000:01:01 00:00:01";
const QByteArray kDigitized = "2000:01:01 00:00:02";
const QByteArray kDateTime = "2000:01:01 00:00:03";

// Takes the in-memory route, where the reader looks at no more than the first 512 KiB. A test that
// needs a date from further in has to go through readDateTaken with a path.
std::optional<qint64> dateOf(const QByteArray& bytes, const QString& fmt = "jpeg") {
    MemoryRead reader(bytes);
    return readDateTakenFrom(reader, fmt);
}

class DateTaken : public ::testing::Test {
protected:
    // The date texts carry no zone, so without this member the expected numbers would hold only on
    // a machine set to UTC.
    test::LocalZone _utc{"UTC"};
};

TEST_F(DateTaken, FindsTheTagsInEveryContainer) {
    const QByteArray le = test::exifTiff(kOriginal, kDigitized, kDateTime);
    const QByteArray be = test::exifTiff(kOriginal, kDigitized, kDateTime, true);
    // The length is given because the payload contains NUL bytes; built from the plain literal,
    // the array would end after "JFIF".
    const QByteArray app0 = test::jpegSegment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    // XMP uses the same APP1 marker as Exif, so the reader has to check the signature inside the
    // segment and go on to the next one instead of giving up at the first APP1.
    const QByteArray xmp = test::jpegSegment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 34));
    // This file and the RW2 one carry only DateTime, which is why their cases expect the third
    // second and not the first. Their magic numbers differ from the usual TIFF 42, so a strict
    // header check would refuse both.
    TiffBuilder orf(false, 0x4F52);  // "IIRO"
    orf.ifd({orf.ascii(0x0132, kDateTime)});
    TiffBuilder rw2(false, 0x55);
    rw2.ifd({rw2.ascii(0x0132, kDateTime)});
    // The format is only a hint among the known ones: the last two cases carry a label that does
    // not match their bytes, and the container must still be recognised from the content.
    const struct {
        const char* trap;
        QByteArray bytes;
        QString fmt;
        qint64 expected;
    } cases[] = {
        {"bare little-endian TIFF", le, "tiff", kMs2000 + kSecond},
        {"bare big-endian TIFF", be, "dng", kMs2000 + kSecond},
        {"JPEG, Exif first", test::jpegWithExif(le), "jpeg", kMs2000 + kSecond},
        {"JPEG, big-endian Exif after JFIF and an XMP APP1", test::jpegWithExif(be, app0 + xmp), "jpeg",
         kMs2000 + kSecond},
        {"PNG eXIf before IDAT", test::pngWithExif(be, false), "png", kMs2000 + kSecond},
        {"PNG eXIf after IDAT", test::pngWithExif(le, true), "png", kMs2000 + kSecond},
        {"WebP EXIF without a prefix", test::webpWithExif(le), "webp", kMs2000 + kSecond},
        {"WebP EXIF with Exif\\0\\0", test::webpWithExif(QByteArray("Exif\0\0", 6) + be), "webp", kMs2000 + kSecond},
        {"ORF magic RO", orf.bytes(), "raw", kMs2000 + 3 * kSecond},
        {"RW2 magic 0x55", rw2.bytes(), "raw", kMs2000 + 3 * kSecond},
        {"RAF through its JPEG", test::rafWith(test::jpegWithExif(le)), "raw", kMs2000 + kSecond},
        {"HEIC Exif item", test::heifWithExif(be), "heic", kMs2000 + kSecond},
        {"a .heic that is really a JPEG", test::jpegWithExif(le), "heic", kMs2000 + kSecond},
        {"an AVIF labelled png", test::heifWithExif(le), "png", kMs2000 + kSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(dateOf(c.bytes, c.fmt), c.expected);
    }
}

// A tag that is present but unusable must not end the search. With zeros in both Exif dates the
// result is DateTime, three seconds past 2000, and only when all three fail is there no date. An
// impossible day is still usable: February 30, 2021 comes out as March 2, 10:00 UTC, and does not
// fall through to the next tag.
TEST_F(DateTaken, PrefersOriginalThenDigitizedThenDateTimeAndSkipsUnusableTags) {
    const struct {
        const char* trap;
        QByteArray original, digitized, dateTime;
        std::optional<qint64> expected;
    } cases[] = {
        {"all three", kOriginal, kDigitized, kDateTime, kMs2000 + kSecond},
        {"no original", {}, kDigitized, kDateTime, kMs2000 + 2 * kSecond},
        {"only DateTime", {}, {}, kDateTime, kMs2000 + 3 * kSecond},
        {"blanks and colons only", "    :  :     :  :  ", {}, "2015:06:01 08:00:00", 1433145600000},
        {"zeros", "0000:00:00 00:00:00", "0000:00:00 00:00:00", kDateTime, kMs2000 + 3 * kSecond},
        {"out of range still carries", "2021:02:30 10:00:00", {}, {}, 1614679200000},
        {"nothing usable", "    ", "0000:00:00 00:00:00", "garbage", std::nullopt},
        {"no tags at all", {}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(dateOf(test::jpegWithExif(test::exifTiff(c.original, c.digitized, c.dateTime))), c.expected);
    }
}

TEST_F(DateTaken, IgnoresDatesInTheWrongIfd) {
    TiffBuilder t;
    // DateTimeOriginal in IFD0 and DateTime in the Exif IFD are not where
    // cameras write them; the reader does not go looking for them there.
    const auto exif = t.ifd({t.ascii(0x0132, kDateTime)});
    // The Exif IFD is written first because IFD0 needs its offset for the pointer tag 0x8769. The
    // header must then be aimed at IFD0 explicitly, as it is the second directory in the bytes.
    t.setFirstIfd(t.ifd({t.ascii(0x9003, kOriginal), TiffBuilder::longValue(0x8769, exif)}));
    EXPECT_EQ(dateOf(t.bytes(), "tiff"), std::nullopt);
}

TEST_F(DateTaken, PicksOnlyTheFormatsItKnowsAndReadsNothingForTheOthers) {
    // A good JPEG with a date serves for every format, so a missing result can only come from the
    // format id. Ids are compared with their case, hence the refusal of "JPEG".
    const QByteArray jpeg = test::jpegWithExif(test::exifTiff(kOriginal, {}, {}));
    for (const char* fmt : {"gif", "bmp", "webm", "mkv", "", "JPEG"}) {
        SCOPED_TRACE(fmt);
        MemoryRead inner(jpeg);
        CountingRead counting(inner);
        EXPECT_EQ(readDateTakenFrom(counting, fmt), std::nullopt);
        // The id must be checked before the first access: an unknown format costs no input at all.
        EXPECT_EQ(counting.reads(), 0);
    }
    QTemporaryDir dir;
    const QString path = test::writeTemp(dir.path(), "a.gif", jpeg);
    EXPECT_EQ(readDateTaken(path, "gif"), std::nullopt);
    // Same file, still named a.gif: the format argument decides, not the file's extension.
    EXPECT_EQ(readDateTaken(path, "jpeg"), kMs2000 + kSecond);
    EXPECT_EQ(exifDateTaken(path), kMs2000 + kSecond);
    // A path that cannot be read as a file gives no date, just like a picture without tags;
    // callers cannot tell the two apart.
    EXPECT_EQ(readDateTaken(dir.filePath("missing.jpg"), "jpeg"), std::nullopt);
    EXPECT_EQ(readDateTaken(dir.path(), "jpeg"), std::nullopt) << "a folder";
    // Pins the number of formats, so adding or dropping one means changing this line too.
    EXPECT_EQ(exifFormatIds().size(), 9);
    EXPECT_TRUE(movieFormatIds().contains("mov"));
}

TEST_F(DateTaken, ReadsOnlyThePagesThatHoldTheTags) {
    // A 2 MB JPEG whose Exif sits at the start: one or two 4 KiB pages, never
    // the 512 KiB a descriptor may show.
    QByteArray jpeg = test::jpegWithExif(test::exifTiff(kOriginal, {}, kDateTime));
    // The filler goes in before the last two bytes, so the end marker stays last. Its value is not
    // 0xFF, so it cannot be mistaken for the start of a JPEG marker.
    jpeg.insert(jpeg.size() - 2, QByteArray(2 * 1024 * 1024, '\x33'));
    MemoryRead inner(jpeg);
    CountingRead counting(inner);
    EXPECT_EQ(readDateTakenFrom(counting, "jpeg"), kMs2000 + kSecond);
    EXPECT_LE(counting.bytesRead(), 8192);
}

TEST_F(DateTaken, ADescriptorShowsOnlyItsFirst512KiBButAPathShowsAll) {
    // An ICC profile split over many APP2 segments pushes the Exif past 512 KiB.
    QByteArray before;
    // Nine segments are needed: 9 × 65,000 is 585,000 bytes, past the limit of 524,288, while
    // eight give only 520,000. Each payload stays below 65,535, the most a segment's 16-bit length
    // can express.
    for (int i = 0; i < 9; ++i) before += test::jpegSegment(0xE2, QByteArray(65000, '\x21'));
    const QByteArray jpeg = test::jpegWithExif(test::exifTiff(kOriginal, {}, {}), before);
    EXPECT_EQ(dateOf(jpeg), std::nullopt);
    QTemporaryDir dir;
    EXPECT_EQ(readDateTaken(test::writeTemp(dir.path(), "late.jpg", jpeg), "jpeg"), kMs2000 + kSecond);
}

TEST_F(DateTaken, SurvivesMalformedTiffStructures) {
    const struct {
        const char* trap;
        std::function<QByteArray()> make;
    } cases[] = {
        {"IFD0 loops onto itself through the Exif pointer",
         [] {
             TiffBuilder t;
             // IFD0 starts right after the 8-byte TIFF header, so a pointer value of 8 leads back
             // to the same directory. Following it without a guard would never end.
             t.ifd({TiffBuilder::longValue(0x8769, 8)}, 8);
             return t.bytes();
         }},
        {"offsets near 2^32",
         [] {
             TiffBuilder t;
             // These values catch sums done in 32 bits: 0xFFFFFFF0 + 20 wraps round to 4, which
             // would pass a check against the file size.
             t.ifd({{0x0132, 2, 20, 0xFFFFFFF0u}, TiffBuilder::longValue(0x8769, 0xFFFFFFFEu)});
             return t.bytes();
         }},
        {"count near 2^32 for a text",
         [] {
             TiffBuilder t;
             // Here it is the count that wraps: 8 + 0xFFFFFFFF becomes 7 in 32 bits.
             t.ifd({{0x0132, 2, 0xFFFFFFFFu, 8}});
             return t.bytes();
         }},
        {"first IFD beyond the end",
         [] {
             TiffBuilder t;
             t.setFirstIfd(0x7FFFFFFF);
             return t.bytes();
         }},
        {"date text typed as a LONG",
         [] {
             TiffBuilder t;
             // Type 4 is LONG where ASCII is 2. The offset leads to a good date text, so a reader
             // that ignored the type would return a date.
             t.ifd({{0x0132, 4, 20, t.blob(kDateTime)}});
             return t.bytes();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        const QByteArray tiff = c.make();
        EXPECT_EQ(dateOf(tiff, "tiff"), std::nullopt);
        // The same bytes again inside an APP1 segment, where the segment and not the file sets the
        // bounds.
        EXPECT_EQ(dateOf(test::jpegWithExif(tiff)), std::nullopt);
    }
}

TEST_F(DateTaken, KeepsWhatItReadBeforeAnIfdRunsOut) {
    // 65,535 entries declared, one present: the entries that are there count.
    TiffBuilder t;
    const auto at = t.ifd({t.ascii(0x0132, kDateTime)});
    QByteArray b = t.bytes();
    // The entry count is the first two bytes of the directory. Both become 0xFF, so the byte order
    // does not matter.
    b[at] = '\xFF';
    b[at + 1] = '\xFF';
    EXPECT_EQ(dateOf(b, "tiff"), kMs2000 + 3 * kSecond);
    EXPECT_EQ(dateOf(test::jpegWithExif(b)), kMs2000 + 3 * kSecond);
}

TEST_F(DateTaken, ATiffThatRunsPastItsJpegSegmentIsCutAtTheSegment) {
    // The DateTime text lies after the APP1 segment: in the file, but not in
    // the Exif data, so it must not be read.
    TiffBuilder t;
    t.ifd({{0x0132, 2, 20, 200}});
    QByteArray jpeg = test::jpegWithExif(t.bytes());
    // Start marker (2), APP1 marker and length (4) and the "Exif" signature with its two NULs (6)
    // precede the TIFF, so its offset 200 is byte 212 of the file.
    const int tiffStart = 2 + 4 + 6;
    jpeg.replace(tiffStart + 200, 20, kDateTime + QByteArray(1, '\0'));
    EXPECT_EQ(dateOf(jpeg), std::nullopt);
}

TEST_F(DateTaken, TruncationAtEveryLengthNeverReadsOutside) {
    const QByteArray files[] = {
        test::jpegWithExif(test::exifTiff(kOriginal, kDigitized, kDateTime)),
        test::pngWithExif(test::exifTiff(kOriginal, {}, {}, true), false),
        test::webpWithExif(test::exifTiff(kOriginal, {}, {})),
        test::heifWithExif(test::exifTiff(kOriginal, {}, {})),
        test::mp4WithCreationTime(3600000000u, 1),
        test::rafWith(test::jpegWithExif(test::exifTiff(kOriginal, {}, {}))),
    };
    // Runs parallel to files: the same index gives a file and its format. A new file needs an
    // entry in both and a higher bound in the loop below.
    const char* fmts[] = {"jpeg", "png", "webp", "heic", "mov", "raw"};
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(fmts[f]);
        const QByteArray& whole = files[f];
        const auto full = dateOf(whole, fmts[f]);
        // Without a date from the whole file the shorter ones would prove nothing, so the test
        // stops here.
        ASSERT_TRUE(full.has_value());
        for (int n = 0; n < whole.size(); ++n) {
            // A tight buffer: ASan catches any read past it.
            std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[n > 0 ? n : 1]);
            std::memcpy(exact.get(), whole.constData(), std::size_t(n));
            MemoryRead reader(exact.get(), std::size_t(n));
            // Cutting the Exif IFD away may leave IFD0's DateTime: any of
            // the three dates, or none.
            const auto date = readDateTakenFrom(reader, fmts[f]);
            if (date) {
                // The equality is there for the movie, whose date comes from its creation time and
                // not from the three texts.
                EXPECT_TRUE(*date == full || (*date >= kMs2000 + kSecond && *date <= kMs2000 + 3 * kSecond))
                    << "length " << n;
            }
        }
    }
}

}  // namespace
}  // namespace tovalin
