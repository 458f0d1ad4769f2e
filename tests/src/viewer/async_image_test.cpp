/*
 * Drives the image widget through a decode that the test completes by hand, and checks what is on
 * screen at each stage. The widget asks its loader for a future, shows a spinner while it is
 * pending, and ends either with the picture in its frame or with the card built by the error
 * callback. A quick look may fill the frame in between without ending the pending state. Results
 * reach the widget through the event loop, so the tests wait for a state before they check it. The
 * last test calls the conversion from decoded bytes directly, without a widget.
 */
#include "src/viewer/async_image.h"

#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_fixture.h"
#include "src/viewer/zoomable_image.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPromise>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tovalin {
namespace {

struct Page {
    QPromise<Decoded> promise;
    int loads = 0;
    int cards = 0;
    // Declared last and so destroyed first, while the promise and the counters that its callbacks
    // reach through this still exist.
    std::unique_ptr<AsyncImage> image;

    Page() {
        // Started before the widget is made, so the future the loader hands out is already
        // running.
        promise.start();
        image = std::make_unique<AsyncImage>(
            [this] {
                ++loads;
                return promise.future();
            },
            [this]() -> QWidget* {
                ++cards;
                auto* card = new QLabel(QStringLiteral("Can't open this file (.dng)"));
                card->setObjectName(QStringLiteral("errorCard"));
                return card;
            },
            new ZoomableImage());
        image->resize(400, 300);
        image->show();
    }
    // True once the widget has left pending, false if 10 s pass first. A quick look does not count
    // as settled.
    bool settled() const {
        return test::waitUntil([&] { return image->state() != AsyncImage::State::pending; }, 10000);
    }
};

TEST(AsyncImage, SpinnerWhilePendingThenThePictureTurnedAsTold) {
    struct Case {
        // Quarter turns clockwise. One turn brings the red left half to the top and makes 40 x 20
        // into 20 x 40, so the corner stays red; after two or three turns the blue half lies
        // there.
        int turns;
        QSize shown;
        QRgb topLeft;
    };
    // The JPEG's left half is red, its right half blue.
    const Case cases[] = {{0, {40, 20}, qRgb(255, 0, 0)},
                          {1, {20, 40}, qRgb(255, 0, 0)},
                          {2, {40, 20}, qRgb(0, 0, 255)},
                          {3, {20, 40}, qRgb(0, 0, 255)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turns);
        Page page;
        EXPECT_EQ(page.loads, 1);
        EXPECT_EQ(page.image->state(), AsyncImage::State::pending);
        ASSERT_NE(page.image->spinner(), nullptr);
        EXPECT_TRUE(page.image->spinner()->isVisible());
        EXPECT_FALSE(page.image->frame()->isVisible());

        page.promise.addResult(Decoded{test::makeJpeg({40, 20}), c.turns});
        page.promise.finish();
        ASSERT_TRUE(page.settled());
        ASSERT_EQ(page.image->state(), AsyncImage::State::shown);
        EXPECT_EQ(page.image->spinner(), nullptr);
        EXPECT_TRUE(page.image->frame()->isVisible());
        const QImage shown = page.image->frame()->picture().image;
        EXPECT_EQ(shown.size(), c.shown);
        // Two pixels in from the corner, and compared within 40 per channel, because JPEG does not
        // keep colours exactly.
        const QRgb tl = shown.pixel(2, 2);
        EXPECT_NEAR(qRed(tl), qRed(c.topLeft), 40);
        EXPECT_NEAR(qBlue(tl), qBlue(c.topLeft), 40);
        EXPECT_EQ(page.loads, 1) << "the loader runs once per widget";
    }
}

TEST(AsyncImage, FailedDecodeOrUnreadableBytesShowTheErrorCard) {
    for (bool decodeFails : {true, false}) {
        SCOPED_TRACE(decodeFails ? "decode failed" : "bytes unreadable");
        Page page;
        if (decodeFails) {
            page.promise.setException(
                DecodeError(DecodeError::Kind::format, QStringLiteral("No embedded preview in this RAW file")));
        } else {
            // The decode itself succeeds here, so the failure has to come from reading the bytes:
            // they open with the JPEG start marker but hold no picture.
            page.promise.addResult(Decoded{QByteArray("\xFF\xD8 truncated jpeg"), 0});
        }
        page.promise.finish();
        ASSERT_TRUE(page.settled());
        EXPECT_EQ(page.image->state(), AsyncImage::State::failed);
        EXPECT_EQ(page.cards, 1);
        ASSERT_NE(page.image->card(), nullptr);
        EXPECT_EQ(page.image->card()->objectName(), QStringLiteral("errorCard"));
        EXPECT_TRUE(page.image->card()->isVisible());
        EXPECT_FALSE(page.image->frame()->isVisible());
    }
}

// Unlike the JPEG above, these pixels are never compressed, so the tests can compare colours for
// equality.
QImage filled(QSize size, QRgb colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(AsyncImage, AQuickLookShowsUntilThePictureReplacesItButNeverReplacesThePicture) {
    // The picture travels ready-made in the third field with no bytes to read; the last field
    // marks it as a quick look.
    const Decoded quick{{}, 0, filled({40, 30}, qRgb(255, 0, 0)), true};
    const Decoded full{{}, 0, filled({40, 30}, qRgb(0, 0, 255)), false};
    enum class End { picture, failure };
    struct Case {
        const char* name;
        std::vector<Decoded> results;  // in the order the decode reports them
        End end;
    };
    const Case cases[] = {
        {"quick look, then the picture", {quick, full}, End::picture},
        {"the picture won the race", {full, quick}, End::picture},
        {"quick look, then the decode fails", {quick}, End::failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        for (const Decoded& d : c.results) {
            page.promise.addResult(d);
            // Waits only for a quick look that comes first, and before the next result is added,
            // so that it is really seen on screen. In the second case the picture is already
            // there, and waiting for a quick look would time out.
            if (d.quick && &d == &c.results.front()) {
                ASSERT_TRUE(test::waitUntil([&] { return page.image->showsQuickLook(); }, 10000));
                EXPECT_EQ(page.image->state(), AsyncImage::State::pending) << "a quick look is not the picture";
                EXPECT_EQ(page.image->spinner(), nullptr);
                EXPECT_TRUE(page.image->frame()->isVisible());
                EXPECT_EQ(page.image->frame()->picture().image.pixel(5, 5), qRgb(255, 0, 0));
            }
        }
        if (c.end == End::failure)
            page.promise.setException(DecodeError(DecodeError::Kind::format, QStringLiteral("broken")));
        page.promise.finish();
        ASSERT_TRUE(page.settled());
        EXPECT_FALSE(page.image->showsQuickLook());
        // A failure takes the quick look down again: the frame that was visible is hidden.
        if (c.end == End::failure) {
            EXPECT_EQ(page.image->state(), AsyncImage::State::failed);
            EXPECT_FALSE(page.image->frame()->isVisible());
            continue;
        }
        EXPECT_EQ(page.image->state(), AsyncImage::State::shown);
        // Events still queued (a late quick look) must not bring it back.
        QCoreApplication::processEvents();
        EXPECT_EQ(page.image->frame()->picture().image.pixel(5, 5), qRgb(0, 0, 255));
        EXPECT_FALSE(page.image->showsQuickLook());
    }
}

TEST(AsyncImage, ADecompressionBombIsRefusedByTheReader) {
    // A BMP header claiming 60000 x 60000 pixels with no pixel data.
    QByteArray bmp(122, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Little-endian fields at the offsets BMP fixes: start of the pixel data, header size, width,
    // height, planes and bits per pixel. The 14-byte file header and the 108-byte info header fill
    // all 122 bytes. The negative height means rows stored from the top down.
    qToLittleEndian<quint32>(122, bmp.data() + 10);
    qToLittleEndian<quint32>(108, bmp.data() + 14);
    qToLittleEndian<qint32>(60000, bmp.data() + 18);
    qToLittleEndian<qint32>(-60000, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(32, bmp.data() + 28);
    const auto result = pictureFromDecoded(Decoded{bmp, 0});
    // At 4 bytes a pixel the claimed size would need 14.4 billion bytes. The string alternative is
    // the refusal, returned instead of a picture.
    EXPECT_TRUE(std::holds_alternative<QString>(result));
}

}  // namespace
}  // namespace tovalin
