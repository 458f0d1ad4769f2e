#pragma once
// What a scan source tells the library, typed and stamped with the run it
// belongs to. The library drops every event whose token is not the current
// run's, so a source that was stopped late cannot touch a newer run.
//
// Owner thread: none (plain values, copied between threads).

#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tovalin {

struct ScanCounts {
    int found = 0;
    int skipped = 0;
    int dirErrors = 0;
};

struct ScanEvent {
    enum class Kind {
        firstItem,      // the first item is in the index
        progress,       // more items (or dates of a file scan) are in the index
        walkDone,       // every folder was listed; `found`, `rootUnreadable`
        datesProgress,  // a batch of dates taken is in the index
        datesDone,      // the date pass is over; `filled`
        datesFailed,    // the date pass stopped on an error; `error`
        failed,         // the run stopped on an error; `error`, `where`
        ended,          // the source has nothing more to say for this run
    };

    int token = 0;
    Kind kind = Kind::progress;
    std::optional<ScanCounts> counts;  // the run's totals so far, when the source knows them
    int found = 0;
    bool rootUnreadable = false;  // the root could not be listed, or nothing came back but errors
    qint64 filled = 0;            // dates found by the date pass
    qint64 workerMs = -1;         // the worker's own time for this step, for the debug log
    qint64 dirs = 0;
    QString error;
    QString where;
};

}  // namespace tovalin
