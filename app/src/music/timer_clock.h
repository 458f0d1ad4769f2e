#pragma once

#include <QtGlobal>

namespace tovalin {

class Scheduler;

// The queue controller's source of time stamps. It reads the scheduler's
// monotonic clock rather than the wall clock, so that the "less than 150 ms
// ago" and "at least 5 s ago" rules hold across clock changes and run in
// simulated time in tests. Owner thread: UI.
class TimerClock {
public:
    explicit TimerClock(const Scheduler& scheduler) : _scheduler(scheduler) {}

    // Milliseconds on a monotonic scale; only differences mean anything.
    qint64 now() const;

private:
    const Scheduler& _scheduler;
};

}  // namespace tovalin
