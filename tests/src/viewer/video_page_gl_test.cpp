// The video page and its controls drawing a real clip (Xvfb and Mesa's
// software renderer in CI).
#include "src/viewer/video_page.h"

#include "src/video_music/video_music_coordinator.h"
#include "src/platform/scheduler.h"
#include "support/media_maker.h"
#include "src/player/player.h"
#include "support/player_fixture.h"
#include "src/player/video_output.h"
#include "src/player/video_view.h"
#include "src/viewer/playback_handle.h"
#include "src/viewer/video_overlay.h"
#include "src/viewer/video_pool.h"
#include "support/test_support.h"
#include "support/drawing_param.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

class VideoPageGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        TVL_SKIP_WITHOUT_GL_AND_FFMPEG();
        ASSERT_TRUE(_dir.isValid());
        const auto video = test::makeVideo(_dir.path(), QStringLiteral("clip.mp4"), 4.0, 640, 360);
        ASSERT_TRUE(video.has_value());
        _video = *video;
    }

    QTemporaryDir _dir;
    QString _video;
    FakeScheduler _scheduler;
    VideoMusicCoordinator _coordinator{[] { return false; }, _scheduler};
    VideoPool _pool{_coordinator, {{"ao", "null"}}};
};

TEST_F(VideoPageGlTest, CurrentPagePlaysAndDrawsFramesUnderItsControls) {
    QWidget screen;
    screen.resize(960, 540);
    auto* page = new VideoPage(_video, _pool, true, {}, &screen);
    page->setGeometry(screen.rect());
    screen.show();

    ASSERT_TRUE(waitUntil([&] { return page->shows() == VideoPage::Shows::surface; }, 10000));
    ASSERT_NE(page->surface(), nullptr);
    QSignalSpy frames(page->surface(), &VideoView::frameDrawn);
    ASSERT_TRUE(waitUntil([&] { return frames.count() >= 3; }, 10000)) << "no frames were drawn";
    Player* player = page->slot()->player.get();
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(_pool.current(), _video);

    VideoSlot* slot = page->slot();
    auto* overlay = new VideoOverlay(PlaybackHandle::of(player, [this, slot] { (void)_pool.toggle(slot); }), _pool,
                                     &screen);
    overlay->setGeometry(screen.rect());
    overlay->show();
    ASSERT_TRUE(waitUntil([&] { return player->position() > 1s; }, 8000));
    QCoreApplication::processEvents();

    const QImage shot = screen.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The picture is letterboxed: red on top, blue below, black at the sides
    // of a wider screen only if the aspect differs (16:9 here, so none).
    const QRgb top = shot.pixel(shot.width() / 4, shot.height() / 4);
    EXPECT_GT(qRed(top), 150) << qRed(top) << "," << qGreen(top) << "," << qBlue(top);
    const QByteArray dir = qgetenv("TVL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("video-playing.png")));
    }

    // The play/pause button pauses it.
    overlay->playPause()->click();
    EXPECT_TRUE(waitUntil([&] { return !player->playing(); }));
    EXPECT_EQ(overlay->playPause()->toolTip(), "Play (Space)");
}

TEST_F(VideoPageGlTest, UnplayableFileShowsTheCardAndAPageLosingItsPlayerShowsThePlaceholder) {
    const QString broken = _dir.filePath("broken.mp4");
    test::writeFile(broken, QByteArray(2048, '\x11'));
    VideoPage bad(broken, _pool, true);
    bad.resize(320, 240);
    bad.show();
    ASSERT_TRUE(waitUntil([&] { return bad.shows() == VideoPage::Shows::error; }, 10000));
    ASSERT_TRUE(bad.attachError().has_value());
    EXPECT_FALSE(bad.attachError()->isEmpty());

    // A neighbour page loads without playing; two more videos take its player.
    VideoPage neighbour(_video, _pool, false);
    neighbour.resize(320, 240);
    neighbour.show();
    ASSERT_TRUE(waitUntil([&] { return neighbour.shows() == VideoPage::Shows::surface; }, 10000));
    EXPECT_FALSE(neighbour.slot()->player->playing());
    const QString other = _dir.filePath("other.mp4");
    ASSERT_TRUE(QFile::copy(_video, other));
    const QString third = _dir.filePath("third.mp4");
    ASSERT_TRUE(QFile::copy(_video, third));
    (void)test::await(_pool.acquire(other, true), 10000);
    (void)test::await(_pool.acquire(third, false), 10000);
    EXPECT_TRUE(waitUntil([&] { return neighbour.shows() == VideoPage::Shows::placeholder; }, 5000));

    // Becoming current attaches again and plays it.
    neighbour.setCurrent(true, {});
    EXPECT_TRUE(waitUntil([&] { return neighbour.shows() == VideoPage::Shows::surface; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return neighbour.slot()->player->playing(); }, 10000));
}

// With the outputs drawing through OpenGL and in software.
class VideoPageDrawingTest : public VideoPageGlTest, public ::testing::WithParamInterface<VideoOutput::Drawing> {
protected:
    void SetUp() override {
        VideoOutput::setDrawing(GetParam());
        VideoPageGlTest::SetUp();
    }
    void TearDown() override { VideoOutput::setDrawing(std::nullopt); }
};

// Pages hand the window's views on rather than making one each: however many
// pages come and go, a window holds one view per player. A page whose
// player's view another page took shows the placeholder.
TEST_P(VideoPageDrawingTest, PagesOfAWindowShareOneViewPerPlayer) {
    QStringList videos{_video};
    for (const char* name : {"b.mp4", "c.mp4", "d.mp4"}) {
        videos << _dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(_video, videos.back()));
    }
    auto screen = std::make_unique<QWidget>();
    screen->resize(480, 270);
    screen->show();
    auto showPage = [&](const QString& path) {
        auto* page = new VideoPage(path, _pool, true, {}, screen.get());
        page->setGeometry(screen->rect());
        page->show();
        EXPECT_TRUE(waitUntil([&] { return page->shows() == VideoPage::Shows::surface && page->surface(); }, 10000))
            << qPrintable(path);
        return page;
    };

    VideoPage* first = showPage(videos[0]);
    QPointer<VideoView> firstView = first->surface();
    delete first;
    ASSERT_TRUE(firstView) << "the view outlives its page";
    VideoPage* second = showPage(videos[1]);
    EXPECT_EQ(second->surface(), firstView.data()) << "the next page takes the view the first one left";

    VideoPage* third = showPage(videos[2]);
    EXPECT_NE(third->surface(), second->surface());
    EXPECT_EQ(screen->findChildren<VideoView*>().size(), 2);

    // The fourth video takes the second page's player, and with it its view.
    VideoPage* fourth = showPage(videos[3]);
    EXPECT_EQ(fourth->slot(), second->slot());
    EXPECT_EQ(screen->findChildren<VideoView*>().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return second->shows() == VideoPage::Shows::placeholder; }, 5000));
    EXPECT_EQ(second->surface(), nullptr);
    EXPECT_TRUE(third->surface() && fourth->surface());

    // The window goes with its pages and views, in whatever order, and the
    // players are left showing nothing.
    VideoSlot* held[] = {third->slot(), fourth->slot()};
    screen.reset();
    for (VideoSlot* slot : held) EXPECT_EQ(slot->player->videoView(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drawing, VideoPageDrawingTest, test::bothDrawings(), test::drawingName);

}  // namespace
}  // namespace tovalin
