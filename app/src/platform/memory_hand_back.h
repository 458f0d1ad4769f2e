#pragma once

#include "src/platform/scheduler.h"

#include <functional>

namespace tovalin {

// Owner thread: UI (the thread of its scheduler).
//
// Hands the free memory the C library keeps for reuse (see memory_reuse.h)
// back to the system once the program has freed large blocks and then gone
// quiet for `kQuietMs`. While the user pages on, each freed picture serves
// the next decode without fresh pages; when they stop, what was freed goes
// back, so that resident memory follows what is in use instead of climbing
// to the heap's high-water mark over a long session.
class MemoryHandBack {
public:
    static constexpr qint64 kQuietMs = 2000;

    explicit MemoryHandBack(Scheduler& scheduler, std::function<void()> handBack = {});
    ~MemoryHandBack();
    MemoryHandBack(const MemoryHandBack&) = delete;
    MemoryHandBack& operator=(const MemoryHandBack&) = delete;

    // Large blocks were just freed: the hand-back falls due `kQuietMs` after
    // the last such call.
    void freed();

private:
    Scheduler& _scheduler;
    std::function<void()> _handBack;
    Scheduler::TimerId _timer = 0;
};

}  // namespace tovalin
