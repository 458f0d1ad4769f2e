// The video view under a real X display with OpenGL (Xvfb and Mesa's
// software renderer in CI).
#include "src/player/video_view.h"

#include "src/player/media_maker.h"
#include "src/player/player.h"
#include "src/player/player_fixture.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

bool near(QRgb pixel, int r, int g, int b) {
    return std::abs(qRed(pixel) - r) < 60 && std::abs(qGreen(pixel) - g) < 60 && std::abs(qBlue(pixel) - b) < 60;
}

std::string describe(QRgb pixel) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).toStdString();
}

bool allBlack(const QImage& image) {
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (qGray(image.pixel(x, y)) > 16) return false;
    return true;
}

class VideoViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        TVL_SKIP_WITHOUT_GL_AND_FFMPEG();
        ASSERT_TRUE(_dir.isValid());
        const auto video = test::makeVideo(_dir.path(), QStringLiteral("red-over-blue.mp4"), 3.0, 320, 240);
        ASSERT_TRUE(video.has_value());
        _video = *video;
    }

    // Opens the video, plays it and waits for the view to draw a frame.
    void playInto(Player& player, VideoView& view) {
        QSignalSpy frames(&view, &VideoView::frameDrawn);
        if (player.path() != _video) {
            ASSERT_TRUE(await(player.open(_video)).value_or(PlayerResult{"timeout"}).ok());
        }
        (void)await(player.play());
        ASSERT_TRUE(waitUntil([&] { return !frames.isEmpty(); }, 8000)) << "no frame was drawn";
    }

    QTemporaryDir _dir;
    QString _video;
};

TEST_F(VideoViewTest, DrawsThePictureUprightAndLetterboxedInBlack) {
    Player player(test::headlessPlayerConfig());
    VideoView view;
    view.resize(320, 240);
    view.setPlayer(&player);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isRendering(); }));
    playInto(player, view);

    QImage frame = view.grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    EXPECT_FALSE(allBlack(frame));
    const qreal dpr = frame.devicePixelRatio();
    EXPECT_TRUE(near(frame.pixel(160 * dpr, 40 * dpr), 255, 0, 0)) << describe(frame.pixel(160 * dpr, 40 * dpr));
    EXPECT_TRUE(near(frame.pixel(160 * dpr, 200 * dpr), 0, 0, 255)) << describe(frame.pixel(160 * dpr, 200 * dpr));

    // A wider view keeps the aspect ratio: black bars left and right.
    view.resize(640, 240);
    ASSERT_TRUE(waitUntil([&] { return view.width() == 640; }));
    frame = view.grabFramebuffer();
    EXPECT_TRUE(near(frame.pixel(20 * dpr, 120 * dpr), 0, 0, 0)) << describe(frame.pixel(20 * dpr, 120 * dpr));
    EXPECT_TRUE(near(frame.pixel(620 * dpr, 120 * dpr), 0, 0, 0)) << describe(frame.pixel(620 * dpr, 120 * dpr));
    EXPECT_TRUE(near(frame.pixel(320 * dpr, 40 * dpr), 255, 0, 0)) << describe(frame.pixel(320 * dpr, 40 * dpr));
}

// A player that opened its file with the null output (a preloaded neighbour)
// shows it once a view attaches, and a second view takes it over.
TEST_F(VideoViewTest, LateViewTakesOverAPlayingVideoAndASecondViewTakesItFromTheFirst) {
    Player player(test::headlessPlayerConfig());
    ASSERT_TRUE(await(player.open(_video)).value_or(PlayerResult{"timeout"}).ok());
    (void)await(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.position() > 200ms; }));

    VideoView first;
    first.resize(320, 240);
    first.show();
    ASSERT_TRUE(waitUntil([&] { return first.isValid(); }));
    first.setPlayer(&player);
    EXPECT_TRUE(first.isRendering());
    playInto(player, first);
    EXPECT_FALSE(allBlack(first.grabFramebuffer()));

    VideoView second;
    second.resize(320, 240);
    second.show();
    second.setPlayer(&player);
    EXPECT_EQ(first.player(), nullptr);
    EXPECT_FALSE(first.isRendering());
    (void)await(player.seek(0us));
    playInto(player, second);
    EXPECT_FALSE(allBlack(second.grabFramebuffer()));
    EXPECT_TRUE(player.playing());
}

TEST_F(VideoViewTest, EitherSideMayGoFirst) {
    {
        // The player goes while drawn: the view lets go and shows black.
        auto player = std::make_unique<Player>(test::headlessPlayerConfig());
        VideoView view;
        view.resize(160, 120);
        view.setPlayer(player.get());
        view.show();
        playInto(*player, view);
        player.reset();
        EXPECT_EQ(view.player(), nullptr);
        EXPECT_FALSE(view.isRendering());
        EXPECT_TRUE(allBlack(view.grabFramebuffer()));
    }
    {
        // The view goes: the player carries on without a picture.
        Player player(test::headlessPlayerConfig());
        auto view = std::make_unique<VideoView>();
        view->resize(160, 120);
        view->setPlayer(&player);
        view->show();
        playInto(player, *view);
        view.reset();
        const auto at = player.position();
        ASSERT_TRUE(waitUntil([&] { return player.position() > at + 300ms; }));
        EXPECT_TRUE(player.playing());
    }
}

}  // namespace
}  // namespace tovalin
