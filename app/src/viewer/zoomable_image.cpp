/*
 * Shows a picture fitted into the widget and turns wheel, mouse, touch and native gestures into
 * zooming and panning. Input changes the controller's transform through zoomAt() and panBy(), and
 * its signal schedules the repaint. The picture is kept twice: as given, and with the quarter
 * turns applied, which is the one painted. A worker thread prepares a screen-sized copy for the
 * unzoomed view, and until it arrives the larger image is scaled while painting. One-finger and
 * mouse pans also feed the edge swipe detection, which needs the translation left by the pan and
 * so runs after it.
 */
#include "src/viewer/zoomable_image.h"
#include "src/platform/ui_thread.h"

#include "src/viewer/zoom.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace tovalin {
namespace {

// One wheel notch (120 eighths of a degree) counts as a scroll of 100 logical
// pixels, so a notch zooms by e^(1/3): about x1.40 in, x0.72 out.
constexpr double kPixelsPerNotch = 100.0;
constexpr double kWheelDivisor = 300.0;
// Logical pixels the pointer must travel past the point where the picture stopped before a swipe
// counts.
constexpr double kEdgeSwipeDistance = 64.0;
constexpr double kTurnBackDistance = 8.0;

}  // namespace

ZoomableImage::ZoomableImage(ZoomController* controller, QWidget* parent) : QWidget(parent) {
    // Lets Qt skip erasing the background, which holds only because paintEvent() fills the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    setFocusPolicy(Qt::NoFocus);
    setController(controller);
}

// Done before the base classes are torn down, so an outside controller that outlives the widget
// can't call into it meanwhile.
ZoomableImage::~ZoomableImage() { disconnect(_listening); }

void ZoomableImage::setController(ZoomController* controller) {
    assertOwnerThread(this);
    // Null is let through even when the widget already uses its own controller: it then gets a
    // fresh one, which starts unzoomed.
    if (controller && controller == _controller) return;
    disconnect(_listening);
    if (_own) {
        // Deleted later rather than at once, so that the old controller stays valid if this call
        // came from its own signal.
        _own->deleteLater();
        _own = nullptr;
    }
    if (!controller) controller = _own = new ZoomController(this);
    _controller = controller;
    // Panning and the edge swipe follow the zoom state at once.
    _listening = connect(controller, &ZoomController::changed, this, qOverload<>(&QWidget::update));
    update();
}

void ZoomableImage::setPassDrag(PassDrag passDrag) {
    assertOwnerThread(this);
    _passDrag = std::move(passDrag);
}

void ZoomableImage::setOnEdgeSwipe(std::function<void(int)> onEdgeSwipe) {
    assertOwnerThread(this);
    _onEdgeSwipe = std::move(onEdgeSwipe);
}

void ZoomableImage::setPicture(const ScreenPicture& picture) {
    assertOwnerThread(this);
    // A null picture is ignored and the last one stays on screen.
    if (picture.isNull()) return;
    _source = picture;
    _applyTurns();
}

void ZoomableImage::setFrame(const QImage& frame) {
    assertOwnerThread(this);
    if (frame.isNull()) return;
    _source.image = frame;
    // The fitted copy shows the previous frame and would be painted instead of the new one. Unlike
    // setPicture(), this starts no new fit, and the other fields of the picture stay as they were.
    _source.fitted = QImage();
    _picture.image = _turns ? frame.transformed(QTransform().rotate(90.0 * _turns)) : frame;
    _picture.fitted = QImage();
    update();
}

void ZoomableImage::setQuarterTurns(int turns) {
    assertOwnerThread(this);
    turns = ((turns % 4) + 4) % 4;
    if (turns == _turns) return;
    _turns = turns;
    // The turned picture may have another shape, so the old zoom and pan no longer point at the
    // same detail. Without a picture the turn is still stored, and the next setPicture() applies
    // it.
    _controller->reset();
    if (!_source.isNull()) _applyTurns();
}

// Starts from the unturned source each time, so turns don't add up over repeated calls.
void ZoomableImage::_applyTurns() {
    _picture = _source;
    if (_turns) {
        // The screen-sized decode, not the file: a few milliseconds.
        _picture.image = _source.image.transformed(QTransform().rotate(90.0 * _turns));
        // The supplied copy is unturned, so it can't be used here; the size check below then asks
        // for a new one.
        _picture.fitted = QImage();
    }
    // Makes one image pixel cover one device pixel: at a ratio of 1.5, a copy 1500 pixels wide is
    // drawn 1000 logical pixels wide.
    _picture.fitted.setDevicePixelRatio(devicePixelRatioF());
    if (_picture.fitted.isNull() || _picture.fitted.size() != fittedSize(_picture.image.size(), _deviceBoxSize()))
        _refitLater();
    update();
}

// The place of the unzoomed picture in widget coordinates; the controller's transform comes on top
// of it.
QRectF ZoomableImage::pictureRect() const {
    assertOwnerThread(this);
    return containRect(QSizeF(_picture.image.size()), QRectF(rect()));
}

QSize ZoomableImage::_deviceBoxSize() const {
    const qreal dpr = devicePixelRatioF();
    return QSize(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
}

void ZoomableImage::_refitLater() {
    // Animations change frames too often for a fitted copy to pay off.
    if (_picture.isNull() || _picture.animated || _deviceBoxSize().isEmpty()) return;
    // The job works on its own copies and touches no member of the widget; QImage shares its
    // pixels, so capturing it is cheap.
    const quint64 token = ++_refitToken;
    const QImage image = _picture.image;
    const QSize box = _deviceBoxSize();
    continueOnUi(QtConcurrent::run([image, box] { return fitToBox(image, box); }), this,
                 [this, token, image, box](const QImage& fitted) {
                     // While the job ran, a newer one may have started, or the picture or the box
                     // may have changed. An outdated result is dropped, as it would show the wrong
                     // picture or size.
                     if (token != _refitToken || _picture.image != image || _deviceBoxSize() != box) return;
                     _picture.fitted = fitted;
                     _picture.fitted.setDevicePixelRatio(devicePixelRatioF());
                     update();
                 });
}

void ZoomableImage::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::black);
    if (_picture.isNull()) return;
    const QRectF fit = pictureRect();
    const qreal dpr = devicePixelRatioF();
    const QImage& fitted = _picture.fitted;
    // The size test rejects a copy made for an earlier widget size; during a resize the full image
    // below is drawn instead.
    if (!isZoomed(*_controller) && !fitted.isNull() &&
        fitted.size() == fittedSize(_picture.image.size(), _deviceBoxSize())) {
        // Whole device pixels: the copy lands one to one and stays sharp.
        const QPointF at(std::round(fit.x() * dpr) / dpr, std::round(fit.y() * dpr) / dpr);
        p.drawImage(at, fitted);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setTransform(_controller->transform());
    p.drawImage(fit, _picture.image);
}

// A factor of 1 about the origin keeps the translation except for the clamp. At scale 2, going
// from 1000 to 800 wide moves a translation of -1000 to the new limit of -800.
void ZoomableImage::resizeEvent(QResizeEvent*) {
    // A pan made for the old size could leave a gap at the new one.
    if (isZoomed(*_controller)) zoomAt(*_controller, QPointF(0, 0), QSizeF(size()), 1.0);
    _refitLater();
}

void ZoomableImage::wheelEvent(QWheelEvent* event) {
    event->accept();
    double dy = 0;
    // Touchpads may report exact pixels, which are preferred to the angle. The sign is turned here
    // and back in the exponent, so scrolling up enlarges. Being exponential, equal steps in and
    // out cancel, apart from the scale limits.
    if (!event->pixelDelta().isNull())
        dy = -event->pixelDelta().y();
    else
        dy = -event->angleDelta().y() * kPixelsPerNotch / 120.0;
    if (dy == 0) return;
    zoomAt(*_controller, event->position(), QSizeF(size()), std::exp(-dy / kWheelDivisor));
}

// An unzoomed picture has nothing to pan, so the press is left to the parent widget. _mouseLast
// then stays empty, which makes the move and release handlers ignore their events too.
void ZoomableImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isZoomed(*_controller)) {
        event->ignore();
        return;
    }
    _mouseLast = event->position();
    _interactionStart();
}

void ZoomableImage::mouseMoveEvent(QMouseEvent* event) {
    if (!_mouseLast) {
        event->ignore();
        return;
    }
    const QPointF delta = event->position() - *_mouseLast;
    _mouseLast = event->position();
    // Must come before the swipe update, which compares the finger's movement with how far the
    // picture really followed.
    panBy(*_controller, delta, QSizeF(size()));
    _interactionUpdate(1, event->position().x(), delta.x());
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent* event) {
    if (!_mouseLast) {
        event->ignore();
        return;
    }
    _mouseLast.reset();
}

bool ZoomableImage::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return _touchEvent(static_cast<QTouchEvent*>(event));
    case QEvent::NativeGesture: {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::BeginNativeGesture) _interactionStart();
        // The gesture value is the change since the last event, so 0.1 enlarges by a tenth.
        if (g->gestureType() == Qt::ZoomNativeGesture)
            zoomAt(*_controller, g->position(), QSizeF(size()), 1.0 + g->value());
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

// Accepting the begin event is what makes Qt deliver the updates that follow. Only fingers still
// down are collected, and the map orders them by id, so a pinch keeps using the same two fingers
// while they stay down.
bool ZoomableImage::_touchEvent(QTouchEvent* event) {
    event->accept();
    std::map<int, QPointF> now;
    for (const QEventPoint& pt : event->points())
        if (pt.state() != QEventPoint::Released) now[pt.id()] = pt.position();
    const bool ending = event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel;
    if (event->type() == QEvent::TouchBegin) {
        _touches.clear();
        // Decided once per touch: a single finger on an unzoomed picture belongs to the pass-drag
        // callback, if one is set.
        _passing = now.size() == 1 && !isZoomed(*_controller) && _passDrag;
        _interactionStart();
    }
    if (_passing) {
        const QEventPoint& first = event->points().front();
        if (event->type() == QEvent::TouchBegin) {
            _passDrag(DragPhase::begin, first.globalPosition(), event->timestamp());
        } else if (ending || now.size() > 1) {
            // Ends the passed drag exactly once. When a second finger causes this, the event falls
            // through but only records both positions, as just one was known before; pinching
            // begins with the next event.
            _passDrag(DragPhase::end, first.globalPosition(), event->timestamp());
            _passing = false;  // a second finger: from here on it is a pinch
        } else {
            _passDrag(DragPhase::move, first.globalPosition(), event->timestamp());
        }
        if (_passing || ending) {
            _touches = std::move(now);
            if (ending) _touches.clear();
            return true;
        }
    }
    if (ending) {
        _touches.clear();
        return true;
    }
    const QSizeF box(size());
    // The id must match and both events must have one finger. When one of two fingers lifts, that
    // event moves nothing, so the picture doesn't jump.
    if (now.size() == 1 && _touches.size() == 1 && now.begin()->first == _touches.begin()->first) {
        const QPointF pos = now.begin()->second;
        const QPointF delta = pos - _touches.begin()->second;
        panBy(*_controller, delta, box);
        _interactionUpdate(1, pos.x(), delta.x());
    } else if (now.size() >= 2 && _touches.size() >= 2) {
        auto a = now.begin(), b = std::next(a);
        auto pa = _touches.find(a->first), pb = _touches.find(b->first);
        if (pa != _touches.end() && pb != _touches.end()) {
            const QPointF mid = (a->second + b->second) / 2, prevMid = (pa->second + pb->second) / 2;
            const double dist = QLineF(a->second, b->second).length();
            const double prevDist = QLineF(pa->second, pb->second).length();
            // Fingers moving from 100 to 150 pixels apart zoom by 1.5. The guard keeps a zero
            // distance from giving an infinite or zero factor. The pan afterwards lets the picture
            // follow the midpoint.
            if (prevDist > 0 && dist > 0) zoomAt(*_controller, mid, box, dist / prevDist);
            panBy(*_controller, mid - prevMid, box);
        }
        // More than one pointer clears the swipe anchor, so a pinch never counts as an edge swipe.
        _interactionUpdate(int(now.size()), 0, 0);
    }
    _touches = std::move(now);
    return true;
}

// Every press or gesture starts afresh: the current translation becomes the reference for the
// first update, and one more swipe may be reported.
void ZoomableImage::_interactionStart() {
    _anchorX.reset();
    _lastTx = _controller->transform().dx();
    _navigated = false;
}

void ZoomableImage::_interactionUpdate(int pointerCount, double fingerX, double fingerDx) {
    if (pointerCount != 1 || !isZoomed(*_controller) || _navigated) {
        _anchorX.reset();
        return;
    }
    const double s = scaleOf(*_controller);
    const double tx = _controller->transform().dx();
    const double w = width();
    // Half a pixel of tolerance absorbs rounding. In a widget 1000 wide at scale 2, the right edge
    // counts as reached from -999.5 down.
    const bool atLeft = tx >= -0.5;
    const bool atRight = tx <= w - s * w + 0.5;
    if (!atLeft && !atRight) {
        _anchorX.reset();
        _lastTx = tx;
        return;
    }
    // The part of the finger's movement that the picture did not follow.
    const double blocked = _lastTx ? fingerDx - (tx - *_lastTx) : 0.0;
    _lastTx = tx;
    // Puts the anchor where the picture stopped, not where the finger is now. A finger that moved
    // 30 to x = 530 while the picture followed by 10 has 20 blocked, so the anchor is 510 and a
    // swipe at the left edge needs x above 574.
    if (!_anchorX) _anchorX = fingerX - blocked;
    const double diff = fingerX - *_anchorX;
    if (atLeft && diff > kEdgeSwipeDistance) {
        // Set before the callback and kept until the next start, so one drag reports at most one
        // swipe.
        _navigated = true;
        if (_onEdgeSwipe) _onEdgeSwipe(-1);
    } else if (atRight && diff < -kEdgeSwipeDistance) {
        _navigated = true;
        if (_onEdgeSwipe) _onEdgeSwipe(+1);
    } else if ((atLeft && diff < -kTurnBackDistance) || (atRight && diff > kTurnBackDistance)) {
        _anchorX = fingerX;  // turned back from the edge
    }
}

}  // namespace tovalin
