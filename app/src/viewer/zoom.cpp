/*
 * Does the arithmetic of zooming and panning on a transform held by a controller. zoomAt() and
 * panBy() read the current scale and translation, clamp the new ones to the box and hand over a
 * complete transform, which makes the controller signal. Callers must pass the same box size that
 * the picture is drawn in, as the clamping depends on it.
 */
#include "src/viewer/zoom.h"

#include <algorithm>
#include <cmath>

namespace tovalin {

void ZoomController::setTransform(const QTransform& transform) {
    _transform = transform;
    Q_EMIT changed();
}

void ZoomController::reset() {
    if (_transform.isIdentity()) return;
    setTransform(QTransform());
}

double scaleOf(const ZoomController& controller) {
    const QTransform& t = controller.transform();
    // The length of each transformed unit vector, so a rotation in the matrix would not change the
    // result.
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());
    return std::max(sx, sy);
}

bool isZoomed(const ZoomController& controller) { return scaleOf(controller) > 1.01; }

// The picture point under the focal point, (focal - t) / s, must land there again at the new
// scale. In a box 1000 wide at scale 1, factor 2 about x = 250 gives 250 - 2 * 250 = -250, and 2 *
// 250 - 250 is 250 again. Near an edge the clamp wins and the point may shift. A factor of 1 keeps
// the scale and only clamps the translation to the box.
void zoomAt(ZoomController& controller, QPointF focal, QSizeF size, double factor) {
    double s = scaleOf(controller);
    if (!(s > 0)) s = 1;  // a degenerate transform would divide by zero below
    const double ns = std::clamp(factor * s, kMinZoom, kMaxZoom);
    const double tx = controller.transform().dx();
    const double ty = controller.transform().dy();
    const double w = size.width();
    const double h = size.height();
    // The lower bound is never above 0 because ns >= 1, so clamp is well formed.
    const double nx = std::clamp(focal.x() - (ns / s) * (focal.x() - tx), w - w * ns, 0.0);
    const double ny = std::clamp(focal.y() - (ns / s) * (focal.y() - ty), h - h * ns, 0.0);
    controller.setTransform(QTransform(ns, 0, 0, ns, nx, ny));
}

void panBy(ZoomController& controller, QPointF delta, QSizeF size) {
    const double s = scaleOf(controller);
    if (s <= 1.0) return;
    const QTransform& t = controller.transform();
    const double nx = std::clamp(t.dx() + delta.x(), size.width() - size.width() * s, 0.0);
    const double ny = std::clamp(t.dy() + delta.y(), size.height() - size.height() * s, 0.0);
    // At an edge nothing moves, so no signal and no repaint follow.
    if (nx == t.dx() && ny == t.dy()) return;
    controller.setTransform(QTransform(t.m11(), t.m12(), t.m21(), t.m22(), nx, ny));
}

// A scale of 1.005 counts as not zoomed and is doubled to 2.01.
void toggleZoom(ZoomController& controller, QPointF focal, QSizeF size) {
    if (isZoomed(controller))
        controller.setTransform(QTransform());
    else
        zoomAt(controller, focal, size, 2.0);
}

}  // namespace tovalin
