// The library's document-tree path: scanning through the storage bridge and
// dating the rows through descriptors it opens. Runs on the UI thread with the
// library's own connection; only the date reading goes to a worker.
#include "src/library.h"

#include "src/formats.h"
#include "src/meta/date_taken.h"
#include "src/platform/android_bridge.h"
#include "src/saf_dates.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QtConcurrent>
#include <cmath>
#include <limits>

namespace tovalin {
namespace {

constexpr int kSafMetaRows = 48;

// The native side may send numbers as doubles; they are cut to integers.
qint64 wholeNumber(const QVariant& v) {
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = std::trunc(v.toDouble());
        if (std::isnan(d)) return 0;
        if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    return v.toLongLong();
}

bool hasDateReader(const std::optional<QString>& fmt) {
    return fmt && (exifFormatIds().contains(*fmt) || movieFormatIds().contains(*fmt));
}

}  // namespace

AndroidBridge& Library::_androidBridge() const { return _bridge ? *_bridge : AndroidBridge::instance(); }

void Library::_dropSafStream() {
    if (!_safStream) return;
    disconnect(_safStream.get(), nullptr, this, nullptr);
    // It may be the sender of the signal being handled right now.
    _safStream.release()->deleteLater();
}

void Library::_scanSaf(int token) {
    auto gen = _db->nextGeneration();
    if (!gen) {
        _failRun(gen.error().message);
        return;
    }
    _safGen = *gen;
    _found = 0;
    _skipped = 0;
    _safErrors = 0;
    _dropSafStream();
    _safStream = _androidBridge().safScan(_source.root);
    connect(_safStream.get(), &SafScanStream::batch, this,
            [this, token](const SafBatch& batch) { _onSafBatch(token, batch); });
    connect(_safStream.get(), &SafScanStream::ended, this, [this, token] { _onSafEnded(token); });
    connect(_safStream.get(), &SafScanStream::failed, this, [this, token](const QString& why) {
        if (token != _runToken || _disposed) return;
        _dropSafStream();
        qDebug().noquote() << "TVLN document-tree scan failed:" << why;
        _failRun(why);
    });
}

void Library::_onSafBatch(int token, const SafBatch& batch) {
    if (token != _runToken || _disposed) return;
    _safErrors = batch.errors;
    std::vector<MediaRow> rows;
    rows.reserve(batch.rows.size());
    for (const QVariant& v : batch.rows) {
        const QVariantMap m = v.toMap();
        const QString name = m.value(QStringLiteral("name")).toString();
        const std::optional<Detected> det = detect(name);
        if (!det) {
            ++_skipped;
            continue;
        }
        MediaRow row;
        row.path = m.value(QStringLiteral("uri")).toString();
        row.name = name;
        row.folder = m.value(QStringLiteral("folder")).toString();
        row.ext = det->ext;
        row.kind = det->kind;
        if (det->info) row.fmt = det->info->id;
        row.size = wholeNumber(m.value(QStringLiteral("size")));
        row.mtime = wholeNumber(m.value(QStringLiteral("mtime")));
        row.ctime = row.mtime;
        row.ctimeEst = true;
        rows.push_back(std::move(row));
    }
    if (auto w = _db->upsertBatch(rows, _safGen); !w) {
        _dropSafStream();
        qDebug().noquote() << "TVLN document-tree batch failed:" << w.error().toString();
        _failRun(w.error().message);
        return;
    }
    _found += static_cast<int>(rows.size());
    _dirErrors = static_cast<int>(batch.errors);
    if (!_firstItemMs && _found > 0) {
        _firstItemMs = _elapsed();
        qDebug().noquote() << QStringLiteral("TVLN_PERF saf_first_item_ms=%1").arg(*_firstItemMs);
        _reload();
    } else {
        _scheduleReload();
    }
    // An empty result with errors is not trusted to mean "everything is gone".
    if (batch.done && !(_found == 0 && batch.errors > 0)) {
        auto removed = _db->deleteOlderThan(_safGen);
        if (!removed) qDebug().noquote() << "TVLN removing old rows failed:" << removed.error().toString();
        _walkDoneMs = _elapsed();
        qDebug().noquote() << QStringLiteral("TVLN_PERF saf_walk_done_ms=%1 found=%2").arg(*_walkDoneMs).arg(_found);
    }
}

void Library::_onSafEnded(int token) {
    if (token != _runToken || _disposed) return;
    _dropSafStream();
    auto finish = [this, token] {
        if (token != _runToken || _disposed) return;
        _walkDone = true;
        _scanning = false;
        _reload();
        _safMeta();
    };
    if (_found == 0) {
        _shouldRetry(0, _safErrors > 0, [finish](bool handled) {
            if (!handled) finish();
        });
        return;
    }
    finish();
}

void Library::_safMeta() { _safMetaStep(SafPass{_scheduler.nowMs(), 0}); }

void Library::_safMetaStep(SafPass pass) {
    // Rows without a date reader are settled here and now; only rows that need
    // the bridge leave this loop.
    for (;;) {
        if (_disposed) return;
        auto rows = _db->pendingMeta(kSafMetaRows);
        if (!rows) {
            _safMetaFailed(rows.error().toString());
            return;
        }
        if (rows->empty()) {
            _safMetaDone(pass);
            return;
        }
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < rows->size(); ++i)
            if (hasDateReader((*rows)[i].fmt)) candidates.push_back(i);
        if (!candidates.empty()) {
            _safMetaDates(pass, std::move(*rows), std::move(candidates));
            return;
        }
        if (!_safMetaStore(*rows, std::vector<std::optional<qint64>>(rows->size()))) return;
    }
}

void Library::_safMetaDates(SafPass pass, std::vector<MediaDb::PendingMeta> rows, std::vector<std::size_t> candidates) {
    QStringList uris;
    for (std::size_t i : candidates) uris << rows[i].path;
    AndroidBridge* bridge = &_androidBridge();
    QPointer<Library> self(this);
    bridge->openFds(uris).then(QCoreApplication::instance(), [=](const BridgeResult<QList<int>>& opened) {
        if (!opened.ok()) {
            if (self && !self->_disposed) self->_safMetaFailed(opened.error.message);
            return;
        }
        const QList<int> fds = *opened.value;
        std::vector<std::pair<int, QString>> pairs;
        for (std::size_t k = 0; k < candidates.size(); ++k) pairs.emplace_back(fds[k], *rows[candidates[k]].fmt);
        QtConcurrent::run([pairs] { return datesFromFds(pairs); })
            .then(QCoreApplication::instance(), [=](const std::vector<std::optional<qint64>>& dates) {
                // Closed whatever became of the library: the descriptors are the bridge's.
                bridge->closeFds(fds).then(QCoreApplication::instance(),
                                           [=](const BridgeResult<std::monostate>& closed) mutable {
                    if (!self || self->_disposed) return;
                    if (!closed.ok()) {
                        self->_safMetaFailed(closed.error.message);
                        return;
                    }
                    std::vector<std::optional<qint64>> all(rows.size());
                    for (std::size_t k = 0; k < candidates.size(); ++k) {
                        all[candidates[k]] = dates[k];
                        if (dates[k]) ++pass.filled;
                    }
                    if (self->_safMetaStore(rows, all)) self->_safMetaStep(pass);
                });
            });
    });
}

bool Library::_safMetaStore(const std::vector<MediaDb::PendingMeta>& rows,
                            const std::vector<std::optional<qint64>>& dates) {
    std::vector<MediaDb::TakenPair> pairs;
    pairs.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) pairs.emplace_back(rows[i].id, dates[i]);
    if (auto r = _db->setTakenBatch(pairs); !r) {
        _safMetaFailed(r.error().toString());
        return false;
    }
    if (_sort.field == SortField::taken) _scheduleReload();
    return true;
}

void Library::_safMetaDone(SafPass pass) {
    _readingDates = false;
    _metaDoneMs = _elapsed();
    qDebug().noquote() << QStringLiteral("TVLN_PERF saf_meta_done_ms=%1 pass_ms=%2 filled=%3")
                              .arg(*_metaDoneMs)
                              .arg(_scheduler.nowMs() - pass.startMs)
                              .arg(pass.filled);
    _itemCache.clear();
    _reload();
}

void Library::_safMetaFailed(const QString& why) {
    qDebug().noquote() << "TVLN document-tree date pass failed:" << why;
    _readingDates = false;
    _notify();
}

}  // namespace tovalin
