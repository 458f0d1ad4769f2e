/*
 * Drives a shown ZoomableImage with synthetic wheel, mouse and touch events. The image and the
 * tests share one ZoomController, so a test can set a starting transform directly, send events
 * through the widget and read the outcome from the same controller. Two more outcomes are recorded
 * beside it: the steps reported to the edge-swipe callback and the presses that reach the parent.
 * The image fills the parent from its origin, so positions are the same in both.
 */
#include "src/viewer/zoom.h"
#include "src/viewer/zoomable_image.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// Records the presses the image leaves to it, as the viewer's pager would.
class Parent : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class ZoomableImageTest : public ::testing::Test {
protected:
    // The picture has the 5:4 shape of the 1000 x 800 widget, so it fits without bars. The window
    // must be exposed before a test sends input or grabs pixels, and a failed wait here keeps the
    // test body from running.
    void SetUp() override {
        parent.resize(1000, 800);
        image = new ZoomableImage(&controller, &parent);
        image->setGeometry(0, 0, 1000, 800);
        QImage pixels(400, 320, QImage::Format_RGB32);
        pixels.fill(Qt::darkCyan);
        image->setPicture(ScreenPicture{pixels, QImage(), false});
        image->setOnEdgeSwipe([this](int d) { swipes.push_back(d); });
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // Sends the event straight to the image, so position and delta arrive exactly as given. The
    // angle is in eighths of a degree, 120 for one notch of a common wheel.
    void wheel(QPointF at, QPoint angle) {
        QWheelEvent e(at, image->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(image, &e);
    }

    // A one-pointer drag in `steps` equal moves, without the release.
    void dragBy(QPoint& at, QPoint delta, int steps) {
        // Each step moves by the whole delta, so the drag covers steps * delta. The caller's point
        // moves along, which lets a later drag or the release carry on from where this one ended.
        for (int i = 0; i < steps; ++i) {
            at += delta;
            QTest::mouseMove(image, at);
        }
    }

    // Declared before the parent so that it is destroyed after it: the image, which was given a
    // pointer to this controller, goes with the parent.
    ZoomController controller;
    Parent parent;
    ZoomableImage* image = nullptr;
    std::vector<int> swipes;
};

TEST_F(ZoomableImageTest, WheelZoomsTowardsTheCursorAndIgnoresHorizontalScrolls) {
    wheel({250, 200}, {0, 120});  // one notch up: zoom in
    EXPECT_NEAR(scaleOf(controller), std::exp(100.0 / 300), 1e-9);
    // The point under the cursor stays where it was.
    EXPECT_NEAR(controller.transform().map(QPointF(250, 200)).x(), 250, 1e-9);
    EXPECT_NEAR(controller.transform().map(QPointF(250, 200)).y(), 200, 1e-9);

    const QTransform before = controller.transform();
    wheel({250, 200}, {120, 0});
    EXPECT_EQ(controller.transform(), before) << "a horizontal delta does not zoom";

    wheel({250, 200}, {0, -120});
    EXPECT_TRUE(controller.transform().isIdentity()) << "one notch down undoes one notch up";
    wheel({250, 200}, {0, -120});
    EXPECT_TRUE(controller.transform().isIdentity()) << "never below 1";
}

TEST_F(ZoomableImageTest, AnUnzoomedPressGoesToTheParentAndAZoomedDragPans) {
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(500, 400));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(500, 400));
    EXPECT_EQ(parent.presses, 1) << "an unzoomed drag belongs to the pager";

    // Doubling about the centre sets the translation to (-500, -400). Two moves of (-30, -20) then
    // add (-60, -40), which gives the (-560, -440) expected below. The zoomed press stays with the
    // image, so the parent's count remains 1.
    zoomAt(controller, {500, 400}, {1000, 800}, 2);
    QPoint at(500, 400);
    QTest::mousePress(image, Qt::LeftButton, {}, at);
    dragBy(at, {-30, -20}, 2);
    QTest::mouseRelease(image, Qt::LeftButton, {}, at);
    EXPECT_EQ(parent.presses, 1);
    EXPECT_NEAR(controller.transform().dx(), -560, 1e-9);
    EXPECT_NEAR(controller.transform().dy(), -440, 1e-9);
    EXPECT_TRUE(swipes.empty());
}

// The picture starts 100 px short of its left limit, and ten moves of 10 px use that up. Only
// movement after that counts towards a step: 60 px is not enough, 70 px is. The second gesture
// starts at the edge, so its seven moves are enough on their own.
TEST_F(ZoomableImageTest, DraggingOnPastTheLeftEdgeStepsBackOncePerGesture) {
    controller.setTransform(QTransform(2, 0, 0, 2, -100, 0));
    QPoint at(500, 400);
    QTest::mousePress(image, Qt::LeftButton, {}, at);
    dragBy(at, {10, 0}, 10);  // the picture follows until its edge meets the left side
    EXPECT_NEAR(controller.transform().dx(), 0, 1e-9);
    dragBy(at, {10, 0}, 6);  // 60 px past the point where it stopped
    EXPECT_TRUE(swipes.empty());
    dragBy(at, {10, 0}, 1);
    EXPECT_EQ(swipes, std::vector<int>{-1});
    dragBy(at, {10, 0}, 20);
    EXPECT_EQ(swipes, std::vector<int>{-1}) << "one step per gesture";
    QTest::mouseRelease(image, Qt::LeftButton, {}, at);

    QTest::mousePress(image, Qt::LeftButton, {}, at);
    dragBy(at, {10, 0}, 7);
    QTest::mouseRelease(image, Qt::LeftButton, {}, at);
    EXPECT_EQ(swipes, (std::vector<int>{-1, -1})) << "the next gesture may step again";
}

TEST_F(ZoomableImageTest, DraggingLeftAtTheRightEdgeStepsForwardAndTurningBackReanchors) {
    // At scale 2 the right edge meets the side at 1000 - 2 * 1000 = -1000, so any further move
    // left is past the edge from the start.
    controller.setTransform(QTransform(2, 0, 0, 2, -1000, 0));
    QPoint at(500, 400);
    QTest::mousePress(image, Qt::LeftButton, {}, at);
    dragBy(at, {-10, 0}, 5);
    dragBy(at, {10, 0}, 1);  // turns back: the picture moves again, away from the edge
    EXPECT_GT(controller.transform().dx(), -1000);
    dragBy(at, {-10, 0}, 1);  // back at the edge
    // These 60 px would make 110 with the 50 px from before the turn, enough for a step if the
    // earlier distance were still counted.
    dragBy(at, {-10, 0}, 6);
    EXPECT_TRUE(swipes.empty()) << "the distance counts again from where the finger turned";
    dragBy(at, {-10, 0}, 1);
    EXPECT_EQ(swipes, std::vector<int>{+1});
    QTest::mouseRelease(image, Qt::LeftButton, {}, at);
}

TEST_F(ZoomableImageTest, WithoutACallbackAnEdgeDragOnlyPans) {
    // Replaces the recorder from SetUp with an empty callback. The drag below goes 200 px past the
    // left edge, which would be enough for a step if one were set.
    image->setOnEdgeSwipe({});
    controller.setTransform(QTransform(2, 0, 0, 2, 0, 0));
    QPoint at(500, 400);
    QTest::mousePress(image, Qt::LeftButton, {}, at);
    dragBy(at, {20, 0}, 10);
    QTest::mouseRelease(image, Qt::LeftButton, {}, at);
    EXPECT_TRUE(swipes.empty());
    EXPECT_NEAR(controller.transform().dx(), 0, 1e-9);
}

TEST_F(ZoomableImageTest, TwoFingersPinchAndNeverStep) {
    QPointingDevice* touch = QTest::createTouchDevice();
    // A touch sequence is sent when its temporary object is destroyed at the end of the statement,
    // so both fingers travel in one event. They go from 100 px to 200 px apart around a fixed
    // midpoint of (500, 400), hence scale 2 with that point in place.
    QTest::touchEvent(&parent, touch).press(0, QPoint(450, 400)).press(1, QPoint(550, 400));
    QTest::touchEvent(&parent, touch).move(0, QPoint(400, 400)).move(1, QPoint(600, 400));
    EXPECT_NEAR(scaleOf(controller), 2, 1e-9) << "spreading to twice the distance doubles the scale";
    EXPECT_NEAR(controller.transform().map(QPointF(500, 400)).x(), 500, 1e-9);
    // Both fingers push right at the left edge: far past the swipe distance.
    controller.setTransform(QTransform(2, 0, 0, 2, 0, 0));
    // The fingers stay 200 px apart, so this is a pure two-finger pan of 300 px with no change of
    // scale.
    for (int x = 0; x <= 300; x += 20)
        QTest::touchEvent(&parent, touch).move(0, QPoint(400 + x, 400)).move(1, QPoint(600 + x, 400));
    QTest::touchEvent(&parent, touch).release(0, QPoint(700, 400)).release(1, QPoint(900, 400));
    EXPECT_TRUE(swipes.empty());
}

// The checks are 2 px wide, white where x / 2 + y / 2 is odd: (11, 12) gives 5 + 6 and is white,
// while (10, 10) and (13, 12) are black. Any shift or smoothing of the fitted copy would blur or
// swap such small checks.
TEST_F(ZoomableImageTest, PaintsTheFittedCopyOneToOneAndTheZoomedPictureScaled) {
    QImage pixels(1000, 800, QImage::Format_RGB32);
    pixels.fill(Qt::black);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1000; ++x)
            if ((x / 2 + y / 2) % 2) pixels.setPixel(x, y, 0xffffffff);
    image->setPicture(ScreenPicture{pixels, pixels, false});  // fits exactly: drawn as is
    const QImage shot = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(10, 10), pixels.pixel(10, 10));
    EXPECT_EQ(shot.pixel(11, 12), pixels.pixel(11, 12));
    EXPECT_EQ(shot.pixel(13, 12), pixels.pixel(13, 12));

    zoomAt(controller, {0, 0}, {1000, 800}, 4);
    const QImage zoomedShot = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // At x4 one 2-px check of the picture covers 8 px of the screen.
    EXPECT_EQ(zoomedShot.pixel(1, 1), pixels.pixel(0, 0));
    // Zooming about the origin leaves the translation at 0, so screen x 10 shows picture x 10 / 4,
    // which is pixel 2, the first white one. Both sampled points lie inside a check, away from
    // blended borders.
    EXPECT_EQ(zoomedShot.pixel(10, 1), pixels.pixel(2, 0));
}

}  // namespace
}  // namespace tovalin
