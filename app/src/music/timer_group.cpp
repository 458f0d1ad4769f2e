/*
 * Tracks scheduled callbacks by id, so that destruction can cancel those still waiting.
 */
#include "src/music/timer_group.h"

#include <memory>

namespace tovalin {

TimerGroup::~TimerGroup() {
    for (const Scheduler::TimerId id : _pending) _scheduler.cancel(id);
}

void TimerGroup::after(qint64 ms, std::function<void()> fn) {
    // Shared because the id is known only after the callback has been built.
    auto id = std::make_shared<Scheduler::TimerId>(0);
    *id = _scheduler.after(ms, [this, id, fn = std::move(fn)] {
        _pending.erase(*id);
        fn();
    });
    _pending.insert(*id);
}

}  // namespace tovalin
