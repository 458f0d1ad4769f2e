#include "src/scan_worker.h"

#include "src/folder_scanner.h"

#include <QThread>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tovalin {
namespace {

std::atomic<int> gRunning{0};

// Lowers the calling thread's scheduling priority (this thread only; the
// scan thread ends with its run).
void yieldToForeground() {
#if defined(Q_OS_LINUX)
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
#endif
}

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
        scanWorkerMain(
            dbPath, root,
            [port](const QVariantMap& e) {
                emit port->message(e);
                // Once the first item is out, the rest of the walk and the
                // date pass yield to the first photo's decode and paint.
                if (e.value(QStringLiteral("type")).toString() == QLatin1String("first")) yieldToForeground();
            },
            *stop);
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
