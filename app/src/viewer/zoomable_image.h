#pragma once

#include "src/viewer/drag_phase.h"
#include "src/viewer/decode/screen_picture.h"
#include "src/viewer/zoom.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QTouchEvent;

namespace tovalin {

// Frames one photo: draws it contained in the widget, transformed by a zoom
// controller, and turns the wheel, a two-finger pinch or a touchpad pinch
// into zoom, and a drag into a pan while zoomed. While zoomed, a one-pointer
// drag that goes on past the left or right edge of the picture calls
// `onEdgeSwipe` with -1 or +1, at most once per gesture.
//
// While not zoomed a one-pointer press is left to the parent (the viewer's
// pager takes it as a page drag); the wheel is always taken, so that it never
// scrolls anything else. UI thread only.
class ZoomableImage : public QWidget {
    Q_OBJECT
public:
    // A null controller makes a fresh identity controller of the widget's own.
    explicit ZoomableImage(ZoomController* controller = nullptr, QWidget* parent = nullptr);
    ~ZoomableImage() override;

    // Listens to `controller` from now on (or to a fresh own one when null);
    // never deletes a controller it was given.
    void setController(ZoomController* controller);
    ZoomController& controller() const { return *_controller; }

    // Where a one-finger touch drag over the unzoomed picture goes (the
    // pager), since the picture keeps every touch sequence for a later pinch.
    using PassDrag = std::function<void(DragPhase phase, QPointF globalPos, quint64 timestampMs)>;
    void setPassDrag(PassDrag passDrag);

    void setOnEdgeSwipe(std::function<void(int)> onEdgeSwipe);
    bool hasEdgeSwipe() const { return bool(_onEdgeSwipe); }

    // Replaces the picture; a null picture keeps the one shown.
    void setPicture(const ScreenPicture& picture);
    // Replaces only the drawn frame (animations); the fitted copy is dropped.
    void setFrame(const QImage& frame);
    // The picture as drawn: turned by quarterTurns().
    const ScreenPicture& picture() const { return _picture; }

    // Clockwise quarter turns (0..3) of the view on top of the picture as
    // decoded (already upright by its EXIF orientation). Turning resets the
    // zoom, since a scale and a pan made for the other shape mean nothing.
    void setQuarterTurns(int turns);
    int quarterTurns() const { return _turns; }

    // The rectangle the unzoomed picture fills, in widget coordinates.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _interactionStart();
    void _interactionUpdate(int pointerCount, double fingerX, double fingerDx);
    bool _touchEvent(QTouchEvent* event);
    void _refitLater();
    void _applyTurns();
    QSize _deviceBoxSize() const;

    QPointer<ZoomController> _controller;
    ZoomController* _own = nullptr;
    QMetaObject::Connection _listening;
    std::function<void(int)> _onEdgeSwipe;
    PassDrag _passDrag;
    bool _passing = false;  // the current touch sequence is being handed on
    ScreenPicture _source;   // as set
    ScreenPicture _picture;  // as drawn
    int _turns = 0;
    quint64 _refitToken = 0;

    // Edge-swipe state of the current gesture.
    bool _navigated = false;
    std::optional<double> _anchorX;
    std::optional<double> _lastTx;

    std::optional<QPointF> _mouseLast;  // a mouse pan is under way
    std::map<int, QPointF> _touches;    // touch points of an accepted sequence
};

}  // namespace tovalin
