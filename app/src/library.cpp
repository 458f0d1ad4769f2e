/*
 * Keeps the sorted id list of one media source and runs the scans that fill its SQLite index.
 * open() lists what the index already holds, then starts a run once storage access is confirmed.
 * The file or document tree source reports back through _onScanEvent(), which updates the counters
 * and re-reads the order, and changed() tells listeners. Each run has its own token, so events of
 * an earlier run are dropped. Empty or unreadable walks are retried a few times before they are
 * accepted or reported. After dispose() no run can be started.
 */
#include "src/library.h"

#include "src/access_watch.h"
#include "src/document_tree_source.h"
#include "src/file_scan_source.h"
#include "src/platform/android_bridge.h"
#include "src/platform/storage_access.h"
#include "src/platform/ui_thread.h"

#include <QDebug>
#include <QDir>

namespace tovalin {

const QString Library::kCantRead = QStringLiteral("Can't read this folder.");
const QString Library::kCantIndex = QStringLiteral("Can't index this folder: the index file can't be written.");
const QString Library::kIndexUnusable = QStringLiteral("Can't index this folder: the index file can't be read.");

namespace {

// The shortest wait between reloads caused by progress events; see _scheduleReload().
constexpr qint64 kReloadThrottleMs = 700;
// Multiplied by the number of the attempt: the three retries wait 400, 800 and 1200 ms.
constexpr qint64 kRetryStepMs = 400;
constexpr int kMaxRetries = 3;
constexpr int kItemCacheLimit = 300;

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

Library::Library(MediaSource source, SortSpec sort, Scheduler& scheduler, QString dataFolder, StorageAccess* storage,
                 AndroidBridge* bridge, QObject* parent)
    : QObject(parent),
      _source(std::move(source)),
      _sort(sort),
      _scheduler(scheduler),
      _dataFolder(std::move(dataFolder)),
      _storage(storage ? *storage : StorageAccess::platform()),
      _bridge(bridge) {}

// dispose() returns at once when it has already run, so calling it earlier by hand is fine.
Library::~Library() { dispose(); }

// The result names the index file, so any change to this arithmetic makes existing indexes
// unreachable under their old names. The multiplication wraps at 64 bits, and the top bit is
// cleared after every character.
quint64 Library::keyHash(const QString& key) {
    quint64 h = 0xCBF29CE484222325ull;
    for (const QChar c : key) {
        h = (h ^ c.unicode()) * 0x100000001B3ull;
        h &= 0x7FFFFFFFFFFFFFFFull;
    }
    return h;
}

// The hash is written in hex without padding: a hash of 255 would give "index_ff.sqlite".
QString Library::dbPathFor(const MediaSource& source, const QString& dataFolder) {
    return dataFolder + QLatin1Char('/') + QStringLiteral("index_") + QString::number(keyHash(source.key()), 16) +
           QStringLiteral(".sqlite");
}

// ---- opening and runs ----

void Library::open() {
    assertOwnerThread(this);
    if (_disposed) return;
    _openedAtMs = _scheduler.nowMs();
    _dbPath = dbPathFor(_source, _dataFolder);
    if (!_openIndex()) {
        _failRun(kCantIndex);
        return;
    }
    // Shows the items of the last scan before the new one begins. On failure _reload() has already
    // reported the error, so no scan is started.
    if (!_reload()) return;
    _start();
}

// Sets _db only on success. After a false return it stays empty, which is how _startRun() knows to
// try opening again.
bool Library::_openIndex() {
    QDir().mkpath(_dataFolder);
    auto db = MediaDb::open(_dbPath);
    if (!db) {
        qDebug().noquote() << "TVLN can't open the index" << _dbPath << ":" << db.error().toString();
        return false;
    }
    // Opening only reads the header; the first listing reads a whole index,
    // which is where a damaged file shows.
    auto ids = db->orderedIds(_sort);
    // Only corruption replaces the file. With any other listing error the index is kept and the
    // next _reload() meets the error itself.
    if (!ids && ids.error().isCorrupt()) {
        // The connection is closed first so that the file isn't moved from under it.
        db->close();
        const auto aside = MediaDb::moveAside(_dbPath);
        if (!aside) {
            qDebug().noquote() << "TVLN index" << _dbPath << "is corrupt (" + ids.error().toString() +
                                                              ") and stays where it is:" << aside.error().toString();
            return false;
        }
        qDebug().noquote() << "TVLN index" << _dbPath << "is corrupt (" + ids.error().toString() + "); moved it to"
                           << *aside << "and building a fresh index";
        db = MediaDb::open(_dbPath);
        if (!db) {
            qDebug().noquote() << "TVLN can't open the index" << _dbPath << ":" << db.error().toString();
            return false;
        }
    }
    _db.emplace(std::move(*db));
    return true;
}

void Library::_failRun(const QString& text) {
    _error = text;
    _scanning = false;
    _readingDates = false;
    _notify();
}

void Library::_start() {
    if (_disposed) return;
    // The answer may arrive after dispose(), hence the second check inside the callback.
    continueOnUi(_storage.has(), this, [this](bool granted) {
        if (_disposed) return;
        if (!granted) {
            _setNeedsAccess();
            return;
        }
        _startRun();
    });
}

void Library::_startRun() {
    _needsAccess = false;
    _scanning = true;
    _walkDone = false;
    _error.reset();
    // Raised before any source starts, so whatever the previous run still sends no longer matches.
    const int token = ++_runToken;
    _notify();
    // "Try again" after the index could not be opened tries to open it again.
    if (!_db && !_openIndex()) {
        _failRun(kCantIndex);
        return;
    }
    // The tree source works on this object's own connection, while the file source gets the path
    // and opens its own. Both are created once and reused by later runs, so each event signal is
    // connected a single time.
    if (_isDocumentTree()) {
        if (!_tree) {
            _tree = std::make_unique<DocumentTreeSource>(_source.root, _bridge ? *_bridge : AndroidBridge::instance());
            connect(_tree.get(), &DocumentTreeSource::event, this, &Library::_onScanEvent);
        }
        _found = 0;
        _skipped = 0;
        _tree->start(token, *_db);
    } else {
        if (!_files) {
            _files = std::make_unique<FileScanSource>(_dbPath, _source.root);
            connect(_files.get(), &FileScanSource::event, this, &Library::_onScanEvent);
        }
        _files->start(token);
    }
}

void Library::_onScanEvent(const ScanEvent& event) {
    // Whatever a stopped or superseded run still sends is not this run's.
    if (event.token != _runToken || _disposed) return;
    // Events without counts leave the last known totals in place.
    if (event.counts) {
        _found = event.counts->found;
        _skipped = event.counts->skipped;
        _dirErrors = event.counts->dirErrors;
    }
    using Kind = ScanEvent::Kind;
    switch (event.kind) {
    case Kind::firstItem: _onFirstItem(event); break;
    case Kind::progress: _scheduleReload(); break;
    case Kind::walkDone: _onWalkDone(event); break;
    case Kind::datesProgress:
        // New dates can change the order only when sorting by date taken; other sorts wait for
        // datesDone.
        if (_sort.field == SortField::taken) _scheduleReload();
        break;
    case Kind::datesDone: _onDatesDone(event); break;
    case Kind::datesFailed:
        // A failed date pass ends quietly: the list stays and no error text is set.
        _readingDates = false;
        _notify();
        break;
    case Kind::failed:
        if (!_isDocumentTree()) qDebug().noquote() << "TVLN scan failed:" << event.error << "at" << event.where;
        _failRun(event.error);
        break;
    case Kind::ended: _onScanEnded(); break;
    }
}

void Library::_onScanEnded() {
    // The run that led to a pending retry also ends. Returning here keeps _scanning true, so the
    // state doesn't flicker to idle between attempts.
    if (_retrying) return;
    _scanning = false;
    _readingDates = false;
    _reload();
}

void Library::_onFirstItem(const ScanEvent& event) {
    _firstItemMs = _elapsed();
    if (_isDocumentTree())
        qDebug().noquote() << QStringLiteral("TVLN_PERF saf_first_item_ms=%1").arg(*_firstItemMs);
    else
        qDebug().noquote() << QStringLiteral("TVLN_PERF first_item_ms=%1 (worker first_item_ms=%2)")
                                  .arg(*_firstItemMs)
                                  .arg(event.workerMs);
    // Reloads at once instead of through the throttle, so the first picture appears without the
    // 700 ms wait.
    _reload();
}

void Library::_onWalkDone(const ScanEvent& event) {
    _walkDoneMs = _elapsed();
    if (_isDocumentTree() && !event.rootUnreadable)
        qDebug().noquote() << QStringLiteral("TVLN_PERF saf_walk_done_ms=%1 found=%2").arg(*_walkDoneMs).arg(_found);
    // Only a readable root with at least one file is accepted straight away; an empty or
    // unreadable walk goes through _shouldRetry() first.
    if (!event.rootUnreadable && event.found != 0) {
        _retries = 0;
        if (!_isDocumentTree())
            qDebug().noquote() << QStringLiteral("TVLN_PERF walk_done_ms=%1 found=%2 skipped=%3 dirs=%4 worker_walk_ms=%5")
                                      .arg(*_walkDoneMs)
                                      .arg(_found)
                                      .arg(_skipped)
                                      .arg(event.dirs)
                                      .arg(event.workerMs);
        _acceptWalk();
        return;
    }
    // The token is copied because the answer can come after a newer run has begun, and that run's
    // state must not be touched.
    const int token = event.token;
    _shouldRetry(event.found, event.rootUnreadable, [this, token](bool handled) {
        if (handled || _disposed || token != _runToken) return;
        _acceptWalk();
    });
}

void Library::_acceptWalk() {
    _walkDone = true;
    _scanning = false;
    // A failed reload has dropped the index and stopped the source, so the date pass must not
    // start.
    if (!_reload()) return;
    // A file scan's worker goes on to the dates by itself.
    if (_tree) {
        _readingDates = true;
        _datesStartMs = _scheduler.nowMs();
        _tree->readDates(_runToken);
    }
}

void Library::_onDatesDone(const ScanEvent& event) {
    _metaDoneMs = _elapsed();
    _readingDates = false;
    if (_isDocumentTree())
        qDebug().noquote() << QStringLiteral("TVLN_PERF saf_meta_done_ms=%1 pass_ms=%2 filled=%3")
                                  .arg(*_metaDoneMs)
                                  .arg(_scheduler.nowMs() - _datesStartMs)
                                  .arg(event.filled);
    else
        qDebug().noquote() << QStringLiteral("TVLN_PERF meta_done_ms=%1 filled=%2").arg(*_metaDoneMs).arg(event.filled);
    // Cached items may have been read before their dates were known. They are cleared before
    // _reload(), because its changed() signal can make listeners ask for them again.
    _itemCache.clear();
    _reload();
}

// Calls `then` with true when the outcome was dealt with here (access missing, retry scheduled, or
// error reported) and with false when the caller should accept the walk as it is.
void Library::_shouldRetry(int found, bool rootUnreadable, std::function<void(bool)> then) {
    if (found >= 1 && !rootUnreadable) {
        _retries = 0;
        then(false);
        return;
    }
    continueOnUi(_storage.has(), this, [this, found, rootUnreadable, then = std::move(then)](bool granted) {
        if (_disposed) return;
        if (!granted) {
            _setNeedsAccess();
            then(true);
            return;
        }
        if (_retries < kMaxRetries) {
            const int n = ++_retries;
            // Makes _onScanEnded() ignore the end of the current run while the timer waits.
            _retrying = true;
            qDebug().noquote() << QStringLiteral("TVLN scan retry %1 (root unreadable=%2, found=%3)")
                                      .arg(n)
                                      .arg(boolText(rootUnreadable))
                                      .arg(found);
            _retryTimer = _scheduler.after(n * kRetryStepMs, [this] {
                // Zeroed first, since a timer that has fired must not be cancelled later.
                _retryTimer = 0;
                _retrying = false;
                _start();
            });
            then(true);
            return;
        }
        // All three retries are used up. A readable root is now taken as truly empty; an
        // unreadable one becomes an error together with a request for access.
        _retries = 0;
        if (!rootUnreadable) {
            then(false);
            return;
        }
        // Set before _setNeedsAccess(), whose notification then carries both the text and the
        // access state.
        _error = kCantRead;
        _setNeedsAccess();
        then(true);
    });
}

// Ends the run's visible state. onResumed() and requestAccess() lead out of it again through
// retry().
void Library::_setNeedsAccess() {
    _needsAccess = true;
    _scanning = false;
    _readingDates = false;
    _notify();
}

// ---- public operations ----

void Library::setSort(const SortSpec& sort) {
    assertOwnerThread(this);
    _sort = sort;
    // Sorting happens in the index query, so no new scan is needed. Without an open index the
    // choice is kept for the next reload.
    _reload();
}

std::optional<MediaItem> Library::item(qint64 id) {
    if (auto it = _itemCache.constFind(id); it != _itemCache.cend()) return *it;
    if (!_db) return std::nullopt;
    auto found = _db->item(id);
    if (!found) {
        qDebug().noquote() << "TVLN item" << id << "could not be read:" << found.error().toString();
        return std::nullopt;
    }
    if (*found) {
        // The cache is emptied as a whole, not item by item: it can reach 301 entries, and the
        // next insert starts over with one. Ids that were not found are not cached.
        if (_itemCache.size() > kItemCacheLimit) _itemCache.clear();
        _itemCache.insert(id, **found);
    }
    return *found;
}

QList<MediaItem> Library::items(const QList<qint64>& ids) {
    // Bypasses the item cache in both directions; a failed read gives an empty list, not a partial
    // one.
    if (!_db || ids.isEmpty()) return {};
    auto found = _db->items(ids);
    if (!found) {
        qDebug().noquote() << "TVLN" << ids.size() << "items could not be read:" << found.error().toString();
        return {};
    }
    return *found;
}

std::optional<qint64> Library::idForPath(const QString& path) {
    assertOwnerThread(this);
    if (!_db) return std::nullopt;
    auto found = _db->idForPath(path);
    if (!found) {
        // Callers ask once per shown picture: one line per run of failures.
        if (!_idLookupFailing)
            qDebug().noquote() << "TVLN looking up an item by path failed:" << found.error().toString();
        _idLookupFailing = true;
        return std::nullopt;
    }
    _idLookupFailing = false;
    return *found;
}

// Also runs when AccessWatch reports that access was granted. A scan still in progress is
// superseded by the new token in _startRun().
void Library::retry() {
    assertOwnerThread(this);
    if (_disposed) return;
    // A delayed retry still waiting would only start this run a second time.
    if (_retryTimer) _scheduler.cancel(_retryTimer);
    _retryTimer = 0;
    _retrying = false;
    _retries = 0;
    _start();
}

void Library::onResumed() {
    if (_disposed) return;
    // Covers a return to the program after access was granted elsewhere, or after files were added
    // to an empty folder. A running scan with nothing found yet is left alone unless access is
    // missing.
    if (_needsAccess || (_ids.isEmpty() && !_scanning)) retry();
}

void Library::requestAccess() {
    assertOwnerThread(this);
    if (_disposed) return;
    if (!_accessWatch) {
        // Created on the first request and reused, so `granted` triggers a single retry().
        _accessWatch = std::make_unique<AccessWatch>(_storage, _scheduler);
        connect(_accessWatch.get(), &AccessWatch::granted, this, &Library::retry);
    }
    _accessWatch->request();
}

void Library::dispose() {
    if (_disposed) return;
    // Set before anything is torn down, so callbacks that arrive during or after it return early.
    _disposed = true;
    for (Scheduler::TimerId* timer : {&_reloadTimer, &_retryTimer}) {
        if (*timer) _scheduler.cancel(*timer);
        *timer = 0;
    }
    // The sources go first: a file scan's worker is cancelled and its late
    // events dropped; a document tree's date pass must not reach the index.
    _files.reset();
    _tree.reset();
    _accessWatch.reset();
    // Closed after the sources, because the tree source was given this very connection.
    _db.reset();
    disconnect(this, &Library::changed, nullptr, nullptr);
}

// ---- reloading ----

bool Library::_reload() {
    // A reload from any path satisfies the waiting request, so the throttle timer finds nothing
    // left to do.
    _reloadPending = false;
    if (!_db) return false;
    auto ids = _db->orderedIds(_sort);
    if (!ids) {
        _indexUnusable(ids.error());
        return false;
    }
    _ids = std::move(*ids);
    _notify();
    return true;
}

void Library::_indexUnusable(const DbError& error) {
    qDebug().noquote() << "TVLN reading the order failed:" << error.toString() << "- the index can't be used";
    // The scan writes into the same file: it stops with it. "Try again" opens
    // the index afresh.
    if (_files) _files->stop();
    if (_tree) _tree->stop();
    for (Scheduler::TimerId* timer : {&_reloadTimer, &_retryTimer}) {
        if (*timer) _scheduler.cancel(*timer);
        *timer = 0;
    }
    _retrying = false;
    // Dropped only after the sources are stopped. The empty _db makes the next _startRun() call
    // _openIndex() again.
    _db.reset();
    _itemCache.clear();
    _ids.clear();
    _failRun(kIndexUnusable);
}

// The first request starts the timer and later ones don't extend it: events at 0, 100 and 600 ms
// give one reload at 700 ms. Restarting the timer on each event could postpone the reload for as
// long as events keep coming.
void Library::_scheduleReload() {
    _reloadPending = true;
    if (_reloadTimer) return;
    _reloadTimer = _scheduler.after(kReloadThrottleMs, [this] {
        _reloadTimer = 0;
        if (_reloadPending && !_disposed) _reload();
    });
}

void Library::_notify() { Q_EMIT changed(); }

}  // namespace tovalin
