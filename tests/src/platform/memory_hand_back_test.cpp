/*
 * Runs the hand-back timing on a FakeScheduler, so long stretches of paging are tested without
 * real waiting. One group of cases moves the fake clock to the time of a free, reports it, and
 * compares the times recorded by the callback with the expected ones. Another destroys the owner
 * while a hand-back is still due. The last sends bare Qt events to a watched object and counts the
 * hand-backs that follow.
 */
#include "src/platform/memory_hand_back.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tovalin {
namespace {

constexpr qint64 kQuiet = MemoryHandBack::kQuietMs;
constexpr qint64 kLongest = MemoryHandBack::kLongestWaitMs;

// Times (ms) at which large blocks are freed, and when the hand-backs must
// come; time runs on well past the last one.
struct Case {
    const char* name;
    std::vector<qint64> frees;
    std::vector<qint64> handBacks;
};

TEST(MemoryHandBack, ComesWhenQuietAfterTheLastFreeOrWhenTheFirstHasWaitedLongest) {
    // A later free moves the hand-back: frees at 0, Q - 500 and 2Q - 1000 give (2Q - 1000) + Q =
    // 3Q - 1000. The paging row needs kLongest to be a multiple of its 1000 ms step: the hand-back
    // due at kLongest comes first, then the free at that same moment starts the next wait, which
    // ends at 2 * kLongest.
    const Case cases[] = {
        {"nothing freed, nothing handed back", {}, {}},
        {"one free", {0}, {kQuiet}},
        {"frees closer together than the quiet time make one hand-back", {0, kQuiet - 500, 2 * kQuiet - 1000},
         {3 * kQuiet - 1000}},
        {"frees after a quiet time get a hand-back of their own", {0, kQuiet + 100}, {kQuiet, 2 * kQuiet + 100}},
        // Paging every second for 25 s: a hand-back at most the longest wait
        // after the first free each time, and the last one once it is quiet.
        {"frees that never leave a quiet time still get one within the longest wait",
         {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 13000, 14000, 15000, 16000,
          17000, 18000, 19000, 20000, 21000, 22000, 23000, 24000},
         {kLongest, 2 * kLongest, 24000 + kQuiet}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler scheduler;
        std::vector<qint64> handBacks;
        MemoryHandBack handBack(scheduler, [&] { handBacks.push_back(scheduler.nowMs()); });
        for (qint64 at : c.frees) {
            // The frees are absolute times but advance takes a distance, so a case must list them
            // in ascending order.
            scheduler.advance(at - scheduler.nowMs());
            handBack.freed();
        }
        // Goes far beyond the last expected time, so that a surplus hand-back would show up as
        // well.
        scheduler.advance(10 * kQuiet);
        EXPECT_EQ(handBacks, c.handBacks);
    }
}

TEST(MemoryHandBack, NoneComesAfterItsOwnerIsGone) {
    FakeScheduler scheduler;
    int handBacks = 0;
    auto handBack = std::make_unique<MemoryHandBack>(scheduler, [&] { ++handBacks; });
    handBack->freed();
    // Destroyed while its hand-back is still pending, which is the state under test.
    handBack.reset();
    scheduler.advance(10 * kQuiet);
    EXPECT_EQ(handBacks, 0);
    // An empty queue shows that the timer was cancelled, not merely that its callback did nothing.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(HandBackAfterInput, ComesAfterTheUsersLastKeyClickWheelOrTouchButNotAfterPointerMoves) {
    struct InputCase {
        const char* name;
        std::vector<QEvent::Type> events;
        int handBacks;
    };
    const InputCase cases[] = {
        {"a key", {QEvent::KeyPress, QEvent::KeyRelease}, 1},
        {"a click", {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}, 1},
        {"a wheel turn", {QEvent::Wheel}, 1},
        {"a touch", {QEvent::TouchBegin, QEvent::TouchUpdate, QEvent::TouchEnd}, 1},
        {"pointer moves and repaints", {QEvent::MouseMove, QEvent::HoverMove, QEvent::Paint, QEvent::Timer}, 0},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScheduler scheduler;
        QObject watched;
        std::vector<qint64> handBacks;
        new HandBackAfterInput(watched, scheduler, [&] { handBacks.push_back(scheduler.nowMs()); });
        for (QEvent::Type type : c.events) {
            // A plain QEvent carries a type and no key or mouse data, so the receiver may look at
            // the type alone; casting it to QKeyEvent would be invalid here.
            QEvent event(type);
            QCoreApplication::sendEvent(&watched, &event);
        }
        // sendEvent delivers at once and the fake clock stands still meanwhile, so the whole case
        // happens at time 0 and nothing may come before kQuiet.
        scheduler.advance(kQuiet - 1);
        EXPECT_TRUE(handBacks.empty());
        scheduler.advance(10 * kQuiet);
        EXPECT_EQ(static_cast<int>(handBacks.size()), c.handBacks);
    }
}

}  // namespace
}  // namespace tovalin
