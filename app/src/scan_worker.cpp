#include "src/scan_worker.h"

#include "src/folder_scanner.h"

#include <QThread>

namespace tovalin {
namespace {

std::atomic<int> gRunning{0};

// The worker's sending side. It belongs to the worker thread, so its signal
// is queued to the handle; if the handle is gone, Qt drops the connection.
class ScanPort : public QObject {
    Q_OBJECT
signals:
    void message(const QVariantMap& event);
};

}  // namespace

std::unique_ptr<ScanRun> ScanRun::start(const QString& dbPath, const QString& root) {
    std::unique_ptr<ScanRun> run(new ScanRun);
    auto* port = new ScanPort;
    connect(port, &ScanPort::message, run.get(), &ScanRun::event, Qt::QueuedConnection);
    gRunning.fetch_add(1);
    QThread* thread = QThread::create([port, stop = run->_stop, dbPath, root] {
        scanWorkerMain(dbPath, root, [port](const QVariantMap& e) { emit port->message(e); }, *stop);
        delete port;
        gRunning.fetch_sub(1);
    });
    thread->setObjectName(QStringLiteral("tvln-scan"));
    port->moveToThread(thread);
    connect(thread, &QThread::finished, run.get(), &ScanRun::ended, Qt::QueuedConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return run;
}

ScanRun::~ScanRun() { cancel(); }

void ScanRun::cancel() { _stop->store(true); }

int ScanRun::runningWorkers() { return gRunning.load(); }

}  // namespace tovalin

#include "scan_worker.moc"
