/*
 * Turns the batches of a storage bridge scan into index rows, then fills in the dates of the rows
 * still pending. start() takes a new generation and subscribes to the stream; _onBatch() writes
 * rows under that generation, and _onEnded() reports the end of the walk. readDates() is a
 * separate call that runs rounds of _datesStep(), each going through the bridge or settling its
 * rows at once. The token and _db together say whether a run is still live, and the date steps
 * that resume later check both before touching the index.
 */
#include "src/document_tree_source.h"

#include "src/formats.h"
#include "src/meta/date_taken.h"
#include "src/platform/android_bridge.h"
#include "src/platform/ui_thread.h"
#include "src/saf_dates.h"

#include <QDebug>
#include <QtConcurrent>
#include <cmath>
#include <limits>

namespace tovalin {
namespace {

// Also the upper limit on descriptors one round asks the bridge to open.
constexpr int kDateRows = 48;

// The native side may send numbers as doubles; they are cut to integers.
qint64 wholeNumber(const QVariant& v) {
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        // Doubles are cut toward zero, so 1700.9 gives 1700. NaN becomes 0 and values near the
        // 64-bit limits are clamped first, because casting a double outside the range of qint64 is
        // undefined.
        const double d = std::trunc(v.toDouble());
        if (std::isnan(d)) return 0;
        if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    return v.toLongLong();
}

// True only for a row whose format is set, which lets _datesThroughBridge() dereference fmt
// without a check.
bool hasDateReader(const std::optional<QString>& fmt) {
    return fmt && (exifFormatIds().contains(*fmt) || movieFormatIds().contains(*fmt));
}

}  // namespace

DocumentTreeSource::DocumentTreeSource(QString treeUri, AndroidBridge& bridge, QObject* parent)
    : QObject(parent), _treeUri(std::move(treeUri)), _bridge(bridge) {}

DocumentTreeSource::~DocumentTreeSource() { stop(); }

ScanEvent DocumentTreeSource::_event(ScanEvent::Kind kind) const {
    ScanEvent e;
    e.token = _token;
    e.kind = kind;
    e.counts = _counts;
    e.found = _counts.found;
    return e;
}

void DocumentTreeSource::_dropStream() {
    if (!_stream) return;
    // Disconnecting first matters: the stream lives on until the event loop deletes it and could
    // still emit.
    disconnect(_stream.get(), nullptr, this, nullptr);
    // It may be the sender of the signal being handled right now.
    _stream.release()->deleteLater();
}

void DocumentTreeSource::stop() {
    assertOwnerThread(this);
    _dropStream();
    // A date pass under way finds no index any more and gives up; one of an
    // older run finds a token that is not its own once the next run starts.
    _db = nullptr;
}

void DocumentTreeSource::start(int token, MediaDb& db) {
    assertOwnerThread(this);
    stop();
    // Set before anything can fail, so that a failure sent from within start() already carries the
    // new token.
    _token = token;
    _db = &db;
    _counts = {};
    _errors = 0;
    _firstSent = false;
    auto gen = _db->nextGeneration();
    if (!gen) {
        _fail(gen.error().message);
        return;
    }
    _gen = *gen;
    _stream = _bridge.safScan(_treeUri);
    connect(_stream.get(), &SafScanStream::batch, this, &DocumentTreeSource::_onBatch);
    connect(_stream.get(), &SafScanStream::ended, this, &DocumentTreeSource::_onEnded);
    connect(_stream.get(), &SafScanStream::failed, this, [this](const QString& why) {
        qDebug().noquote() << "TVLN document-tree scan failed:" << why;
        _fail(why);
    });
}

void DocumentTreeSource::_fail(const QString& why) {
    _dropStream();
    ScanEvent e = _event(ScanEvent::Kind::failed);
    e.error = why;
    Q_EMIT event(e);
}

void DocumentTreeSource::_onBatch(const SafBatch& batch) {
    _errors = batch.errors;
    std::vector<MediaRow> rows;
    rows.reserve(batch.rows.size());
    for (const QVariant& v : batch.rows) {
        const QVariantMap m = v.toMap();
        const QString name = m.value(QStringLiteral("name")).toString();
        const std::optional<Detected> det = detect(name);
        if (!det) {
            ++_counts.skipped;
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
        // No separate change time is read from the map, so the modification time stands in and
        // ctimeEst marks it as an estimate.
        row.ctime = row.mtime;
        row.ctimeEst = true;
        rows.push_back(std::move(row));
    }
    if (auto w = _db->upsertBatch(rows, _gen); !w) {
        qDebug().noquote() << "TVLN document-tree batch failed:" << w.error().toString();
        _fail(w.error().message);
        return;
    }
    // Counted only after the write succeeded; a failed write has already ended the walk with these
    // rows left out of the total.
    _counts.found += static_cast<int>(rows.size());
    _counts.dirErrors = static_cast<int>(batch.errors);
    // An empty result with errors is not trusted to mean "everything is gone".
    if (batch.done && !(_counts.found == 0 && batch.errors > 0)) {
        auto removed = _db->deleteOlderThan(_gen);
        if (!removed) qDebug().noquote() << "TVLN removing old rows failed:" << removed.error().toString();
    }
    // Goes out once per run, in place of progress, with the first batch that leaves the found
    // total above zero.
    const bool first = !_firstSent && _counts.found > 0;
    if (first) _firstSent = true;
    Q_EMIT event(_event(first ? ScanEvent::Kind::firstItem : ScanEvent::Kind::progress));
}

void DocumentTreeSource::_onEnded() {
    _dropStream();
    ScanEvent e = _event(ScanEvent::Kind::walkDone);
    e.rootUnreadable = _counts.found == 0 && _errors > 0;
    Q_EMIT event(e);
}

void DocumentTreeSource::readDates(int token) {
    assertOwnerThread(this);
    if (token != _token || !_db) return;
    _datesStep(DatePass{token, 0});
}

void DocumentTreeSource::_datesStep(DatePass pass) {
    // Rows without a date reader are settled here and now; only rows that need
    // the bridge leave this loop.
    for (;;) {
        // Checked on every round because the event sent by _storeDates() may have led a listener
        // to stop or restart this source.
        if (!_current(pass)) return;
        auto rows = _db->pendingMeta(kDateRows);
        if (!rows) {
            _datesFailed(pass, rows.error().toString());
            return;
        }
        if (rows->empty()) {
            ScanEvent e = _event(ScanEvent::Kind::datesDone);
            e.filled = pass.filled;
            Q_EMIT event(e);
            return;
        }
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < rows->size(); ++i)
            if (hasDateReader((*rows)[i].fmt)) candidates.push_back(i);
        if (!candidates.empty()) {
            _datesThroughBridge(pass, std::move(*rows), std::move(candidates));
            return;
        }
        // No row here has a reader, so all are stored with an empty date; the loop counts on that
        // taking them off the pending list.
        if (!_storeDates(pass, *rows, std::vector<std::optional<qint64>>(rows->size()))) return;
    }
}

void DocumentTreeSource::_datesThroughBridge(DatePass pass, std::vector<MediaDb::PendingMeta> rows,
                                             std::vector<std::size_t> candidates) {
    QStringList uris;
    for (std::size_t i : candidates) uris << rows[i].path;
    AndroidBridge* bridge = &_bridge;
    // The descriptors are the bridge's: once opened they are closed whatever
    // became of this source or its run, so these steps continue in the
    // application's context and look at the source only through a guard.
    QPointer<DocumentTreeSource> self(this);
    const QObject* app = QCoreApplication::instance();
    continueOnUi(bridge->openFds(uris), app, [=](const BridgeResult<QList<int>>& opened) {
        if (!opened.ok()) {
            if (self && self->_current(pass)) self->_datesFailed(pass, opened.error.message);
            return;
        }
        const QList<int> fds = *opened.value;
        if (!self || !self->_current(pass)) {
            // A newer run (or none) took over: nothing of this pass is read or stored.
            (void)bridge->closeFds(fds);
            return;
        }
        std::vector<std::pair<int, QString>> pairs;
        // A list of descriptors shorter than the request yields -1 for the rest, so each pair
        // keeps the position of its candidate.
        for (std::size_t k = 0; k < candidates.size(); ++k) 
            pairs.emplace_back(fds.value(qsizetype(k), -1), *rows[candidates[k]].fmt);
        continueOnUi(QtConcurrent::run([pairs] { return datesFromFds(pairs); }), app,
                     [=](const std::vector<std::optional<qint64>>& dates) {
            // Closing is asked for before the run is checked, so a replaced pass still gives its
            // descriptors back.
            continueOnUi(bridge->closeFds(fds), self.data(), [=](const BridgeResult<std::monostate>& closed) mutable {
                if (!self->_current(pass)) return;
                if (!closed.ok()) {
                    self->_datesFailed(pass, closed.error.message);
                    return;
                }
                // Puts the answers back in row order: with 4 rows and candidates 1 and 3, dates[0]
                // goes to row 1, dates[1] to row 3, and rows 0 and 2 stay empty.
                std::vector<std::optional<qint64>> all(rows.size());
                for (std::size_t k = 0; k < candidates.size(); ++k) {
                    all[candidates[k]] = dates[k];
                    // Counts in this lambda's own copy of the pass, which then goes to the next
                    // step and reaches datesDone.
                    if (dates[k]) ++pass.filled;
                }
                if (self->_storeDates(pass, rows, all)) self->_datesStep(pass);
            });
        });
    });
}

// False means datesFailed has been sent and the caller must not go on with the pass.
bool DocumentTreeSource::_storeDates(const DatePass& pass, const std::vector<MediaDb::PendingMeta>& rows,
                                     const std::vector<std::optional<qint64>>& dates) {
    std::vector<MediaDb::TakenPair> pairs;
    pairs.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) pairs.emplace_back(rows[i].id, dates[i]);
    if (auto r = _db->setTakenBatch(pairs); !r) {
        _datesFailed(pass, r.error().toString());
        return false;
    }
    Q_EMIT event(_event(ScanEvent::Kind::datesProgress));
    return true;
}

void DocumentTreeSource::_datesFailed(const DatePass&, const QString& why) {
    qDebug().noquote() << "TVLN document-tree date pass failed:" << why;
    ScanEvent e = _event(ScanEvent::Kind::datesFailed);
    e.error = why;
    Q_EMIT event(e);
}

}  // namespace tovalin
