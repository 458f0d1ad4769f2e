#pragma once

#include "src/scan_event.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace tovalin {

class ScanRun;

// The scan of a folder on the file system: one ScanRun (a worker with its
// own index connection that walks, then reads dates) per run, its event maps
// turned into typed events stamped with the run's token. Starting a run
// cancels the one before and drops whatever it still sends.
//
// Owner thread: UI.
class FileScanSource : public QObject {
    Q_OBJECT
public:
    FileScanSource(QString dbPath, QString root, QObject* parent = nullptr);
    ~FileScanSource() override;

    void start(int token);
    void stop();

Q_SIGNALS:
    void event(const tovalin::ScanEvent& event);

private:
    void _forward(int token, const QVariantMap& map);

    QString _dbPath;
    QString _root;
    std::unique_ptr<ScanRun> _run;
};

}  // namespace tovalin
