#pragma once

#include "src/platform/scheduler.h"

#include <QObject>
#include <functional>

namespace tovalin {

// Steps through the items in the current order: a photo stays for the
// interval, a video until it has played to its end (the owner calls
// videoEnded()). At the last item it stops, or goes back to the first with
// `loop`. Stopping is the owner's business too: any key or click.
//
// Owner thread: UI; the timers are the scheduler's. `changed()` follows
// every start and stop and every change of the interval or the loop.
class Slideshow : public QObject {
    Q_OBJECT
public:
    struct Delegate {
        std::function<int()> count;
        std::function<int()> index;              // the item shown (or being stepped to)
        std::function<bool(int)> isVideo;
        std::function<void(int)> show;           // step to this item
    };

    static constexpr int kIntervals[] = {2, 3, 5, 10, 20};
    static constexpr int kDefaultInterval = 5;

    Slideshow(Delegate delegate, Scheduler& scheduler, QObject* parent = nullptr);
    ~Slideshow() override;

    void start();
    void stop();
    bool running() const { return _running; }

    // Seconds; anything but one of kIntervals is taken as the default.
    void setInterval(int seconds);
    int interval() const { return _interval; }
    void setLoop(bool loop);
    bool loop() const { return _loop; }

    // The video shown has played to its end.
    void videoEnded();

Q_SIGNALS:
    void changed();

private:
    void _arm(int index);
    void _next();

    Delegate _delegate;
    Scheduler& _scheduler;
    Scheduler::TimerId _timer = 0;
    bool _running = false;
    bool _waitingForVideo = false;
    int _interval = kDefaultInterval;
    bool _loop = false;
};

}  // namespace tovalin
