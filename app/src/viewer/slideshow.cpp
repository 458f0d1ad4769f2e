/*
 * Steps through the delegate's items, by timer for photos and by videoEnded() for videos. _arm()
 * either schedules the next step or sets _waitingForVideo, and _next() shows the following item
 * and arms again. At the end it wraps round if looping, and otherwise stops.
 */
#include "src/viewer/slideshow.h"

#include "src/platform/ui_thread.h"

#include <QDebug>
#include <algorithm>

namespace tovalin {

Slideshow::Slideshow(Delegate delegate, Scheduler& scheduler, QObject* parent)
    : QObject(parent), _delegate(std::move(delegate)), _scheduler(scheduler) {}

// The scheduled callback captures this and must not run after destruction.
Slideshow::~Slideshow() { _scheduler.cancel(_timer); }

void Slideshow::start() {
    assertOwnerThread(this);
    if (_running || _delegate.count() == 0) return;
    _running = true;
    _arm(_delegate.index(), _scheduler.nowMs());
    Q_EMIT changed();
}

void Slideshow::stop() {
    assertOwnerThread(this);
    if (!_running) return;
    _running = false;
    _waitingForVideo = false;
    _scheduler.cancel(_timer);
    _timer = 0;
    Q_EMIT changed();
}

void Slideshow::setInterval(int seconds) {
    assertOwnerThread(this);
    if (std::find(std::begin(kIntervals), std::end(kIntervals), seconds) == std::end(kIntervals))
        seconds = kDefaultInterval;
    if (seconds == _interval) return;
    _interval = seconds;
    // The photo on screen gets the new interval from now.
    if (_running && !_waitingForVideo) _arm(_delegate.index(), _scheduler.nowMs());
    Q_EMIT changed();
}

void Slideshow::setLoop(bool loop) {
    assertOwnerThread(this);
    if (loop == _loop) return;
    _loop = loop;
    Q_EMIT changed();
}

void Slideshow::videoEnded() {
    assertOwnerThread(this);
    if (!_running || !_waitingForVideo) return;
    _next(std::nullopt);
}

void Slideshow::_arm(int index, qint64 fromMs) {
    _scheduler.cancel(_timer);
    _timer = 0;
    _waitingForVideo = _delegate.isVideo(index);
    if (_waitingForVideo) return;
    const qint64 now = _scheduler.nowMs();
    const qint64 intervalMs = qint64(_interval) * 1000;
    // Counts from the previous due time, so small delays do not add up. With a 5 s interval, a
    // step due at 10,000 that runs at 10,040 makes the next one due at 15,000, after 4,960 ms. Had
    // it run at 16,000, the next would be due at 21,000.
    _dueMs = fromMs + intervalMs;
    // Never a burst of steps to catch up with a beat that was lost.
    if (_dueMs <= now) _dueMs = now + intervalMs;
    _timer = _scheduler.after(_dueMs - now, [this] {
        // This timer has fired, so its id must not be cancelled later.
        _timer = 0;
        _next(_dueMs);
    });
}

void Slideshow::_next(std::optional<qint64> dueMs) {
    const qint64 now = _scheduler.nowMs();
    if (dueMs) qDebug().noquote() << QStringLiteral("TVLN_PERF slideshow_step_late_ms=%1").arg(now - *dueMs);
    const int n = _delegate.count();
    const int from = _delegate.index();
    int to = from + 1;
    if (to >= n) {
        if (!_loop || n == 0) return stop();
        to = 0;
    }
    _delegate.show(to);
    // show() may lead to stop(), in which case nothing must be armed. After a video there is no
    // due time, and the interval counts from now.
    if (_running) _arm(to, dueMs.value_or(now));
}

}  // namespace tovalin
