/*
 * Takes time stamps from the scheduler, the same clock its timers use.
 */
#include "src/music/timer_clock.h"

#include "src/platform/scheduler.h"

namespace tovalin {

qint64 TimerClock::now() const { return _scheduler.nowMs(); }

}  // namespace tovalin
