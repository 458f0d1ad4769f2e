// Renders the viewer's states offscreen. With TVL_SCREENSHOT_DIR set, each
// state is also saved there as a PNG for a person to look at.
#include "viewer_screen_fixture.h"

#include "screens/sort_sheet.h"
#include "screens/supported_formats_screen.h"
#include "src/viewer/decode/decode_request.h"
#include "src/viewer/media_view.h"
#include "src/viewer/message_card.h"
#include "src/viewer/zoomable_image.h"
#include "screenshot_support.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>

namespace tovalin {
namespace {

class ViewerScreenshotTest : public test::ViewerFixture {
protected:
    void SetUp() override {
        _look.emplace();
    }
    void TearDown() override {
        _look.reset();
        test::ViewerFixture::TearDown();
    }

    QImage shot(QWidget* w, const QString& name) { return test::screenshot(w, name); }

    // A landscape photo with a horizon, so that a look at the shot tells
    // whether it is upright and undistorted.
    QByteArray landscape() {
        QImage image(1600, 1000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, 620);
        sky.setColorAt(0, QColor(40, 90, 170));
        sky.setColorAt(1, QColor(170, 200, 230));
        p.fillRect(0, 0, 1600, 620, sky);
        p.fillRect(0, 620, 1600, 380, QColor(60, 110, 50));
        p.setBrush(QColor(250, 220, 120));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(1200, 250), 90, 90);
        p.end();
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "JPEG", 92);
        return bytes;
    }

    std::optional<test::AppLook> _look;
};

TEST_F(ViewerScreenshotTest, ThePhotoWithItsChromeTheCardsAndTheSortSheet) {
    file("a-landscape.jpg", landscape());
    file("b-empty.mp4", {});
    file("c-layers.psd", "8BPS");
    file("d-broken.jpg", "\xff\xd8 broken");
    open();
    viewer->resize(1280, 720);
    ASSERT_TRUE(settle([&] {
        MediaView* page = viewer->currentPage();
        return page && page->image() && !page->image()->picture().isNull();
    }));
    const QImage photo = shot(viewer.get(), "viewer-photo");
    // The sky of the photo fills the middle; the scrim darkens the top.
    const QColor middle = photo.pixelColor(photo.width() / 2, photo.height() / 3);
    EXPECT_GT(middle.blue(), 150);
    EXPECT_LT(photo.pixelColor(photo.width() / 2, 2).lightness(), middle.lightness());

    for (int i = 1; i <= 3; ++i) {
        viewer->jumpTo(i);
        ASSERT_TRUE(settle([&] { return viewer->currentPage() && viewer->currentPage()->card(); }));
        shot(viewer.get(), QStringLiteral("viewer-card-%1").arg(i));
    }
    viewer->openSortSheet();
    const QImage sheet = shot(viewer.get(), "viewer-sort-sheet");
    EXPECT_NE(sheet, photo);
    viewer->sortSheet()->dismiss();

    SupportedFormatsScreen formats({});
    formats.resize(800, 900);
    formats.show();
    shot(&formats, "supported-formats");
}

TEST_F(ViewerScreenshotTest, TheAccessCardAndTheEmptyFolder) {
    open(SortSpec{}, QStringLiteral("/nonexistent/tovalin-shot"));
    ASSERT_TRUE(settle([&] { return lib->needsAccess(); }));
    viewer->resize(1280, 720);
    const QImage access = shot(viewer.get(), "viewer-access-card");
    EXPECT_FALSE(access.isNull());
}

TEST_F(ViewerScreenshotTest, TheEmptyFolderAndTheMissingDecoderCard) {
    open();  // the fixture's folder holds no file
    ASSERT_TRUE(settle([&] { return lib->walkDone(); }));
    viewer->resize(1280, 720);
    EXPECT_EQ(label("emptyLabel")->text(), QStringLiteral("No photos or videos found in this folder."));
    const QImage empty = shot(viewer.get(), "viewer-empty-folder");
    EXPECT_EQ(empty.pixelColor(empty.width() / 2, empty.height() - 10), QColor(Qt::black));

    // The card a HEIC page shows when libheif cannot be loaded, on a page of
    // the viewer's size.
    QWidget page;
    page.setStyleSheet(QStringLiteral("background: black;"));
    page.resize(1280, 720);
    auto* column = new QVBoxLayout(&page);
    const MissingDecoderText text = missingDecoderText(QStringLiteral("heic"), QStringLiteral("IMG_0042.heic"));
    column->addWidget(new MessageCard(Glyph::hourglass, text.title, text.message), 0, Qt::AlignCenter);
    page.show();
    const QImage card = shot(&page, "viewer-card-missing-decoder");
    EXPECT_FALSE(card.isNull());
}

}  // namespace
}  // namespace tovalin
