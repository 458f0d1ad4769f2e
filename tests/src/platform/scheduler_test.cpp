/*
 * Pins down the fake clock: firing order, cancelling, repeating timers and timers set from inside
 * a callback.
 */
#include "src/platform/scheduler.h"

#include <gtest/gtest.h>
#include <vector>

namespace tovalin {
namespace {

TEST(FakeScheduler, FiresInDueOrderAndHonoursCancel) {
    FakeScheduler s;
    std::vector<int> fired;
    s.after(300, [&] { fired.push_back(3); });
    s.after(100, [&] { fired.push_back(1); });
    const auto cancelled = s.after(200, [&] { fired.push_back(2); });
    s.after(100, [&] { fired.push_back(11); });
    s.cancel(cancelled);
    s.advance(99);
    EXPECT_TRUE(fired.empty());
    s.advance(250);
    // Timers due at the same time fire in the order they were set, so 1 precedes 11. The clock
    // ends at 99 + 250 = 349.
    EXPECT_EQ(fired, (std::vector<int>{1, 11, 3}));
    EXPECT_EQ(s.nowMs(), 349);
}

TEST(FakeScheduler, PeriodicTimersAndTimersSetFromCallbacks) {
    FakeScheduler s;
    int ticks = 0;
    qint64 nestedAt = -1;
    const auto id = s.every(500, [&] {
        if (++ticks == 1) s.after(10, [&] { nestedAt = s.nowMs(); });
    });
    s.advance(1600);
    EXPECT_EQ(ticks, 3);
    // Inside a callback the clock shows that timer's due time, not the target of advance: 500 + 10
    // = 510. Ticks at 500, 1000 and 1500 make three.
    EXPECT_EQ(nestedAt, 510);
    s.cancel(id);
    s.advance(5000);
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace tovalin
