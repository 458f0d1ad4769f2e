// Renders the information overlay over a real camera photo and the keyboard
// shortcuts page. With TVL_SCREENSHOT_DIR set, each is also saved there as a
// PNG for a person to look at (docs/screenshots holds the ones made under
// Xvfb).
#include "viewer_screen_fixture.h"

#include "screens/shortcuts_screen.h"
#include "screens/viewer_tools.h"
#include "screenshot_support.h"
#include "src/viewer/info_overlay.h"
#include "support/test_support.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <optional>

namespace tovalin {
namespace {

class ViewerToolsScreenshotTest : public test::ViewerFixture {
protected:
    void SetUp() override { _look.emplace(); }
    void TearDown() override {
        _look.reset();
        test::ViewerFixture::TearDown();
    }
    std::optional<test::AppLook> _look;
};

TEST_F(ViewerToolsScreenshotTest, TheInformationOverlayOnACameraPhotoAndTheShortcutsPage) {
    TVL_SKIP_WITHOUT_SAMPLES();
    QFile camera(QDir(*test::samplesDir()).filePath(QStringLiteral("jpeg/mei__Canon_PowerShot_A85.jpg")));
    ASSERT_TRUE(camera.open(QIODevice::ReadOnly));
    file(QStringLiteral("IMG_0042.jpg"), camera.readAll());
    photos(2);
    open();
    viewer->resize(1280, 720);
    ASSERT_TRUE(waitForPicture());
    key(Qt::Key_I);
    InfoOverlay* info = viewer->tools().infoOverlay();
    ASSERT_TRUE(test::waitUntil([&] { return !info->value("Camera").isEmpty(); }));
    EXPECT_EQ(info->value("Camera"), QStringLiteral("Canon PowerShot A85"));
    // Stored 1704 x 2272 with orientation 8: shown, and counted, upright.
    EXPECT_EQ(info->value("Pixels"), QStringLiteral("2272 \u00d7 1704"));
    const QImage overlay = test::screenshot(viewer.get(), QStringLiteral("viewer-information-overlay"));
    ASSERT_EQ(overlay.size(), viewer->size() * viewer->devicePixelRatio());
    // The panel darkens the photo behind it but lets it show through.
    const QPoint inPanel = info->geometry().topRight() + QPoint(-4, info->height() / 2);
    const QColor behind = overlay.pixelColor(inPanel);
    EXPECT_GT(behind.blue(), 30) << "the sky shows through";
    EXPECT_LT(behind.blue(), 200) << "but darkened";

    key(Qt::Key_Question, Qt::ShiftModifier);
    ShortcutsScreen* page = viewer->tools().shortcuts();
    ASSERT_TRUE(page && page->isVisible());
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("shortcutKeys")).size(), viewerShortcuts().size());
    const QImage shortcuts = test::screenshot(viewer.get(), QStringLiteral("viewer-keyboard-shortcuts"));
    EXPECT_FALSE(shortcuts.isNull());
}

}  // namespace
}  // namespace tovalin
