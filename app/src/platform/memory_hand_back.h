#pragma once

#include "src/platform/scheduler.h"

#include <QObject>
#include <functional>

namespace tovalin {

// Owner thread: UI (the thread of its scheduler).
//
// Hands the free memory the C library keeps for reuse (see memory_reuse.h)
// back to the system once the program has freed large blocks and then gone
// quiet for `kQuietMs`. While the user pages on, each freed picture serves
// the next decode without fresh pages; when they stop, what was freed goes
// back, so that resident memory follows what is in use instead of climbing
// to the heap's high-water mark over a long session. A user who never stops
// (a slideshow, a held arrow key) still gets it `kLongestWaitMs` after the
// first free that is not handed back yet: a trim costs a walk of the heap and
// a few page faults on the next decode, far less than the decode itself.
class MemoryHandBack {
public:
    static constexpr qint64 kQuietMs = 2000;
    static constexpr qint64 kLongestWaitMs = 10000;

    explicit MemoryHandBack(Scheduler& scheduler, std::function<void()> handBack = {});
    ~MemoryHandBack();
    MemoryHandBack(const MemoryHandBack&) = delete;
    MemoryHandBack& operator=(const MemoryHandBack&) = delete;

    // Large blocks were just freed: the hand-back falls due `kQuietMs` after
    // the last such call, or `kLongestWaitMs` after the first one since the
    // last hand-back, whichever comes first.
    void freed();

private:
    Scheduler& _scheduler;
    std::function<void()> _handBack;
    Scheduler::TimerId _timer = 0;
    qint64 _firstFreeMs = 0;  // of the frees since the last hand-back; meaningful while `_timer` is set
};

// Owner thread: UI.
//
// A key, click, wheel turn or touch is what ends most work that held large
// blocks: a page turned, a screen closed, a video's player let go. So the
// hand-back falls due after the user's input just as after a dropped
// picture, and a program left alone settles at the memory it uses. Pointer
// moves do not count: they free nothing.
class HandBackAfterInput : public QObject {
public:
    // Watches the events `watched` receives (the application, to see them
    // all) and lives as long as `watched`.
    HandBackAfterInput(QObject& watched, Scheduler& scheduler, std::function<void()> handBack = {});

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    MemoryHandBack _handBack;
};

}  // namespace tovalin
