#include "src/viewer/pointer_tracker.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace tovalin {
namespace {

// A window holding the watched area (full size) and, beside it in the
// window, a button that is not part of the area.
class PointerTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 300);
        area = new QWidget(&window);
        area->setGeometry(0, 0, 400, 300);
        outside = new QPushButton(QStringLiteral("outside"), &window);
        outside->setGeometry(300, 0, 100, 40);
        tracker = std::make_unique<PointerTracker>(
            area, &window, clock,
            TapDetector::Callbacks{[this](QPointF p) { taps.push_back(p.toPoint()); }, {}, {}},
            [this] { ++changes; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    FakeScheduler clock;
    QWidget window;
    QWidget* area = nullptr;
    QPushButton* outside = nullptr;
    std::unique_ptr<PointerTracker> tracker;
    std::vector<QPoint> taps;
    int changes = 0;
};

TEST_F(PointerTrackerTest, PagesAddedLaterAndTheirContentsAreWatchedAndEachEventCountsOnce) {
    // A page made after the tracker, holding a card whose button was made
    // before the card joined the page. The button takes its presses, so only
    // a watch on the button itself sees them.
    auto* page = new QWidget(area);
    page->setGeometry(0, 0, 400, 300);
    auto* card = new QWidget;
    auto* button = new QPushButton(QStringLiteral("retry"), card);
    button->setGeometry(10, 10, 50, 50);
    card->setParent(page);
    card->setGeometry(100, 100, 200, 100);
    page->show();
    card->show();

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(tracker->pointersDown(), 1);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(tracker->pointersDown(), 0);
    clock.advance(TapDetector::kDoubleTapMs);
    EXPECT_EQ(taps, std::vector<QPoint>{QPoint(115, 115)}) << "in the window's coordinates";
    EXPECT_EQ(changes, 2);

    // On the bare page nobody takes the press: it climbs to the area and is
    // seen at each step, yet makes one tap.
    taps.clear();
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 250));
    clock.advance(TapDetector::kDoubleTapMs);
    EXPECT_EQ(taps, std::vector<QPoint>{QPoint(20, 250)});
    EXPECT_EQ(changes, 4);
}

TEST_F(PointerTrackerTest, AWidgetOutsideTheAreaIsNotWatched) {
    outside->raise();
    QTest::mouseClick(outside, Qt::LeftButton, {}, QPoint(5, 5));
    clock.advance(TapDetector::kDoubleTapMs);
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(tracker->pointersDown(), 0);
}

}  // namespace
}  // namespace tovalin
