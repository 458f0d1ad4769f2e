/*
 * Decodes pictures on a pool of two threads and keeps them in a least-recently-used cache held to
 * a byte budget. A miss in get() leaves an entry in _pending and its key in one of two lists.
 * After a quiet moment _pump() hands keys to _start(), and the worker's answer returns through the
 * event loop to _finished(), which caches it and emits ready or failed. The worker gets copies and
 * shares just the atomic wanted flag with the loader.
 */
#include "src/viewer/picture_loader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/qtconcurrenttask.h>

namespace tovalin {

PictureLoader::PictureLoader(qint64 budgetBytes, QObject* parent) : QObject(parent), _budget(budgetBytes) {
    _pool.setMaxThreadCount(2);
    _pumpTimer.setSingleShot(true);
    _pumpTimer.setInterval(kQuietMs);
    connect(&_pumpTimer, &QTimer::timeout, this, &PictureLoader::_pump);
}

PictureLoader::~PictureLoader() {
    // Tasks that reach a thread from here on return without reading, so the wait lasts no longer
    // than the decodes already under way.
    for (auto& p : _pending) p.wanted->store(false);
    _pool.clear();
    _pool.waitForDone();
}

qint64 PictureLoader::budgetFor(int maxDim) {
    constexpr qint64 MiB = 1024 * 1024;
    // Room for four square pictures at 4 bytes a pixel, within 48 to 192 MiB. A maxDim of 1920
    // gives 58,982,400 bytes, used as it is; 1000 gives 16,000,000 and is raised to 48 MiB.
    return std::clamp<qint64>(4LL * maxDim * maxDim * 4, 48 * MiB, 192 * MiB);
}

std::optional<ScreenPicture> PictureLoader::get(const PictureRequest& request, bool urgent) {
    const QString key = request.key();
    auto it = _cache.find(key);
    if (it != _cache.end()) {
        // Splicing moves the node without invalidating iterators, so the pos stored in the entry
        // stays good.
        _lru.splice(_lru.begin(), _lru, it->pos);
        return it->picture;
    }
    auto p = _pending.find(key);
    if (p == _pending.end()) {
        _pending.insert(key, Pending{std::make_shared<std::atomic<bool>>(true), !urgent, false, request});
        (urgent ? _urgent : _queue) << key;
        _pumpLater();
        return std::nullopt;
    }
    // keepPrefetches() may have cleared the flag of a started task. Setting it again saves the
    // decode if the worker has not looked yet.
    p->wanted->store(true);
    if (urgent && p->prefetch) {
        p->prefetch = false;  // a page waits for it now
        if (!p->started) {
            _queue.removeAll(key);
            _urgent << key;
            _pumpLater();
        }
    }
    return std::nullopt;
}

void PictureLoader::demote(const QString& key) {
    auto p = _pending.find(key);
    if (p == _pending.end() || p->prefetch) return;
    // A started decode carries on with just this flag changed, so _finished() will not ask again
    // if the worker skipped it.
    p->prefetch = true;
    if (!p->started) {
        _urgent.removeAll(key);
        _queue << key;
        _pumpLater();
    }
}

void PictureLoader::keepPrefetches(const QStringList& keys) {
    for (auto it = _pending.begin(); it != _pending.end();) {
        if (!it->prefetch || keys.contains(it.key())) {
            ++it;
            continue;
        }
        it->wanted->store(false);
        // A started entry stays until its answer arrives; without it, a new get() for the key
        // would start a second decode.
        if (it->started) {
            ++it;  // skipped by the worker if it has not begun reading
            continue;
        }
        _queue.removeAll(it.key());
        _urgent.removeAll(it.key());
        it = _pending.erase(it);
    }
}

void PictureLoader::waitForIdle() {
    while (!_pending.isEmpty()) {
        if (_pumpTimer.isActive()) {
            _pumpTimer.stop();
            _pump();
        }
        _pool.waitForDone();
        // The workers' answers are posted to the application object, so _pending and the counters
        // change while these events are delivered.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (_urgentRunning == 0 && _backgroundRunning == 0 && _queue.isEmpty() && _urgent.isEmpty()) break;
    }
}

void PictureLoader::_pumpLater() {
    // A burst of keys delivers its events over several turns of the event
    // loop; waiting until requests stop coming for a moment lets the pages
    // that were only passed over leave the queue before any of them starts.
    _pumpTimer.start();
}

void PictureLoader::_pump() {
    // Urgent keys are taken newest first, background keys oldest first. A running background
    // decode holds one of the two threads, which leaves one for an urgent key.
    while (!_urgent.isEmpty() && _urgentRunning + _backgroundRunning < _pool.maxThreadCount()) {
        const QString key = _urgent.takeLast();
        if (_pending.contains(key)) _start(key);
    }
    // One background decode at a time, and none beside an urgent one.
    while (_urgentRunning == 0 && _backgroundRunning == 0 && _urgent.isEmpty() && !_queue.isEmpty()) {
        const QString key = _queue.takeFirst();
        if (_pending.contains(key)) _start(key);
    }
}

void PictureLoader::_start(const QString& key) {
    Pending& pending = _pending[key];
    pending.started = true;
    (pending.prefetch ? _backgroundRunning : _urgentRunning) += 1;
    // Fixed for the life of the task: get() or demote() may flip prefetch meanwhile, and the
    // answer must lower the same counter that was raised here.
    const bool background = pending.prefetch;
    const PictureRequest request = pending.request;
    const std::shared_ptr<std::atomic<bool>> wanted = pending.wanted;
    QFuture<std::variant<ScreenPicture, QString>> future =
        QtConcurrent::task([request, wanted]() -> std::variant<ScreenPicture, QString> {
            // The empty string marks a skipped task, which _finished() tells apart from an error
            // text.
            if (!wanted->load()) return QString();  // dropped before it started
            QElapsedTimer t;
            t.start();
            auto result = readPicture(request);
            qDebug().noquote() << QStringLiteral("TVLN_PERF picture_decode_ms=%1 max_dim=%2 %3")
                                      .arg(t.elapsed())
                                      .arg(request.maxDim)
                                      .arg(std::holds_alternative<ScreenPicture>(result) ? QStringLiteral("ok")
                                                                                         : QStringLiteral("failed"));
            return result;
        })
            .onThreadPool(_pool)
            .withPriority(background ? 0 : 10)
            .spawn();
    // qApp outlives the loader; the guard drops answers that come after it.
    QPointer<PictureLoader> self(this);
    future.then(QCoreApplication::instance(),
                [self, key, background](const std::variant<ScreenPicture, QString>& r) {
                    if (!self) return;
                    (background ? self->_backgroundRunning : self->_urgentRunning) -= 1;
                    self->_finished(key, r);
                    self->_pump();
                });
}

void PictureLoader::_finished(const QString& key, const std::variant<ScreenPicture, QString>& result) {
    auto p = _pending.find(key);
    if (p == _pending.end()) return;
    const Pending was = *p;
    // Erased before any signal goes out, so a slot that calls get() for this key does not join a
    // finished request.
    _pending.erase(p);
    if (const auto* picture = std::get_if<ScreenPicture>(&result)) {
        _insert(key, *picture);
        Q_EMIT ready(key, *picture);
        return;
    }
    const QString error = std::get<QString>(result);
    if (error.isEmpty()) {
        // Dropped before it began; a page may have asked for it since.
        if (!was.prefetch) (void)get(was.request, true);
        return;
    }
    Q_EMIT failed(key, error);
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
    // The newest picture stays even when it alone is over the budget: 60 MiB under a 48 MiB budget
    // is kept until another one is inserted.
    while (_bytes > _budget && _lru.size() > 1) {
        auto victim = _cache.find(_lru.back());
        _bytes -= victim->picture.bytes();
        _cache.erase(victim);
        _lru.pop_back();
    }
}

}  // namespace tovalin
