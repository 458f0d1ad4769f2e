/*
 * Runs delayed and repeating callbacks, either on Qt timers and a monotonic clock or in simulated
 * time that is moved by hand. Both versions keep pending timers in a map by id and drop a
 * one-shot's entry before its callback runs, so the callback can cancel its own id or set new
 * timers. The Qt version fires only while its thread runs an event loop.
 */
#include "src/platform/scheduler.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <unordered_map>

namespace tovalin {
namespace {

class QtScheduler final : public Scheduler {
public:
    QtScheduler() { _clock.start(); }
    ~QtScheduler() override {
        for (auto& [id, timer] : _timers) delete timer;
    }

    qint64 nowMs() const override { return _clock.elapsed(); }

    TimerId after(qint64 delayMs, std::function<void()> fn) override {
        return add(delayMs, true, std::move(fn));
    }
    TimerId every(qint64 periodMs, std::function<void()> fn) override {
        return add(periodMs, false, std::move(fn));
    }
    void cancel(TimerId id) override {
        auto it = _timers.find(id);
        if (it == _timers.end()) return;
        // The timer stops at once, but its deletion waits for the event loop, because cancel may
        // be called from this timer's own callback.
        it->second->stop();
        it->second->deleteLater();
        _timers.erase(it);
    }

private:
    TimerId add(qint64 ms, bool once, std::function<void()> fn) {
        const TimerId id = _nextId++;
        auto* timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(once);
        // QTimer takes an int: a negative delay becomes 0, and 3000000000 ms becomes 2147483647.
        timer->setInterval(static_cast<int>(std::clamp<qint64>(ms, 0, INT32_MAX)));
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, once, fn = std::move(fn)] {
            if (once) {
                auto it = _timers.find(id);
                if (it == _timers.end()) return;
                it->second->deleteLater();
                _timers.erase(it);
            }
            fn();
        });
        _timers.emplace(id, timer);
        timer->start();
        return id;
    }

    QElapsedTimer _clock;
    TimerId _nextId = 1;
    std::unordered_map<TimerId, QTimer*> _timers;
};

}  // namespace

std::unique_ptr<Scheduler> makeQtScheduler() { return std::make_unique<QtScheduler>(); }

Scheduler& defaultScheduler() {
    static QtScheduler scheduler;
    return scheduler;
}

Scheduler::TimerId FakeScheduler::after(qint64 delayMs, std::function<void()> fn) {
    const TimerId id = _nextId++;
    _timers.emplace(id, Timer{_now + std::max<qint64>(0, delayMs), 0, std::move(fn)});
    return id;
}

Scheduler::TimerId FakeScheduler::every(qint64 periodMs, std::function<void()> fn) {
    const TimerId id = _nextId++;
    // A period of 0 would mark the timer as one-shot, so the shortest repeat is 1 ms.
    const qint64 period = std::max<qint64>(1, periodMs);
    _timers.emplace(id, Timer{_now + period, period, std::move(fn)});
    return id;
}

void FakeScheduler::cancel(TimerId id) { _timers.erase(id); }

void FakeScheduler::advance(qint64 ms) {
    const qint64 target = _now + std::max<qint64>(0, ms);
    for (;;) {
        // The earliest due timer; ids break ties so that equal deadlines fire
        // in the order they were set.
        auto next = _timers.end();
        for (auto it = _timers.begin(); it != _timers.end(); ++it) {
            if (it->second.due > target) continue;
            if (next == _timers.end() || it->second.due < next->second.due) next = it;
        }
        if (next == _timers.end()) break;
        _now = std::max(_now, next->second.due);
        // Copied out, since the entry is erased below for a one-shot, and a repeating callback may
        // cancel itself while it runs.
        std::function<void()> fn = next->second.fn;
        // Counting from the old deadline keeps the rhythm: with a 10 ms period set at 0,
        // advance(25) fires at 10 and 20 and leaves 30 pending.
        if (next->second.period > 0)
            next->second.due += next->second.period;
        else
            _timers.erase(next);
        fn();
    }
    // A timer's work may itself have moved time on (a test's slow step):
    // time never goes back.
    _now = std::max(_now, target);
}

}  // namespace tovalin
