// The video view under a real X display with OpenGL (Xvfb and Mesa's
// software renderer in CI).
#include "src/player/video_view.h"

#include "src/player/video_output.h"

#include "support/media_maker.h"
#include "src/player/player.h"
#include "support/player_fixture.h"
#include "support/test_support.h"
#include "support/drawing_param.h"

#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QWidget>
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

// Each case runs with the outputs drawing through OpenGL and in software.
class VideoViewTest : public ::testing::TestWithParam<VideoOutput::Drawing> {
protected:
    void SetUp() override {
        TVL_SKIP_WITHOUT_GL_AND_FFMPEG();
        VideoOutput::setDrawing(GetParam());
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

    void TearDown() override { VideoOutput::setDrawing(std::nullopt); }

    QTemporaryDir _dir;
    QString _video;
};

TEST_P(VideoViewTest, DrawsThePictureUprightAndLetterboxedInBlack) {
    Player player(test::headlessPlayerConfig());
    VideoView view;
    view.resize(320, 240);
    view.setPlayer(&player);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isRendering(); }));
    playInto(player, view);

    QImage frame = view.grabPicture();
    ASSERT_FALSE(frame.isNull());
    EXPECT_FALSE(allBlack(frame));
    const qreal dpr = frame.devicePixelRatio();
    EXPECT_TRUE(near(frame.pixel(160 * dpr, 40 * dpr), 255, 0, 0)) << describe(frame.pixel(160 * dpr, 40 * dpr));
    EXPECT_TRUE(near(frame.pixel(160 * dpr, 200 * dpr), 0, 0, 255)) << describe(frame.pixel(160 * dpr, 200 * dpr));

    // A wider view keeps the aspect ratio: black bars left and right.
    view.resize(640, 240);
    ASSERT_TRUE(waitUntil([&] { return view.width() == 640; }));
    frame = view.grabPicture();
    EXPECT_TRUE(near(frame.pixel(20 * dpr, 120 * dpr), 0, 0, 0)) << describe(frame.pixel(20 * dpr, 120 * dpr));
    EXPECT_TRUE(near(frame.pixel(620 * dpr, 120 * dpr), 0, 0, 0)) << describe(frame.pixel(620 * dpr, 120 * dpr));
    EXPECT_TRUE(near(frame.pixel(320 * dpr, 40 * dpr), 255, 0, 0)) << describe(frame.pixel(320 * dpr, 40 * dpr));
}

// A player that opened its file with the null output (a preloaded neighbour)
// shows it once a view attaches, and a second view takes it over.
TEST_P(VideoViewTest, LateViewTakesOverAPlayingVideoAndASecondViewTakesItFromTheFirst) {
    Player player(test::headlessPlayerConfig());
    ASSERT_TRUE(await(player.open(_video)).value_or(PlayerResult{"timeout"}).ok());
    (void)await(player.play());
    ASSERT_TRUE(waitUntil([&] { return player.position() > 200ms; }));

    VideoView first;
    first.resize(320, 240);
    first.show();
    ASSERT_TRUE(waitUntil([&] { return first.isReady(); }));
    first.setPlayer(&player);
    EXPECT_TRUE(first.isRendering());
    playInto(player, first);
    EXPECT_FALSE(allBlack(first.grabPicture()));

    VideoView second;
    second.resize(320, 240);
    second.show();
    second.setPlayer(&player);
    EXPECT_EQ(first.player(), nullptr);
    EXPECT_FALSE(first.isRendering());
    (void)await(player.seek(0us));
    playInto(player, second);
    EXPECT_FALSE(allBlack(second.grabPicture()));
    EXPECT_TRUE(player.playing());
}

TEST_P(VideoViewTest, EitherSideMayGoFirst) {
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
        EXPECT_TRUE(allBlack(view.grabPicture()));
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

// A player's output outlives its views: it draws the first picture of a file
// opened before any view shows it, a later view in the window shows that
// picture at its first paint with the player still paused, and a file opened
// next never shows the previous file's picture as its own.
TEST_P(VideoViewTest, TheOutputDrawsAheadOfItsViewsAndNeverPassesOffTheOldFilesPicture) {
    const auto green = test::ffmpeg(_dir.path(), QStringLiteral("green.mp4"),
                                    {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                     QStringLiteral("color=c=green:s=320x240:r=25:d=2"), QStringLiteral("-c:v"),
                                     QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    ASSERT_TRUE(green.has_value());
    QWidget window;
    window.resize(320, 240);
    auto* first = new VideoView(&window);
    auto* second = new VideoView(&window);
    for (VideoView* view : {first, second}) view->setGeometry(0, 0, 320, 240);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return first->isReady() && second->isReady(); }));

    Player player(test::headlessPlayerConfig());
    VideoOutput* output = VideoOutput::of(&player);
    ASSERT_NE(output, nullptr) << "the views' contexts are known";
    ASSERT_TRUE(await(player.open(_video)).value_or(PlayerResult{"timeout"}).ok());
    ASSERT_TRUE(waitUntil([&] { return output->pictureOpen() == player.openSerial(); }, 8000))
        << "the first picture is drawn with no view";
    EXPECT_FALSE(player.playing());

    for (VideoView* view : {first, second}) {
        view->setPlayer(&player);
        const QImage frame = view->grabPicture();
        EXPECT_TRUE(view->showsPicture());
        EXPECT_TRUE(near(frame.pixel(frame.width() / 2, frame.height() / 5), 255, 0, 0))
            << describe(frame.pixel(frame.width() / 2, frame.height() / 5));
        EXPECT_EQ(VideoOutput::existing(&player), output);
    }
    EXPECT_EQ(first->player(), nullptr);
    EXPECT_FALSE(player.playing());

    QFuture<PlayerResult> opened = player.open(*green);
    EXPECT_TRUE(allBlack(second->grabPicture())) << "the red file's picture is not the green file's";
    EXPECT_FALSE(second->showsPicture());
    ASSERT_TRUE(await(opened).value_or(PlayerResult{"timeout"}).ok());
    ASSERT_TRUE(waitUntil([&] { return output->pictureOpen() == player.openSerial(); }, 8000));
    const QImage frame = second->grabPicture();
    EXPECT_TRUE(near(frame.pixel(frame.width() / 2, frame.height() / 2), 0, 128, 0))
        << describe(frame.pixel(frame.width() / 2, frame.height() / 2));
}

INSTANTIATE_TEST_SUITE_P(Drawing, VideoViewTest, test::bothDrawings(), test::drawingName);

}  // namespace
}  // namespace tovalin
