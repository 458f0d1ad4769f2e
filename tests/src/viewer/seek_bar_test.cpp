// Seek-bar arithmetic and the drag behaviour of the bar and the overlay.
#include "src/viewer/seek_bar.h"

#include "src/video_music/video_music_coordinator.h"
#include "src/platform/scheduler.h"
#include "src/viewer/playback_handle.h"
#include "src/viewer/video_overlay.h"
#include "src/viewer/video_pool.h"

#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(SeekBarModel, ValueDurationAndDragCombine) {
    // Each row gives the inputs and the whole expected model, so a new rule needs one more row.
    // Durations and positions come in microseconds, while everything the model hands to the slider
    // is in milliseconds.
    struct Case {
        const char* name;
        microseconds duration;
        microseconds position;
        // The thumb's place in fractional milliseconds while a drag is on; no value means the
        // position decides what is shown.
        std::optional<double> drag;
        // Both are whole milliseconds, and shown is kept within 0 and max. The maximum is at least
        // 1: a zero duration with a position of 5 s gives max 1, shown 1. A position truncates,
        // 65,432,999 us becoming 65,432, but a drag rounds, 83,456.6 becoming 83,457.
        qint64 max, shown;
        // False for a zero duration. A duration of 1,999 us truncates to the same maximum of 1 but
        // still enables the slider, so the maximum alone can't tell the two apart.
        bool enabled;
        // Labels drop the part of a second: 1,500 ms reads 0:01, not 0:02.
        const char *left, *right;
    } cases[] = {
        {"unknown duration clamps to 1 ms", 0us, 5s, std::nullopt, 1, 1, false, "0:00", "0:00"},
        {"playing", 90s, 65'432'999us, std::nullopt, 90'000, 65'432, true, "1:05", "1:30"},
        {"microseconds truncate", 1'999us, 0us, std::nullopt, 1, 0, true, "0:00", "0:00"},
        {"drag wins over position", 90s, 10s, 83'456.6, 90'000, 83'457, true, "1:23", "1:30"},
        {"position past the end", 10s, 12s, std::nullopt, 10'000, 10'000, true, "0:10", "0:10"},
        {"drag before the start", 10s, 3s, -50.0, 10'000, 0, true, "0:00", "0:10"},
        {"half rounds away from zero", 10s, 0us, 1'499.5, 10'000, 1'500, true, "0:01", "0:10"},
        {"hours", 2h, 1h + 2min + 5s, std::nullopt, 7'200'000, 3'725'000, true, "1:02:05", "2:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeekBarModel m = SeekBarModel::of(c.duration, c.position, c.drag);
        EXPECT_EQ(m.max, c.max);
        EXPECT_EQ(m.shown, c.shown);
        EXPECT_EQ(m.enabled, c.enabled);
        EXPECT_EQ(m.left.toStdString(), c.left);
        EXPECT_EQ(m.right.toStdString(), c.right);
    }
    // The seek target rounds as the shown value does, so playback lands where the thumb was let
    // go.
    EXPECT_EQ(seekTargetFor(83'456.6), 83'457ms);
    EXPECT_EQ(seekTargetFor(83'456.4), 83'456ms);
    EXPECT_EQ(seekTargetFor(0.5), 1ms);
}

// Stands in for a player by answering from plain fields and recording what it is asked to do. The
// handle's operations capture this object, so it must outlive every handle made from it.
struct FakePlayer {
    bool playing = false;
    microseconds position{0};
    microseconds duration{0};
    int toggles = 0;
    std::vector<microseconds> seeks;

    // Makes a new handle on each call, and the caller must take charge of the pointer.
    PlaybackHandle* handle() {
        PlaybackHandle::Ops ops;
        ops.isPlaying = [this] { return playing; };
        ops.position = [this] { return position; };
        ops.duration = [this] { return duration; };
        ops.toggle = [this] { ++toggles; };
        // Only records the request. The position stays as it was, so a test has to emit
        // positionChanged itself to imitate a player that has moved.
        ops.seek = [this](microseconds p) { seeks.push_back(p); };
        return new PlaybackHandle(std::move(ops));
    }
};

TEST(SeekBarWidget, DragHoldsTheThumbAndSeeksOnRelease) {
    FakePlayer fake;
    fake.duration = 90s;
    fake.position = 2s;
    std::unique_ptr<PlaybackHandle> handle(fake.handle());
    SeekBar bar(*handle);
    EXPECT_EQ(bar.slider()->objectName(), "seekBar");
    EXPECT_TRUE(bar.slider()->isEnabled());
    // No signal has been emitted yet, so the bar must have read the duration and position from the
    // handle when it was built.
    EXPECT_EQ(bar.slider()->value(), 2000);
    EXPECT_EQ(bar.positionLabel()->text(), "0:02");
    EXPECT_EQ(bar.durationLabel()->text(), "1:30");

    bar.dragTo(83'456.6);
    emit handle->positionChanged(3s);  // playback goes on under the finger
    EXPECT_EQ(bar.positionLabel()->text(), "1:23");
    EXPECT_EQ(bar.slider()->value(), 83'457);
    EXPECT_TRUE(fake.seeks.empty());

    bar.endDrag();
    ASSERT_EQ(fake.seeks.size(), 1u);
    // The rounded 83,457 ms times 1,000, not the raw 83,456,600 us of the drag.
    EXPECT_EQ(fake.seeks[0], microseconds(83'457'000));
    EXPECT_FALSE(bar.dragValue().has_value());
    // With the drag value gone, position updates move the thumb again.
    emit handle->positionChanged(83'500ms);
    EXPECT_EQ(bar.slider()->value(), 83'500);
}

TEST(SeekBarWidget, UnknownDurationDisablesTheSlider) {
    FakePlayer fake;
    std::unique_ptr<PlaybackHandle> handle(fake.handle());
    SeekBar bar(*handle);
    EXPECT_FALSE(bar.slider()->isEnabled());
    EXPECT_EQ(bar.slider()->maximum(), 1);
    EXPECT_EQ(bar.positionLabel()->text(), "0:00");
    EXPECT_EQ(bar.durationLabel()->text(), "0:00");
    // Position updates alone never seek.
    emit handle->positionChanged(1s);
    EXPECT_TRUE(fake.seeks.empty());
}

TEST(VideoOverlayWidget, ButtonsFollowPlayingAndMutedAndAct) {
    FakeScheduler scheduler;
    VideoMusicCoordinator coordinator([] { return false; }, scheduler);
    VideoPool pool(coordinator);  // no current video: muting only flips the flag
    FakePlayer fake;
    fake.duration = 10s;
    VideoOverlay overlay(fake.handle(), pool);
    overlay.resize(800, 600);
    overlay.show();

    QToolButton* play = overlay.findChild<QToolButton*>("playPause");
    QToolButton* mute = overlay.findChild<QToolButton*>("videoMute");
    ASSERT_TRUE(play && mute);
    EXPECT_EQ(play->toolTip(), "Play (Space)");
    // The fake still answers that it is not playing, so the tooltip follows the value the signal
    // carries.
    emit overlay.handle().playingChanged(true);
    EXPECT_EQ(play->toolTip(), "Pause (Space)");
    play->click();
    EXPECT_EQ(fake.toggles, 1);

    EXPECT_EQ(mute->toolTip(), "Sound off");
    mute->click();
    EXPECT_TRUE(pool.muted());
    EXPECT_EQ(mute->toolTip(), "Sound on");
    mute->click();
    EXPECT_FALSE(pool.muted());
    EXPECT_EQ(mute->toolTip(), "Sound off");
    EXPECT_TRUE(pool.playerSlots().empty());

    // Controls sit where the screen expects them: mute at the bottom left.
    EXPECT_EQ(mute->geometry().left(), 12);
    // QRect::bottom() is top + height - 1, hence the extra 1 for a gap of 12 pixels.
    EXPECT_EQ(mute->geometry().bottom(), 600 - 12 - 1);
    // 72 pixels stay free on each side, 72 + 656 + 72 = 800, and the bar ends at 540 + 48 = 588,
    // 12 above the lower edge.
    EXPECT_EQ(overlay.seekBar()->geometry(), QRect(72, 600 - 12 - 48, 800 - 144, 48));
}

}  // namespace
}  // namespace tovalin
