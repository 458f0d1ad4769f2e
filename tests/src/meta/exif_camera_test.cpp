// The camera fields of the EXIF reader (the information overlay's read):
// real camera files against what exiftool says of them, and built TIFFs for
// the traps.
#include "meta_fixture.h"
#include "src/meta/exif_tags.h"
#include "src/meta/paged_src.h"
#include "src/meta/random_read.h"
#include "src/meta/memory_read.h"
#include "support/test_support.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tovalin::detail {
namespace {

using namespace tovalin::test;

// Asks for the camera scope explicitly; with the default scope readExifTags leaves the camera
// fields empty.
ExifTags cameraOf(const QByteArray& bytes) {
    MemoryRead file(bytes);
    Src src(file);
    return readExifTags(src, ExifScope::camera);
}

// IFD0 with Make and Model and an Exif IFD with the exposure fields; each
// rational is numerator/denominator.
QByteArray cameraTiff(bool bigEndian, std::uint32_t expDen, bool exifPointerBroken = false) {
    TiffBuilder t(bigEndian);
    // A rational takes 8 bytes and an entry's value field holds 4, so the pair is stored apart and
    // the entry carries its offset. The bytes are put in order by hand here because the blob is
    // handed over as raw bytes.
    auto rational = [&t, bigEndian](std::uint32_t n, std::uint32_t d) {
        return t.blob(bigEndian ? be32(n) + be32(d) : le32(n) + le32(d));
    };
    const std::uint32_t exposure = rational(1, expDen);
    const std::uint32_t fnumber = rational(28, 10);
    const std::uint32_t focal = rational(350, 10);
    // An entry is tag, type, count, then value or offset; type 5 is RATIONAL. ISO is the exception
    // among the numbers: a SHORT fits into the entry itself.
    std::vector<TiffBuilder::Entry> exif{{0x829A, 5, 1, exposure},
                                         {0x829D, 5, 1, fnumber},
                                         TiffBuilder::shortValue(0x8827, 400),
                                         t.ascii(0x9003, "2021:06:01 10:20:30"),
                                         {0x920A, 5, 1, focal},
                                         t.ascii(0xA434, "EF 35mm f/2")};
    // The pointer starts as 0 because the Exif IFD is written after IFD0 and its offset is not
    // known yet.
    std::vector<TiffBuilder::Entry> ifd0{t.ascii(0x010F, "Canon"), t.ascii(0x0110, "Canon EOS 5D"),
                                         TiffBuilder::longValue(0x8769, 0)};
    const auto first = t.ifd(ifd0);
    const auto exifAt = t.ifd(exif);
    // Fills in the pointer: 2 bytes of entry count, two entries of 12 bytes (Make and Model), then
    // 8 bytes of tag, type and count, so the field lies 34 bytes after the start of IFD0. Adding
    // or moving an entry ahead of the pointer in ifd0 changes this sum. The broken variant writes
    // an offset far past the end.
    t.put32(first + 2 + 12 * 2 + 8, exifPointerBroken ? 0x7FFFFFF0u : exifAt);
    return t.bytes();
}

TEST(ExifCamera, ReadsEveryFieldInBothByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big endian" : "little endian");
        const ExifTags tags = cameraOf(jpegWithExif(cameraTiff(big, 250)));
        EXPECT_EQ(tags.make, "Canon");
        EXPECT_EQ(tags.model, "Canon EOS 5D");
        EXPECT_EQ(tags.lensModel, "EF 35mm f/2");
        EXPECT_EQ(tags.exposureTime, (ExifRational{1, 250}));
        // The pair must come back as stored: 28/10, not reduced to 14/5.
        EXPECT_EQ(tags.fNumber, (ExifRational{28, 10}));
        // A SHORT sits in the first two bytes of the four-byte field. Read as a 32-bit number in
        // big endian, 400 would become 26,214,400.
        EXPECT_EQ(tags.iso, 400u);
        EXPECT_EQ(tags.focalLength, (ExifRational{350, 10}));
        EXPECT_EQ(tags.dateTimeOriginal, "2021:06:01 10:20:30");
    }
}

TEST(ExifCamera, TheDatePassLeavesTheCameraFieldsAlone) {
    MemoryRead file(jpegWithExif(cameraTiff(false, 250)));
    Src src(file);
    // No scope given, so this is the date pass. The same bytes yield every camera field in the
    // test above, so their absence here is due to the scope and not to the data.
    const ExifTags tags = readExifTags(src);
    EXPECT_EQ(tags.dateTimeOriginal, "2021:06:01 10:20:30");
    EXPECT_FALSE(tags.make || tags.model || tags.lensModel || tags.exposureTime || tags.fNumber || tags.iso ||
                 tags.focalLength);
}

TEST(ExifCamera, ADamagedBlockGivesTheFieldsThatCouldBeRead) {
    // The Exif pointer runs off the end: IFD0's fields stay.
    const ExifTags broken = cameraOf(jpegWithExif(cameraTiff(false, 250, true)));
    EXPECT_EQ(broken.make, "Canon");
    EXPECT_EQ(broken.model, "Canon EOS 5D");
    // These fields, the original date included, live in the Exif IFD and are lost with it.
    EXPECT_FALSE(broken.exposureTime || broken.iso || broken.dateTimeOriginal);
}

TEST(ExifCamera, WrongTypesAreNotTakenForValues) {
    TiffBuilder t;
    // ExposureTime as a SHORT, FNumber with a count of 0, ISO as ASCII, the
    // focal length's 8 bytes beyond the end of the structure.
    std::vector<TiffBuilder::Entry> exif{TiffBuilder::shortValue(0x829A, 5), {0x829D, 5, 0, 8}, t.ascii(0x8827, "x"),
                                         {0x920A, 5, 1, 0xFFFFFFF0u}};
    const auto first = t.ifd({TiffBuilder::longValue(0x8769, 0)});
    const auto exifAt = t.ifd(exif);
    // The pointer is the only entry of this IFD0, so there are no entries to skip, unlike in
    // cameraTiff.
    t.put32(first + 2 + 8, exifAt);
    const ExifTags tags = cameraOf(jpegWithExif(t.bytes()));
    EXPECT_FALSE(tags.exposureTime);
    EXPECT_FALSE(tags.fNumber);
    EXPECT_FALSE(tags.iso);
    EXPECT_FALSE(tags.focalLength);
}

// Real camera files, with the values exiftool reads from them.
TEST(ExifCamera, RealCameraFilesAgreeWithExiftool) {
    // The sample folder is dereferenced in the loop without a check, so the skip has to come
    // first.
    TVL_SKIP_WITHOUT_SAMPLES();
    const struct {
        const char* file;
        const char* make;
        const char* model;
        ExifRational exposure;
        double fNumber;
        std::uint32_t iso;
        double focal;
    } cases[] = {
        {"jpeg/exif-samples__Canon_40D.jpg", "Canon", "Canon EOS 40D", {1, 160}, 7.1, 100, 135.0},
        {"jpeg/exif-samples__Nikon_D70.jpg", "NIKON CORPORATION", "NIKON D70", {1, 200}, 9.0, 200, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto reader = RandomRead::open(QDir(*test::samplesDir()).filePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(reader);
        Src src(*reader);
        const ExifTags tags = readExifTags(src, ExifScope::camera);
        EXPECT_EQ(tags.make, c.make);
        EXPECT_EQ(tags.model, c.model);
        // An assertion rather than an expectation: the next line dereferences the optional and
        // divides by the denominator. The same holds for the two below.
        ASSERT_TRUE(tags.exposureTime && tags.exposureTime->denominator);
        // Compares quotients, so a camera that stores 10/1600 for 1/160 also matches.
        EXPECT_DOUBLE_EQ(double(tags.exposureTime->numerator) / tags.exposureTime->denominator,
                         double(c.exposure.numerator) / c.exposure.denominator);
        ASSERT_TRUE(tags.fNumber && tags.fNumber->denominator);
        // The expected value has one decimal, so half a step is allowed: 7.14 would match 7.1, 7.2
        // would not.
        EXPECT_NEAR(double(tags.fNumber->numerator) / tags.fNumber->denominator, c.fNumber, 0.05);
        EXPECT_EQ(tags.iso, c.iso);
        ASSERT_TRUE(tags.focalLength && tags.focalLength->denominator);
        EXPECT_NEAR(double(tags.focalLength->numerator) / tags.focalLength->denominator, c.focal, 0.05);
    }
}

}  // namespace
}  // namespace tovalin::detail
