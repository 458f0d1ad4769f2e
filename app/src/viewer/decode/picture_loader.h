#pragma once

#include "src/platform/memory_hand_back.h"
#include "src/platform/scheduler.h"
#include "src/viewer/decode/picture_reader.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <list>
#include <memory>
#include <optional>

namespace tovalin {

// Decodes photos for the viewer's pages off the UI thread and keeps the
// recent results, so that a page built again, or a neighbour decoded ahead
// of time, paints at once.
//
// The cache is bounded by memory: every picture is counted as width x height
// x 4 bytes per image it holds (the decoded picture and its fitted copy);
// after each insertion the least recently used pictures are dropped until
// the total is within the budget (the newest one always stays). Failed
// decodes are not kept, so asking again reads the file again.
//
// Lives on the UI thread; decodes run on its own pool of two workers, which
// get copies of the request and answer through `ready`/`failed` (queued).
// Urgent decodes (the page on screen) start on the next turn of the event
// loop, newest first, or once a burst of requests is over (`kBurstMs` on the
// injected scheduler), so that a burst of keys decodes the page it lands on
// and not the pages it passes over. Background decodes (neighbours, pages
// off screen) wait in a queue and start one at a time, and only while no
// urgent decode runs, so that they never slow the photo the user is waiting
// for. A background decode that is running when an urgent one is due stops
// at its next read and waits its turn again; one that no one wants any more
// is dropped, and stops too if it had started.
class PictureLoader : public QObject {
    Q_OBJECT
public:
    // Keys that ask for pages closer together than this make a burst.
    static constexpr int kBurstMs = 8;

    explicit PictureLoader(qint64 budgetBytes, Scheduler& scheduler = defaultScheduler(), QObject* parent = nullptr);
    ~PictureLoader() override;

    // A budget for pages of decode width `maxDim`: room for four square
    // pictures of that size, so that the shown photo and both neighbours fit
    // with their fitted copies; within 48..192 MiB.
    static qint64 budgetFor(int maxDim);

    // The picture when it is cached; otherwise makes sure its decode is
    // under way (urgent, or queued in the background) and answers later
    // through `ready` or `failed`. An urgent request promotes a queued one.
    std::optional<ScreenPicture> get(const PictureRequest& request, bool urgent = true);
    // Decodes into the cache ahead of need, in the background.
    void prefetch(const PictureRequest& request) { (void)get(request, false); }
    // The page that asked left the screen: its decode, if it has not
    // started, goes back to the background queue.
    void demote(const QString& key);
    // Background decodes not in `keys` are dropped (stopped if they have
    // started).
    void keepPrefetches(const QStringList& keys);
    // While held, no background decode starts (those running go on): a step
    // under way builds and passes pages whose pictures may never be needed.
    void holdBackground(bool hold);

    bool contains(const QString& key) const { return _cache.contains(key); }
    bool pending(const QString& key) const { return _pending.contains(key); }
    // Pending for a page that waits for it on screen (not in the background).
    bool urgent(const QString& key) const { return _pending.contains(key) && !_pending[key].prefetch; }
    // Handed to a worker (or skipped there), as opposed to waiting in a queue.
    bool started(const QString& key) const { return _pending.contains(key) && _pending[key].started; }
    qint64 bytes() const { return _bytes; }
    qint64 budget() const { return _budget; }
    int count() const { return int(_cache.size()); }
    // Waits for running decodes (tests and shutdown).
    void waitForIdle();

Q_SIGNALS:
    // The picture of `key`; for a large JPEG first its fitted copy (with the
    // larger picture it was made from) and then the picture itself. Only the
    // second is cached.
    void ready(const QString& key, const ScreenPicture& picture);
    void failed(const QString& key, const QString& error);

private:
    struct Pending {
        std::shared_ptr<std::atomic<bool>> stop;  // the worker gives up at its next read
        bool prefetch = false;
        bool started = false;  // handed to the pool
        bool dropped = false;  // no one wants it: forgotten once its worker is done
        PictureRequest request;
    };
    void _start(const QString& key);
    void _pump();
    void _pumpLater();
    void _noteUrgent();
    void _preview(const QString& key, const ScreenPicture& picture);
    void _finished(const QString& key, const PictureOutcome& result);
    void _insert(const QString& key, const ScreenPicture& picture);
    int _running(bool prefetch) const;

    qint64 _budget;
    qint64 _bytes = 0;
    QThreadPool _pool;
    std::list<QString> _lru;  // most recent at the front
    struct Entry {
        ScreenPicture picture;
        std::list<QString>::iterator pos;
    };
    QHash<QString, Entry> _cache;
    QHash<QString, Pending> _pending;
    QStringList _urgent;  // urgent decodes not handed to the pool yet, newest last
    QStringList _queue;   // background decodes not handed to the pool yet, oldest first
    QTimer _pumpTimer;
    bool _held = false;
    Scheduler& _scheduler;
    std::optional<qint64> _lastUrgentMs;
    qint64 _burstUntilMs = 0;
    Scheduler::TimerId _burstTimer = 0;
    // Pictures that leave the cache are the program's largest frees.
    MemoryHandBack _handBack{_scheduler};
};

}  // namespace tovalin
