#pragma once

#include "src/music/levelling.h"
#include "src/music/music_track.h"

#include <QFuture>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace tovalin {

// Positions and durations of audio tracks.
using Duration = std::chrono::microseconds;

// Plays one track at a time for the queue controller and reports what the
// engine does through five callbacks. It knows nothing of queues, shuffle or
// repeat; the controller decides all of that.
//
// Threading: the object, every call, every callback and the completion of
// every returned future belong to the UI thread. A returned future finishes
// (never throws, is never cancelled while the backend lives) once the step is
// done or has given up on its own time-out; the controller chains its next
// step on it and drops the result if it has moved on meanwhile.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Makes `track` the current track without starting it. Finishes when the
    // track is ready: swapped in from the warm spare player, or opened and its
    // duration known (or the wait for it timed out). Resets position() unless
    // the track came warm.
    virtual QFuture<void> load(const MusicTrack& track) = 0;

    // Starts the current track; finishes once the engine took the command.
    // A track that still does not play some seconds later is reported as
    // onError("read").
    virtual QFuture<void> play() = 0;

    virtual void pause() = 0;

    // Seeks the current track; position() takes the new value at once.
    virtual QFuture<void> seek(Duration position) = 0;

    // 0.0 to 1.0.
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;

    // Warms `track` in the spare player so that a later load() of it is quick;
    // none releases the spare. Finishes when the warm-up is done or abandoned.
    virtual QFuture<void> preload(const std::optional<MusicTrack>& track) = 0;

    // Stops everything; no track is loaded afterwards.
    virtual void unload() = 0;

    // The current track's duration; none until a track is loaded and the
    // engine reported a duration above zero.
    virtual std::optional<Duration> duration() const = 0;

    // The last known position of the current track (zero when none).
    virtual Duration position() const = 0;

    // Volume levelling for the current and every later track. A backend
    // without gain control ignores it.
    virtual void setLevelling(Levelling levelling) { (void)levelling; }

    // Set by the music session. Only events of the current track reach them;
    // nothing is called while no track is loaded.
    std::function<void()> onPlaying;
    std::function<void()> onPlayerPaused;
    std::function<void()> onEnded;  // never within 2 s after an onError
    std::function<void(Duration)> onPosition;
    std::function<void(const QString& reason)> onError;  // reason: "format", "read" or "output"
};

}  // namespace tovalin
