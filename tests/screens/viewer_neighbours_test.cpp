// What the viewer opens and decodes ahead of the page on screen: the
// neighbouring video, the photos on either side, and the photo a step heads for.
#include "viewer_screen_fixture.h"

#include "src/player/video_view.h"
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/media_view.h"
#include "src/viewer/video_page.h"
#include "src/viewer/video_pool.h"
#include "support/media_maker.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace tovalin {
namespace {

class ViewerNeighboursTest : public test::ViewerFixture {
protected:
    // Runs the step animation to its end.
    void settleAnimation() { sched.advance(400); }
};

// The neighbour video opens once the video on screen plays, so that the two
// opens never share the cores; a video on screen that never plays lets it
// open after a while.
TEST_F(ViewerNeighboursTest, TheNeighbourVideoOpensOnceTheCurrentOnePlays) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the videos";
    const auto made = test::makeVideo(root.path(), QStringLiteral("a.mp4"), 3.0, 160, 120);
    ASSERT_TRUE(made.has_value());
    for (const char* name : {"b.mp4", "c.mp4", "d.mp4"})
        ASSERT_TRUE(QFile::copy(*made, QDir(root.path()).filePath(QString::fromLatin1(name))));
    const auto path = [&](const char* name) { return QDir(root.path()).filePath(QString::fromLatin1(name)); };
    open();
    VideoPool* pool = viewer->videoPoolIfMade();
    ASSERT_NE(pool, nullptr);
    ASSERT_TRUE(settle([&] { return pool->slotFor(path("b.mp4")) != nullptr; })) << "a plays, b is opened";

    viewer->jumpTo(3);
    ASSERT_TRUE(settle([&] { return viewer->currentIndex() == 3; }));
    const auto dPlays = [&] {
        const VideoSlot* slot = pool->slotFor(path("d.mp4"));
        return slot && slot->player->playing();
    };
    bool cBeforeD = false;
    ASSERT_TRUE(test::waitUntil([&] {
        if (!dPlays() && pool->slotFor(path("c.mp4"))) cBeforeD = true;
        return dPlays();
    }, 10000));
    EXPECT_FALSE(cBeforeD) << "c was opened while d was still opening";
    EXPECT_TRUE(test::waitUntil([&] { return pool->slotFor(path("c.mp4")) != nullptr; }));
    // Its picture shows, on Qt's offscreen platform too (drawn in software).
    EXPECT_TRUE(test::waitUntil([&] {
        const VideoPage* page = viewer->currentPage() ? viewer->currentPage()->videoPage() : nullptr;
        return page && page->surface() && page->surface()->showsPicture();
    }));
}

TEST_F(ViewerNeighboursTest, TheNeighbourOfAVideoThatNeverPlaysStillOpens) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the video";
    file("a.mp4", QByteArray(4096, 'x'));
    ASSERT_TRUE(test::makeVideo(root.path(), QStringLiteral("b.mp4"), 3.0, 160, 120).has_value());
    open();
    const QString b = QDir(root.path()).filePath(QStringLiteral("b.mp4"));
    EXPECT_TRUE(settle([&] {
        VideoPool* pool = viewer->videoPoolIfMade();
        return pool && pool->slotFor(b) && pool->slotFor(b)->player->duration().count() > 0;
    }));
}

// Only the videos around the page on screen keep a player: one the user
// went pages away from gives back its file, caches, threads and its stream on
// the system's mixer, whatever the path that led there.
TEST_F(ViewerNeighboursTest, PlayersOfVideosLeftPagesBehindAreLetGoAndComingBackPlaysAgain) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the videos";
    const auto made = test::makeVideo(root.path(), QStringLiteral("a1.mp4"), 3.0, 160, 120);
    ASSERT_TRUE(made.has_value());
    ASSERT_TRUE(QFile::copy(*made, QDir(root.path()).filePath(QStringLiteral("a2.mp4"))));
    photos(5);
    open();
    VideoPool* pool = viewer->videoPoolIfMade();
    ASSERT_NE(pool, nullptr);
    const QString a1 = QDir(root.path()).filePath(QStringLiteral("a1.mp4"));
    const QString a2 = QDir(root.path()).filePath(QStringLiteral("a2.mp4"));
    const auto plays = [&](const QString& path) {
        const VideoSlot* slot = pool->slotFor(path);
        return pool->current() == path && slot && slot->player->playing();
    };
    const auto holds = [&](const QString& path) {
        const VideoSlot* slot = pool->slotFor(path);
        return slot && slot->player->loaded();
    };
    const auto holdsNothing = [&] {
        return std::none_of(pool->playerSlots().begin(), pool->playerSlots().end(),
                            [](const auto& slot) { return slot->path || slot->player->loaded(); });
    };
    ASSERT_TRUE(settle([&] { return plays(a1) && holds(a2); })) << "a1 plays and its neighbour a2 is opened";

    key(Qt::Key_Right);
    settleAnimation();
    ASSERT_TRUE(settle([&] { return plays(a2); }));
    EXPECT_TRUE(holds(a1)) << "a step back finds the video it left ready";

    // From a video straight to a photo pages away, and from a photo a page
    // away from a video to one further on.
    for (int to : {6, 2, 4}) {
        viewer->jumpTo(to);
        ASSERT_TRUE(settle([&] { return viewer->currentIndex() == to; }));
        if (to == 2) {
            EXPECT_TRUE(settle([&] { return holds(a2) && !pool->slotFor(a1); })) << "a2 is a page away, a1 two";
            continue;
        }
        EXPECT_EQ(pool->current(), std::nullopt);
        EXPECT_TRUE(settle(holdsNothing)) << "no player holds a video pages away from " << to;
    }

    viewer->jumpTo(0);
    EXPECT_TRUE(settle([&] { return plays(a1) && holds(a2); })) << "coming back plays a1 and opens a2 again";
    EXPECT_TRUE(settle([&] {
        const VideoPage* page = viewer->currentPage() ? viewer->currentPage()->videoPage() : nullptr;
        return page && page->surface() && page->surface()->showsPicture();
    }));
}

TEST_F(ViewerNeighboursTest, NeighboursAreDecodedAheadOfTime) {
    photos(4);
    open();
    key(Qt::Key_Right);
    settleAnimation();
    const int maxDim = MediaView::maxDimFor(viewer->window()->size(), viewer->devicePixelRatioF());
    for (int i : {0, 2}) {
        const auto item = lib->item(lib->ids().at(i));
        ASSERT_TRUE(item);
        const QString key = MediaView::requestFor(*item, maxDim, {})->key();
        EXPECT_TRUE(settle([&] { return viewer->pictureLoader().contains(key); })) << i;
    }
}

TEST_F(ViewerNeighboursTest, ThePhotoAStepHeadsForDecodesAsUrgentlyAsThePageOnScreenAndPassedPagesGiveWay) {
    photos(6);
    open();
    ASSERT_TRUE(waitForPicture());
    PictureLoader& loader = viewer->pictureLoader();
    loader.waitForIdle();
    const int maxDim = MediaView::maxDimFor(viewer->window()->size(), viewer->devicePixelRatioF());
    auto keyAt = [&](int i) { return MediaView::requestFor(*lib->item(lib->ids().at(i)), maxDim, {})->key(); };
    ASSERT_TRUE(loader.contains(keyAt(1))) << "the neighbour is ready";
    ASSERT_FALSE(loader.contains(keyAt(2)));

    key(Qt::Key_Right);
    key(Qt::Key_Right);
    ASSERT_EQ(viewer->pendingTarget(), 2);
    ASSERT_LT(viewer->currentIndex(), 2) << "the step is still under way";
    EXPECT_TRUE(loader.urgent(keyAt(2))) << "the page the step heads for does not wait behind background work";

    // A third key heads further: the page the step was heading for goes back
    // to the background, behind the new heading.
    key(Qt::Key_Right);
    ASSERT_EQ(viewer->pendingTarget(), 3);
    EXPECT_TRUE(loader.urgent(keyAt(3)));
    EXPECT_FALSE(loader.urgent(keyAt(2)));
    settleAnimation();
    EXPECT_EQ(viewer->currentIndex(), 3);
    EXPECT_TRUE(waitForPicture());
}

}  // namespace
}  // namespace tovalin
