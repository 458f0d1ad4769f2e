#include "src/platform/memory_hand_back.h"

#include "src/platform/memory_reuse.h"

namespace tovalin {

MemoryHandBack::MemoryHandBack(Scheduler& scheduler, std::function<void()> handBack)
    : _scheduler(scheduler), _handBack(handBack ? std::move(handBack) : std::function<void()>(handBackFreeMemory)) {}

MemoryHandBack::~MemoryHandBack() {
    if (_timer) _scheduler.cancel(_timer);
}

void MemoryHandBack::freed() {
    if (_timer) _scheduler.cancel(_timer);
    _timer = _scheduler.after(kQuietMs, [this] {
        _timer = 0;
        _handBack();
    });
}

}  // namespace tovalin
