#pragma once

#include "src/platform/scheduler.h"

#include <QObject>

namespace tovalin {

class StorageAccess;

// "Allow access": asks the system for access to the user's files, then looks
// every 500 ms, for up to 120 s, whether it was given; `granted()` once it
// is. A new request restarts the watch; an answer that arrives for a watch
// already replaced or stopped is ignored.
//
// Owner thread: UI.
class AccessWatch : public QObject {
    Q_OBJECT
public:
    AccessWatch(StorageAccess& storage, Scheduler& scheduler, QObject* parent = nullptr);
    ~AccessWatch() override;

    void request();
    void stop();
    bool watching() const { return _timer != 0; }

Q_SIGNALS:
    void granted();

private:
    void _tick();

    StorageAccess& _storage;
    Scheduler& _scheduler;
    Scheduler::TimerId _timer = 0;
    int _ticks = 0;
};

}  // namespace tovalin
