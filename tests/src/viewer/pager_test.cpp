/*
 * Drives a real 400 by 300 pager window from a list of keys and checks which pages exist, where
 * they sit and which position is reported. The pager reaches the list through three callbacks, one
 * for the count, one for the key at an index and one that builds a page, so a test changes the
 * list by assigning to the keys and then refreshing. Animated moves run on a fake clock and
 * progress when a test advances it, while mouse events go through the real widget.
 */
#include "src/viewer/pager.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

class PagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        pager.resize(400, 300);
        pager.show();
        pager.refresh();
        // A failed assertion here keeps the test body from running, so no test sends mouse events
        // to a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pager));
    }

    QWidget* pageFor(qint64 key) { return pager.pageFor(key); }

    // The clock, the keys and the build counter stand before the pager because its callbacks use
    // them. Members are destroyed in reverse order, so the pager goes first.
    FakeScheduler clock;
    std::vector<qint64> keys{10, 11, 12, 13, 14, 15};
    int builds = 0;
    Pager pager{clock,
                {[this] { return int(keys.size()); }, [this](int i) { return keys[size_t(i)]; },
                 [this](int i) {
                     ++builds;
                     return new QLabel(QString::number(keys[size_t(i)]));
                 }}};
};

TEST_F(PagerTest, BuildsTheShownPageAndOneOnEachSide) {
    EXPECT_EQ(pager.pages().size(), 2u) << "page 0 and page 1";
    pager.jumpToPage(3);
    EXPECT_EQ(pager.pages().size(), 3u);
    EXPECT_TRUE(pageFor(12) && pageFor(13) && pageFor(14));
    EXPECT_EQ(pageFor(13)->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(pageFor(14)->x(), 400);
}

TEST_F(PagerTest, AnAnimatedMoveReportsThePageHalfWayAndEndsOnce) {
    QSignalSpy changed(&pager, &Pager::pageChanged);
    int ends = 0;
    pager.animateToPage(1, 180, QEasingCurve::OutCubic, [&] { ++ends; });
    clock.advance(16);
    EXPECT_GT(pager.position(), 0);
    EXPECT_LT(pager.position(), 1);
    // 16 + 200 = 216 ms, past the 180 ms the move was given, so it must have ended by now.
    clock.advance(200);
    EXPECT_EQ(pager.position(), 1);
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 1);
    EXPECT_FALSE(pager.animating());
}

TEST_F(PagerTest, AnotherMoveOrAJumpInterruptsTheRunningOne) {
    std::vector<int> ended;
    pager.animateToPage(1, 180, QEasingCurve::OutCubic, [&] { ended.push_back(1); });
    clock.advance(32);
    pager.animateToPage(2, 180, QEasingCurve::OutCubic, [&] { ended.push_back(2); });
    // The interrupted move's end callback runs as soon as the new move starts, without waiting for
    // the clock.
    EXPECT_EQ(ended, std::vector<int>{1});
    pager.jumpToPage(5);
    EXPECT_EQ(ended, (std::vector<int>{1, 2}));
    EXPECT_EQ(pager.position(), 5);
    clock.advance(500);
    EXPECT_EQ(pager.position(), 5);
}

TEST_F(PagerTest, ARefreshMovesPagesByKeyInsteadOfBuildingThemAgain) {
    pager.jumpToPage(2);  // pages 11, 12 and 13 are built
    QWidget* eleven = pageFor(11);
    QWidget* twelve = pageFor(12);
    const int before = builds;
    keys = {10, 12, 11, 13, 14, 15};  // 12 now sorts before 11
    pager.refresh();
    EXPECT_EQ(pager.position(), 2) << "the position stays; the owner follows the item";
    EXPECT_EQ(pageFor(12), twelve);
    EXPECT_EQ(pageFor(11), eleven);
    // 12 is now at index 1 while the position is 2, so its x is (1 - 2) * 400 = -400.
    EXPECT_EQ(twelve->x(), -400) << "12 moved to the page before";
    EXPECT_EQ(eleven->x(), 0);
    EXPECT_EQ(builds, before) << "nothing was built again";

    keys = {10, 11};
    pager.refresh();
    EXPECT_EQ(pager.position(), 1) << "clamped to the shorter list";
    EXPECT_EQ(pageFor(12), nullptr);
    keys.clear();
    pager.refresh();
    EXPECT_TRUE(pager.pages().empty());
    EXPECT_EQ(pager.position(), 0);
}

TEST_F(PagerTest, DraggingTurnsThePageOnlyWhileScrollingIsEnabled) {
    QTest::mousePress(&pager, Qt::LeftButton, {}, QPoint(300, 150));
    // The drag covers 300 - 60 = 240 pixels to the left, more than half of the 400 pixel page.
    for (int x = 280; x >= 60; x -= 20) QTest::mouseMove(&pager, QPoint(x, 150), 5);
    QTest::mouseRelease(&pager, Qt::LeftButton, {}, QPoint(60, 150), 5);
    clock.advance(300);
    EXPECT_EQ(pager.position(), 1);

    pager.setScrollEnabled(false);
    QTest::mousePress(&pager, Qt::LeftButton, {}, QPoint(300, 150));
    for (int x = 280; x >= 60; x -= 20) QTest::mouseMove(&pager, QPoint(x, 150), 5);
    QTest::mouseRelease(&pager, Qt::LeftButton, {}, QPoint(60, 150), 5);
    clock.advance(300);
    EXPECT_EQ(pager.position(), 1);

    pager.jumpToPage(4);
    EXPECT_EQ(pager.position(), 4) << "programmatic moves still work while locked";
}

}  // namespace
}  // namespace tovalin
