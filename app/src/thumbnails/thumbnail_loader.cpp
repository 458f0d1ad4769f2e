/*
 * Turns the grid's list of wanted paths into fitted images held in memory, with the bookkeeping on
 * the owner thread and look-ups, decoding and scaling on workers. want() ranks the paths and
 * queues each new one for a look-up, or for a job when there is no look-up or it has already
 * missed. Answers come back to _looked() and _finished(), which keep results, emit ready() and
 * pump the queues again. Batches and jobs carry a stop flag shared with the worker and a token
 * from one counter; an answer whose token is no longer on the books is ignored.
 */
#include "src/thumbnails/thumbnail_loader.h"

#include "src/platform/ui_thread.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace tovalin {
namespace {

// Fitted into the grid's box on the worker, so that the UI thread only
// copies pixels.
void fitInto(QImage& image, QSize box) {
    if (box.isEmpty() || image.isNull()) return;
    // Integer scaling can take a thin picture's short side to 0: 4000 x 2 in a 256 x 256 box gives
    // 256 x 0, raised here to 256 x 1. Small pictures grow: 100 x 50 in 200 x 200 becomes 200 x
    // 100.
    const QSize fit = image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (fit != image.size()) image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(ThumbnailCache cache, Scheduler& scheduler, Job job, int workers, QObject* parent)
    : QObject(parent),
      _cache(std::move(cache)),
      _scheduler(scheduler),
      _job(std::move(job)),
      _pool(new QThreadPool),
      _lookupPool(new QThreadPool),
      _aheadPool(new QThreadPool) {
    // The lambdas hold their own copy of the cache, so a worker the destructor leaves behind does
    // not reach into a destroyed loader for it.
    if (!_job) {
        _job = [cache = _cache](const QString& path, ThumbSize size, const std::atomic<bool>* stop) {
            return loadThumbnail(cache, path, size, stop);
        };
        // Cached thumbnails are read without the toolkit's image readers,
        // whose plug-ins (tens of milliseconds to load) only the job lane
        // needs.
        _lookup = [cache = _cache](const QString& path, ThumbSize size) { return cachedThumbnail(cache, path, size); };
    }
    _workers = workers > 0 ? workers : std::max(2, QThread::idealThreadCount());
    _pool->setMaxThreadCount(_workers);
    _lookupPool->setMaxThreadCount(_workers);
    _aheadPool->setMaxThreadCount(1);
}

// Stop flags are raised before the first wait, so that the pools wind down together. The waits
// follow one another, up to two seconds each.
ThumbnailLoader::~ThumbnailLoader() {
    for (Running& r : _running) {
        r.stop->store(true);
        _scheduler.cancel(r.timer);
    }
    for (Batch& b : _batches) b.stop->store(true);
    // A worker that hangs is not waited for (its result has nowhere to go):
    // its pool stays behind rather than block the program's exit.
    if (_pool->waitForDone(2000)) delete _pool;
    if (_lookupPool->waitForDone(2000)) delete _lookupPool;
    if (_aheadPool->waitForDone(2000)) delete _aheadPool;
}

void ThumbnailLoader::setLookup(Lookup lookup) {
    assertOwnerThread(this);
    _lookup = std::move(lookup);
}

void ThumbnailLoader::waitForIdle() {
    _pool->waitForDone();
    _lookupPool->waitForDone();
    _aheadPool->waitForDone();
}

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

// Clears the sets and counters together with the batches they describe. Workers may still be
// running; their late answers find no matching token in _looked() or _finished().
void ThumbnailLoader::_forget() {
    _kept.clear();
    _lru.clear();
    _bytes = 0;
    for (Running& r : _running) r.stop->store(true);
    _running.clear();
    // Batches sent for the old size or box are dropped when they answer.
    for (Batch& b : _batches) b.stop->store(true);
    _batches.clear();
    _lookingUp.clear();
    _lookupsOut = 0;
    _aheadOut = 0;
    _missed.clear();
}

// Splicing moves the list node and leaves `pos` valid, so the hash needs no update. Use the
// pointer at once: a later _insert() or _forget() may remove the entry.
const ThumbnailLoader::Entry* ThumbnailLoader::entry(const QString& path) {
    assertOwnerThread(this);
    auto it = _kept.find(path);
    if (it == _kept.end()) return nullptr;
    _lru.splice(_lru.begin(), _lru, it->pos);
    return &it->entry;
}

void ThumbnailLoader::want(const QStringList& paths, int onScreen) {
    assertOwnerThread(this);
    _onScreen = onScreen < 0 ? int(paths.size()) : onScreen;
    _rank.clear();
    _queue.clear();
    _lookupQueue.clear();
    for (const QString& p : paths) {
        if (_rank.contains(p)) continue;
        // Ranks count distinct paths, so a repeated one keeps its first place: a, b, a, c gives a
        // 0, b 1, c 2.
        _rank.insert(p, int(_rank.size()));
        // Already kept, running or out in a batch: nothing to queue. The loops below drop only
        // work without a ranked path, so a path skipped here is not lost.
        if (_kept.contains(p) || _running.contains(p) || _lookingUp.contains(p)) continue;
        (_lookup && !_missed.contains(p) ? _lookupQueue : _queue).append(p);
    }
    for (auto it = _missed.begin(); it != _missed.end();) it = _rank.contains(*it) ? std::next(it) : _missed.erase(it);
    for (auto it = _batches.begin(); it != _batches.end();) {
        // One wanted path keeps the whole batch going, and what it finds for the others is kept
        // too.
        const bool wanted = std::any_of(it->paths.cbegin(), it->paths.cend(), [&](const QString& p) {
            return _rank.contains(p);
        });
        if (wanted) {
            ++it;
        } else {
            it->stop->store(true);
            // erase() may move the entries after the one it takes out: only
            // the iterator it gives back is still good.
            it = _dropBatch(it);
        }
    }
    for (auto it = _running.begin(); it != _running.end();) {
        if (_rank.contains(it.key())) {
            ++it;
            continue;
        }
        // Told to stop: a video grab ends at its next event; a picture
        // decode finishes and is dropped.
        it->stop->store(true);
        _scheduler.cancel(it->timer);
        it = _running.erase(it);
    }
    _pumpLookups();
    _pump();
}

// Jobs beyond the worker count wait in _queue rather than in the pool, where want() could no
// longer reorder or drop them.
void ThumbnailLoader::_pump() {
    while (!_queue.isEmpty() && _running.size() < _workers) _start(_queue.takeFirst());
}

void ThumbnailLoader::_pumpLookups() {
    while (!_lookupQueue.isEmpty()) {
        // A batch is all on screen or all ahead, and goes to that lane. The
        // lane ahead starts once the screen is answered, so that it takes
        // no CPU from it, and holds only two batches, so that the cells that
        // scroll into view next find their lane free.
        const bool onScreen = _rank.value(_lookupQueue.first()) < _onScreen;
        // With six cells on screen and ranks 0 to 9 queued, batches of 4 and 2 go out at once,
        // while ranks 6 to 9 wait until both are answered. A further batch ahead is held back once
        // 8 paths are out there.
        const int onScreenOut = _lookupsOut - _aheadOut;
        if (!onScreen && (onScreenOut > 0 || _aheadOut >= 2 * kLookupBatch)) break;
        qsizetype n = 1;
        while (n < kLookupBatch && n < _lookupQueue.size() &&
               (_rank.value(_lookupQueue[n]) < _onScreen) == onScreen)
            ++n;
        const QStringList paths = _lookupQueue.mid(0, n);
        _lookupQueue.remove(0, n);
        const quint64 token = _nextToken++;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        _batches.insert(token, Batch{stop, paths, !onScreen});
        for (const QString& p : paths) _lookingUp.insert(p);
        _lookupsOut += int(paths.size());
        if (!onScreen) _aheadOut += int(paths.size());
        QThreadPool* lane = onScreen ? _lookupPool : _aheadPool;
        QFuture<Answers> future =
            QtConcurrent::run(lane, [lookup = _lookup, paths, size = _size, box = _box, stop] {
                Answers answers;
                for (const QString& p : paths) {
                    if (stop->load(std::memory_order_relaxed)) break;
                    std::optional<ThumbOutcome> known = lookup(p, size);
                    if (known) fitInto(known->image, box);
                    // Pushed even when empty, because answers match paths by position.
                    answers.push_back(std::move(known));
                }
                return answers;
            });
        continueOnUi(future, this, [this, token](const Answers& answers) { _looked(token, answers); });
    }
}

// Both counters and _lookingUp must agree with _batches, or _pumpLookups() would hold back the
// lane ahead for answers no longer expected. A path is in one batch at most, so it can simply be
// removed.
QHash<quint64, ThumbnailLoader::Batch>::iterator ThumbnailLoader::_dropBatch(QHash<quint64, Batch>::iterator it) {
    for (const QString& p : it->paths) _lookingUp.remove(p);
    _lookupsOut -= int(it->paths.size());
    if (it->ahead) _aheadOut -= int(it->paths.size());
    return _batches.erase(it);
}

void ThumbnailLoader::_looked(quint64 token, const Answers& answers) {
    auto it = _batches.find(token);
    if (it == _batches.end()) return;  // stopped, or for an old size or box
    // Copied because _dropBatch() erases the batch. That happens before ready() is emitted, since
    // a listener may call want() and change _batches.
    const QStringList paths = it->paths;
    _dropBatch(it);
    for (qsizetype i = 0; i < paths.size() && i < qsizetype(answers.size()); ++i) {
        const QString& p = paths[i];
        if (const std::optional<ThumbOutcome>& known = answers[size_t(i)]) {
            if (_kept.contains(p)) continue;
            _insert(p, Entry{known->image, known->durationSecs, known->failed});
            Q_EMIT ready(p);
        } else {
            _missed.insert(p);
            if (_rank.contains(p) && !_running.contains(p)) _enqueue(p);
        }
    }
    _pumpLookups();
    _pump();
}

// Puts a miss at its wanted place, as batches may answer out of order: rank 5 goes between 4 and
// 7. The path must have a rank, since an unknown one would read as 0. Ranks are unique, so a
// duplicate can only sit at the position found.
void ThumbnailLoader::_enqueue(const QString& path) {
    const int rank = _rank.value(path);
    const auto at = std::lower_bound(_queue.begin(), _queue.end(), rank,
                                     [this](const QString& q, int r) { return _rank.value(q) < r; });
    if (at != _queue.end() && *at == path) return;
    _queue.insert(at, path);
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
        fitInto(out.image, box);
        return out;
    });
    continueOnUi(future, this, [this, path, token](const ThumbOutcome& outcome) { _finished(path, token, outcome); });
}

void ThumbnailLoader::_finished(const QString& path, quint64 token, const ThumbOutcome& outcome) {
    auto it = _running.find(path);
    // The path alone is not enough: this worker may belong to an earlier run of it, whose result
    // must not end the new one.
    if (it == _running.end() || it->token != token) {
        _pump();
        return;  // dropped, or abandoned and asked for again since
    }
    _scheduler.cancel(it->timer);
    _running.erase(it);
    _missed.remove(path);
    if (!outcome.stopped) {
        _insert(path, Entry{outcome.image, outcome.durationSecs, outcome.failed});
        Q_EMIT ready(path);
    }
    _pump();
}

// Called by the job's timer. Once the run is erased, a result that comes after all fails the token
// check in _finished() and cannot replace the failure kept here. With four workers the pool grows
// to five threads, one of them stuck, while _workers still limits running jobs to four.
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

// _lru and _kept must hold the same paths and _bytes their sum, so an old entry leaves all three
// before the new one goes in.
void ThumbnailLoader::_insert(const QString& path, Entry entry) {
    if (auto old = _kept.find(path); old != _kept.end()) {
        _bytes -= qint64(old->entry.image.width()) * old->entry.image.height() * 4;
        _lru.erase(old->pos);
        _kept.erase(old);
    }
    _bytes += qint64(entry.image.width()) * entry.image.height() * 4;
    _lru.push_front(path);
    _kept.insert(path, Kept{std::move(entry), _lru.begin()});
    // A 256 x 256 image counts 262,144 bytes, so 384 of them just fit and the next pushes out the
    // least recently shown. The newest entry stays even when it alone is over the budget.
    while (_bytes > kBudgetBytes && _lru.size() > 1) {
        const QString last = _lru.back();
        _lru.pop_back();
        const Kept& k = _kept[last];
        _bytes -= qint64(k.entry.image.width()) * k.entry.image.height() * 4;
        _kept.remove(last);
    }
}

}  // namespace tovalin
