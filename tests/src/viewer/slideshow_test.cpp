// The slideshow's order of steps on a fake clock: photos wait the interval,
// videos their end.
#include "src/viewer/slideshow.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Plays the part of the viewer: one flag per item says whether it is a video, and the delegate's
// last callback makes the given item current and logs the step with its time.
struct Show {
    explicit Show(std::vector<bool> videos) : videos(std::move(videos)) {}
    std::vector<bool> videos;
    int index = 0;
    std::vector<int> shown;
    std::vector<qint64> shownAtMs;
    qint64 stepCostMs = 0;  // the clock moves this much inside each step
    // Declared before the slideshow, which holds on to it and must be destroyed first.
    FakeScheduler sched;
    Slideshow slideshow{Slideshow::Delegate{[this] { return int(videos.size()); }, [this] { return index; },
                                            [this](int i) { return videos.at(std::size_t(i)); },
                                            [this](int i) {
                                                index = i;
                                                shown.push_back(i);
                                                // Logged before the clock moves, so the times are
                                                // those at which steps begin, whatever they cost.
                                                shownAtMs.push_back(sched.nowMs());
                                                sched.advance(stepCostMs);
                                            }},
                        sched};
};

TEST(Slideshow, AVideoHoldsTheShowUntilItHasPlayedToItsEnd) {
    Show s({false, true, false});
    s.slideshow.setInterval(3);
    s.slideshow.start();
    s.sched.advance(3000);
    EXPECT_EQ(s.shown, (std::vector<int>{1}));
    s.sched.advance(60000);
    EXPECT_EQ(s.shown, (std::vector<int>{1})) << "no timer runs over a video";
    s.slideshow.videoEnded();
    EXPECT_EQ(s.shown, (std::vector<int>{1, 2}));
    // Item 2 is a photo and is waiting out its interval, which this call must not cut short.
    s.slideshow.videoEnded();
    EXPECT_EQ(s.shown, (std::vector<int>{1, 2})) << "a late end of a video left behind does nothing";
    // Item 2 is the last and looping is off, so the end of its interval stops the show and leaves
    // no timer behind.
    s.sched.advance(3000);
    EXPECT_FALSE(s.slideshow.running());
    EXPECT_EQ(s.sched.pendingCount(), 0u);
}

// A step that takes time (building pages, starting the animation) must not
// push every later step back: over a long show the delays would add up.
TEST(Slideshow, PhotosKeepTheBeatHoweverLongAStepTakes) {
    Show s(std::vector<bool>(8, false));
    s.stepCostMs = 7;
    s.slideshow.setInterval(2);
    s.sched.advance(100);
    s.slideshow.start();
    s.sched.advance(7 * 2000);
    // Beats count from the start at 100 ms: 100 + 2000 = 2100, then 4100. Counting from the end of
    // each 7 ms step would drift to 4107 and 6114. Eight photos allow seven steps.
    EXPECT_EQ(s.shownAtMs, (std::vector<qint64>{2100, 4100, 6100, 8100, 10100, 12100, 14100}));

    // A step slower than the interval: the next one waits a whole interval
    // from now rather than following at once to catch up.
    Show slow({false, false, false, false});
    slow.stepCostMs = 2500;
    slow.slideshow.setInterval(2);
    slow.slideshow.start();
    // The step begins at 2000 and takes 2500, so the clock stands at 4500 and the beat due at 4000
    // has already passed.
    slow.sched.advance(2000);
    slow.stepCostMs = 0;
    ASSERT_EQ(slow.sched.nowMs(), 4500);
    slow.sched.advance(1999);
    EXPECT_EQ(slow.shownAtMs, (std::vector<qint64>{2000})) << "nothing before 4500 + 2000";
    slow.sched.advance(1);
    EXPECT_EQ(slow.shownAtMs, (std::vector<qint64>{2000, 6500}));
}

TEST(Slideshow, AfterAVideoTheBeatCountsFromItsEnd) {
    Show s({false, true, false, false});
    s.slideshow.setInterval(3);
    s.slideshow.start();
    s.sched.advance(3000);
    s.sched.advance(4321);
    s.slideshow.videoEnded();
    s.sched.advance(3000);
    // The video appears at 3000 and ends 4321 ms later at 7321, which is when the next photo
    // appears; that photo's interval runs to 10321.
    EXPECT_EQ(s.shownAtMs, (std::vector<qint64>{3000, 7321, 10321}));
}

TEST(Slideshow, IntervalsAreTheOffersOnlyAndANewOneCountsFromNow) {
    Show s({false, false});
    QSignalSpy changed(&s.slideshow, &Slideshow::changed);
    for (int bad : {0, 1, 4, 7, -5, 1000}) {
        // Set again before each bad value, so no round inherits what the one before left.
        s.slideshow.setInterval(20);
        s.slideshow.setInterval(bad);
        EXPECT_EQ(s.slideshow.interval(), Slideshow::kDefaultInterval) << bad;
    }
    s.slideshow.setInterval(10);
    s.slideshow.start();
    s.sched.advance(9000);
    s.slideshow.setInterval(2);
    // The old 10 s timer was due at 10000 and the new one is due at 9000 + 2000 = 11000. Stopping
    // at 10999 shows that the old timer is gone and that the new interval has not been shortened.
    s.sched.advance(1999);
    EXPECT_TRUE(s.shown.empty());
    s.sched.advance(1);
    EXPECT_EQ(s.shown, (std::vector<int>{1}));
    EXPECT_GT(changed.count(), 0);
}

TEST(Slideshow, StopsAtTheEndOrLoopsAndNeverStartsOnNothing) {
    Show empty({});
    empty.slideshow.start();
    EXPECT_FALSE(empty.slideshow.running());

    Show s({false, false});
    s.slideshow.setLoop(true);
    s.slideshow.setInterval(2);
    s.slideshow.start();
    s.sched.advance(6000);
    // 6000 ms hold three beats of 2 s: on to item 1, round to item 0, and on to item 1 again.
    EXPECT_EQ(s.shown, (std::vector<int>{1, 0, 1}));
    s.slideshow.stop();
    s.sched.advance(6000);
    EXPECT_EQ(s.shown.size(), 3u);
}

}  // namespace
}  // namespace tovalin
