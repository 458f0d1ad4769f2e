#include "src/library.h"

#include "src/platform/android_bridge.h"
#include "src/platform/storage_access.h"
#include "src/scan_worker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QThread>

namespace tovalin {

const QString Library::kCantRead = QStringLiteral("Can't read this folder.");
const QString Library::kCantIndex = QStringLiteral("Can't index this folder: the index file can't be written.");

namespace {

constexpr qint64 kReloadThrottleMs = 700;
constexpr qint64 kRetryStepMs = 400;
constexpr int kMaxRetries = 3;
constexpr qint64 kGrantPollMs = 500;
constexpr int kGrantPolls = 240;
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

Library::~Library() { dispose(); }

quint64 Library::keyHash(const QString& key) {
    quint64 h = 0xCBF29CE484222325ull;
    for (const QChar c : key) {
        h = (h ^ c.unicode()) * 0x100000001B3ull;
        h &= 0x7FFFFFFFFFFFFFFFull;
    }
    return h;
}

QString Library::dbPathFor(const MediaSource& source, const QString& dataFolder) {
    return dataFolder + QLatin1Char('/') + QStringLiteral("index_") + QString::number(keyHash(source.key()), 16) +
           QStringLiteral(".sqlite");
}

// ---- opening and runs ----

void Library::open() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (_disposed) return;
    _openedAtMs = _scheduler.nowMs();
    _dbPath = dbPathFor(_source, _dataFolder);
    if (!_openIndex()) {
        _failRun(kCantIndex);
        return;
    }
    _reload();
    _start();
}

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
    if (!ids && ids.error().isCorrupt()) {
        db->close();
        const QString aside = MediaDb::moveAside(_dbPath);
        qDebug().noquote() << "TVLN index" << _dbPath << "is corrupt (" + ids.error().toString() + "); moved it to"
                           << aside << "and building a fresh index";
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
    _storage.has().then(QCoreApplication::instance(), [self = QPointer<Library>(this)](bool granted) {
        if (!self || self->_disposed) return;
        if (!granted) {
            self->_setNeedsAccess();
            return;
        }
        self->_startRun();
    });
}

void Library::_startRun() {
    _needsAccess = false;
    _scanning = true;
    _walkDone = false;
    _error.reset();
    const int token = ++_runToken;
    _notify();
    // "Try again" after the index could not be opened tries to open it again.
    if (!_db && !_openIndex()) {
        _failRun(kCantIndex);
        return;
    }
    if (_source.type == SourceType::saf)
        _scanSaf(token);
    else
        _startFileScan(token);
}

void Library::_startFileScan(int token) {
    if (_scan) _scan->cancel();
    _scan = ScanRun::start(_dbPath, _source.root);
    connect(_scan.get(), &ScanRun::event, this, [this, token](const QVariantMap& event) {
        if (token == _runToken && !_disposed) _onScanEvent(event);
    });
    connect(_scan.get(), &ScanRun::ended, this, [this, token] { _onScanEnded(token); });
}

void Library::_onScanEnded(int token) {
    if (token != _runToken || _disposed || _retrying) return;
    _scanning = false;
    _readingDates = false;
    _reload();
}

void Library::_onScanEvent(const QVariantMap& event) {
    const std::pair<const char*, int*> counters[] = {{"found", &_found}, {"skipped", &_skipped}, {"dirErrors", &_dirErrors}};
    for (auto [key, field] : counters) {
        const QVariant v = event.value(QLatin1String(key));
        if (v.isValid() && !v.isNull()) *field = v.toInt();
    }
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("first")) {
        _firstItemMs = _elapsed();
        qDebug().noquote() << QStringLiteral("TVLN_PERF first_item_ms=%1 (worker first_item_ms=%2)")
                                  .arg(*_firstItemMs)
                                  .arg(event.value(QStringLiteral("firstItemMs")).toLongLong());
        _reload();
    } else if (type == QLatin1String("progress") || type == QLatin1String("meta")) {
        _scheduleReload();
    } else if (type == QLatin1String("walkDone")) {
        _onWalkDone(event);
    } else if (type == QLatin1String("metaDone")) {
        _metaDoneMs = _elapsed();
        _readingDates = false;
        qDebug().noquote() << QStringLiteral("TVLN_PERF meta_done_ms=%1 filled=%2")
                                  .arg(*_metaDoneMs)
                                  .arg(event.value(QStringLiteral("metaFilled")).toLongLong());
        _itemCache.clear();
        _reload();
    } else if (type == QLatin1String("error")) {
        _error = event.value(QStringLiteral("error")).toString();
        _scanning = false;
        qDebug().noquote() << "TVLN scan failed:" << *_error << "at" << event.value(QStringLiteral("stack")).toString();
        _notify();
    }
}

void Library::_onWalkDone(const QVariantMap& event) {
    _walkDoneMs = _elapsed();
    const bool unreadable = event.value(QStringLiteral("rootUnreadable")).toBool();
    const int found = event.value(QStringLiteral("found"), 0).toInt();
    if (!unreadable && found != 0) {
        _retries = 0;
        _walkDone = true;
        _scanning = false;
        qDebug().noquote() << QStringLiteral("TVLN_PERF walk_done_ms=%1 found=%2 skipped=%3 dirs=%4 worker_walk_ms=%5")
                                  .arg(*_walkDoneMs)
                                  .arg(_found)
                                  .arg(_skipped)
                                  .arg(event.value(QStringLiteral("dirs")).toLongLong())
                                  .arg(event.value(QStringLiteral("walkMs")).toLongLong());
        _reload();
        return;
    }
    _shouldRetry(found, unreadable, [this](bool handled) {
        if (handled || _disposed) return;
        _walkDone = true;
        _scanning = false;
        _reload();
    });
}

void Library::_shouldRetry(int found, bool rootUnreadable, std::function<void(bool)> then) {
    if (found >= 1 && !rootUnreadable) {
        _retries = 0;
        then(false);
        return;
    }
    _storage.has().then(QCoreApplication::instance(), [self = QPointer<Library>(this), found, rootUnreadable,
                                                       then = std::move(then)](bool granted) {
        if (!self || self->_disposed) return;
        if (!granted) {
            self->_setNeedsAccess();
            then(true);
            return;
        }
        if (self->_retries < kMaxRetries) {
            const int n = ++self->_retries;
            self->_retrying = true;
            qDebug().noquote() << QStringLiteral("TVLN scan retry %1 (root unreadable=%2, found=%3)")
                                      .arg(n)
                                      .arg(boolText(rootUnreadable))
                                      .arg(found);
            self->_retryTimer = self->_scheduler.after(n * kRetryStepMs, [lib = self.data()] {
                lib->_retryTimer = 0;
                lib->_retrying = false;
                lib->_start();
            });
            then(true);
            return;
        }
        self->_retries = 0;
        if (!rootUnreadable) {
            then(false);
            return;
        }
        self->_error = kCantRead;
        self->_setNeedsAccess();
        then(true);
    });
}

void Library::_setNeedsAccess() {
    _needsAccess = true;
    _scanning = false;
    _readingDates = false;
    _notify();
}

// ---- public operations ----

void Library::setSort(const SortSpec& sort) {
    Q_ASSERT(QThread::currentThread() == thread());
    _sort = sort;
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
        if (_itemCache.size() > kItemCacheLimit) _itemCache.clear();
        _itemCache.insert(id, **found);
    }
    return *found;
}

std::optional<qint64> Library::idForPath(const QString& path) {
    if (!_db) return std::nullopt;
    auto found = _db->idForPath(path);
    if (!found) return std::nullopt;
    return *found;
}

void Library::retry() {
    Q_ASSERT(QThread::currentThread() == thread());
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
    if (_needsAccess || (_ids.isEmpty() && !_scanning)) retry();
}

void Library::requestAccess() {
    if (_disposed) return;
    _storage.request().then(QCoreApplication::instance(), [self = QPointer<Library>(this)] {
        if (!self || self->_disposed) return;
        if (self->_grantTimer) self->_scheduler.cancel(self->_grantTimer);
        self->_grantTicks = 0;
        self->_grantTimer = self->_scheduler.every(kGrantPollMs, [lib = self.data()] { lib->_onGrantTick(); });
    });
}

void Library::_onGrantTick() {
    if (_disposed || ++_grantTicks > kGrantPolls) {
        _scheduler.cancel(_grantTimer);
        _grantTimer = 0;
        return;
    }
    const Scheduler::TimerId watch = _grantTimer;
    _storage.has().then(QCoreApplication::instance(), [self = QPointer<Library>(this), watch](bool granted) {
        // A later watch, or one already answered, is not this tick's business.
        if (!self || self->_disposed || !granted || self->_grantTimer != watch) return;
        self->_scheduler.cancel(self->_grantTimer);
        self->_grantTimer = 0;
        self->retry();
    });
}

void Library::dispose() {
    if (_disposed) return;
    _disposed = true;
    for (Scheduler::TimerId* timer : {&_grantTimer, &_reloadTimer, &_retryTimer}) {
        if (*timer) _scheduler.cancel(*timer);
        *timer = 0;
    }
    _scan.reset();  // cancels the worker and drops its late events
    _dropSafStream();
    _db.reset();
    disconnect(this, &Library::changed, nullptr, nullptr);
}

// ---- reloading ----

void Library::_reload() {
    _reloadPending = false;
    if (!_db) return;
    auto ids = _db->orderedIds(_sort);
    if (!ids) {
        qDebug().noquote() << "TVLN reading the order failed:" << ids.error().toString();
        return;
    }
    _ids = std::move(*ids);
    _notify();
}

void Library::_scheduleReload() {
    _reloadPending = true;
    if (_reloadTimer) return;
    _reloadTimer = _scheduler.after(kReloadThrottleMs, [this] {
        _reloadTimer = 0;
        if (_reloadPending && !_disposed) _reload();
    });
}

void Library::_notify() { emit changed(); }

}  // namespace tovalin
