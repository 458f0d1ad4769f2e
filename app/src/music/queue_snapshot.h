#pragma once

#include "src/music/repeat_mode.h"

#include <QStringList>

namespace tovalin {

// The queue as it is saved between runs and restored at the next one.
// Values and pure functions: any thread.
struct QueueSnapshot {
    QStringList queue;  // track ids in queue order
    QString trackId;    // the current track's id; empty when none
    int index = -1;     // the current position; -1 when none
    double position = 0.0;  // seconds into the current track, cut to tenths
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::off;
    double volume = 0.9;

    friend bool operator==(const QueueSnapshot&, const QueueSnapshot&) = default;
};

}  // namespace tovalin
