#pragma once

#include "src/music/audio_backend.h"
#include "src/music/music_track.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tovalin {

// The queue controller's hands on the audio backend: starting a track (load,
// seek to a resume position, play), pausing, resuming, restarting, seeking
// and the volume, with the state that says what the player is doing.
//
// `playing` is the user's wish for sound. `switching` is set while a track
// change or an end is being handled. `generation` moves on with every start,
// pause, restart, reset and unload; the steps of a start that finish later
// compare it and give up when it moved on.
//
// Owner thread: UI. The backend's futures are continued there, and only while
// the transport lives; a step the backend abandons (a cancelled future) still
// moves the sequence on, so that `switching` cannot stay set for good.
class Transport : public QObject {
public:
    // Sets the backend's volume to 0.9.
    explicit Transport(AudioBackend& backend, QObject* parent = nullptr);

    AudioBackend& backend() const { return _backend; }
    bool playing() const { return _playing; }
    bool switching() const { return _switching; }
    int generation() const { return _generation; }
    // The id of the track last handed to the backend.
    const std::optional<QString>& loadedId() const { return _loadedId; }
    // Where the next start begins (set by a restore, used once).
    Duration resumeAt() const { return _resumeAt; }
    double volume() const { return _volume; }
    // The position of the loaded track. While a start is under way this is
    // where it starts, not where the track before it was.
    Duration position() const;
    std::optional<Duration> duration() const { return _backend.duration(); }

    // Loads `track`, seeks to the resume position when there is one and it
    // lies before the last second, and plays unless paused meanwhile.
    void start(const MusicTrack& track);
    // Plays the loaded track again from its beginning (repeat one).
    void restart();
    void pause();
    // Plays the loaded track on.
    void resume();
    // The end of the queue: no sound, back at the start of the loaded track.
    void stopAtEnd();
    // Stops everything; nothing is loaded afterwards.
    void unload();
    // Nothing is playing or under way; the next start begins at `resumeAt`.
    void reset(Duration resumeAt);
    // Clamped to the track; false when nothing is loaded.
    bool seekTo(Duration position);
    // Clamped to 0.0–1.0 (NaN reads as 0).
    void setVolume(double volume);
    void preload(const std::optional<MusicTrack>& track) { _backend.preload(track); }

    // An end is being handled.
    void beginSwitch() {
        _switching = true;
        _startingAt.reset();
    }
    // The change under way is over (the track plays, or failed).
    void settle() {
        _switching = false;
        _startingAt.reset();
    }
    // No more sound is wanted without the user asking (every track failed).
    void giveUp() { _playing = false; }

private:
    // Runs `fn` once `future` finishes, unless the transport is gone by then.
    void _whenDone(const QFuture<void>& future, std::function<void()> fn);
    void _playThenSettle(int generation);
    // A step of the start or restart of `generation` finished the change.
    void _settled(int generation);

    AudioBackend& _backend;
    bool _playing = false;
    bool _switching = false;
    int _generation = 0;
    std::optional<QString> _loadedId;
    Duration _resumeAt{0};
    double _volume = 0.9;
    // Where the start under way begins; none when no start is under way.
    std::optional<Duration> _startingAt;
};

}  // namespace tovalin
