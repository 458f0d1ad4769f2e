#include "src/viewer/decode/picture_loader.h"
#include "src/platform/ui_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/qtconcurrenttask.h>

namespace tovalin {

PictureLoader::PictureLoader(qint64 budgetBytes, Scheduler& scheduler, QObject* parent)
    : QObject(parent), _budget(budgetBytes), _scheduler(scheduler) {
    _pool.setMaxThreadCount(2);
    _pumpTimer.setSingleShot(true);
    _pumpTimer.setInterval(0);
    connect(&_pumpTimer, &QTimer::timeout, this, &PictureLoader::_pump);
}

PictureLoader::~PictureLoader() {
    if (_burstTimer) _scheduler.cancel(_burstTimer);
    for (auto& p : _pending) p.stop->store(true);
    _pool.clear();
    _pool.waitForDone();
}

qint64 PictureLoader::budgetFor(int maxDim) {
    constexpr qint64 MiB = 1024 * 1024;
    return std::clamp<qint64>(4LL * maxDim * maxDim * 4, 48 * MiB, 192 * MiB);
}

std::optional<ScreenPicture> PictureLoader::get(const PictureRequest& request, bool urgent) {
    const QString key = request.key();
    auto it = _cache.find(key);
    if (it != _cache.end()) {
        _lru.splice(_lru.begin(), _lru, it->pos);
        return it->picture;
    }
    auto p = _pending.find(key);
    if (p == _pending.end()) {
        _pending.insert(key, Pending{std::make_shared<std::atomic<bool>>(false), !urgent, false, false, request});
        (urgent ? _urgent : _queue) << key;
        if (urgent) _noteUrgent();
        _pumpLater();
        return std::nullopt;
    }
    if (p->dropped) {
        p->dropped = false;
        p->stop->store(false);
    }
    if (urgent && p->prefetch) {
        p->prefetch = false;  // a page waits for it now
        if (p->started) {
            p->stop->store(false);
        } else {
            _queue.removeAll(key);
            _urgent << key;
            _noteUrgent();
        }
    }
    _pumpLater();
    return std::nullopt;
}

void PictureLoader::demote(const QString& key) {
    auto p = _pending.find(key);
    if (p == _pending.end() || p->prefetch) return;
    p->prefetch = true;
    if (!p->started) {
        _urgent.removeAll(key);
        _queue << key;
    }
    _pumpLater();
}

void PictureLoader::keepPrefetches(const QStringList& keys) {
    for (auto it = _pending.begin(); it != _pending.end();) {
        if (!it->prefetch || keys.contains(it.key())) {
            ++it;
            continue;
        }
        it->stop->store(true);
        if (it->started) {
            it->dropped = true;  // forgotten when its worker gives up
            ++it;
            continue;
        }
        _queue.removeAll(it.key());
        _urgent.removeAll(it.key());
        it = _pending.erase(it);
    }
}

void PictureLoader::holdBackground(bool hold) {
    if (_held == hold) return;
    _held = hold;
    if (!hold) _pumpLater();
}

void PictureLoader::waitForIdle() {
    while (!_pending.isEmpty()) {
        if (_pumpTimer.isActive() || _burstTimer) {
            _pumpTimer.stop();
            if (_burstTimer) _scheduler.cancel(_burstTimer);
            _burstTimer = 0;
            _pump();
        }
        _pool.waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (_running(false) == 0 && _running(true) == 0 && (_queue.isEmpty() || _held) && _urgent.isEmpty()) break;
    }
}

int PictureLoader::_running(bool prefetch) const {
    int n = 0;
    for (const Pending& p : _pending) n += p.started && p.prefetch == prefetch;
    return n;
}

void PictureLoader::_noteUrgent() {
    // The first page asked for after a pause starts at once; pages asked for
    // in quick succession (a burst of keys) wait until the burst is over, so
    // that only the page it lands on is decoded: a JPEG that is stopped
    // still runs through the rest of its rows.
    const qint64 now = _scheduler.nowMs();
    const bool burst = _lastUrgentMs && now - *_lastUrgentMs < kBurstMs;
    _lastUrgentMs = now;
    if (!burst) return;
    _burstUntilMs = now + kBurstMs;
    if (_burstTimer) _scheduler.cancel(_burstTimer);
    _burstTimer = _scheduler.after(kBurstMs, [this] {
        _burstTimer = 0;
        _pump();
    });
}

void PictureLoader::_pumpLater() {
    // Requests made in one turn of the event loop (a page and its
    // neighbours, several keys) are sorted out together.
    _pumpTimer.start();
}

void PictureLoader::_pump() {
    // The photo the user waits for gets the cores: background work (a page
    // passed over, a neighbour) stops and waits for its turn again.
    if (!_urgent.isEmpty() || _running(false) > 0) {
        for (const Pending& p : std::as_const(_pending))
            if (p.started && p.prefetch) p.stop->store(true);
    }
    const bool inBurst = _burstTimer != 0 && _scheduler.nowMs() < _burstUntilMs;
    while (!inBurst && !_urgent.isEmpty() && _running(false) < _pool.maxThreadCount()) {
        const QString key = _urgent.takeLast();
        if (_pending.contains(key)) _start(key);
    }
    // One background decode at a time, and none beside an urgent one.
    while (!_held && _running(false) == 0 && _running(true) == 0 && _urgent.isEmpty() && !_queue.isEmpty()) {
        const QString key = _queue.takeFirst();
        if (_pending.contains(key)) _start(key);
    }
}

void PictureLoader::_start(const QString& key) {
    Pending& pending = _pending[key];
    pending.started = true;
    const bool background = pending.prefetch;
    const PictureRequest request = pending.request;
    const std::shared_ptr<std::atomic<bool>> stop = pending.stop;
    // qApp outlives the loader; the guard drops answers that come after it.
    QPointer<PictureLoader> self(this);
    auto preview = [self, key](const ScreenPicture& early) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, early] {
                if (self) self->_preview(key, early);
            },
            Qt::QueuedConnection);
    };
    QFuture<PictureOutcome> future =
        QtConcurrent::task([request, stop, preview]() -> PictureOutcome {
            if (stop->load()) return ReadStopped{};  // not wanted before it began
            QElapsedTimer t;
            t.start();
            PictureOutcome result = readPicture(request, stop.get(), preview);
            if (std::holds_alternative<ReadStopped>(result)) return result;
            qDebug().noquote() << QStringLiteral("TVLN_PERF picture_decode_ms=%1 max_dim=%2 %3")
                                      .arg(t.elapsed())
                                      .arg(request.maxDim)
                                      .arg(std::holds_alternative<ReadFailed>(result) ? QStringLiteral("failed")
                                                                                      : QStringLiteral("ok"));
            return result;
        })
            .onThreadPool(_pool)
            .withPriority(background ? 0 : 10)
            .spawn();
    continueOnUi(future, this, [this, key](const PictureOutcome& r) {
        _finished(key, r);
        _pump();
    });
}

void PictureLoader::_preview(const QString& key, const ScreenPicture& picture) {
    // Shown at once, kept only once the whole picture follows.
    auto p = _pending.find(key);
    if (p == _pending.end() || p->dropped || p->stop->load()) return;
    Q_EMIT ready(key, picture);
}

void PictureLoader::_finished(const QString& key, const PictureOutcome& result) {
    auto p = _pending.find(key);
    if (p == _pending.end()) return;
    if (const auto* picture = std::get_if<ScreenPicture>(&result)) {
        _pending.erase(p);
        _insert(key, *picture);
        Q_EMIT ready(key, *picture);
        return;
    }
    if (const auto* failure = std::get_if<ReadFailed>(&result)) {
        _pending.erase(p);
        Q_EMIT failed(key, failure->message);
        return;
    }
    // Stopped before the end: forgotten, or back in line if still wanted
    // (a neighbour that gave way resumes first among the background work).
    if (p->dropped) {
        _pending.erase(p);
        return;
    }
    p->started = false;
    p->stop = std::make_shared<std::atomic<bool>>(false);
    if (p->prefetch)
        _queue.prepend(key);
    else
        _urgent << key;
}

void PictureLoader::_insert(const QString& key, const ScreenPicture& picture) {
    if (auto it = _cache.find(key); it != _cache.end()) {
        _bytes -= it->picture.bytes();
        _lru.erase(it->pos);
        _cache.erase(it);
    }
    _lru.push_front(key);
    _cache.insert(key, Entry{picture, _lru.begin()});
    _bytes += picture.bytes();
    bool evicted = false;
    while (_bytes > _budget && _lru.size() > 1) {
        auto victim = _cache.find(_lru.back());
        _bytes -= victim->picture.bytes();
        _cache.erase(victim);
        _lru.pop_back();
        evicted = true;
    }
    if (evicted) _handBack.freed();
}

}  // namespace tovalin
