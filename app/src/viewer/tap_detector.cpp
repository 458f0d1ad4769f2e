/*
 * Turns presses, moves and releases into tap callbacks with one state variable and one timer. The
 * release of a first press starts the timer, whose expiry reports the tap. A near second press
 * cancels the timer, and its release completes the double tap.
 */
#include "src/viewer/tap_detector.h"

#include <QLineF>

namespace tovalin {

TapDetector::TapDetector(Scheduler& scheduler, Callbacks callbacks)
    : _scheduler(scheduler), _callbacks(std::move(callbacks)) {}

TapDetector::~TapDetector() { _stopTimer(); }

void TapDetector::_stopTimer() {
    if (_timer) _scheduler.cancel(_timer);
    _timer = 0;
}

void TapDetector::down(QPointF pos) {
    if (_state == State::waitingSecond) {
        // Cancelled before the distance check, since a later expiry would reset the state during
        // the new press and report the first tap wrongly.
        _stopTimer();
        if (QLineF(pos, _firstPos).length() <= kDoubleTapSlop) {
            _state = State::secondDown;
            _downPos = pos;
            if (_callbacks.onDoubleTapDown) _callbacks.onDoubleTapDown(pos);
            return;
        }
        // Too far away to pair with the first tap: that one stands alone.
        _state = State::idle;
        if (_callbacks.onTap) _callbacks.onTap(_firstPos);
    }
    _state = State::firstDown;
    _downPos = pos;
}

void TapDetector::move(QPointF pos) {
    if ((_state == State::firstDown || _state == State::secondDown) && QLineF(pos, _downPos).length() > kTapSlop)
        _state = State::idle;
}

void TapDetector::up(QPointF pos) {
    Q_UNUSED(pos);
    if (_state == State::firstDown) {
        _state = State::waitingSecond;
        // The tap is reported where it went down, not where it was released.
        _firstPos = _downPos;
        _timer = _scheduler.after(kDoubleTapMs, [this] {
            _timer = 0;
            _state = State::idle;
            if (_callbacks.onTap) _callbacks.onTap(_firstPos);
        });
    } else if (_state == State::secondDown) {
        _state = State::idle;
        if (_callbacks.onDoubleTap) _callbacks.onDoubleTap();
    }
}

void TapDetector::cancel() {
    _stopTimer();
    _state = State::idle;
}

}  // namespace tovalin
