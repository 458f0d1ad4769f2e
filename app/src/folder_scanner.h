#pragma once

#include "src/sqlite/db_result.h"

#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <optional>

namespace tovalin {

// The scan's counters, sent with every event.
struct ScanStats {
    int found = 0;       // media files written to the index
    int skipped = 0;     // not media, unreadable metadata, not a regular file, or a name that is not UTF-8
    int dirs = 0;        // folders taken from the walk stack, the root included
    int dirErrors = 0;   // folders whose listing failed
    int removed = 0;     // rows deleted at the end of the walk
    bool rootUnreadable = false;
    std::optional<qint64> firstItemMs;  // worker ms when the first media file was found
    qint64 walkMs = 0;
    qint64 metaMs = 0;
    int metaFilled = 0;  // files for which a date was found
    bool cancelled = false;  // not sent: the scan stopped on request

    // The ten counters under their names; firstItemMs none is a null value.
    QVariantMap toMap() const;
};

using ScanSend = std::function<void(const QVariantMap& event)>;

// Walks `root` and brings the index at `dbPath` up to date, then reads the
// dates of new and changed files, sending "progress", "first", "walkDone",
// "meta" and "metaDone" events through `send`. Runs on the calling thread
// with its own connection. `stop` is checked between folders, batches and
// files of the date pass; once set, nothing more is written or sent. Never
// writes anything under `root`. A failing SQL statement or index ends the
// scan with the error (batches committed before it stay).
[[nodiscard]] DbResult<ScanStats> runScan(const QString& dbPath, const QString& root, const ScanSend& send,
                                          const std::atomic<bool>& stop);

// The worker's entry: runScan, and the "error" event when it fails.
void scanWorkerMain(const QString& dbPath, const QString& root, const ScanSend& send, const std::atomic<bool>& stop);

}  // namespace tovalin
