#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QTransform>

namespace tovalin {

// Holds the transform of one zoomable picture: a uniform scale s and a
// translation, so that a point p of the unzoomed picture is drawn at
// s * p + (tx, ty) in the picture box. The identity means not zoomed.
// Lives on the UI thread; `changed()` follows every replacement.
class ZoomController : public QObject {
    Q_OBJECT
public:
    explicit ZoomController(QObject* parent = nullptr) : QObject(parent) {}

    const QTransform& transform() const { return _transform; }
    void setTransform(const QTransform& transform);
    // Back to identity; quiet when already there.
    void reset();

Q_SIGNALS:
    void changed();

private:
    QTransform _transform;
};

// The largest axis scale of the controller's transform.
double scaleOf(const ZoomController& controller);

// Zoomed means visibly enlarged: a scale within 1 % of 1 counts as not zoomed.
bool isZoomed(const ZoomController& controller);

// Zooms by `factor` about `focal` (box coordinates) in a box of `size`. The
// scale stays within 1..8 and the translation keeps the scaled picture box
// covering the whole box, so no gap ever opens at an edge and zooming back
// out to 1 gives the identity.
void zoomAt(ZoomController& controller, QPointF focal, QSizeF size, double factor);

// Moves a zoomed picture by `delta`, stopping where an edge of the scaled
// picture box meets the same edge of the box. Does nothing at scale 1.
void panBy(ZoomController& controller, QPointF delta, QSizeF size);

// Back to identity when zoomed, else doubles the scale about `focal`.
void toggleZoom(ZoomController& controller, QPointF focal, QSizeF size);

inline constexpr double kMinZoom = 1.0;
inline constexpr double kMaxZoom = 8.0;

}  // namespace tovalin
