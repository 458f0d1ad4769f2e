#include "src/platform/memory_hand_back.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tovalin {
namespace {

constexpr qint64 kQuiet = MemoryHandBack::kQuietMs;

// Times (ms) at which large blocks are freed, and when the hand-backs must
// come; time runs on well past the last one.
struct Case {
    const char* name;
    std::vector<qint64> frees;
    std::vector<qint64> handBacks;
};

TEST(MemoryHandBack, ComesOnceTheProgramHasBeenQuietAfterItsLastFree) {
    const Case cases[] = {
        {"nothing freed, nothing handed back", {}, {}},
        {"one free", {0}, {kQuiet}},
        {"frees closer together than the quiet time make one hand-back", {0, kQuiet - 500, 2 * kQuiet - 1000},
         {3 * kQuiet - 1000}},
        {"frees after a quiet time get a hand-back of their own", {0, kQuiet + 100}, {kQuiet, 2 * kQuiet + 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler scheduler;
        std::vector<qint64> handBacks;
        MemoryHandBack handBack(scheduler, [&] { handBacks.push_back(scheduler.nowMs()); });
        for (qint64 at : c.frees) {
            scheduler.advance(at - scheduler.nowMs());
            handBack.freed();
        }
        scheduler.advance(10 * kQuiet);
        EXPECT_EQ(handBacks, c.handBacks);
    }
}

TEST(MemoryHandBack, NoneComesAfterItsOwnerIsGone) {
    FakeScheduler scheduler;
    int handBacks = 0;
    auto handBack = std::make_unique<MemoryHandBack>(scheduler, [&] { ++handBacks; });
    handBack->freed();
    handBack.reset();
    scheduler.advance(10 * kQuiet);
    EXPECT_EQ(handBacks, 0);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace tovalin
