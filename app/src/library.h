#pragma once

#include "src/media_db.h"
#include "src/media_row.h"
#include "src/platform/app_paths.h"
#include "src/platform/scheduler.h"
#include "src/scan_event.h"
#include "src/settings.h"
#include "src/sort_spec.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovalin {

class AccessWatch;
class AndroidBridge;
class DocumentTreeSource;
class FileScanSource;
class StorageAccess;

// The live view of one open source: the ordered item ids of the current sort
// order, read from the source's index, kept up to date by a scan.
//
// The scan itself is a source's (FileScanSource for folders,
// DocumentTreeSource for document trees), which sends typed events stamped
// with the run's token; the library keeps the state, decides on retries and
// drops the events of any run but the current one.
//
// Owner thread: UI.
//
// Contract for the screens:
// - Lives on the UI thread; every call is made there. `changed()` is emitted
//   synchronously after each change of the published state; read it again
//   then (never keep copies of `ids`).
// - Nothing is opened by the constructor; `open()` shows what earlier runs
//   indexed at once and starts the scan.
// - `needsAccess`: show the access card (`requestAccess`, `retry`).
// - `ids` empty: "Scanning…" while `walkDone` is false, the empty text once it
//   is true. A failure that ends the run without a result (the index cannot be
//   created or written, a scan error) clears `scanning` and sets `error`; the
//   viewer shows `error` then instead of waiting for a walk that will not end.
// - `item(id)` is none for an id no longer in the index.
// - `dispose()` (also run by the destructor) stops the worker and closes the
//   index; everything that arrives later is ignored.
class Library : public QObject {
    Q_OBJECT
public:
    // The texts `error` is set to by the library itself.
    static const QString kCantRead;   // "Can't read this folder."
    static const QString kCantIndex;  // the index file cannot be opened or created
    // The index stopped answering (a read failed): the ids are cleared and the
    // run stops; "Try again" opens the index afresh.
    static const QString kIndexUnusable;

    // `storage` and `bridge` default to the platform's own.
    Library(MediaSource source, SortSpec sort, Scheduler& scheduler = defaultScheduler(),
            QString dataFolder = appDataFolder(), StorageAccess* storage = nullptr, AndroidBridge* bridge = nullptr,
            QObject* parent = nullptr);
    ~Library() override;

    const MediaSource& source() const { return _source; }
    const SortSpec& sort() const { return _sort; }
    const QList<qint64>& ids() const { return _ids; }
    bool needsAccess() const { return _needsAccess; }
    bool scanning() const { return _scanning; }
    bool readingDates() const { return _readingDates; }
    bool walkDone() const { return _walkDone; }
    int found() const { return _found; }
    int skipped() const { return _skipped; }
    int dirErrors() const { return _dirErrors; }
    const std::optional<QString>& error() const { return _error; }
    bool disposed() const { return _disposed; }
    // The number of the current scan run; every run (retries included) takes
    // a new one. For the debug log and tests.
    int runToken() const { return _runToken; }

    // Opens the index, publishes the ids already indexed, starts a scan run.
    void open();
    void setSort(const SortSpec& sort);
    // Cached: at most 301 items are kept.
    std::optional<MediaItem> item(qint64 id);
    // The items of those `ids` still in the index, in no particular order, read
    // together (not through the cache); none when the index cannot be read.
    QList<MediaItem> items(const QList<qint64>& ids);
    // The id of the indexed item at `path` (as the scan records it), if any;
    // none too when the index cannot be read (logged once per run of failures).
    std::optional<qint64> idForPath(const QString& path);
    // Scans again from the first attempt ("Try again").
    void retry();
    // The application returned to the foreground.
    void onResumed();
    // "Allow access": asks, then watches for the grant for up to 120 s.
    void requestAccess();
    void dispose();

    // The index file of a source: `dataFolder`/index_<hash>.sqlite.
    static QString dbPathFor(const MediaSource& source, const QString& dataFolder = appDataFolder());
    // The 63-bit FNV-1a hash of a source key over its UTF-16 code units.
    static quint64 keyHash(const QString& key);

signals:
    void changed();

private:
    void _start();
    void _startRun();
    void _onScanEvent(const ScanEvent& event);
    void _onScanEnded();
    void _onFirstItem(const ScanEvent& event);
    void _onWalkDone(const ScanEvent& event);
    void _acceptWalk();
    void _onDatesDone(const ScanEvent& event);
    // Calls `then(handled)` when it is known whether it took over the run.
    void _shouldRetry(int found, bool rootUnreadable, std::function<void(bool)> then);
    void _setNeedsAccess();
    // False when there is no index or it could not be read (the index is
    // then given up as unusable).
    bool _reload();
    void _indexUnusable(const DbError& error);
    void _scheduleReload();
    void _notify();
    void _failRun(const QString& text);
    bool _openIndex();
    bool _isDocumentTree() const { return _source.type == SourceType::saf; }

    // Milliseconds since open(), read from the scheduler's clock.
    qint64 _elapsed() const { return _scheduler.nowMs() - _openedAtMs; }

    MediaSource _source;
    SortSpec _sort;
    Scheduler& _scheduler;
    QString _dataFolder;
    StorageAccess& _storage;
    AndroidBridge* _bridge;

    QList<qint64> _ids;
    bool _needsAccess = false;
    bool _scanning = true;
    bool _readingDates = true;
    bool _walkDone = false;
    int _found = 0;
    int _skipped = 0;
    int _dirErrors = 0;
    std::optional<QString> _error;

    std::optional<MediaDb> _db;
    QString _dbPath;
    int _retries = 0;
    int _runToken = 0;
    bool _retrying = false;
    bool _disposed = false;
    qint64 _openedAtMs = 0;
    std::optional<qint64> _firstItemMs;
    std::optional<qint64> _walkDoneMs;
    std::optional<qint64> _metaDoneMs;
    qint64 _datesStartMs = 0;
    // One of the two, after the source's type, made by the first run.
    std::unique_ptr<FileScanSource> _files;
    std::unique_ptr<DocumentTreeSource> _tree;
    std::unique_ptr<AccessWatch> _accessWatch;
    Scheduler::TimerId _reloadTimer = 0;
    bool _reloadPending = false;
    Scheduler::TimerId _retryTimer = 0;
    QHash<qint64, MediaItem> _itemCache;
    bool _idLookupFailing = false;
};

}  // namespace tovalin
