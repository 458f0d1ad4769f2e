#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace tovalin {

// The clock and timers every delayed rule goes through (throttles, retries,
// watchdogs, resume delays), so that tests run them in simulated time.
// Callbacks run on the thread that owns the scheduler (the UI thread).
class Scheduler {
public:
    using TimerId = std::uint64_t;  // 0 is never a valid id

    virtual ~Scheduler() = default;

    // Monotonic milliseconds.
    virtual qint64 nowMs() const = 0;

    // Runs `fn` once after `delayMs`. Cancelling an id that already ran or was
    // cancelled is harmless.
    virtual TimerId after(qint64 delayMs, std::function<void()> fn) = 0;

    // Runs `fn` every `periodMs` until cancelled.
    virtual TimerId every(qint64 periodMs, std::function<void()> fn) = 0;

    virtual void cancel(TimerId id) = 0;
};

// The real scheduler, over QTimer and a monotonic clock.
std::unique_ptr<Scheduler> makeQtScheduler();

// The scheduler shared by the program's state holders unless a test hands in
// its own. Lives on the UI thread.
Scheduler& defaultScheduler();

// A scheduler whose time moves only when told; timers fire in due order, and
// timers due at the same instant fire in the order they were set.
class FakeScheduler final : public Scheduler {
public:
    qint64 nowMs() const override { return _now; }
    TimerId after(qint64 delayMs, std::function<void()> fn) override;
    TimerId every(qint64 periodMs, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward by `ms`, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Fires everything due now without moving time.
    void runDue() { advance(0); }
    std::size_t pendingCount() const { return _timers.size(); }

private:
    struct Timer {
        qint64 due;
        qint64 period;  // 0 for one-shot
        std::function<void()> fn;
    };
    qint64 _now = 0;
    TimerId _nextId = 1;
    std::map<TimerId, Timer> _timers;
};

}  // namespace tovalin
