#include "src/viewer/picture_loader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/qtconcurrenttask.h>

namespace tovalin {

PictureLoader::PictureLoader(qint64 budgetBytes, QObject* parent) : QObject(parent), _budget(budgetBytes) {
    _pool.setMaxThreadCount(2);
}

PictureLoader::~PictureLoader() {
    for (auto& p : _pending) p.wanted->store(false);
    _pool.clear();
    _pool.waitForDone();
}

qint64 PictureLoader::budgetFor(int maxDim) {
    constexpr qint64 MiB = 1024 * 1024;
    return std::clamp<qint64>(6LL * maxDim * maxDim * 4, 64 * MiB, 256 * MiB);
}

std::optional<ScreenPicture> PictureLoader::get(const PictureRequest& request) {
    const QString key = request.key();
    auto it = _cache.find(key);
    if (it != _cache.end()) {
        _lru.splice(_lru.begin(), _lru, it->pos);
        return it->picture;
    }
    auto p = _pending.find(key);
    if (p == _pending.end())
        _start(request, false);
    else {
        p->prefetch = false;  // a page waits for it now
        p->wanted->store(true);
    }
    return std::nullopt;
}

void PictureLoader::prefetch(const PictureRequest& request) {
    const QString key = request.key();
    if (_cache.contains(key)) return;
    auto p = _pending.find(key);
    if (p != _pending.end()) {
        p->wanted->store(true);
        return;
    }
    _start(request, true);
}

void PictureLoader::keepPrefetches(const QStringList& keys) {
    for (auto it = _pending.begin(); it != _pending.end(); ++it)
        if (it->prefetch && !keys.contains(it.key())) it->wanted->store(false);
}

void PictureLoader::waitForIdle() {
    _pool.waitForDone();
    QCoreApplication::sendPostedEvents();
}

void PictureLoader::_start(const PictureRequest& request, bool prefetch) {
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    const QString key = request.key();
    _pending.insert(key, Pending{wanted, prefetch, request});
    // Pages come before prefetches in the pool's queue.
    const int priority = prefetch ? 0 : 10;
    QFuture<std::variant<ScreenPicture, QString>> future =
        QtConcurrent::task([request, wanted]() -> std::variant<ScreenPicture, QString> {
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
            .withPriority(priority)
            .spawn();
    // qApp outlives the loader; the guard drops answers that come after it.
    QPointer<PictureLoader> self(this);
    future.then(QCoreApplication::instance(), [self, key, wanted](const std::variant<ScreenPicture, QString>& r) {
        if (self) self->_finished(key, r);
    });
}

void PictureLoader::_finished(const QString& key, const std::variant<ScreenPicture, QString>& result) {
    auto p = _pending.find(key);
    if (p == _pending.end()) return;
    const Pending was = *p;
    _pending.erase(p);
    if (const auto* picture = std::get_if<ScreenPicture>(&result)) {
        _insert(key, *picture);
        Q_EMIT ready(key, *picture);
        return;
    }
    const QString error = std::get<QString>(result);
    if (error.isEmpty()) {
        // A skipped prefetch; a page may have asked for it after the skip.
        if (!was.prefetch) _start(was.request, false);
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
    while (_bytes > _budget && _lru.size() > 1) {
        auto victim = _cache.find(_lru.back());
        _bytes -= victim->picture.bytes();
        _cache.erase(victim);
        _lru.pop_back();
    }
}

}  // namespace tovalin
