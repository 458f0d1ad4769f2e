/*
 * Polls for storage access on a scheduler timer once the system request has been answered.
 * request() starts the timer, _tick() asks again at each beat, and a yes ends the watch through
 * stop() before granted() goes out. A zero _timer means idle.
 */
#include "src/access_watch.h"

#include "src/platform/storage_access.h"
#include "src/platform/ui_thread.h"

namespace tovalin {
namespace {

constexpr qint64 kPollMs = 500;
constexpr int kPolls = 240;

}  // namespace

AccessWatch::AccessWatch(StorageAccess& storage, Scheduler& scheduler, QObject* parent)
    : QObject(parent), _storage(storage), _scheduler(scheduler) {}

AccessWatch::~AccessWatch() { stop(); }

void AccessWatch::request() {
    assertOwnerThread(this);
    continueOnUi(_storage.request(), this, [this] {
        stop();
        _ticks = 0;
        _timer = _scheduler.every(kPollMs, [this] { _tick(); });
    });
}

void AccessWatch::stop() {
    if (_timer) _scheduler.cancel(_timer);
    _timer = 0;
}

void AccessWatch::_tick() {
    // Ticks 1 to 240 each ask; the 241st only ends the watch.
    if (++_ticks > kPolls) {
        stop();
        return;
    }
    const Scheduler::TimerId watch = _timer;
    continueOnUi(_storage.has(), this, [this, watch](bool yes) {
        // A later watch, or one already answered, is not this tick's business.
        if (!yes || _timer != watch) return;
        stop();
        Q_EMIT granted();
    });
}

}  // namespace tovalin
