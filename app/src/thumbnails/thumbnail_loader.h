#pragma once

#include "src/platform/scheduler.h"
#include "src/thumbnails/thumbnail_cache.h"
#include "src/thumbnails/thumbnail_maker.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace tovalin {

// Fetches the thumbnails a grid shows, off the UI thread, in the order the
// grid wants them, and keeps the recent ones in memory.
//
// `want(paths)` replaces what is wanted: the paths in it start in that order
// (the cells on screen first, then those a screen ahead); a waiting request
// that is no longer in it is dropped, and a running one is told to stop. A
// job that runs longer than the time limit (a decode that hangs) is
// abandoned: its cell shows the failure card, the failure is recorded so the
// file is not tried again until it changes, and a fresh worker takes its
// place so the grid goes on.
//
// The memory kept is counted as width x height x 4 per thumbnail and the
// least recently shown ones go beyond the budget.
//
// Owner thread: UI. Workers get copies and answer through futures.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    using Job = std::function<ThumbOutcome(const QString& path, ThumbSize size, const std::atomic<bool>* stop)>;

    struct Entry {
        QImage image;
        std::optional<double> durationSecs;
        bool failed = false;
    };

    static constexpr int kTimeLimitMs = 15000;
    static constexpr qint64 kBudgetBytes = 96ll * 1024 * 1024;

    // `job` defaults to loadThumbnail over `cache`; `workers` 0 takes one
    // per core (at least two).
    explicit ThumbnailLoader(ThumbnailCache cache, Scheduler& scheduler = defaultScheduler(), Job job = {},
                             int workers = 0, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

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
    void want(const QStringList& paths);

    bool isRunning(const QString& path) const { return _running.contains(path); }
    bool isWaiting(const QString& path) const { return _queue.contains(path); }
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
    void _forget();
    void _pump();
    void _start(const QString& path);
    void _finished(const QString& path, quint64 token, const ThumbOutcome& outcome);
    void _abandon(const QString& path, quint64 token);
    void _insert(const QString& path, Entry entry);

    ThumbnailCache _cache;
    Scheduler& _scheduler;
    Job _job;
    ThumbSize _size = ThumbSize::normal;
    QSize _box;
    QThreadPool* _pool;  // left behind at the end when a worker hangs
    int _workers = 2;
    QStringList _queue;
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
