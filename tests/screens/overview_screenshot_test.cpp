/*
 * Shows the viewer's thumbnail grid over a folder of mixed media and renders it to an image, after
 * checking that the loader produced a picture for each of four kinds of file. The test links the
 * samples into the fixture's folder before opening the viewer, switches to the grid with the G
 * key, then polls the loader by the path each model row reports. The final shot is checked only
 * for its size in pixels.
 */
#include "screens/overview_screen.h"
#include "screenshot_support.h"
#include "src/overview/overview_model.h"
#include "src/thumbnails/thumbnail_loader.h"
#include "support/test_support.h"
#include "viewer_screen_fixture.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

namespace tovalin::test {
namespace {

class OverviewScreenshotTest : public ViewerFixture {};

// The grid over real files of every kind: a folder of links to the shared
// samples (nothing is copied), shot once every visible cell has settled.
TEST_F(OverviewScreenshotTest, TheGridOverPhotosHeicRawAndVideos) {
    // Has to come before the next line, which dereferences samplesDir().
    TVL_SKIP_WITHOUT_SAMPLES();
    const QDir samples(*samplesDir());
    const QStringList picks = {
        "jpeg/exif-samples__Canon_40D.jpg",        "jpeg/exif-samples__landscape_6.jpg",
        "jpeg/exif-samples__landscape_8.jpg",      "heif/exiv2__Stonehenge.heic",
        "heif/exiv2__IMG_3578.heic",               "heif/exif-samples__samplefilehub.heif",
        "raw/exiftool__Nikon.nef",                 "raw/file-type__fixture-Leica-M10.dng",
        "raw/file-type__fixture-sony-zv-e10.arw",  "video/exiv2__sample_640x360.mov",
        "video/mei__sample_iPod.m4v",              "video/file-type__fixture-imovie.mp4",
        "tiff/" + QDir(samples.filePath("tiff")).entryList(QDir::Files).value(0),
        "png-webp/" + QDir(samples.filePath("png-webp")).entryList(QDir::Files).value(0),
    };
    int linked = 0;
    for (const QString& pick : picks) {
        const QString from = samples.filePath(pick);
        if (!QFile::exists(from)) continue;
        linked += QFile::link(from, QDir(root.path()).filePath(QFileInfo(pick).fileName())) ? 1 : 0;
    }
    // Samples that do not exist are passed over, so at least nine of the fourteen picks must have
    // been linked.
    ASSERT_GT(linked, 8);
    AppLook look;
    open();
    viewer->resize(1280, 720);
    key(Qt::Key_G);
    OverviewScreen* grid = viewer->overview();
    ASSERT_TRUE(grid && grid->isVisible());
    const QAbstractItemModel* model = grid->view()->model();
    const auto entryAt = [&](int row) {
        return grid->loader().entry(model->index(row, 0).data(OverviewModel::PathRole).toString());
    };
    // A failed load counts as settled too, because its entry exists; the loop over kinds tells the
    // two apart.
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < model->rowCount(); ++row)
            if (!entryAt(row)) return false;
        return true;
    }, 60000));
    // Each kind shows a picture, not the card.
    const QStringList kinds[] = {{".heic", ".heif"}, {".nef", ".dng", ".arw"}, {".mov", ".m4v", ".mp4"}, {".jpg"}};
    // One success per kind is enough: if the .nef fails but the .dng loads, the raw group passes.
    for (const QStringList& exts : kinds) {
        SCOPED_TRACE(exts.join(' ').toStdString());
        bool shown = false;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString path = model->index(row, 0).data(OverviewModel::PathRole).toString();
            for (const QString& ext : exts)
                if (path.endsWith(ext)) shown = shown || !entryAt(row)->failed;
        }
        EXPECT_TRUE(shown);
    }
    const QImage shot = screenshot(viewer.get(), QStringLiteral("overview_grid"));
    // The shot is in device pixels: a 1280x720 viewer at ratio 2 gives 2560x1440.
    EXPECT_EQ(shot.size(), viewer->size() * viewer->devicePixelRatio());
}

}  // namespace
}  // namespace tovalin::test
