#include "src/thumbnails/thumbnail_loader.h"

#include "src/platform/ui_thread.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace tovalin {

ThumbnailLoader::ThumbnailLoader(ThumbnailCache cache, Scheduler& scheduler, Job job, int workers, QObject* parent)
    : QObject(parent), _cache(std::move(cache)), _scheduler(scheduler), _job(std::move(job)), _pool(new QThreadPool) {
    if (!_job) {
        _job = [cache = _cache](const QString& path, ThumbSize size, const std::atomic<bool>* stop) {
            return loadThumbnail(cache, path, size, stop);
        };
    }
    _workers = workers > 0 ? workers : std::max(2, QThread::idealThreadCount());
    _pool->setMaxThreadCount(_workers);
}

ThumbnailLoader::~ThumbnailLoader() {
    for (Running& r : _running) {
        r.stop->store(true);
        _scheduler.cancel(r.timer);
    }
    // A worker that hangs is not waited for (its result has nowhere to go):
    // its pool stays behind rather than block the program's exit.
    if (_pool->waitForDone(2000)) delete _pool;
}

void ThumbnailLoader::waitForIdle() { _pool->waitForDone(); }

void ThumbnailLoader::setSize(ThumbSize size) {
    assertOwnerThread(this);
    if (size == _size) return;
    _size = size;
    _forget();
}

void ThumbnailLoader::setBox(QSize box) {
    assertOwnerThread(this);
    if (box == _box) return;
    _box = box;
    _forget();
}

void ThumbnailLoader::_forget() {
    _kept.clear();
    _lru.clear();
    _bytes = 0;
    for (Running& r : _running) r.stop->store(true);
    _running.clear();
}

const ThumbnailLoader::Entry* ThumbnailLoader::entry(const QString& path) {
    assertOwnerThread(this);
    auto it = _kept.find(path);
    if (it == _kept.end()) return nullptr;
    _lru.splice(_lru.begin(), _lru, it->pos);
    return &it->entry;
}

void ThumbnailLoader::want(const QStringList& paths) {
    assertOwnerThread(this);
    _queue.clear();
    QSet<QString> wanted;
    for (const QString& p : paths) {
        wanted.insert(p);
        if (!_kept.contains(p) && !_running.contains(p)) _queue.append(p);
    }
    for (auto it = _running.begin(); it != _running.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // Told to stop: a video grab ends at its next event; a picture
        // decode finishes and is dropped.
        it->stop->store(true);
        _scheduler.cancel(it->timer);
        it = _running.erase(it);
    }
    _pump();
}

void ThumbnailLoader::_pump() {
    while (!_queue.isEmpty() && _running.size() < _workers) _start(_queue.takeFirst());
}

void ThumbnailLoader::_start(const QString& path) {
    Running r;
    r.stop = std::make_shared<std::atomic<bool>>(false);
    r.token = _nextToken++;
    const quint64 token = r.token;
    r.timer = _scheduler.after(kTimeLimitMs, [this, path, token] { _abandon(path, token); });
    const std::shared_ptr<std::atomic<bool>> stop = r.stop;
    _running.insert(path, r);
    QFuture<ThumbOutcome> future = QtConcurrent::run(_pool, [job = _job, path, size = _size, box = _box, stop] {
        ThumbOutcome out = job(path, size, stop.get());
        if (!box.isEmpty() && !out.image.isNull()) {
            const QSize fit = out.image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            if (fit != out.image.size())
                out.image = out.image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return out;
    });
    continueOnUi(future, this, [this, path, token](const ThumbOutcome& outcome) { _finished(path, token, outcome); });
}

void ThumbnailLoader::_finished(const QString& path, quint64 token, const ThumbOutcome& outcome) {
    auto it = _running.find(path);
    if (it == _running.end() || it->token != token) {
        _pump();
        return;  // dropped, or abandoned and asked for again since
    }
    _scheduler.cancel(it->timer);
    _running.erase(it);
    if (!outcome.stopped) {
        _insert(path, Entry{outcome.image, outcome.durationSecs, outcome.failed});
        Q_EMIT ready(path);
    }
    _pump();
}

void ThumbnailLoader::_abandon(const QString& path, quint64 token) {
    auto it = _running.find(path);
    if (it == _running.end() || it->token != token) return;
    it->stop->store(true);
    _running.erase(it);
    qDebug().noquote() << "TVLN thumbnail abandoned after" << kTimeLimitMs << "ms:" << path;
    // The stuck worker keeps its thread; another takes its place.
    _pool->setMaxThreadCount(_pool->maxThreadCount() + 1);
    (void)QtConcurrent::run([cache = _cache, path] {
        if (const std::optional<qint64> mtime = fileMTimeSecs(path)) (void)cache.recordFailure(path, *mtime);
    });
    _insert(path, Entry{{}, std::nullopt, true});
    Q_EMIT ready(path);
    _pump();
}

void ThumbnailLoader::_insert(const QString& path, Entry entry) {
    if (auto old = _kept.find(path); old != _kept.end()) {
        _bytes -= qint64(old->entry.image.width()) * old->entry.image.height() * 4;
        _lru.erase(old->pos);
        _kept.erase(old);
    }
    _bytes += qint64(entry.image.width()) * entry.image.height() * 4;
    _lru.push_front(path);
    _kept.insert(path, Kept{std::move(entry), _lru.begin()});
    while (_bytes > kBudgetBytes && _lru.size() > 1) {
        const QString last = _lru.back();
        _lru.pop_back();
        const Kept& k = _kept[last];
        _bytes -= qint64(k.entry.image.width()) * k.entry.image.height() * 4;
        _kept.remove(last);
    }
}

}  // namespace tovalin
