/*
 * Feeds presses, moves and releases to a tap detector and checks what it reports. Its three
 * callbacks write to one log, so the tests check the order of reports as well as their content.
 * Time comes from a fake clock, which lets them stop one millisecond short of the double-tap
 * interval.
 */
#include "src/viewer/tap_detector.h"

#include <QString>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

class TapDetectorTest : public ::testing::Test {
protected:
    FakeScheduler clock;
    std::vector<QString> log;
    TapDetector taps{clock,
                     {[this](QPointF p) { log.push_back(QStringLiteral("tap %1,%2").arg(p.x()).arg(p.y())); },
                      [this](QPointF p) { log.push_back(QStringLiteral("down2 %1,%2").arg(p.x()).arg(p.y())); },
                      [this] { log.push_back(QStringLiteral("double")); }}};
};

TEST_F(TapDetectorTest, ASingleTapIsReportedOnlyOnceTheDoubleTapIntervalPassed) {
    taps.down({10, 20});
    taps.up({10, 20});
    clock.advance(299);
    EXPECT_TRUE(log.empty());
    clock.advance(1);
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("tap 10,20")});
}

TEST_F(TapDetectorTest, ADoubleTapReportsWhereItsSecondPressWentDownAndNoSingleTap) {
    taps.down({10, 20});
    taps.up({10, 20});
    clock.advance(150);
    // The second press comes 150 ms after the first release, inside the interval. It is reported
    // with its own point, and the waiting single tap is dropped.
    taps.down({40, 60});
    taps.up({40, 60});
    clock.advance(1000);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("down2 40,60"), QStringLiteral("double")}));
}

TEST_F(TapDetectorTest, DragsAndLateOrDistantSecondPressesAreNotDoubleTaps) {
    taps.down({0, 0});
    taps.move({30, 0});
    taps.up({30, 0});
    clock.advance(1000);
    EXPECT_TRUE(log.empty()) << "a drag is not a tap";

    taps.down({0, 0});
    taps.up({0, 0});
    taps.down({300, 0});  // too far to pair: the first tap stands alone
    taps.up({300, 0});
    // One wait serves both taps, and they are reported in the order they were made.
    clock.advance(300);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("tap 0,0"), QStringLiteral("tap 300,0")}));

    log.clear();
    taps.down({0, 0});
    taps.up({0, 0});
    clock.advance(400);
    taps.down({0, 0});
    taps.up({0, 0});
    clock.advance(400);
    EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("tap 0,0"), QStringLiteral("tap 0,0")}));

    log.clear();
    taps.down({0, 0});
    taps.cancel();  // a second finger
    // The release after a cancel finds no press to complete, so it makes no tap.
    taps.up({0, 0});
    clock.advance(400);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace tovalin
