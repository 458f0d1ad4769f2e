#pragma once

#include "src/platform/scheduler.h"

#include <functional>
#include <set>

namespace tovalin {

// One-shot timers that go with their owner: whatever has not run yet is
// cancelled when the group is destroyed, so a callback never reaches an
// object that is gone.
//
// Owner thread: the scheduler's (the UI thread).
class TimerGroup {
public:
    explicit TimerGroup(Scheduler& scheduler) : _scheduler(scheduler) {}
    ~TimerGroup();
    TimerGroup(const TimerGroup&) = delete;
    TimerGroup& operator=(const TimerGroup&) = delete;

    // Runs `fn` once after `ms` through the scheduler.
    void after(qint64 ms, std::function<void()> fn);

    Scheduler& scheduler() const { return _scheduler; }

private:
    Scheduler& _scheduler;
    std::set<Scheduler::TimerId> _pending;
};

}  // namespace tovalin
