#pragma once

#include "src/media_db.h"
#include "src/scan_event.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace tovalin {

class AndroidBridge;
class SafScanStream;
struct SafBatch;

// The scan of a document tree: the storage bridge lists the tree in batches,
// which this source writes into the library's own index connection, then a
// date pass reads the dates taken through descriptors the bridge opens (only
// the reading itself goes to a worker).
//
// Every event carries the token of the run it belongs to. Starting a run
// stops the one before it, its date pass included: a pass of an older run
// checks its token at every step and gives up, closing the descriptors it
// holds, so its results never land in the newer run.
//
// Owner thread: UI.
class DocumentTreeSource : public QObject {
    Q_OBJECT
public:
    DocumentTreeSource(QString treeUri, AndroidBridge& bridge, QObject* parent = nullptr);
    ~DocumentTreeSource() override;

    // Starts run `token`, writing into `db` (which must outlive the run, or
    // `stop()` must be called first).
    void start(int token, MediaDb& db);
    // Dates the rows the walk of run `token` left undated.
    void readDates(int token);
    // Stops listening and any date pass; later events of either never come.
    void stop();

Q_SIGNALS:
    void event(const tovalin::ScanEvent& event);

private:
    struct DatePass {
        int token = 0;
        qint64 filled = 0;
    };
    void _onBatch(const SafBatch& batch);
    void _onEnded();
    void _fail(const QString& why);
    void _dropStream();
    ScanEvent _event(ScanEvent::Kind kind) const;
    bool _current(const DatePass& pass) const { return pass.token == _token && _db; }
    void _datesStep(DatePass pass);
    void _datesThroughBridge(DatePass pass, std::vector<MediaDb::PendingMeta> rows,
                             std::vector<std::size_t> candidates);
    bool _storeDates(const DatePass& pass, const std::vector<MediaDb::PendingMeta>& rows,
                     const std::vector<std::optional<qint64>>& dates);
    void _datesFailed(const DatePass& pass, const QString& why);

    QString _treeUri;
    AndroidBridge& _bridge;
    MediaDb* _db = nullptr;
    int _token = 0;
    std::unique_ptr<SafScanStream> _stream;
    qint64 _gen = 0;
    qint64 _errors = 0;
    ScanCounts _counts;
    bool _firstSent = false;
};

}  // namespace tovalin
