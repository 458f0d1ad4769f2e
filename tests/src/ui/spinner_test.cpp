/*
 * Renders a Spinner into a transparent image without showing it, then samples pixels along the
 * circle its arc should follow. onArc turns an angle into a pixel, and each case lists angles that
 * must be painted and angles that must be untouched.
 */
#include "src/ui/spinner.h"

#include <QImage>
#include <QPalette>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace tovalin {
namespace {

// Where the arc's centre line passes at `degrees` (counter-clockwise from
// three o'clock) around the middle of `size`.
QPoint onArc(QSize size, qreal diameter, int degrees) {
    const qreal a = degrees * std::numbers::pi / 180;
    const qreal r = diameter / 2;
    // Image rows grow downwards, so the sine is subtracted. For a 36 x 36 area, diameter 32 and 45
    // degrees this gives (29, 6).
    return QPoint(int(std::floor(size.width() / 2.0 + r * std::cos(a))),
                  int(std::floor(size.height() / 2.0 - r * std::sin(a))));
}

TEST(Spinner, DrawsItsArcCentredInItsAreaWithItsColour) {
    const QColor highlight = QPalette().color(QPalette::Highlight);
    struct Case {
        const char* trap;
        Spinner::Look look;
        QSize size;
        std::vector<int> drawn, empty;  // angles on the arc's circle, when it has not turned yet
        QColor color;
    } cases[] = {
        {"the viewer's: a long arc in its own colour, filling a small square",
         {270, 32, QColor(168, 210, 230)}, {36, 36}, {45, 135, 225}, {315}, QColor(168, 210, 230)},
        {"a page's: a short arc in the highlight colour, in the middle of a wide page",
         {100, 36, std::nullopt}, {200, 100}, {10, 45, 80}, {135, 225, 315}, highlight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trap);
        Spinner spinner(c.look);
        spinner.resize(c.size);
        // The listed angles hold only for an arc that has not turned.
        EXPECT_EQ(spinner.angle(), 0);
        QImage image(c.size, QImage::Format_ARGB32);
        // Starting fully transparent lets an alpha of 0 prove that nothing was painted there.
        image.fill(Qt::transparent);
        spinner.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
        for (int degrees : c.drawn) {
            const QColor px = image.pixelColor(onArc(c.size, c.look.diameter, degrees));
            EXPECT_GT(px.alpha(), 128) << degrees << " degrees";
            EXPECT_NEAR(px.red(), c.color.red(), 24) << degrees << " degrees";
            EXPECT_NEAR(px.blue(), c.color.blue(), 24) << degrees << " degrees";
        }
        for (int degrees : c.empty)
            EXPECT_EQ(image.pixelColor(onArc(c.size, c.look.diameter, degrees)).alpha(), 0) << degrees << " degrees";
    }
}

}  // namespace
}  // namespace tovalin
