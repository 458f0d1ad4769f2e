// The end of a track as the controller sees it: the engine's completion, a
// pause at the tail, and the tail watch for engines that report neither.

#include "queue_fixture.h"

namespace tovalin::test {
namespace {

// One run of the watch: position reports at given times on a 10 s track, and the millisecond at
// which the queue is expected to move from a to b.
struct TailCase {
    const char* name;
    std::vector<std::pair<int, double>> reports;  // (ms after start, position in s)
    int advanceAtMs;                              // -1: never
};

class StuckTail : public QueueFixture, public ::testing::WithParamInterface<TailCase> {};

TEST_P(StuckTail, AdvancesOnlyWhenPlaybackIsStuckAtTheTail) {
    const TailCase& k = GetParam();
    backend.durationOnLoad = 10s;
    queueOf({"a", "b"}, 0);
    c->onPlaying();
    backend.take();
    const qint64 t0 = scheduler.nowMs();
    std::size_t next = 0;
    int advancedAt = -1;
    for (int ms = 0; ms <= 3000; ++ms) {
        // Timers due at this millisecond run before its reports are delivered, and the move is
        // noted in between, so advancedAt is the exact tick at which the watch fired.
        scheduler.advance(t0 + ms - scheduler.nowMs());
        if (advancedAt < 0 && current() == "b") advancedAt = ms;
        while (next < k.reports.size() && k.reports[next].first == ms) {
            const Duration p = std::chrono::microseconds(qint64(k.reports[next].second * 1e6));
            backend.setPosition(p);
            c->onPosition(p);
            ++next;
        }
    }
    EXPECT_EQ(advancedAt, k.advanceAtMs);
    // The load of a was taken before the loop, so at most the load of b may remain; a second one
    // would mean that a single end advanced twice.
    EXPECT_LE(backend.take().filter("load:").size(), 1);
}

// The watch fires 800 ms after it was armed. A report of 9.55 after 9.5 is too small a move to
// re-arm it, so that case still ends at 800, while steps of 0.2 s do re-arm it: the last at 600
// gives 1400. A position of 9.2 leaves 0.8 s and is in the tail, 9.1 leaves 0.9 s and is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, StuckTail,
    ::testing::Values(TailCase{"stuck half a second before the end", {{0, 9.5}}, 800},
                      TailCase{"repeated reports at one place keep the first watch",
                               {{0, 9.5}, {100, 9.5}, {400, 9.55}}, 800},
                      TailCase{"moving playback re-arms until it stops moving",
                               {{0, 9.2}, {300, 9.4}, {600, 9.6}}, 1400},
                      TailCase{"a jump back out of the tail clears the watch", {{0, 9.5}, {300, 5.0}}, -1},
                      TailCase{"more than 0.85 s left is not the tail", {{0, 9.1}}, -1},
                      TailCase{"past the reported duration is not the tail", {{0, 10.2}}, -1}));

TEST_F(QueueFixture, APauseAtTheTailIsAnEnd) {
    backend.durationOnLoad = 10s;
    queueOf({"a", "b"}, 0);
    c->onPlaying();
    backend.setPosition(5s);
    c->onPlayerPaused();
    EXPECT_EQ(current(), "a");
    EXPECT_FALSE(saves.empty()) << "a pause elsewhere is saved";

    backend.setPosition(9500ms);
    c->onPlayerPaused();
    EXPECT_EQ(current(), "b");
}

TEST_F(QueueFixture, TheSameEndReportedTwiceWithin150MsAdvancesOnce) {
    // Set before queueOf(), which copies the controller's current repeat mode into the snapshot it
    // restores.
    setRepeat(*c, RepeatMode::one);
    backend.durationOnLoad = 10s;
    queueOf({"a", "b"}, 0);
    c->onPlaying();
    c->onEnded();
    scheduler.advance(149);
    c->onEnded();
    EXPECT_EQ(backend.count("seek:0"), 1);
    EXPECT_EQ(current(), "a") << "repeat one keeps the queue position";
    // This makes 150 ms since the first end, and the report counts again. The one ignored at 149
    // ms did not start a new window, or this one would be dropped too.
    scheduler.advance(1);
    c->onEnded();
    EXPECT_EQ(backend.count("seek:0"), 2);
    EXPECT_EQ(backend.count("play"), 2);
    EXPECT_FALSE(c->switching());
}

// Repeat all loads the only track again, where repeat one seeks to 0. The second end, 50 ms later,
// falls within the 150 ms window and must not load it once more.
TEST_F(QueueFixture, OneTrackWithRepeatAllRestartsOncePerEnd) {
    setRepeat(*c, RepeatMode::all);
    queueOf({"a"}, 0);
    c->onEnded();
    scheduler.advance(50);
    c->onEnded();
    EXPECT_EQ(backend.take().filter("load:"), QStringList{"load:/m/a.mp3"});
}

TEST_F(QueueFixture, TheEndOfTheQueueStopsAtTheStartOfTheLastTrack) {
    queueOf({"a", "b"}, 1);
    const int serial = c->messageSerial();
    c->onEnded();
    EXPECT_FALSE(c->playing());
    EXPECT_FALSE(c->switching());
    EXPECT_EQ(c->status(), "End of queue");
    EXPECT_EQ(c->messageSerial(), serial) << "no message at a natural end";
    EXPECT_EQ(current(), "b");
    EXPECT_EQ(backend.take(), (QStringList{"pause", "seek:0"}));
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back().position, 0.0);

    // The track is still loaded and already back at 0, so resuming needs only a play, with no new
    // load or seek.
    c->resume();
    EXPECT_TRUE(c->playing());
    EXPECT_EQ(c->status(), "");
    EXPECT_EQ(backend.take(), QStringList{"play"});
}

TEST_F(QueueFixture, EndsAreIgnoredWhilePausedOrSwitching) {
    queueOf({"a", "b"}, 0);
    c->pause();
    c->onEnded();
    EXPECT_EQ(current(), "a");
    // Keeps the load that next() asks for from finishing, which holds the controller in the
    // switching state while the end arrives.
    backend.holdLoads = true;
    c->resume();  // loaded already: plays at once
    c->next();    // now switching until the load finishes
    ASSERT_TRUE(c->switching());
    c->onEnded();
    EXPECT_EQ(backend.take().filter("load:"), QStringList{"load:/m/b.mp3"});
}

}  // namespace
}  // namespace tovalin::test
