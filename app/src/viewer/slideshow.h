#pragma once

#include "src/platform/scheduler.h"

#include <QObject>
#include <functional>
#include <optional>

namespace tovalin {

// Steps through the items in the current order: a photo stays for the
// interval, a video until it has played to its end (the owner calls
// videoEnded()). At the last item it stops, or goes back to the first with
// `loop`. Stopping is the owner's business too: any key or click.
//
// Photos keep a steady beat: each step falls due one interval after the
// previous step fell due, not after the previous step's work and the timer's
// lateness, which would otherwise add up step after step. The beat starts
// again from now at a start, a new interval, a video's end, or when a step
// came so late that its successor would already be due.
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
    // Waits for the video at `index`, or for one interval from `fromMs`.
    void _arm(int index, qint64 fromMs);
    // `dueMs`: when the step fell due; none for a step that did not wait for
    // a timer (a video's end).
    void _next(std::optional<qint64> dueMs);

    Delegate _delegate;
    Scheduler& _scheduler;
    Scheduler::TimerId _timer = 0;
    qint64 _dueMs = 0;  // when `_timer` falls due
    bool _running = false;
    bool _waitingForVideo = false;
    int _interval = kDefaultInterval;
    bool _loop = false;
};

}  // namespace tovalin
