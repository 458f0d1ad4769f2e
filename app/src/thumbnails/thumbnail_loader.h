#pragma once

#include "src/platform/scheduler.h"
#include "src/thumbnails/thumbnail_cache.h"
#include "src/thumbnails/thumbnail_maker.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace tovalin {

// Fetches the thumbnails a grid shows, off the UI thread, in the order the
// grid wants them, and keeps the recent ones in memory.
//
// Two lanes. What the cache already answers (a current thumbnail, a failure
// on record) comes through the look-up lane: reads of small files that run
// well ahead of the UI thread, in batches, each batch answered in one go, on
// workers of their own so that no slow decode holds them up. Reading a few
// hundred cached thumbnails is the whole cost of a grid opened again, and
// handing them out one at a time, each waiting for the UI thread to take the
// last, left the workers idle while the UI thread painted. What the cache
// does not answer goes to the job lane, in the wanted order: thumbnails made
// from the files, as many at once as there are workers, under a time limit.
//
// `want(paths, onScreen)` replaces what is wanted: the paths in it start in
// that order (the cells on screen first, then those a screen ahead); a
// waiting request that is no longer in it is dropped, a look-up batch none
// of whose paths is wanted any more is told to stop, and a running job
// likewise. A job that runs longer than the time limit (a decode that hangs)
// is abandoned: its cell shows the failure card, the failure is recorded so
// the file is not tried again until it changes, and a fresh worker takes its
// place so the grid goes on. Look-ups only read the cache and have no time
// limit.
//
// The cells on screen are looked up by as many workers as there are cores;
// those a screen ahead by one worker of their own, so that while the grid
// scrolls a core stays with the UI thread: on two cores, two workers
// reading ahead took the CPU the UI thread's frames needed.
//
// The memory kept is counted as width x height x 4 per thumbnail and the
// least recently shown ones go beyond the budget.
//
// Owner thread: UI. Workers get copies and answer through futures.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    using Job = std::function<ThumbOutcome(const QString& path, ThumbSize size, const std::atomic<bool>* stop)>;
    // What is known without a job, or none (see cachedThumbnail).
    using Lookup = std::function<std::optional<ThumbOutcome>(const QString& path, ThumbSize size)>;

    struct Entry {
        QImage image;
        std::optional<double> durationSecs;
        bool failed = false;
    };

    static constexpr int kTimeLimitMs = 15000;
    static constexpr qint64 kBudgetBytes = 96ll * 1024 * 1024;
    // Look-ups per batch. Every cell on screen is sent out at once: the
    // workers go on through the whole screen while the UI thread paints,
    // rather than wait for it to take answers before they get more.
    static constexpr int kLookupBatch = 4;

    // `job` defaults to loadThumbnail over `cache`, and then the look-up to
    // cachedThumbnail over it; a job handed in has no look-up lane unless
    // setLookup gives one. `workers` 0 takes one per core (at least two).
    explicit ThumbnailLoader(ThumbnailCache cache, Scheduler& scheduler = defaultScheduler(), Job job = {},
                             int workers = 0, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Before the first want(); none turns the look-up lane off.
    void setLookup(Lookup lookup);

    // The size thumbnails are asked for; a change forgets what is kept.
    void setSize(ThumbSize size);
    ThumbSize size() const { return _size; }
    // The box, in device pixels, a grid cell shows its thumbnail in. The
    // workers fit each thumbnail into it (smoothly, up or down), so that
    // painting a cell only copies pixels: scaling on the UI thread as rows
    // scroll in cost frames. Empty: thumbnails as made. A change forgets
    // what is kept.
    void setBox(QSize box);
    QSize box() const { return _box; }

    // What is ready for `path` (and marks it recently shown), or null.
    const Entry* entry(const QString& path);
    // The first `onScreen` of `paths` are on screen (all of them when
    // negative); the rest are read ahead.
    void want(const QStringList& paths, int onScreen = -1);

    // A job runs for `path`.
    bool isRunning(const QString& path) const { return _running.contains(path); }
    // Waiting for a job, or for its look-up to be sent or answered.
    bool isWaiting(const QString& path) const {
        return _queue.contains(path) || _lookupQueue.contains(path) || _lookingUp.contains(path);
    }
    int runningCount() const { return int(_running.size()); }
    qint64 bytes() const { return _bytes; }
    // Waits for the workers (tests and shutdown).
    void waitForIdle();

Q_SIGNALS:
    void ready(const QString& path);

private:
    struct Running {
        std::shared_ptr<std::atomic<bool>> stop;
        quint64 token = 0;
        Scheduler::TimerId timer = 0;
    };
    struct Batch {
        std::shared_ptr<std::atomic<bool>> stop;
        QStringList paths;
        bool ahead = false;  // in the lane ahead
    };
    using Answers = std::vector<std::optional<ThumbOutcome>>;
    void _forget();
    void _pump();
    void _pumpLookups();
    void _looked(quint64 token, const Answers& answers);
    // Gives the iterator after `it`.
    QHash<quint64, Batch>::iterator _dropBatch(QHash<quint64, Batch>::iterator it);
    void _enqueue(const QString& path);
    void _start(const QString& path);
    void _finished(const QString& path, quint64 token, const ThumbOutcome& outcome);
    void _abandon(const QString& path, quint64 token);
    void _insert(const QString& path, Entry entry);

    ThumbnailCache _cache;
    Scheduler& _scheduler;
    Job _job;
    Lookup _lookup;
    ThumbSize _size = ThumbSize::normal;
    QSize _box;
    QThreadPool* _pool;  // left behind at the end when a worker hangs
    QThreadPool* _lookupPool;
    QThreadPool* _aheadPool;  // one worker, for look-ups of cells off screen
    int _workers = 2;
    QHash<QString, int> _rank;  // of each path in the last want()
    int _onScreen = 0;          // ranks below are on screen
    QStringList _queue;         // for the job lane, in rank order
    QStringList _lookupQueue;   // not sent yet, in rank order
    QSet<QString> _lookingUp;   // in a batch sent out
    QSet<QString> _missed;      // the cache had nothing: for the job lane
    QHash<quint64, Batch> _batches;
    int _lookupsOut = 0;
    int _aheadOut = 0;  // of which in the lane ahead
    QHash<QString, Running> _running;
    quint64 _nextToken = 1;
    std::list<QString> _lru;  // most recent first
    struct Kept {
        Entry entry;
        std::list<QString>::iterator pos;
    };
    QHash<QString, Kept> _kept;
    qint64 _bytes = 0;
};

}  // namespace tovalin
