/*
 * Turns a run of reported frees into one delayed hand-back through a single scheduler timer. Each
 * report replaces the pending timer, and an input filter feeds the same path from key, button,
 * wheel and touch-end events.
 */
#include "src/platform/memory_hand_back.h"

#include "src/platform/memory_reuse.h"

#include <QEvent>
#include <algorithm>

namespace tovalin {

MemoryHandBack::MemoryHandBack(Scheduler& scheduler, std::function<void()> handBack)
    : _scheduler(scheduler), _handBack(handBack ? std::move(handBack) : std::function<void()>(handBackFreeMemory)) {}

MemoryHandBack::~MemoryHandBack() {
    // The pending callback captures this object, so it must not outlive it.
    if (_timer) _scheduler.cancel(_timer);
}

void MemoryHandBack::freed() {
    const qint64 now = _scheduler.nowMs();
    if (_timer) {
        _scheduler.cancel(_timer);
    } else {
        _firstFreeMs = now;
    }
    // With a first free at 0 ms and another at 9000, due is min(11000, 10000), so the timer gets
    // 1000 ms.
    const qint64 due = std::min(now + kQuietMs, _firstFreeMs + kLongestWaitMs);
    _timer = _scheduler.after(due - now, [this] {
        _timer = 0;
        _handBack();
    });
}

HandBackAfterInput::HandBackAfterInput(QObject& watched, Scheduler& scheduler, std::function<void()> handBack)
    : QObject(&watched), _handBack(scheduler, std::move(handBack)) {
    watched.installEventFilter(this);
}

bool HandBackAfterInput::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::TouchEnd:
        _handBack.freed();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace tovalin
