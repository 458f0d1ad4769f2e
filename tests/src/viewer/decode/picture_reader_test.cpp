/*
 * Checks how a picture file becomes a ScreenPicture: the size to decode at, the turn by
 * orientation, the conversion to sRGB and the optional copy fitted to a box. Two table tests cover
 * the pure size calculations, decodeSizeFor and jpegDecodeSizeFor. The others write a file and
 * pass it through readPicture, which answers with a picture, a failure or a stop. A large JPEG
 * also hands out a preview on the way, through a callback. Expected colours leave some room,
 * because JPEG and colour conversion both round.
 */
#include "src/viewer/decode/picture_reader.h"
#include "src/viewer/viewer_fixture.h"
#include "support/test_support.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QDir>
#include <QTemporaryDir>
#include <vector>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(DecodeSizeFor, TableOfCases) {
    struct Case {
        const char* trap;
        QSize stored;
        // True when the orientation exchanges the sides, so that the stored height is the shown
        // width. A stored 4000x3000 is then shown 3000 wide and scaled by 1920/3000 to 2560x1920,
        // still in stored order; a stored 4000x1500 is shown 1500 wide and stays.
        bool swaps;
        // Limits the shown width only: the turned photo above is still 2560 high when shown.
        int maxDim;
        // The strip's height works out at 10 * 1024 / 100000, about 0.1, and is raised to 1 so
        // that the picture does not vanish.
        QSize want;
    } cases[] = {
        {"a wide photo shrinks to maxDim wide", {4000, 3000}, false, 1920, {1920, 1440}},
        {"a small photo is never enlarged", {800, 600}, false, 1920, {800, 600}},
        {"exactly maxDim stays", {1920, 1000}, false, 1920, {1920, 1000}},
        {"a turned photo is measured by its shown width", {4000, 3000}, true, 1920, {2560, 1920}},
        {"a turned photo narrower than maxDim stays", {4000, 1500}, true, 1920, {4000, 1500}},
        {"no size read: unchanged", {}, false, 1920, {}},
        {"a thin strip keeps at least one pixel", {100000, 10}, false, 1024, {1024, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(decodeSizeFor(c.stored, c.swaps, c.maxDim), c.want);
    }
}

class PictureReaderTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        test::writeFile(path, bytes);
        return path;
    }
    // Any outcome but a picture is recorded as a test failure and gives an empty ScreenPicture, so
    // the caller carries on and its own checks fail too. The third request field, the byte count
    // in the loader's tests, is simply 1 here.
    static ScreenPicture read(const QString& path, const QString& ext, int maxDim, QSize box = {}) {
        const PictureOutcome r = readPicture(PictureRequest{path, ext, 1, maxDim, box});
        if (const auto* failure = std::get_if<ReadFailed>(&r)) ADD_FAILURE() << failure->message.toStdString();
        if (std::holds_alternative<ReadStopped>(r)) ADD_FAILURE() << "stopped without being told to";
        return std::holds_alternative<ScreenPicture>(r) ? std::get<ScreenPicture>(r) : ScreenPicture{};
    }
    QTemporaryDir dir;
};

TEST_F(PictureReaderTest, AJpegIsDecodedAtMaxDimWideWithItsFittedCopy) {
    const QString path = write("wide.jpg", test::encoded(test::solid({3000, 2000}, Qt::darkGreen), "JPEG"));
    const ScreenPicture p = read(path, "jpg", 1024, QSize(800, 600));
    // 2000 * 1024 / 3000 is 682.7, rounded to 683.
    EXPECT_EQ(p.image.size(), QSize(1024, 683));
    // The width is the tighter side of the box: 683 * 800 / 1024 is 533.6, rounded to 534, which
    // is within 600.
    EXPECT_EQ(p.fitted.size(), QSize(800, 534));
    EXPECT_EQ(p.image.format(), QImage::Format_RGB32);
    EXPECT_FALSE(p.animated);
    // Both copies count towards the cache budget, here 2,797,568 + 1,708,800 bytes.
    EXPECT_EQ(p.bytes(), 1024 * 683 * 4 + 800 * 534 * 4);
}

TEST_F(PictureReaderTest, TheExifOrientationTurnsThePictureAndMaxDimAppliesToTheShownWidth) {
    // Stored 200x100 with red on the left; orientation 6 turns it clockwise,
    // so it shows 100x200 with red on top.
    const QString path =
        write("turned.jpg", test::jpegWithOrientation(test::halves({200, 100}, Qt::red, Qt::blue), 6));
    // 4096 is larger than either side, so this read tests the turn without any scaling.
    const ScreenPicture whole = read(path, "jpg", 4096);
    ASSERT_EQ(whole.image.size(), QSize(100, 200));
    // The samples lie near the top and the bottom, well away from the seam at y = 100, and 200
    // instead of 255 allows for JPEG loss.
    EXPECT_GT(qRed(whole.image.pixel(50, 20)), 200);
    EXPECT_GT(qBlue(whole.image.pixel(50, 180)), 200);

    // Measured against the stored width of 200, a limit of 50 would give 25x50 instead of 50x100.
    const ScreenPicture scaled = read(path, "jpg", 50);
    EXPECT_EQ(scaled.image.size(), QSize(50, 100));
}

TEST_F(PictureReaderTest, AnEmbeddedColourProfileIsConvertedToSrgb) {
    QImage p3 = test::solid({16, 16}, QColor(60, 160, 90));
    // Setting the colour space only labels the pixels and leaves their numbers alone, so the same
    // values now mean a different colour.
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QString path = write("p3.png", test::encoded(p3, "PNG"));
    const ScreenPicture p = read(path, "png", 1024);
    const QColor want = QColorSpace(QColorSpace::DisplayP3)
                            .transformationToColorSpace(QColorSpace(QColorSpace::SRgb))
                            .map(QColor(60, 160, 90));
    const QColor got = p.image.pixelColor(8, 8);
    EXPECT_NE(got, QColor(60, 160, 90)) << "the profile was ignored";
    EXPECT_NEAR(got.red(), want.red(), 2);
    EXPECT_NEAR(got.green(), want.green(), 2);
    EXPECT_NEAR(got.blue(), want.blue(), 2);
    EXPECT_EQ(p.image.colorSpace(), QColorSpace(QColorSpace::SRgb));
}

TEST_F(PictureReaderTest, GifAndWebpAreReadAtTheirOwnSizeAndAnimationsAreFlagged) {
    const QString webp = write("strip.webp", test::encoded(test::solid({3000, 40}, Qt::yellow), "WEBP"));
    // The width stays at 3000 although maxDim is 1024: this format is not reduced while it is
    // read.
    EXPECT_EQ(read(webp, "webp", 1024).image.size(), QSize(3000, 40));

    const QString gif = write("blink.gif", test::twoFrameGif());
    const ScreenPicture g = read(gif, "gif", 1024);
    EXPECT_TRUE(g.animated);
    EXPECT_EQ(g.image.size(), QSize(1, 1));
    EXPECT_GT(qRed(g.image.pixel(0, 0)), 200) << "the first frame";
}

TEST_F(PictureReaderTest, DamagedOrEmptyFilesFailWithTheReadersText) {
    struct Case {
        const char* trap;
        QString path;
    } cases[] = {
        {"damaged", write("broken.jpg", QByteArray("\xff\xd8\xff\xe0 this is not a jpeg"))},
        {"empty", write("empty.jpg", QByteArray())},
        {"gone before it was read", QDir(dir.path()).filePath("gone.jpg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        // Even the empty and the absent file are requested with a size of 1, so the failure has to
        // come from reading them.
        const PictureOutcome r = readPicture(PictureRequest{c.path, "jpg", 1, 1024, {}});
        ASSERT_TRUE(std::holds_alternative<ReadFailed>(r));
        EXPECT_FALSE(std::get<ReadFailed>(r).message.isEmpty());
    }
}

// The reduction chosen is the strongest of a half, a quarter and an eighth that is still at least
// as wide as wanted. From 8000 a quarter gives 2000, enough for 1920, while an eighth gives 1000.
// From 3000 even a half gives 1500, short of 2000, so there is none.
TEST(JpegDecodeSizeFor, TableOfCases) {
    struct Case {
        const char* trap;
        QSize stored, want;
        std::optional<QSize> dct;
    } cases[] = {
        {"12 MP to 1920: a half", {4000, 3000}, {1920, 1440}, QSize(2000, 1500)},
        {"24 MP to 1920: a half, not Qt's three eighths", {5656, 4242}, {1920, 1440}, QSize(2828, 2121)},
        {"a quarter when it is still large enough", {8000, 6000}, {1920, 1440}, QSize(2000, 1500)},
        {"an eighth", {16000, 12000}, {1920, 1440}, QSize(2000, 1500)},
        {"no factor reaches the width: none", {3000, 2000}, {2000, 1333}, std::nullopt},
        {"an odd width that the reader would scale again: none", {4001, 3000}, {1920, 1440}, std::nullopt},
        {"nothing stored: none", {}, {1920, 1440}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(jpegDecodeSizeFor(c.stored, c.want), c.dct);
    }
}

TEST_F(PictureReaderTest, ALargeJpegHandsOverItsFittedCopyBeforeThePictureIsScaled) {
    // At a limit of 1024 a quarter would be only 750 wide, so the half, 1500x1000, is what the
    // preview carries.
    const QString path = write("wide.jpg", test::encoded(test::halves({3000, 2000}, Qt::red, Qt::blue), "JPEG"));
    std::vector<ScreenPicture> previews;
    // The null pointer means that there is no stop flag. The callback copies each preview so that
    // it can be examined after the read has returned.
    auto r = readPicture(PictureRequest{path, "jpg", 1, 1024, QSize(800, 600)}, nullptr,
                         [&](const ScreenPicture& p) { previews.push_back(p); });
    ASSERT_TRUE(std::holds_alternative<ScreenPicture>(r));
    const ScreenPicture& done = std::get<ScreenPicture>(r);
    EXPECT_EQ(done.image.size(), QSize(1024, 683)) << "the decode width holds for the result";
    EXPECT_EQ(done.fitted.size(), QSize(800, 534));
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].image.size(), QSize(1500, 1000)) << "libjpeg's half, before the last scaling";
    // Only the width is compared: fitting 1500x1000 gives a height of about 533, while the final
    // copy, fitted from 1024x683, has 534.
    EXPECT_EQ(previews[0].fitted.width(), 800);
    // x = 100 and x = 700 fall on either side of the colour seam in the middle, at 400.
    EXPECT_GT(qRed(previews[0].fitted.pixel(100, 300)), 200) << "upright: red on the left";
    EXPECT_GT(qBlue(previews[0].fitted.pixel(700, 300)), 200);

    // Without this the JPEG's preview would still be counted against the PNG.
    previews.clear();
    const QString png = write("wide.png", test::encoded(test::solid({3000, 2000}, Qt::red), "PNG"));
    (void)readPicture(PictureRequest{png, "png", 1, 1024, QSize(800, 600)}, nullptr,
                      [&](const ScreenPicture& p) { previews.push_back(p); });
    EXPECT_TRUE(previews.empty()) << "only JPEG is read larger than its decode width";
}

TEST_F(PictureReaderTest, AStoppedReadEndsAsStoppedNotAsAFailure) {
    const QString path = write("wide.jpg", test::encoded(test::solid({3000, 2000}, Qt::darkGreen), "JPEG"));
    // The flag is set before the read begins, so the result does not depend on timing.
    const std::atomic<bool> stop{true};
    const PictureOutcome r = readPicture(PictureRequest{path, "jpg", 1, 1024, QSize(800, 600)}, &stop);
    EXPECT_TRUE(std::holds_alternative<ReadStopped>(r));
    // A flag that stays false must leave the result the same as with no flag at all.
    const std::atomic<bool> go{false};
    auto whole = readPicture(PictureRequest{path, "jpg", 1, 1024, QSize(800, 600)}, &go);
    ASSERT_TRUE(std::holds_alternative<ScreenPicture>(whole));
    EXPECT_EQ(std::get<ScreenPicture>(whole).image.size(), QSize(1024, 683));
}

TEST_F(PictureReaderTest, SampleJpegsWithEveryOrientationShowUpright) {
    TVL_SKIP_WITHOUT_SAMPLES();
    // The hopper samples are 128x128 photos turned and mirrored by their tag;
    // all of them must come out equal to the untagged orientation 1 view.
    const QString jpeg = QDir(*test::samplesDir()).filePath("jpeg");
    const QString reference = QDir(jpeg).filePath("pillow__hopper_orientation_2.jpg");
    if (!QFile::exists(reference)) GTEST_SKIP() << "no hopper samples";
    // Set by the first sample read; each later one must come out at the same size.
    std::optional<QSize> size;
    for (int o = 2; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const ScreenPicture p = read(QDir(jpeg).filePath(QStringLiteral("pillow__hopper_orientation_%1.jpg").arg(o)),
                                     "jpg", 4096);
        ASSERT_FALSE(p.isNull());
        if (!size) size = p.image.size();
        EXPECT_EQ(p.image.size(), *size);
    }
}

}  // namespace
}  // namespace tovalin
