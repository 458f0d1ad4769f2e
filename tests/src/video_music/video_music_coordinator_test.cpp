/*
 * Pins the rules by which a video and the music share the sound, in simulated time that the tests
 * advance by hand. The fixture joins a fake player to the coordinator in both directions: the
 * coordinator pauses and resumes the player, and the player reports each of those changes back
 * through musicChanged. Plans asked for come back as return values, while a plan that follows from
 * the user's action arrives through the listener and collects in sent. Setting isPlaying directly
 * reports nothing, so tests use it to state what plays before a video comes.
 */
#include "src/video_music/video_music_coordinator.h"

#include "src/platform/scheduler.h"

#include <gtest/gtest.h>
#include <vector>

namespace tovalin {
namespace {

// A music player that tells the coordinator about every change, as the
// session does, so that the coordinator's own actions come back to it.
class FakeMusic final : public MusicPort {
public:
    bool isPlaying = false;
    VideoMusicCoordinator* coordinator = nullptr;
    int pauses = 0, resumes = 0;

    bool playing() const override { return isPlaying; }
    void pause() override {
        ++pauses;
        // Set before the notice goes out, so that a coordinator asking playing() from inside
        // musicChanged sees the new state.
        isPlaying = false;
        if (coordinator) coordinator->musicChanged();
    }
    void resume() override {
        ++resumes;
        isPlaying = true;
        if (coordinator) coordinator->musicChanged();
    }
    // Leaves the counter alone, so resumes counts only calls through the port. The coordinator
    // must be set first.
    void userPlays() {
        isPlaying = true;
        coordinator->musicChanged();
    }
};

class Coexistence : public ::testing::Test {
protected:
    void SetUp() override {
        music.coordinator = &coordinator;
        coordinator.setPort(&music);
        coordinator.setPlanListener([this](const VideoPlan& p) { sent.push_back(p); });
    }
    const QString a = QStringLiteral("/v/a.mp4"), b = QStringLiteral("/v/b.mp4");
    // Read through the lambda at each call, so a test can change it after the coordinator is
    // built.
    bool keep = false;
    FakeScheduler clock;
    VideoMusicCoordinator coordinator{[this] { return keep; }, clock};
    FakeMusic music;
    std::vector<VideoPlan> sent;
};

TEST_F(Coexistence, AVideoWithSoundPausesTheMusicAndItsEndResumesItAtOnce) {
    music.isPlaying = true;
    EXPECT_EQ(coordinator.videoShown(a), (VideoPlan{false, false}));
    EXPECT_FALSE(music.isPlaying);
    coordinator.videoEnded(a);
    EXPECT_TRUE(music.isPlaying);
    // With nothing scheduled, the music came back from the end itself, not from a timer.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(Coexistence, LeavingResumesAfter400msUnlessAnotherVideoComes) {
    music.isPlaying = true;
    coordinator.videoShown(a);
    coordinator.videoLeft();
    clock.advance(399);
    EXPECT_FALSE(music.isPlaying);
    clock.advance(1);
    EXPECT_TRUE(music.isPlaying);

    coordinator.videoShown(a);
    coordinator.videoLeft();
    // Had the first timer survived, it would fire 200 ms into the next 1000 and make resumes 2;
    // the 1 counted comes from the first half.
    clock.advance(200);
    EXPECT_EQ(coordinator.videoShown(b), (VideoPlan{false, false}));
    clock.advance(1000);
    EXPECT_FALSE(music.isPlaying) << "the music stays paused for the next video";
    EXPECT_EQ(music.resumes, 1);
}

TEST_F(Coexistence, KeepingMusicOverVideosMutesThemInstead) {
    keep = true;
    music.isPlaying = true;
    EXPECT_EQ(coordinator.videoShown(a), (VideoPlan{true, true}));
    EXPECT_EQ(coordinator.videoMuted(false), (VideoPlan{false, true}));
    EXPECT_TRUE(music.isPlaying);
    EXPECT_EQ(music.pauses, 0);
}

TEST_F(Coexistence, PausedMusicIsLeftAlone) {
    for (bool setting : {false, true}) {
        keep = setting;
        EXPECT_EQ(coordinator.videoShown(a), (VideoPlan{false, true}));
        coordinator.videoLeft();
    }
    EXPECT_EQ(music.pauses + music.resumes, 0);
}

TEST_F(Coexistence, MutingBringsTheMusicBackAndUnmutingPausesItAgain) {
    music.isPlaying = true;
    coordinator.videoShown(a);
    EXPECT_EQ(coordinator.videoMuted(true), (VideoPlan{true, true}));
    EXPECT_TRUE(music.isPlaying);
    EXPECT_EQ(coordinator.videoMuted(false), (VideoPlan{false, false}));
    EXPECT_FALSE(music.isPlaying);
}

TEST_F(Coexistence, TheUserPlayingMusicTurnsTheVideoIntoALoopAndReleasesIt) {
    music.isPlaying = true;
    coordinator.videoShown(a);
    ASSERT_TRUE(sent.empty()) << "the coordinator's own pause is not read back as the user's";
    music.userPlays();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back(), (VideoPlan{false, true}));
    // Once the user has started the music, the coordinator no longer holds it: neither the end nor
    // the leave resumes it, and the single pause is the one from videoShown.
    coordinator.videoEnded(a);
    coordinator.videoLeft();
    clock.advance(1000);
    EXPECT_EQ(music.resumes, 0);
    EXPECT_EQ(music.pauses, 1);
}

TEST(CoexistenceWithoutMusic, VideosPlayWithSoundAndLoop) {
    FakeScheduler clock;
    // No port is set, which has to count as music that is not playing.
    VideoMusicCoordinator coordinator([] { return false; }, clock);
    EXPECT_EQ(coordinator.videoShown(QStringLiteral("x")), (VideoPlan{false, true}));
    EXPECT_EQ(coordinator.videoMuted(true), (VideoPlan{true, true}));
    EXPECT_EQ((VideoPlan{false, true}).toString(), QStringLiteral("VideoPlan(muted: false, loop: true)"));
}

}  // namespace
}  // namespace tovalin
