/*
 * Follows touch and mouse input through an event filter on a widget tree. eventFilter() extends
 * the watch to added children and passes pointer events to _observe(), which drops repeats,
 * updates the set of pointers that are down, feeds the tap detector and then tells the owner. The
 * set is updated before the callback runs, so pointersDown() is current inside it.
 */
#include "src/viewer/pointer_tracker.h"

#include "src/platform/ui_thread.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>
#include <utility>

namespace tovalin {
namespace {

bool isTouchEvent(QEvent::Type t) {
    return t == QEvent::TouchBegin || t == QEvent::TouchUpdate || t == QEvent::TouchEnd || t == QEvent::TouchCancel;
}

bool isPointerEvent(QEvent::Type t) {
    return isTouchEvent(t) || t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick ||
           t == QEvent::MouseMove || t == QEvent::MouseButtonRelease;
}

constexpr int kMousePointer = -1;  // touch points use their own ids, which are never negative

}  // namespace

PointerTracker::PointerTracker(QWidget* area, QWidget* frame, Scheduler& scheduler, TapDetector::Callbacks taps,
                               std::function<void()> onPointersChanged)
    : QObject(area), _frame(frame), _taps(scheduler, std::move(taps)),
      _onPointersChanged(std::move(onPointersChanged)) {
    _watch(area);
}

PointerTracker::~PointerTracker() = default;

void PointerTracker::_watch(QObject* object) {
    // Pages and their contents come and go: each widget added under a
    // watched one is watched in turn, with what it already holds.
    object->installEventFilter(this);
    // findChildren() searches the whole subtree. Installing the same filter twice on an object
    // does not make it run twice.
    for (QObject* child : object->findChildren<QObject*>()) child->installEventFilter(this);
}

bool PointerTracker::eventFilter(QObject* watched, QEvent* event) {
    assertOwnerThread(this);
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child != this) _watch(child);
    } else if (isPointerEvent(event->type()) && watched->isWidgetType()) {
        _observe(event);
    }
    // False lets the event go on to its widget, also when it was observed here.
    return false;
}

void PointerTracker::_observe(QEvent* event) {
    auto* pe = static_cast<QPointerEvent*>(event);
    if (pe->points().isEmpty() || !_frame) return;
    // One event climbs from a page to its parents while nobody takes it.
    const SeenEvent seen{int(event->type()), pe->timestamp(), pe->points().front().globalPosition()};
    // Type, timestamp and global position together identify an event; the local position would
    // differ from widget to widget.
    if (seen.type == _seen.type && seen.timestamp == _seen.timestamp && seen.global == _seen.global) return;
    _seen = seen;

    if (isTouchEvent(event->type())) {
        for (const QEventPoint& pt : pe->points()) {
            if (pt.state() == QEventPoint::Pressed) _down.insert(pt.id());
            if (pt.state() == QEventPoint::Released) _down.erase(pt.id());
        }
        // The end of a touch sequence clears the finger ids still in the set, so a release that
        // was not seen cannot leave a finger counted as down. The mouse entry is kept.
        if (event->type() == QEvent::TouchCancel || event->type() == QEvent::TouchEnd)
            std::erase_if(_down, [](int id) { return id != kMousePointer; });
        // A second finger makes the gesture something other than a tap.
        if (pe->points().size() > 1) {
            _taps.cancel();
        } else {
            const QEventPoint& pt = pe->points().front();
            const QPointF pos = _frame->mapFromGlobal(pt.globalPosition());
            if (pt.state() == QEventPoint::Pressed) _taps.down(pos);
            else if (pt.state() == QEventPoint::Released) _taps.up(pos);
            else _taps.move(pos);
        }
        if (_onPointersChanged) _onPointersChanged();
        return;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    // A mouse event made from a touch was seen as the touch.
    if (me->device() && me->device()->type() == QInputDevice::DeviceType::TouchScreen) return;
    const QPointF pos = _frame->mapFromGlobal(me->globalPosition());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it has to count as a press, or the
    // release after it would have no partner.
    case QEvent::MouseButtonDblClick:
        _down.insert(kMousePointer);
        if (me->button() == Qt::LeftButton) _taps.down(pos);
        if (_onPointersChanged) _onPointersChanged();
        break;
    case QEvent::MouseMove:
        if (me->buttons() & Qt::LeftButton) _taps.move(pos);
        break;
    case QEvent::MouseButtonRelease:
        // All mouse buttons share one entry. With left and right held, releasing the right one
        // leaves buttons() non-empty and the entry stays; it goes with the last button.
        if (me->buttons() == Qt::NoButton) _down.erase(kMousePointer);
        if (me->button() == Qt::LeftButton) _taps.up(pos);
        if (_onPointersChanged) _onPointersChanged();
        break;
    default: break;
    }
}

}  // namespace tovalin
