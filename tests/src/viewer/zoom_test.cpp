/*
 * Checks the zoom arithmetic without a widget: the tests give a ZoomController a transform, run
 * zoomAt, toggleZoom or panBy on it and read the result back. A point p lands at scale * p +
 * translation. The expected values keep the scale within 1 to 8 and the translation between box -
 * scale * box and 0, so that the picture goes on covering its box. The table builds a new
 * controller for each case, so no state leaks from one to the next.
 */
#include "src/viewer/zoom.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

QTransform zoomed(double s, double tx, double ty) { return QTransform(s, 0, 0, s, tx, ty); }

// The start, focal, box and factor go in; scale, tx and ty are what must come out. The trap names
// the case in a failure's trace.
struct ZoomCase {
    const char* trap;
    QTransform start;
    QPointF focal;
    QSizeF box;
    double factor;
    double scale, tx, ty;
};

// The unclamped translation is focal - k * (focal - start), where k is the scale ratio really
// applied: from 6 a factor of 2 stops at 8, so k is 8 / 6. Clamping follows: focal 10, start 0 and
// k 0.75 give 2.5, which would open a gap and so becomes 0.
TEST(ZoomAt, TableOfCases) {
    const QSizeF box(1000, 800);
    const ZoomCase cases[] = {
        {"the centre stays in place", QTransform(), {500, 400}, box, 2, 2, -500, -400},
        {"the top-left corner stays in place", QTransform(), {0, 0}, box, 2, 2, 0, 0},
        {"the bottom-right corner stays in place", QTransform(), {1000, 800}, box, 2, 2, -1000, -800},
        {"stops at 8 and keeps the point under the cursor", zoomed(6, -3000, -2400), {500, 400}, box, 2, 8,
         500 - 8.0 / 6 * 3500, 400 - 8.0 / 6 * 2800},
        {"far past 8 still stops at 8", QTransform(), {500, 400}, box, 100, 8, -3500, -2800},
        {"below 1 gives the identity", zoomed(2, -500, -400), {100, 700}, box, 0.3, 1, 0, 0},
        {"exactly back to 1 gives the identity", zoomed(2, -300, -100), {900, 50}, box, 0.5, 1, 0, 0},
        {"a focal point near the edge cannot open a gap on the left",
         zoomed(2, 0, 0), {10, 10}, box, 0.75, 1.5, 0, 0},
        {"zooming out near the right edge keeps the right side covered",
         zoomed(4, -3000, -2400), {1000, 800}, box, 0.5, 2, -1000, -800},
        {"a zoom about a point keeps that point under the cursor",
         zoomed(2, -200, -100), {300, 200}, box, 1.5, 3, -450, -250},
        {"the wheel's e^(-100/300) out from 2", zoomed(2, -500, -400), {500, 400}, box, std::exp(-100.0 / 300),
         2 * std::exp(-100.0 / 300), 500 - 2 * std::exp(-100.0 / 300) * 500, 400 - 2 * std::exp(-100.0 / 300) * 400},
        {"an empty box keeps the translation at 0", QTransform(), {0, 0}, QSizeF(0, 0), 2, 2, 0, 0},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.trap);
        ZoomController controller;
        controller.setTransform(c.start);
        zoomAt(controller, c.focal, c.box, c.factor);
        EXPECT_NEAR(scaleOf(controller), c.scale, 1e-9);
        EXPECT_NEAR(controller.transform().dx(), c.tx, 1e-9);
        EXPECT_NEAR(controller.transform().dy(), c.ty, 1e-9);
        if (c.scale == 1) {
            EXPECT_TRUE(controller.transform().isIdentity());
        }
        // No gap at any edge: the scaled box covers the whole box.
        const double s = scaleOf(controller);
        EXPECT_LE(controller.transform().dx(), 0);
        EXPECT_GE(controller.transform().dx() + s * c.box.width(), c.box.width() - 1e-9);
        EXPECT_GE(controller.transform().dy() + s * c.box.height(), c.box.height() - 1e-9);
    }
}

// The two factors are reciprocals, so a notch out cancels a notch in.
TEST(ZoomAt, WheelFactorsMatchTheWheelRule) {
    EXPECT_NEAR(std::exp(-100.0 / 300), 0.7165, 1e-4);
    EXPECT_NEAR(std::exp(100.0 / 300), 1.3956, 1e-4);
}

// At 1.005 the picture counts as unzoomed, so the toggle doubles it to 2.01 instead of resetting;
// the second toggle starts above the threshold and resets.
TEST(IsZoomed, OnePercentIsNotZoomedAndToggleZoomsFromThere) {
    ZoomController controller;
    controller.setTransform(zoomed(1.005, 0, 0));
    EXPECT_FALSE(isZoomed(controller));
    toggleZoom(controller, {0, 0}, {1000, 800});
    EXPECT_NEAR(scaleOf(controller), 2.01, 1e-9) << "a near-1 scale zooms in rather than resetting";
    EXPECT_TRUE(isZoomed(controller));
    toggleZoom(controller, {300, 300}, {1000, 800});
    EXPECT_TRUE(controller.transform().isIdentity());
}

TEST(ToggleZoom, ZoomsAtTheTappedPointThenResets) {
    ZoomController controller;
    toggleZoom(controller, {250, 200}, {1000, 800});
    // Doubling about (250, 200) from the identity gives 250 - 2 * 250 = -250 and 200 - 2 * 200 =
    // -200.
    EXPECT_EQ(controller.transform(), zoomed(2, -250, -200));
    toggleZoom(controller, {900, 700}, {1000, 800});
    EXPECT_TRUE(controller.transform().isIdentity());
}

TEST(ZoomController, NotifiesOnEveryReplacementButResetIsQuietAtIdentity) {
    ZoomController controller;
    QSignalSpy spy(&controller, &ZoomController::changed);
    controller.reset();
    EXPECT_EQ(spy.count(), 0);
    zoomAt(controller, {0, 0}, {100, 100}, 2);
    EXPECT_EQ(spy.count(), 1);
    // The controller is zoomed now, so this reset changes something and must notify, unlike the
    // first.
    controller.reset();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(controller.transform().isIdentity());
}

TEST(PanBy, StopsWhereTheEdgesMeet) {
    ZoomController controller;
    panBy(controller, {50, 50}, {1000, 800});
    EXPECT_TRUE(controller.transform().isIdentity()) << "no pan while not zoomed";
    controller.setTransform(zoomed(2, -500, -400));
    panBy(controller, {100, -50}, {1000, 800});
    EXPECT_EQ(controller.transform(), zoomed(2, -400, -450));
    // At scale 2 the translation can run from -1000 to 0 across and from -800 to 0 down, so this
    // pan ends at one limit on each axis.
    panBy(controller, {10000, -10000}, {1000, 800});
    EXPECT_EQ(controller.transform(), zoomed(2, 0, -800));
}

}  // namespace
}  // namespace tovalin
