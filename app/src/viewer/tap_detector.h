#pragma once

#include "src/platform/scheduler.h"

#include <QPointF>
#include <functional>

namespace tovalin {

// Tells single taps from double taps on one area, the way touch interfaces
// do: a single tap is reported only once the double-tap interval has passed
// without a second press nearby, so a double tap never toggles anything on
// its first half. A press that moves further than the slop is a drag, not a
// tap. Fed with the primary pointer only; a second pointer cancels.
// Owner thread: UI.
class TapDetector {
public:
    struct Callbacks {
        std::function<void(QPointF)> onTap;
        std::function<void(QPointF)> onDoubleTapDown;  // the second press, where it went down
        std::function<void()> onDoubleTap;             // the second release
    };

    static constexpr qint64 kDoubleTapMs = 300;
    static constexpr double kTapSlop = 18;        // movement that makes a press a drag
    static constexpr double kDoubleTapSlop = 100;  // distance between the two presses

    TapDetector(Scheduler& scheduler, Callbacks callbacks);
    ~TapDetector();

    void down(QPointF pos);
    void move(QPointF pos);
    void up(QPointF pos);
    void cancel();

private:
    enum class State { idle, firstDown, waitingSecond, secondDown };
    void _stopTimer();

    Scheduler& _scheduler;
    Callbacks _callbacks;
    State _state = State::idle;
    QPointF _downPos;
    QPointF _firstPos;
    Scheduler::TimerId _timer = 0;
};

}  // namespace tovalin
