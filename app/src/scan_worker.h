#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>

namespace tovalin {

// One scan run on a background thread named "tvln-scan" with its own index
// connection. The handle lives on the thread that started it (the UI thread)
// and receives the worker's event maps there, in order, as queued `event`
// signals; `ended` follows the last one when the worker has exited, for any
// reason. Destroying the handle cancels the worker and drops whatever it
// still sends; the thread finishes on its own at its next check.
class ScanRun : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static std::unique_ptr<ScanRun> start(const QString& dbPath, const QString& root);
    ~ScanRun() override;

    // Stops the worker at its next check (between folders, batches and the
    // files of the date pass); an uncommitted batch is lost.
    void cancel();

    // Workers of any run that have not exited yet, so that tests and
    // benchmarks can wait for the file system to be left alone.
    static int runningWorkers();

signals:
    void event(const QVariantMap& event);
    void ended();

private:
    ScanRun() = default;
    std::shared_ptr<std::atomic<bool>> _stop = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tovalin
