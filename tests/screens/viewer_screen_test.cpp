/*
 * Drives the viewer with keys, clicks, drags and touches, and checks the page shown, the texts,
 * the zoom and the calls made to the application. A test writes its files, calls open and then
 * acts. Animations and tap delays run on the fake scheduler, so they move only when a test
 * advances it or settles; decoding and video playback are waited for by polling. Jumps take effect
 * at once, while steps need settleAnimation before the new index can be read.
 */
#include "viewer_screen_fixture.h"

#include "screens/sort_sheet.h"
#include "src/viewer/media_view.h"
#include "src/viewer/message_card.h"
#include "src/viewer/pager.h"
#include "support/media_maker.h"
#include "src/viewer/video_pool.h"
#include "src/viewer/zoom.h"
#include "src/viewer/zoomable_image.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointingDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace tovalin {
namespace {

// Stands between the place and the name in the top bar, as in "1 / 5  ·  p01.jpg".
const QString dot = QStringLiteral("  \u00b7  ");

class ViewerScreenTest : public test::ViewerFixture {
protected:
    QToolButton* button(const char* key) const { return viewer->findChild<QToolButton*>(QString::fromLatin1(key)); }
    // Asks whether the widget would be visible inside the viewer, whatever the state of the window
    // itself. A widget that was not found counts as not shown.
    bool shown(QWidget* w) const { return w && w->isVisibleTo(viewer.get()); }
    // Runs the step animation to its end.
    void settleAnimation() { sched.advance(400); }
    // A new key event starts out accepted, so it is ignored first. The result is then true only if
    // a handler accepted the key.
    bool keyAccepted(int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        e.ignore();
        QApplication::sendEvent(viewer.get(), &e);
        return e.isAccepted();
    }
};

TEST_F(ViewerScreenTest, StepsWithKeysAndArrowsWithoutWrappingAndShowsWhereItIs) {
    photos(5);
    open();
    EXPECT_EQ(viewer->currentIndex(), 0);
    EXPECT_EQ(position(), QStringLiteral("1 / 5") + dot + QStringLiteral("p01.jpg"));
    EXPECT_FALSE(viewer->userNavigated());

    key(Qt::Key_Left);
    EXPECT_FALSE(viewer->pager()->animating()) << "the first item does not wrap";
    EXPECT_FALSE(viewer->pendingTarget());

    key(Qt::Key_Right);
    // pendingTarget is the index a running step is heading for. It is empty when no step runs,
    // which is how the test above tells that Left on the first item did nothing.
    EXPECT_EQ(viewer->pendingTarget(), 1);
    EXPECT_TRUE(viewer->pager()->animating());
    sched.advance(179);
    EXPECT_TRUE(viewer->pager()->animating()) << "the step takes 180 ms";
    // Another 400 ms on top of the 179 goes well past the 180 ms step, so the page has arrived and
    // the pending target is cleared.
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 1);
    EXPECT_FALSE(viewer->pendingTarget());
    EXPECT_TRUE(viewer->userNavigated());
    EXPECT_EQ(position(), QStringLiteral("2 / 5") + dot + QStringLiteral("p02.jpg"));

    key(Qt::Key_PageDown, Qt::ShiftModifier);  // modifiers change nothing
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 2);
    key(Qt::Key_PageUp, Qt::ControlModifier);
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 1);

    QTest::mouseClick(button("next"), Qt::LeftButton);
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 2);
    QTest::mouseClick(button("prev"), Qt::LeftButton);
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 1);

    key(Qt::Key_End);
    // No time is advanced here: End sets the index directly, so it can be read straight after the
    // key.
    EXPECT_FALSE(viewer->pager()->animating()) << "End jumps";
    EXPECT_EQ(viewer->currentIndex(), 4);
    key(Qt::Key_Right);
    EXPECT_FALSE(viewer->pager()->animating()) << "the last item does not wrap";
    EXPECT_EQ(viewer->currentIndex(), 4);
    EXPECT_TRUE(shown(button("next"))) << "the arrows stay on the last item";
    key(Qt::Key_Home);
    EXPECT_EQ(viewer->currentIndex(), 0);
}

TEST_F(ViewerScreenTest, RepeatedStepsAnimateUntilTheTargetRunsMoreThanTwoPagesAhead) {
    photos(12);
    open();
    // Keys faster than the animation: each step heads on from where the last
    // one was heading, and jumps once that is more than 2 pages past the page shown.
    int jumps = 0;
    for (int press = 0; press < 8; ++press) {
        SCOPED_TRACE(press);
        // Both values must be read before the key is sent, because the key changes them. With page
        // 0 shown and a step to 2 pending, heading is 3; 3 - 0 is more than 2, so that press has
        // to jump straight to 3.
        const int shown = viewer->currentIndex();
        const int heading = viewer->pendingTarget().value_or(shown) + 1;
        key(Qt::Key_Right);
        if (heading - shown > 2) {
            ++jumps;
            EXPECT_FALSE(viewer->pager()->animating());
            EXPECT_FALSE(viewer->pendingTarget());
            EXPECT_EQ(viewer->currentIndex(), heading);
        } else {
            EXPECT_TRUE(viewer->pager()->animating());
            EXPECT_EQ(viewer->pendingTarget(), heading);
        }
        // Two presses can head no further than index 2 from page 0, and a distance of 2 is still
        // within the limit.
        if (press < 2) {
            EXPECT_EQ(jumps, 0) << "the first steps animate";
        }
    }
    EXPECT_GE(jumps, 1);
    key(Qt::Key_Right);
    EXPECT_TRUE(viewer->pendingTarget());
    key(Qt::Key_Home);  // a pending step is dropped by a jump
    EXPECT_FALSE(viewer->pendingTarget());
    EXPECT_EQ(viewer->currentIndex(), 0);
    // Lets the time of the dropped step run out, to show that it does not finish late and move the
    // page away from the first item.
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 0);
}

TEST_F(ViewerScreenTest, KeepsTheFirstItemUntilTheUserMovesThenTheSameItemAcrossReSorts) {
    photos(5);
    open();
    // The index stays at 0 and the item changes, since the user has not moved yet. After the first
    // step it is the other way round: the item is kept and its index follows.
    lib->setSort(SortSpec{SortField::name, true, 1});
    EXPECT_EQ(viewer->currentIndex(), 0) << "not navigated yet: the new first item";
    EXPECT_EQ(position(), QStringLiteral("1 / 5") + dot + QStringLiteral("p05.jpg"));

    key(Qt::Key_Right);
    settleAnimation();
    EXPECT_EQ(position(), QStringLiteral("2 / 5") + dot + QStringLiteral("p04.jpg"));
    lib->setSort(SortSpec{SortField::name, false, 1});
    // In descending order p04.jpg was second, at index 1; in ascending order p01 to p03 come
    // before it, which puts it at index 3.
    EXPECT_EQ(viewer->currentIndex(), 3) << "the same item at its new place";
    EXPECT_EQ(position(), QStringLiteral("4 / 5") + dot + QStringLiteral("p04.jpg"));
    EXPECT_TRUE(viewer->currentPage() && viewer->currentPage()->isCurrent());
    EXPECT_EQ(viewer->currentPage()->item().name, QStringLiteral("p04.jpg"));

    // The item goes away: the same index, clamped to the shorter list.
    key(Qt::Key_End);
    // End left the viewer at index 4 on p05.jpg. Removing two of the five files leaves indexes 0
    // to 2, so 4 is clamped to 2, which is p03.jpg.
    ASSERT_TRUE(QFile::remove(QDir(root.path()).filePath("p05.jpg")));
    ASSERT_TRUE(QFile::remove(QDir(root.path()).filePath("p04.jpg")));
    lib->retry();
    ASSERT_TRUE(settle([&] { return !lib->scanning() && lib->ids().size() == 3; }));
    EXPECT_EQ(viewer->currentIndex(), 2);
    EXPECT_EQ(position(), QStringLiteral("3 / 3") + dot + QStringLiteral("p03.jpg"));
}

TEST_F(ViewerScreenTest, TheSortSheetAppliesOnlyAChangedSpec) {
    photos(3);
    open();
    key(Qt::Key_S);
    SortSheet* sheet = viewer->sortSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(shown(sheet->findChild<QToolButton*>("sortShuffle"))) << "no shuffle outside the random order";
    QTest::mouseClick(sheet->findChild<QPushButton*>("sortApply"), Qt::LeftButton);
    EXPECT_TRUE(sorts.empty()) << "an unchanged spec does not reload";
    // The sheet does not vanish within the click, so its end is waited for. The pointer is fetched
    // again after each opening, as the old one belongs to a sheet that has been closed.
    EXPECT_TRUE(test::waitUntil([&] { return !viewer->sortSheet(); }));
    EXPECT_TRUE(viewer->hasFocus()) << "the viewer takes the keyboard back";

    QTest::mouseClick(button("sortButton"), Qt::LeftButton);
    sheet = viewer->sortSheet();
    ASSERT_NE(sheet, nullptr);
    // This choice changes only the sheet's working copy. Closing through the scrim drops it, so
    // the next sheet starts again from the library's spec.
    QTest::mouseClick(sheet->findChild<QRadioButton*>("sort_taken"), Qt::LeftButton);
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));  // on the scrim
    EXPECT_TRUE(sorts.empty()) << "dismissed: nothing applied";

    key(Qt::Key_S);
    sheet = viewer->sortSheet();
    QTest::mouseClick(sheet->findChild<QRadioButton*>("sort_random"), Qt::LeftButton);
    auto* shuffle = sheet->findChild<QToolButton*>("sortShuffle");
    EXPECT_TRUE(shown(shuffle));
    EXPECT_EQ(shuffle->toolTip(), QStringLiteral("Shuffle again"));
    QTest::mouseClick(sheet->findChild<QPushButton*>("sortDescending"), Qt::LeftButton);
    QTest::mouseClick(sheet->findChild<QPushButton*>("sortApply"), Qt::LeftButton);
    ASSERT_EQ(sorts.size(), 1u);
    // Seed 1 comes from the default spec of open. Only the field and the direction were changed in
    // the sheet, so the seed must come through untouched.
    EXPECT_EQ(sorts[0], (SortSpec{SortField::random, true, 1})) << "choosing Random keeps the seed";

    key(Qt::Key_S);
    sheet = viewer->sortSheet();
    EXPECT_TRUE(shown(sheet->findChild<QToolButton*>("sortShuffle")));
    QTest::mouseClick(sheet->findChild<QToolButton*>("sortShuffle"), Qt::LeftButton);
    // working() is the spec being edited, read here before Apply. The new seed is already in it
    // although nothing more has been recorded in sorts.
    EXPECT_EQ(sheet->working(), (SortSpec{SortField::random, true, shuffleSeed})) << "the seed comes from the source";
    QTest::mouseClick(sheet->findChild<QPushButton*>("sortApply"), Qt::LeftButton);
    ASSERT_EQ(sorts.size(), 2u) << "a new seed alone is a change";
    EXPECT_EQ(sorts[1], (SortSpec{SortField::random, true, shuffleSeed}));
    EXPECT_EQ(lib->sort(), sorts[1]);

    // Without a source of its own the sheet draws within 0 .. 2^30 - 1.
    for (int i = 0; i < 100; ++i) {
        // The draws are random, so a hundred of them check the range and no particular value. The
        // upper bound, 1073741824, is itself excluded.
        const std::int64_t seed = SortSheet::randomSeed();
        ASSERT_GE(seed, 0);
        ASSERT_LT(seed, std::int64_t(1) << 30);
    }
}

TEST_F(ViewerScreenTest, KeysOfTheMapAreConsumedEvenWhenTheyDoNothing) {
    // With no items there is nothing to step to, yet the navigation keys must still be accepted,
    // or they would travel on to the window.
    open(SortSpec{}, QDir(root.path()).filePath("nothing-here-yet"));
    // An empty listing that stays empty after its retries.
    for (int k : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,
                  Qt::Key_Space})
        EXPECT_TRUE(keyAccepted(k)) << k;
    EXPECT_FALSE(keyAccepted(Qt::Key_A)) << "other keys go on to the window";
    EXPECT_TRUE(keyAccepted(Qt::Key_F));
    EXPECT_TRUE(keyAccepted(Qt::Key_L));
    EXPECT_EQ(calls, (std::vector<QString>{"formats", "licences"}));
    // Escape toggles the chrome. It was visible until now, so this press hides it, and S must open
    // the sheet all the same.
    EXPECT_TRUE(keyAccepted(Qt::Key_Escape));
    EXPECT_FALSE(viewer->chromeVisible());
    EXPECT_TRUE(keyAccepted(Qt::Key_S));
    EXPECT_NE(viewer->sortSheet(), nullptr) << "S still opens the sheet on an empty list";
}

TEST_F(ViewerScreenTest, AnEmptyFolderShowsScanningThenTheEmptyText) {
    // The viewer is built by hand because open() waits for the scan to end, and by then the
    // scanning text would be gone. Empty callbacks are enough, as nothing here asks the
    // application to act.
    lib = nullptr;
    ViewerScreen::Callbacks none;
    lib = std::make_unique<Library>(MediaSource{SourceType::filesystem, root.path(), QStringLiteral("Holiday")},
                                    SortSpec{}, sched, data.path());
    viewer = std::make_unique<ViewerScreen>(*lib, none, sched);
    viewer->resize(800, 600);
    viewer->show();
    lib->open();
    // Read straight after the library opens, before any fake time has passed, so the retries are
    // still ahead and the folder cannot be called empty yet.
    EXPECT_EQ(label("emptyLabel")->text(), QStringLiteral("Scanning\u2026"));
    EXPECT_TRUE(shown(label("emptyLabel")));
    EXPECT_EQ(position(), QStringLiteral("Holiday")) << "the source's label while nothing is shown";
    EXPECT_TRUE(label("status")->text().startsWith(QStringLiteral("Scanning\u2026 ")));
    ASSERT_TRUE(settle([&] { return lib->walkDone(); })) << "three retries, then the empty result stands";
    EXPECT_EQ(label("emptyLabel")->text(), QStringLiteral("No photos or videos found in this folder."));
    EXPECT_FALSE(shown(button("prev")));
    EXPECT_FALSE(shown(button("next")));
}

TEST_F(ViewerScreenTest, AFolderThatCannotBeReadShowsTheAccessCardUnderTheTopBar) {
    open(SortSpec{}, QStringLiteral("/nonexistent/tovalin-test"));
    ASSERT_TRUE(settle([&] { return lib->needsAccess(); }));
    auto* card = viewer->findChild<QWidget*>(QStringLiteral("accessCard"));
    ASSERT_TRUE(shown(card));
    EXPECT_EQ(card->findChild<QLabel*>("messageTitle")->text(),
              QStringLiteral("Allow access to show your photos and videos"));
    EXPECT_TRUE(shown(label("position")));
    EXPECT_FALSE(shown(button("next")));
    // The token is taken before the click, so a larger one afterwards shows that the button
    // started a new run.
    const int token = lib->runToken();
    QTest::mouseClick(card->findChild<QPushButton*>("retryAccess"), Qt::LeftButton);
    EXPECT_GT(lib->runToken(), token) << "Try again scans again";
    // The last button of the card is the one that asks for another folder. It is found by its
    // position, so a button added after it would break this check.
    QTest::mouseClick(card->findChildren<QPushButton*>().back(), Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<QString>{"folder"});
}

TEST_F(ViewerScreenTest, ATapTogglesTheChromeAndADoubleTapZoomsPhotosAndLocksPaging) {
    photos(3);
    open();
    const QPoint middle(400, 300);
    clickAt(middle);
    EXPECT_TRUE(viewer->chromeVisible()) << "a single tap waits for a possible second one";
    // The delay has to pass before the tap counts. Until then it could still turn out to be the
    // first half of a double tap.
    sched.advance(300);
    EXPECT_FALSE(viewer->chromeVisible());
    EXPECT_FALSE(shown(label("position")));
    EXPECT_FALSE(shown(button("next")));
    key(Qt::Key_Escape);
    EXPECT_TRUE(viewer->chromeVisible());
    EXPECT_TRUE(shown(button("next")));

    // Only a photo that is already showing can be zoomed, so the decode is awaited before each
    // double tap that should zoom.
    ASSERT_TRUE(waitForPicture());
    doubleClickAt({200, 150});
    // Goes past the tap delay to prove that the first click of the double tap does not toggle the
    // chrome afterwards.
    sched.advance(300);
    EXPECT_TRUE(viewer->chromeVisible()) << "a double tap is not a tap";
    EXPECT_TRUE(viewer->zoomed());
    EXPECT_DOUBLE_EQ(scaleOf(viewer->zoomController()), 2.0);
    // The point under the tap stays where it is. At scale 2 this takes a shift of -200, -150: 2 *
    // 200 - 200 is 200 again, and 2 * 150 - 150 is 150.
    EXPECT_EQ(viewer->zoomController().transform().map(QPointF(200, 150)), QPointF(200, 150));
    EXPECT_FALSE(viewer->pager()->scrollEnabled()) << "no paging while zoomed";

    key(Qt::Key_Right);  // keys still page, and the next item is shown unzoomed
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 1);
    EXPECT_FALSE(viewer->zoomed());
    EXPECT_TRUE(viewer->pager()->scrollEnabled());

    ASSERT_TRUE(waitForPicture());
    doubleClickAt(middle);
    EXPECT_TRUE(viewer->zoomed());
    doubleClickAt(middle);
    EXPECT_FALSE(viewer->zoomed()) << "a double tap on a zoomed photo resets it";
}

TEST_F(ViewerScreenTest, TwoFingersDownLockPaging) {
    photos(3);
    open();
    QPointingDevice* touch = QTest::createTouchDevice();
    QTest::touchEvent(viewer.get(), touch).press(0, QPoint(300, 300));
    EXPECT_TRUE(viewer->pager()->scrollEnabled());
    // Each touchEvent statement sends one event when it ends. The first finger is listed as
    // stationary so that this event carries both fingers, and the second one is what locks paging.
    QTest::touchEvent(viewer.get(), touch).stationary(0).press(1, QPoint(500, 300));
    EXPECT_FALSE(viewer->pager()->scrollEnabled());
    QTest::touchEvent(viewer.get(), touch).release(0, QPoint(300, 300)).release(1, QPoint(500, 300));
    EXPECT_TRUE(viewer->pager()->scrollEnabled());
    // Waits longer than the tap delay, so a tap wrongly taken from the two fingers would have
    // hidden the chrome by now.
    sched.advance(400);
    EXPECT_TRUE(viewer->chromeVisible()) << "two fingers are not a tap";
}

TEST_F(ViewerScreenTest, AMouseDragTurnsThePageAndAnEdgeSwipeOnAZoomedPhotoStepsBack) {
    photos(3);
    open();
    QWidget* w = widgetAt({600, 300});
    QTest::mousePress(w, Qt::LeftButton, {}, w->mapFrom(viewer.get(), QPoint(600, 300)));
    // The pointer travels from 600 to 160, which is 440 of the 800 pixels and so more than half a
    // page to the left. It moves in steps of 40 so that the viewer sees a drag and not one leap.
    for (int x = 560; x >= 160; x -= 40) QTest::mouseMove(w, w->mapFrom(viewer.get(), QPoint(x, 300)), 10);
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFrom(viewer.get(), QPoint(160, 300)), 10);
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 1);
    EXPECT_TRUE(viewer->userNavigated());
    EXPECT_TRUE(viewer->chromeVisible()) << "a drag is not a tap";

    // Zoom at the left edge, then drag on to the right past it.
    ASSERT_TRUE(waitForPicture());
    // Zooming about x = 0 keeps that edge in place, so the picture has no room to move further
    // right. The drag of 100 pixels that follows therefore turns into a step back from index 1 to
    // 0.
    doubleClickAt({0, 120});
    ASSERT_TRUE(viewer->zoomed());
    w = widgetAt({100, 120});
    QPoint at = w->mapFrom(viewer.get(), QPoint(100, 120));
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    for (int i = 0; i < 10; ++i) {
        at += QPoint(10, 0);
        QTest::mouseMove(w, at);
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 0);
    EXPECT_FALSE(viewer->zoomed());
}

TEST_F(ViewerScreenTest, TheMenuOffersItsEntriesInOrderAndCallsTheApplication) {
    photos(1);
    open();
    EXPECT_FALSE(shown(button("next"))) << "no arrows for a single item";
    key(Qt::Key_End);
    EXPECT_EQ(viewer->currentIndex(), 0);
    EXPECT_EQ(button("sortButton")->toolTip(), QStringLiteral("Sort (S)"));
    QStringList texts;
    QList<QAction*> application;
    for (QAction* a : viewer->menu()->actions()) {
        // Separators are left out, so only the entries and their order are fixed here, not their
        // grouping. A tab in a text divides the label from the shortcut.
        if (a->isSeparator()) continue;
        texts << a->text();
        // Only the entries that call the application are kept for triggering. They are collected
        // in menu order, which is why the calls are expected in that order below.
        if (QStringList{"music", "folder", "formats", "licences"}.contains(a->data().toString())) application << a;
    }
    EXPECT_EQ(texts, (QStringList{"Music", "Change folder", "Overview\tG", "Information\tI", "Rotate clockwise\tR",
                                  "Rotate counter-clockwise\tShift+R", "Slideshow", "Zoom lock\tZ",
                                  "Copy picture\tCtrl+C", "Copy path\tCtrl+Shift+C", "Show in folder\tCtrl+E",
                                  "Keyboard shortcuts\t?", "Supported formats\tF", "Licences\tL"}));
    QTest::mouseClick(button("menuButton"), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return viewer->menu()->isVisible(); }));
    for (QAction* a : application) a->trigger();
    EXPECT_EQ(calls, (std::vector<QString>{"music", "folder", "formats", "licences"}));
    viewer->menu()->close();
}

TEST_F(ViewerScreenTest, MusicFromTheMenuPausesThePlayingVideoBeforeTheMusicScreenOpens) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the video";
    ASSERT_TRUE(test::makeVideo(root.path(), QStringLiteral("clip.mp4"), 3.0, 160, 120).has_value());
    open();
    VideoPool* pool = viewer->videoPoolIfMade();
    ASSERT_NE(pool, nullptr) << "the current video page borrows a player";
    const QString clip = QDir(root.path()).filePath(QStringLiteral("clip.mp4"));
    // The pool finds its slots by full file path. The player needs real time to start, so this
    // polls without moving the fake clock.
    ASSERT_TRUE(test::waitUntil([&] {
        const VideoSlot* slot = pool->slotFor(clip);
        return slot && slot->player->playing();
    }, 10000)) << "the video on screen plays";
    ASSERT_EQ(pool->current(), clip);

    // Starts out holding the clip, so the check below would fail if the callback never ran. The
    // callback notes what is current at the very moment the music screen would open.
    std::optional<QString> currentWhenMusicOpened = clip;
    onMusic = [&] { currentWhenMusicOpened = pool->current(); };
    QTest::mouseClick(button("menuButton"), Qt::LeftButton);
    QMenu* menu = viewer->menu();
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    QAction* music = menu->actions().value(0);
    ASSERT_TRUE(music && music->text() == QStringLiteral("Music"));
    // Clicks the entry on the open menu instead of triggering its action, so the menu closes and
    // calls the application as it would for a user.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(music).center());
    ASSERT_TRUE(test::waitUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, (std::vector<QString>{"music"}));
    EXPECT_EQ(currentWhenMusicOpened, std::nullopt) << "the video is left before the music screen opens";
    // The pool gives up its current clip at once, but the player may take a moment to stop, so
    // that is waited for separately.
    EXPECT_TRUE(test::waitUntil([&] { return !pool->slotFor(clip)->player->playing(); }, 5000));
}

TEST_F(ViewerScreenTest, PagesShowTheirCardsAndOnlyPhotosZoom) {
    // Sorted by name the files are p01.jpg, q-empty.mp4, r-layers.psd, s-broken.jpg and sub/t.jpg,
    // which gives the indexes 1 to 4 used in the table. The two files without content get the
    // plain title, while the broken photo, which has some bytes, gets its extension added.
    photos(1);
    file("q-empty.mp4", {});
    file("r-layers.psd", "8BPS");
    file("s-broken.jpg", "\xff\xd8 broken");
    file("sub/t.jpg", QByteArray());
    open();
    ASSERT_EQ(lib->ids().size(), 5);
    struct Want {
        int index;
        QString title;
    } wants[] = {{1, "Can't open this file"}, {2, "Unsupported format: .psd"}, {3, "Can't open this file (.jpg)"},
                 {4, "Can't open this file"}};
    for (const Want& want : wants) {
        SCOPED_TRACE(want.index);
        viewer->jumpTo(want.index);
        MediaView* page = viewer->currentPage();
        ASSERT_NE(page, nullptr);
        // A card may appear only after an attempt to load the file has failed, so it is waited for
        // and not expected right after the jump.
        ASSERT_TRUE(settle([&] { return page->card() != nullptr; }));
        EXPECT_EQ(page->card()->title(), want.title);
        doubleClickAt({400, 300});
        EXPECT_FALSE(viewer->zoomed()) << "only a photo that shows zooms";
    }
    // The loop ended on sub/t.jpg, so the status line names that item's folder.
    EXPECT_EQ(label("status")->text(), QStringLiteral("sub")) << "the folder of the item, no status once done";
}

TEST_F(ViewerScreenTest, F11TogglesFullScreenAndAResizeKeepsThePictureUntilTheSharperOneArrives) {
    photos(2);
    // The photo is wider than both windows used here, so the decoded width follows from the window
    // and is not limited by the file, as it would be with the 64 pixel photos.
    file("z-wide.jpg", [] {
        QImage image(3000, 1500, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "JPEG", 80);
        return bytes;
    }());
    open();
    key(Qt::Key_End);
    ASSERT_TRUE(waitForPicture());
    // The same image widget is watched through the full screen switches and the resize, which
    // works because the page is not changed in between.
    ZoomableImage* frame = viewer->currentPage()->image();
    // waitForPicture is content with a picture of any size, so the expected width is awaited on
    // its own.
    EXPECT_TRUE(settle([&] { return frame->picture().image.width() == 1024; }))
        << "an 800 x 600 window decodes 1024 wide";
    key(Qt::Key_F11);
    EXPECT_TRUE(viewer->window()->windowState() & Qt::WindowFullScreen);
    key(Qt::Key_F11);
    EXPECT_FALSE(viewer->window()->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(viewer->currentIndex(), 2) << "F11 does not page";

    viewer->resize(1600, 900);  // a larger window asks for a sharper decode
    // Read directly after the resize, before the sharper decode can have been delivered. An empty
    // frame here would mean a visible flash for the user.
    EXPECT_EQ(frame->picture().image.width(), 1024) << "the old picture stays while the new one decodes";
    ASSERT_TRUE(settle([&] { return frame->picture().image.width() == 1600; }));
}

}  // namespace
}  // namespace tovalin
