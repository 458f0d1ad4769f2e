/*
 * Tests ycbcrToImage, which turns separate luma and chroma planes into an RGB image and can shrink
 * it on the way. Most tests fill a Planes object, adjust its samples or its view where needed,
 * convert and compare pixels with a small tolerance for rounding. The rest check that the thread
 * count leaves the picture unchanged and that sizes or layouts that do not fit give a null image.
 */
#include "src/native/ycbcr_to_rgb.h"

#include <gtest/gtest.h>
#include <vector>

namespace tovalin {
namespace {

// Planes filled with one value each, of the layout `shiftX`/`shiftY` make.
struct Planes {
    std::vector<std::uint8_t> y, cb, cr;
    YCbCrPlanes view;

    Planes(int w, int h, int shiftX, int shiftY, std::uint8_t yv, std::uint8_t cbv, std::uint8_t crv) {
        // Rounds up, so an odd edge still gets a chroma sample: 5 x 3 with both shifts 1 needs 3 x
        // 2.
        const int cw = (w + (1 << shiftX) - 1) >> shiftX, ch = (h + (1 << shiftY) - 1) >> shiftY;
        y.assign(std::size_t(w) * h, yv);
        cb.assign(std::size_t(cw) * ch, cbv);
        cr.assign(std::size_t(cw) * ch, crv);
        // The view points into this object's own vectors, so it is valid only while they live and
        // are not resized. Rows have no padding: the strides are w and cw.
        view = YCbCrPlanes{y.data(), cb.data(), cr.data(), w, cw, w, h, shiftX, shiftY};
    }
};

void expectNear(QRgb got, QRgb want, int tolerance = 2) {
    EXPECT_NEAR(qRed(got), qRed(want), tolerance);
    EXPECT_NEAR(qGreen(got), qGreen(want), tolerance);
    EXPECT_NEAR(qBlue(got), qBlue(want), tolerance);
}

TEST(YCbCrToImage, MatricesAndRangesGiveTheirColours) {
    const YCbCrMatrix bt601{0.299, 0.114, true}, bt709 = *YCbCrMatrix::forNclx(1, true),
                      studio = *YCbCrMatrix::forNclx(6, false);
    struct Case {
        const char* name;
        YCbCrMatrix matrix;
        std::uint8_t y, cb, cr;
        QRgb rgb;
    };
    // For "601 red", R = 76 + 1.402 * (255 - 128) = 254. In the last row red and blue come out far
    // above 255 and are cut there, while green stays in range at about 121.
    const Case cases[] = {
        {"mid grey", bt601, 128, 128, 128, qRgb(128, 128, 128)},
        {"601 red", bt601, 76, 85, 255, qRgb(254, 0, 0)},
        {"601 blue", bt601, 29, 255, 107, qRgb(0, 0, 254)},
        {"709 red", bt709, 54, 99, 255, qRgb(254, 0, 0)},
        {"709 green", bt709, 182, 30, 12, qRgb(0, 255, 0)},
        {"studio black", studio, 16, 128, 128, qRgb(0, 0, 0)},
        {"studio white", studio, 235, 128, 128, qRgb(255, 255, 255)},
        {"out of gamut clips", bt601, 255, 255, 255, qRgb(255, 121, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pairs are 4:2:0, 4:2:2 and 4:4:4. Uniform planes must give one colour in all of
        // them, and the corner pixel of an odd 5 x 3 picture uses the last chroma sample.
        for (const auto& [sx, sy] : {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 0}}) {
            Planes p(5, 3, sx, sy, c.y, c.cb, c.cr);
            const QImage image = ycbcrToImage(p.view, c.matrix, {5, 3});
            ASSERT_EQ(image.format(), QImage::Format_RGB32);
            expectNear(image.pixel(4, 2), c.rgb);
        }
    }
    EXPECT_FALSE(YCbCrMatrix::forNclx(9, true).has_value()) << "BT.2020 is libheif's to convert";
}

TEST(YCbCrToImage, ScalingAveragesTheCoveredPixelsAndChromaFollowsItsLuma) {
    // Left half black with no colour, right half red (4:2:0).
    Planes p(8, 4, 1, 1, 0, 128, 128);
    for (int row = 0; row < 4; ++row)
        for (int x = 4; x < 8; ++x) p.y[std::size_t(row * 8 + x)] = 76;
    // Chroma is half as wide and high, 4 x 2, so luma columns 4 to 7 correspond to chroma columns
    // 2 and 3.
    for (int row = 0; row < 2; ++row)
        for (int x = 2; x < 4; ++x) {
            p.cb[std::size_t(row * 4 + x)] = 85;
            p.cr[std::size_t(row * 4 + x)] = 255;
        }
    // Each output pixel covers 4 x 4 luma and 2 x 2 chroma samples, all from one half, so no
    // colour may bleed across.
    const QImage half = ycbcrToImage(p.view, YCbCrMatrix{}, {2, 1});
    ASSERT_EQ(half.size(), QSize(2, 1));
    expectNear(half.pixel(0, 0), qRgb(0, 0, 0));
    expectNear(half.pixel(1, 0), qRgb(254, 0, 0));
    const QImage one = ycbcrToImage(p.view, YCbCrMatrix{}, {1, 1});
    // Y 38, Cb 106.5, Cr 191.5: the average of the two halves.
    expectNear(one.pixel(0, 0), qRgb(127, 0, 0), 3);

    // A grey picture has no chroma planes.
    Planes grey(4, 4, 1, 1, 200, 0, 0);
    // Only the view loses its chroma; the result must then be exactly the luma value, hence the
    // tolerance of 0.
    grey.view.cb = grey.view.cr = nullptr;
    expectNear(ycbcrToImage(grey.view, YCbCrMatrix{}, {4, 4}).pixel(3, 3), qRgb(200, 200, 200), 0);
}

TEST(YCbCrToImage, TwoThreadsGiveTheSamePictureAsOne) {
    // Odd sizes and an output ratio that is not whole make it likely that a badly handled seam
    // between the threads' shares shows. The samples wrap at 256 and so vary all over the planes.
    Planes p(301, 517, 1, 1, 0, 0, 0);
    for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = std::uint8_t(i * 7);
    for (std::size_t i = 0; i < p.cb.size(); ++i) {
        p.cb[i] = std::uint8_t(i * 3);
        p.cr[i] = std::uint8_t(i * 5);
    }
    const QImage one = ycbcrToImage(p.view, YCbCrMatrix{}, {200, 343}, 1);
    const QImage two = ycbcrToImage(p.view, YCbCrMatrix{}, {200, 343}, 2);
    // Two null images would compare equal, so the first must be a real one.
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(one, two);
}

TEST(YCbCrToImage, SizesThatDoNotFitGiveNull) {
    Planes p(8, 8, 1, 1, 1, 2, 3);
    struct Case {
        const char* name;
        YCbCrPlanes planes;
        QSize out;
    };
    // Each copy breaks a single condition and still points into p. Chroma rows are 4 samples wide
    // here, so a stride of 3 is too short.
    YCbCrPlanes shortChroma = p.view;
    shortChroma.cStride = 3;
    YCbCrPlanes noLuma = p.view;
    noLuma.y = nullptr;
    YCbCrPlanes badShift = p.view;
    badShift.shiftX = 2;
    const Case cases[] = {
        {"enlarging", p.view, {9, 8}},   {"empty output", p.view, {0, 8}}, {"chroma rows too short", shortChroma, {8, 8}},
        {"no luma", noLuma, {8, 8}},     {"shift of 2", badShift, {8, 8}},
    };
    for (const Case& c : cases) EXPECT_TRUE(ycbcrToImage(c.planes, YCbCrMatrix{}, c.out).isNull()) << c.name;
}

}  // namespace
}  // namespace tovalin
