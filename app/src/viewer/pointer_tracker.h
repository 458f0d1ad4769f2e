#pragma once

#include "src/platform/scheduler.h"
#include "src/viewer/tap_detector.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>
#include <set>

class QEvent;
class QWidget;

namespace tovalin {

// Watches the pointers on one area (the viewer's pager and every widget
// inside it, pages built later included) without taking any event: it
// counts the fingers and the mouse button that are down, and feeds the
// primary pointer to a tap detector, whatever page or control the pointer is
// over and whether or not that widget takes the event.
//
// It filters the events of the area's widgets only, never the
// application's. Positions are handed on in `frame`'s coordinates. Owner
// thread: UI.
class PointerTracker : public QObject {
    Q_OBJECT
public:
    // `onPointersChanged` runs after a press, a release or a touch event,
    // when the number of pointers down may have changed.
    PointerTracker(QWidget* area, QWidget* frame, Scheduler& scheduler, TapDetector::Callbacks taps,
                   std::function<void()> onPointersChanged);
    ~PointerTracker() override;

    // Fingers down, plus one while a mouse button is held.
    int pointersDown() const { return int(_down.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _watch(QObject* object);
    void _observe(QEvent* event);

    QPointer<QWidget> _frame;
    TapDetector _taps;
    std::function<void()> _onPointersChanged;
    std::set<int> _down;

    // The last pointer event seen, so that one event delivered to a page and
    // then to its parents is observed once.
    struct SeenEvent {
        int type = 0;
        quint64 timestamp = 0;
        QPointF global;
    } _seen;
};

}  // namespace tovalin
