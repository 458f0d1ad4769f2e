// The viewer's tools through the real screen: keys and menu entries.
#include "viewer_screen_fixture.h"

#include "screens/shortcuts_screen.h"
#include "screens/viewer_tools.h"
#include "src/platform/key_value_store.h"
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/info_overlay.h"
#include "src/viewer/media_view.h"
#include "src/viewer/notice.h"
#include "src/viewer/slideshow.h"
#include "src/viewer/view_rotation_store.h"
#include "src/viewer/zoom.h"
#include "src/viewer/zoomable_image.h"
#include "support/media_maker.h"
#include "support/test_support.h"
#include "src/player/player.h"
#include "src/viewer/video_pool.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace tovalin {
namespace {

// Drives the viewer by keys and menu entries and reads the outcome from the page, the tools and
// the notice. The tests fill toolInputs before open(), and what it points to has to outlive the
// viewer that open() makes. Time comes in two kinds: sched.advance() moves the timers of paging,
// slideshow and notices, while decoding, metadata and video playback are waited for in real time.
class ViewerToolsTest : public test::ViewerFixture {
protected:
    ViewerTools& tools() { return viewer->tools(); }
    // Measures the picture the page holds, so a quarter turn shows as swapped sides, 64 x 48
    // becoming 48 x 64. With no page or image the size is invalid, and a comparison fails instead
    // of crashing.
    QSize shownSize() {
        MediaView* page = viewer->currentPage();
        return page && page->image() ? page->image()->picture().image.size() : QSize();
    }
    QString noticeText() { return tools().notice().text(); }
    // Finds the entry by its data string, not its label, so rewording the menu does not break the
    // tests. A failed assertion here leaves this helper but not the calling test.
    void chooseMenu(const char* value) {
        QAction* a = nullptr;
        for (QAction* each : viewer->menu()->findChildren<QAction*>())
            if (each->data().toString() == QLatin1String(value)) a = each;
        ASSERT_NE(a, nullptr) << value;
        a->trigger();
    }
    // A file that cannot be opened hashes like an empty one, but the failed expectation has
    // already marked the test.
    QByteArray hashOf(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Pads the number to two digits, as photos() names its files: pathOf(1) is p01.jpg, the photo
    // at viewer index 0 when nothing sorts before it.
    QString pathOf(int i) { return QDir(root.path()).filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))); }
    // A photo of another pixel size than photos() makes.
    void widePhoto(const QString& name) {
        QImage image(96, 40, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        file(name, bytes);
    }

    // Kept apart from root, so the rotation store does not write among the photos, and it outlasts
    // a viewer that is reset within a test.
    QTemporaryDir stores;
};

TEST_F(ViewerToolsTest, RotationTurnsOnlyTheViewAndComesBackAfterARestart) {
    photos(2);
    const QByteArray before = hashOf(pathOf(1));
    auto rotations = std::make_unique<ViewRotationStore>(stores.path());
    toolInputs.rotations = rotations.get();
    open();
    ASSERT_TRUE(waitForPicture());
    EXPECT_EQ(shownSize(), QSize(64, 48));

    // Zooms in first, so that the turn below has a zoom to undo.
    zoomAt(viewer->zoomController(), QPointF(100, 100), QSizeF(800, 600), 2.0);
    ASSERT_TRUE(viewer->zoomed());
    key(Qt::Key_R);
    EXPECT_EQ(shownSize(), QSize(48, 64)) << "a quarter turn clockwise";
    EXPECT_FALSE(viewer->zoomed()) << "a turn starts fitted";
    key(Qt::Key_R, Qt::ShiftModifier);
    EXPECT_EQ(shownSize(), QSize(64, 48)) << "Shift+R turns back";
    key(Qt::Key_R, Qt::ShiftModifier);
    // Turns count clockwise and wrap at four: R gave 1, Shift+R gave 0, and this second Shift+R
    // gives 3, not -1. The two menu turns below then go through 2 to 1.
    EXPECT_EQ(tools().turnsFor(viewer->currentPage()->item()), 3);
    chooseMenu("rotateCcw");
    chooseMenu("rotateCcw");
    EXPECT_EQ(tools().turnsFor(viewer->currentPage()->item()), 1) << "the menu entries turn too";
    EXPECT_EQ(hashOf(pathOf(1)), before) << "the file is never written";

    // Another photo is not turned; coming back shows the turn again.
    key(Qt::Key_Right);
    // 400 ms carries the page change to its end on the test's clock; the picture is then awaited
    // separately, because decoding does not follow that clock.
    sched.advance(400);
    ASSERT_TRUE(waitForPicture());
    EXPECT_EQ(shownSize(), QSize(64, 48));
    key(Qt::Key_Left);
    sched.advance(400);
    ASSERT_TRUE(waitForPicture());
    EXPECT_EQ(shownSize(), QSize(48, 64));

    // A restart: a new store over the same folder, a new screen.
    viewer.reset();
    // The viewer and library go before the store is replaced, because toolInputs holds a plain
    // pointer to it. The new store is built from the folder before the assignment destroys the old
    // one.
    lib.reset();
    rotations = std::make_unique<ViewRotationStore>(stores.path());
    toolInputs.rotations = rotations.get();
    open();
    ASSERT_TRUE(waitForPicture());
    EXPECT_EQ(viewer->currentPage()->quarterTurns(), 1);
    EXPECT_EQ(shownSize(), QSize(48, 64));
}

TEST_F(ViewerToolsTest, TheInformationOverlayFollowsThePagesAndIsRememberedAcrossRuns) {
    TVL_SKIP_WITHOUT_SAMPLES();
    QFile camera(QDir(*test::samplesDir()).filePath(QStringLiteral("jpeg/exif-samples__Canon_40D.jpg")));
    ASSERT_TRUE(camera.open(QIODevice::ReadOnly));
    file(QStringLiteral("a.jpg"), camera.readAll());
    photos(1);
    // This store lives through both viewers below, and toolInputs keeps pointing to it, which is
    // what makes the second open() a restart with remembered settings.
    auto prefs = makeMemoryStore();
    toolInputs.prefs = prefs.get();
    open();
    EXPECT_FALSE(tools().infoOverlay()->isVisible());
    key(Qt::Key_I);
    InfoOverlay* info = tools().infoOverlay();
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->value("File"), QStringLiteral("a.jpg")) << "what the index knows is there at once";
    EXPECT_EQ(info->value("Position"), QStringLiteral("1 / 2"));
    // The EXIF values arrive after the overlay opens. Camera serves as the signal, and the others
    // are expected to be there with it.
    ASSERT_TRUE(test::waitUntil([&] { return !info->value("Camera").isEmpty(); }));
    EXPECT_EQ(info->value("Camera"), QStringLiteral("Canon EOS 40D"));
    EXPECT_EQ(info->value("Exposure"), QStringLiteral("1/160 s"));
    EXPECT_EQ(info->value("Aperture"), QStringLiteral("f/7.1"));
    EXPECT_EQ(info->value("ISO"), QStringLiteral("100"));
    EXPECT_EQ(info->value("Focal length"), QStringLiteral("135 mm"));
    EXPECT_EQ(info->value("Pixels"), QStringLiteral("100 \u00d7 68"));
    EXPECT_TRUE(info->value("Taken").endsWith(QStringLiteral("(EXIF)"))) << info->value("Taken").toStdString();

    key(Qt::Key_Right);
    sched.advance(400);
    EXPECT_TRUE(info->isVisible()) << "it stays on while paging";
    EXPECT_EQ(info->value("File"), QStringLiteral("p01.jpg"));
    // Waits on Taken because Camera stays empty for a photo without EXIF. Checking Camera
    // afterwards also shows that the first photo's value was not left behind.
    ASSERT_TRUE(test::waitUntil([&] { return !info->value("Taken").isEmpty(); }));
    EXPECT_TRUE(info->value("Taken").endsWith(QStringLiteral("(file time)"))) << "no EXIF: the file's time";
    EXPECT_TRUE(info->value("Camera").isEmpty());

    viewer.reset();
    lib.reset();
    open();
    EXPECT_TRUE(tools().infoOverlay()->isVisible()) << "on again after a restart";
    chooseMenu("info");
    EXPECT_FALSE(tools().infoOverlay()->isVisible());
    EXPECT_EQ(prefs->getBool(ViewerTools::infoKey()), false);
}

TEST_F(ViewerToolsTest, TheSlideshowStepsInOrderStopsAtTheEndOrLoopsAndAnyKeyStopsIt) {
    photos(3);
    auto prefs = makeMemoryStore();
    toolInputs.prefs = prefs.get();
    open();
    // The entry's data carries the seconds after the colon, and the preference keeps them as text.
    chooseMenu("interval:2");
    EXPECT_EQ(prefs->getString(ViewerTools::intervalKey()), QStringLiteral("2"));
    key(Qt::Key_F5);
    ASSERT_TRUE(tools().slideshow().running());
    // One millisecond short of the 2 s interval nothing may move. The next advance supplies that
    // millisecond, which starts the step, and 400 ms for the page change to land.
    sched.advance(1999);
    EXPECT_EQ(viewer->currentIndex(), 0);
    sched.advance(1 + 400);
    EXPECT_EQ(viewer->currentIndex(), 1);
    sched.advance(2000 + 400);
    EXPECT_EQ(viewer->currentIndex(), 2);
    sched.advance(2000 + 400);
    EXPECT_EQ(viewer->currentIndex(), 2);
    EXPECT_FALSE(tools().slideshow().running()) << "stops at the end without Loop";

    chooseMenu("loop");
    EXPECT_EQ(prefs->getBool(ViewerTools::loopKey()), true);
    // Starts on the last photo, index 2, so the first step has to wrap to index 0.
    chooseMenu("slideshow");
    ASSERT_TRUE(tools().slideshow().running());
    sched.advance(2000 + 400);
    EXPECT_EQ(viewer->currentIndex(), 0) << "Loop goes back to the first";

    key(Qt::Key_Left);  // any key stops it (and still does its own work)
    EXPECT_FALSE(tools().slideshow().running());
    // Five intervals' worth of time, so a timer left running after the key would show as a changed
    // index.
    sched.advance(10000);
    EXPECT_EQ(viewer->currentIndex(), 0);

    key(Qt::Key_F5);
    ASSERT_TRUE(tools().slideshow().running());
    clickAt(QPoint(400, 300));
    EXPECT_FALSE(tools().slideshow().running()) << "a click stops it";
    // The second F5 is also a key that stops the show. Were both rules applied to it, the stop and
    // then the toggle would leave the show running again.
    key(Qt::Key_F5);
    key(Qt::Key_F5);
    EXPECT_FALSE(tools().slideshow().running()) << "F5 toggles";

    // The interval and Loop are remembered.
    viewer.reset();
    lib.reset();
    open();
    EXPECT_EQ(tools().slideshow().interval(), 2);
    EXPECT_TRUE(tools().slideshow().loop());
}

// A slideshow step goes the way of a Right key: the photo it steps to was
// decoded while the one before stood, so it paints at once, and the step
// asks for no decode of its own.
TEST_F(ViewerToolsTest, EachSlideshowStepLandsOnAPhotoDecodedWhileThePreviousOneStood) {
    photos(4);
    open();
    ASSERT_TRUE(waitForPicture());
    PictureLoader& loader = viewer->pictureLoader();
    // The loader's keys depend on the decode size, so it is worked out here from the window size
    // and pixel ratio; a different value would give keys the loader does not hold.
    const int maxDim = MediaView::maxDimFor(viewer->window()->size(), viewer->devicePixelRatioF());
    auto keyAt = [&](int i) { return MediaView::requestFor(*lib->item(lib->ids().at(i)), maxDim, {})->key(); };
    QStringList decoded;
    QObject::connect(&loader, &PictureLoader::ready, viewer.get(),
                     [&](const QString& key, const ScreenPicture&) { decoded << key; });
    chooseMenu("interval:2");
    key(Qt::Key_F5);
    // Steps fall on a fixed 2000 ms beat from the start of the show. The first advance is 2000 ms,
    // and later ones are 1600 ms because the 400 ms page change is part of the interval.
    qint64 dueMs = sched.nowMs() + 2000;
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        loader.waitForIdle();  // the work the photo on screen leaves time for
        ASSERT_TRUE(loader.contains(keyAt(i)));
        // Cleared once the loader is idle, so the list holds just what is decoded from the step
        // onwards.
        decoded.clear();
        sched.advance(dueMs - sched.nowMs());
        ASSERT_EQ(viewer->pendingTarget(), i) << "the step is under way";
        EXPECT_FALSE(loader.pending(keyAt(i)));
        sched.advance(400);
        ASSERT_EQ(viewer->currentIndex(), i);
        EXPECT_TRUE(viewer->currentPage()->showsPicture()) << "painted without waiting for a decode";
        EXPECT_FALSE(decoded.contains(keyAt(i)));
        dueMs += 2000;
    }
}

TEST_F(ViewerToolsTest, TheSlideshowPlaysAVideoToItsEndBeforeGoingOn) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the video";
    ASSERT_TRUE(test::makeVideo(root.path(), QStringLiteral("a.mp4"), 1.0, 160, 120).has_value());
    photos(1);
    open();
    const QString clip = QDir(root.path()).filePath(QStringLiteral("a.mp4"));
    VideoPool* pool = viewer->videoPoolIfMade();
    ASSERT_NE(pool, nullptr);
    // The show starts once the clip is really playing. The player runs in real time, hence the
    // limit of ten seconds.
    ASSERT_TRUE(test::waitUntil([&] {
        const VideoSlot* slot = pool->slotFor(clip);
        return slot && slot->player->playing();
    }, 10000));
    chooseMenu("interval:2");
    key(Qt::Key_F5);
    ASSERT_TRUE(tools().slideshow().running());
    // Far past the interval on the slideshow's clock: a video waits for its end.
    sched.advance(20000);
    EXPECT_EQ(viewer->currentIndex(), 0);
    // The clip loops on its own; its first time round ends the wait.
    EXPECT_TRUE(settle([&] { return viewer->currentIndex() == 1; }));
    EXPECT_TRUE(tools().slideshow().running());
}

TEST_F(ViewerToolsTest, ZoomLockCarriesTheZoomToPhotosOfTheSameSizeOnly) {
    photos(2);
    widePhoto(QStringLiteral("p03.jpg"));
    open();
    ASSERT_TRUE(waitForPicture());
    QWidget* badge = tools().zoomLockBadge();
    EXPECT_FALSE(badge->isVisible());
    key(Qt::Key_Z);
    EXPECT_TRUE(badge->isVisible()) << "the indicator shows the lock";
    // The zoom is set with the lock already on, and the whole transform is kept, so the comparison
    // after paging covers position as well as scale.
    zoomAt(viewer->zoomController(), QPointF(200, 150), QSizeF(800, 600), 3.0);
    const QTransform zoomed = viewer->zoomController().transform();
    key(Qt::Key_Right);
    sched.advance(400);
    EXPECT_EQ(viewer->currentIndex(), 1);
    EXPECT_EQ(viewer->zoomController().transform(), zoomed) << "same pixel size: scale and place carry over";
    key(Qt::Key_Right);
    sched.advance(400);
    // This photo is 96 x 40 against 64 x 48 for the others, so the carried zoom has to be dropped
    // although the lock is still on.
    EXPECT_EQ(viewer->currentIndex(), 2);
    EXPECT_FALSE(isZoomed(viewer->zoomController())) << "another size is fitted";

    chooseMenu("zoomLock");
    EXPECT_FALSE(badge->isVisible());
    key(Qt::Key_Left);
    sched.advance(400);
    // Set on p02, then paged to p01, which has the same size: with the lock on this zoom would
    // carry over, so the fitted result comes from the lock being off.
    zoomAt(viewer->zoomController(), QPointF(200, 150), QSizeF(800, 600), 3.0);
    key(Qt::Key_Left);
    sched.advance(400);
    EXPECT_FALSE(isZoomed(viewer->zoomController())) << "without the lock every photo starts fitted";
}

TEST_F(ViewerToolsTest, CopiesThePictureUprightAtFullSizeOrThePathAndSaysWhenTheFileIsGone) {
    photos(2);
    open();
    ASSERT_TRUE(waitForPicture());
    // Turned before copying, so the clipboard size tells whether the view's rotation went into the
    // copy: 48 x 64 rather than the file's 64 x 48.
    key(Qt::Key_R);
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return noticeText() == QStringLiteral("Picture copied."); }));
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(48, 64)) << "full size, turned as shown";

    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(pathOf(1)));

    // A known text on the clipboard shows that neither failed copy below replaces or clears it.
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    ASSERT_TRUE(QFile::remove(pathOf(1)));
    key(Qt::Key_C, Qt::ControlModifier);
    // Checked without waiting, unlike the successful copy above: the missing file has to be
    // noticed while the key is handled.
    EXPECT_TRUE(noticeText().contains(QStringLiteral("no longer there")));
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(noticeText().contains(QStringLiteral("no longer there")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
}

TEST_F(ViewerToolsTest, ShowInFolderAndTheDeleteNoticeOpenTheFileManagerAtTheFile) {
    photos(2);
    std::vector<QString> shown;
    // Stands in for the file manager and records each path; returning true reports that the folder
    // was opened.
    toolInputs.showInFolder = [&shown](const QString& path) {
        shown.push_back(path);
        return true;
    };
    open();
    key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(shown, (std::vector<QString>{pathOf(1)}));

    // Delete leaves the file alone and offers a notice whose button goes through the same hook as
    // Ctrl+E, so the count rises from 1 to 2.
    key(Qt::Key_Delete);
    EXPECT_TRUE(noticeText().contains(QStringLiteral("never deletes"))) << noticeText().toStdString();
    EXPECT_TRUE(QFile::exists(pathOf(1)));
    auto* button = viewer->findChild<QPushButton*>(QStringLiteral("noticeButton"));
    ASSERT_TRUE(button && button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Show in folder"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(noticeText().isEmpty()) << "the button closes the notice";

    key(Qt::Key_Delete);
    sched.advance(Notice::kShowMs);
    EXPECT_TRUE(noticeText().isEmpty()) << "a notice goes by itself";

    // The file is removed before the menu entry is chosen, so the count staying at 2 shows that
    // existence is checked before the hook is called.
    ASSERT_TRUE(QFile::remove(pathOf(1)));
    chooseMenu("showInFolder");
    EXPECT_EQ(shown.size(), 2u) << "a missing file is not shown";
    EXPECT_TRUE(noticeText().contains(QStringLiteral("no longer there")));
}

TEST_F(ViewerToolsTest, TheShortcutsPageListsEveryKeyAndTheOldKeysKeepTheirActions) {
    photos(3);
    open();
    key(Qt::Key_Question, Qt::ShiftModifier);
    ShortcutsScreen* page = tools().shortcuts();
    ASSERT_TRUE(page && page->isVisible());
    QStringList keys;
    for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("shortcutKeys"))) keys << l->text();
    for (const char* k : {"Right, Page Down", "Left, Page Up", "Home, End", "Space", "S", "F", "L", "Escape", "F11", "I",
                          "R", "Shift+R", "F5", "Z", "Ctrl+C", "Ctrl+Shift+C", "Ctrl+E", "Delete", "?"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(k))) << k;
    // Sent to the page itself, not through the viewer. The page may go away a little later than
    // the key, so its pointer is polled until null. The menu then opens it anew to try the Close
    // button.
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !tools().shortcuts(); }));
    chooseMenu("shortcuts");
    ASSERT_TRUE(tools().shortcuts());
    QTest::mouseClick(tools().shortcuts()->findChild<QPushButton*>(QStringLiteral("shortcutsClose")), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return !tools().shortcuts(); }));

    // The keys the viewer always had still do what they did, with modifiers too.
    key(Qt::Key_Right, Qt::ShiftModifier);
    sched.advance(400);
    EXPECT_EQ(viewer->currentIndex(), 1);
    key(Qt::Key_L, Qt::ControlModifier);
    key(Qt::Key_F, Qt::ShiftModifier);
    // The order matters: Ctrl+L asks for the licences first, then Shift+F for the formats, and
    // nothing else in the test may have added a call.
    EXPECT_EQ(calls, (std::vector<QString>{"licences", "formats"}));
}

}  // namespace
}  // namespace tovalin
