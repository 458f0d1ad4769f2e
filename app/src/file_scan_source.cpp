/*
 * Runs one ScanRun at a time and translates its event maps into ScanEvents. start() replaces the
 * previous run and binds the token into both connections, so an event carries the token of the run
 * that sent it. stop() cancels and disconnects, after which that run reports nothing, not even its
 * end.
 */
#include "src/file_scan_source.h"

#include "src/platform/ui_thread.h"
#include "src/scan_worker.h"

namespace tovalin {

FileScanSource::FileScanSource(QString dbPath, QString root, QObject* parent)
    : QObject(parent), _dbPath(std::move(dbPath)), _root(std::move(root)) {}

FileScanSource::~FileScanSource() = default;

void FileScanSource::start(int token) {
    assertOwnerThread(this);
    stop();
    _run = ScanRun::start(_dbPath, _root);
    connect(_run.get(), &ScanRun::event, this, [this, token](const QVariantMap& map) { _forward(token, map); });
    connect(_run.get(), &ScanRun::ended, this, [this, token] {
        ScanEvent e;
        e.token = token;
        e.kind = ScanEvent::Kind::ended;
        Q_EMIT event(e);
    });
}

void FileScanSource::stop() {
    assertOwnerThread(this);
    if (!_run) return;
    _run->cancel();
    disconnect(_run.get(), nullptr, this, nullptr);  // its late events go unheard
    // It may be the sender of the event being handled right now.
    _run.release()->deleteLater();
}

void FileScanSource::_forward(int token, const QVariantMap& map) {
    using Kind = ScanEvent::Kind;
    const QString type = map.value(QStringLiteral("type")).toString();
    ScanEvent e;
    e.token = token;
    if (type == QLatin1String("first")) {
        e.kind = Kind::firstItem;
        e.workerMs = map.value(QStringLiteral("firstItemMs")).toLongLong();
    } else if (type == QLatin1String("progress") || type == QLatin1String("meta")) {
        // File batches and date batches both count as plain progress here.
        e.kind = Kind::progress;
    } else if (type == QLatin1String("walkDone")) {
        e.kind = Kind::walkDone;
        e.rootUnreadable = map.value(QStringLiteral("rootUnreadable")).toBool();
        e.workerMs = map.value(QStringLiteral("walkMs")).toLongLong();
        e.dirs = map.value(QStringLiteral("dirs")).toLongLong();
    } else if (type == QLatin1String("metaDone")) {
        // Not sent when the root was unreadable: the folder scan then ends after walkDone.
        e.kind = Kind::datesDone;
        e.filled = map.value(QStringLiteral("metaFilled")).toLongLong();
    } else if (type == QLatin1String("error")) {
        e.kind = Kind::failed;
        e.error = map.value(QStringLiteral("error")).toString();
        e.where = map.value(QStringLiteral("stack")).toString();
    } else {
        // An unknown type is dropped without an event, so a new worker event needs its own branch
        // above.
        return;
    }
    // The worker's error map has no counts, so e.counts stays unset for it and a listener can tell
    // that from a count of zero.
    if (map.contains(QStringLiteral("found"))) {
        e.counts = ScanCounts{map.value(QStringLiteral("found")).toInt(), map.value(QStringLiteral("skipped")).toInt(),
                              map.value(QStringLiteral("dirErrors")).toInt()};
        e.found = e.counts->found;
    }
    Q_EMIT event(e);
}

}  // namespace tovalin
