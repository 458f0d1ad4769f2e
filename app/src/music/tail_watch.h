#pragma once

#include "src/music/audio_backend.h"
#include "src/music/timer_clock.h"
#include "src/music/timer_group.h"

#include <QString>
#include <functional>

namespace tovalin {

class Scheduler;

// Notices the end of the current track when the engine does not say so: a
// position that stays put within the last 0.85 s for 800 ms, or a pause
// within the last 600 ms. Also keeps one end from being handled twice when
// it is reported twice (by completion and by the pause) within 150 ms.
//
// Owner thread: UI. Watches armed earlier are dropped by clear() (a
// generation count), and the pending one is cancelled with the watch.
class TailWatch {
public:
    // `armed` says whether an end may be handled now (sound is wanted and no
    // change is under way); `onEnd` handles one.
    TailWatch(const AudioBackend& backend, Scheduler& scheduler, std::function<bool()> armed,
              std::function<void()> onEnd);

    // Forgets the watch armed, if any.
    void clear();
    // Arms a watch at a position in the tail, keeps the one armed at nearly
    // the same position, and clears it outside the tail.
    void onPosition(Duration position);
    // The duration is known, the position is past the first 50 ms and at
    // most 600 ms remain.
    bool atTail() const;

    // True when `endKey` is the end handled less than 150 ms ago.
    bool repeatsLastEnd(const QString& endKey) const;
    void stampEnd(const QString& endKey);

    int generation() const { return _generation; }
    // Seconds; -1.0 when no watch is armed.
    double position() const { return _position; }

private:
    const AudioBackend& _backend;
    TimerClock _clock;
    TimerGroup _timers;
    std::function<bool()> _armed;
    std::function<void()> _onEnd;
    int _generation = 0;
    double _position = -1.0;
    QString _lastEndKey;
    std::optional<qint64> _lastEndAt;
};

}  // namespace tovalin
